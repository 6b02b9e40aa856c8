// Exports read back by readers of their own, tinygltf's loader for glTF and
// Assimp's importer for OBJ, and compared with the mesh the tree pane draws.

#include "files/MeshExport.h"
#include "model/TreeDocument.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/Picture.h"
#include "files/Textures.h"
#include "model/TreeState.h"
#include "gl/HeadlessSurface.h"
#include "gl/SceneWindows.h"
#include "model/Singletons.h"
#include "support/FreshSingletons.h"
#include "support/GltfReader.h"
#include "support/TempFolder.h"
#include "support/TreeFileCases.h"

// AddressSanitizer's allocator ends the process when memory runs out.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER
#endif

namespace {

namespace fs = std::filesystem;

using Rgb = std::array<float, 3>;
using Triangle = std::array<Vec3, 3>;
using TriangleUv = std::array<float, 6>;  // u, v of each corner

// A material as a reader gives it.
struct ReadMaterial {
  Rgb diffuse{};
  Rgb ambient{};       // OBJ only
  bool pbr = false;    // glTF: not metallic, fully rough, both faces drawn
  std::vector<unsigned char> picture;  // its texture's PNG, if it has one
  bool masked = false;  // glTF: alphaMode MASK; OBJ: map_d its texture
};

// What a reader found: each material, and the triangles drawn in it in file
// order, as the positions of their corners with the corners' normals.
struct ReadMesh {
  std::string nodeName;
  std::map<std::string, ReadMaterial> materials;
  std::map<std::string, std::vector<Triangle>> triangles;
  std::map<std::string, std::vector<Triangle>> normals;
  std::map<std::string, std::vector<TriangleUv>> texcoords;
  Vec3 low, high;  // the bounds of the positions, as the file states them or as read
  std::size_t vertices = 0;
  int indexType = 0;  // glTF: the indices' component type

  std::size_t TriangleCount() const {
    std::size_t count = 0;
    for (const auto& [material, list] : triangles) count += list.size();
    return count;
  }
};

Vec3 Vec3Of(const float* xyz) { return Vec3(xyz[0], xyz[1], xyz[2]); }

tinygltf::Model LoadGltf(const std::string& path) {
  GltfReader loader;
  tinygltf::Model model;
  std::string error, warning;
  const bool loaded = path.ends_with(".glb") ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                                             : loader.LoadASCIIFromFile(&model, &error, &warning, path);
  EXPECT_TRUE(loaded) << error;
  EXPECT_EQ(warning, "");
  return model;
}

// The mesh of node, as ReadGltf reads it.
ReadMesh ReadGltfNode(const tinygltf::Model& model, const tinygltf::Node& node) {
  ReadMesh read;
  read.nodeName = node.name;
  const tinygltf::Mesh& mesh = model.meshes.at(node.mesh);
  EXPECT_EQ(mesh.name, node.name);
  bool bounded = false;
  for (const tinygltf::Primitive& primitive : mesh.primitives) {
    EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
    const tinygltf::Material& material = model.materials.at(primitive.material);
    const auto& pbr = material.pbrMetallicRoughness;
    EXPECT_EQ(pbr.baseColorFactor.at(3), 1.0);
    read.materials[material.name] = {
        {static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
         static_cast<float>(pbr.baseColorFactor[2])},
        {},
        pbr.metallicFactor == 0.0 && pbr.roughnessFactor == 1.0 && material.doubleSided,
        {},
        false};
    if (pbr.baseColorTexture.index >= 0) {
      const tinygltf::Texture& texture = model.textures.at(pbr.baseColorTexture.index);
      read.materials[material.name].picture = model.images.at(texture.source).image;
    }
    read.materials[material.name].masked = material.alphaMode == "MASK";

    const int positionAccessor = primitive.attributes.at("POSITION");
    const std::vector<float> positions = AccessorFloats(model, positionAccessor);
    const std::vector<float> normals = AccessorFloats(model, primitive.attributes.at("NORMAL"));
    const auto texcoordsAt = primitive.attributes.find("TEXCOORD_0");
    const std::vector<float> texcoords = texcoordsAt == primitive.attributes.end()
                                             ? std::vector<float>()
                                             : AccessorFloats(model, texcoordsAt->second);
    const tinygltf::Accessor& bounds = model.accessors[positionAccessor];
    if (!bounded) {
      read.low = Vec3(bounds.minValues.at(0), bounds.minValues.at(1), bounds.minValues.at(2));
      read.high = Vec3(bounds.maxValues.at(0), bounds.maxValues.at(1), bounds.maxValues.at(2));
      read.vertices = bounds.count;
      bounded = true;
    }
    read.indexType = model.accessors.at(primitive.indices).componentType;
    const std::vector<std::uint32_t> indices = AccessorIndices(model, primitive.indices);
    for (std::size_t t = 0; t < indices.size() / 3; ++t) {
      Triangle triangle, normal;
      TriangleUv uv{};
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = indices[3 * t + c];
        triangle[c] = Vec3Of(&positions.at(3 * v));
        normal[c] = Vec3Of(&normals.at(3 * v));
        // glTF counts v down from the picture's top: back to the tree's v.
        if (!texcoords.empty()) {
          uv[2 * c] = texcoords.at(2 * v);
          uv[2 * c + 1] = 1.0f - texcoords.at(2 * v + 1);
        }
      }
      read.triangles[material.name].push_back(triangle);
      read.normals[material.name].push_back(normal);
      read.texcoords[material.name].push_back(uv);
    }
  }
  return read;
}

// A glTF file of one tree without levels: one buffer, one node with one mesh.
ReadMesh ReadGltf(const std::string& path) {
  const tinygltf::Model model = LoadGltf(path);
  if (model.scenes.empty()) return {};
  EXPECT_EQ(model.asset.version, "2.0");
  EXPECT_EQ(model.buffers.size(), 1u);
  EXPECT_EQ(model.buffers[0].uri.empty(), path.ends_with(".glb"));
  EXPECT_LE(model.images.size(), 2u);
  const tinygltf::Scene& scene = model.scenes.at(model.defaultScene);
  EXPECT_EQ(scene.nodes.size(), 1u);
  return ReadGltfNode(model, model.nodes.at(scene.nodes.at(0)));
}

ReadMesh ReadObj(const std::string& path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, 0);
  EXPECT_TRUE(scene) << importer.GetErrorString();
  ReadMesh read;
  if (!scene) return read;
  EXPECT_EQ(scene->mRootNode->mNumChildren, 1u);
  if (scene->mRootNode->mNumChildren > 0) read.nodeName = scene->mRootNode->mChildren[0]->mName.C_Str();
  read.low = Vec3(INFINITY, INFINITY, INFINITY);
  read.high = Vec3(-INFINITY, -INFINITY, -INFINITY);
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    const aiMaterial& material = *scene->mMaterials[mesh.mMaterialIndex];
    aiString name;
    aiColor3D diffuse, ambient;
    material.Get(AI_MATKEY_NAME, name);
    material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    material.Get(AI_MATKEY_COLOR_AMBIENT, ambient);
    read.materials[name.C_Str()] = {{diffuse.r, diffuse.g, diffuse.b}, {ambient.r, ambient.g, ambient.b}, false, {}, false};
    aiString picture, mask;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &picture) == AI_SUCCESS) {
      const std::string bytes = ReadFile(fs::path(path).parent_path() / picture.C_Str());
      read.materials[name.C_Str()].picture.assign(bytes.begin(), bytes.end());
      read.materials[name.C_Str()].masked = material.GetTexture(aiTextureType_OPACITY, 0, &mask) == AI_SUCCESS &&
                                            std::string(mask.C_Str()) == picture.C_Str();
    }
    EXPECT_TRUE(mesh.HasNormals());
    EXPECT_TRUE(mesh.HasTextureCoords(0));
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      EXPECT_EQ(face.mNumIndices, 3u);
      Triangle triangle, normal;
      TriangleUv uv;
      for (int c = 0; c < 3; ++c) {
        const aiVector3D& p = mesh.mVertices[face.mIndices[c]];
        const aiVector3D& n = mesh.mNormals[face.mIndices[c]];
        triangle[c] = Vec3(p.x, p.y, p.z);
        normal[c] = Vec3(n.x, n.y, n.z);
        if (mesh.HasTextureCoords(0)) {
          uv[2 * c] = mesh.mTextureCoords[0][face.mIndices[c]].x;
          uv[2 * c + 1] = mesh.mTextureCoords[0][face.mIndices[c]].y;
        }
        read.low = Vec3(std::min(read.low.x, triangle[c].x), std::min(read.low.y, triangle[c].y),
                        std::min(read.low.z, triangle[c].z));
        read.high = Vec3(std::max(read.high.x, triangle[c].x), std::max(read.high.y, triangle[c].y),
                         std::max(read.high.z, triangle[c].z));
      }
      read.triangles[name.C_Str()].push_back(triangle);
      read.normals[name.C_Str()].push_back(normal);
      read.texcoords[name.C_Str()].push_back(uv);
    }
  }
  return read;
}

ReadMesh Read(const std::string& path) { return path.ends_with(".obj") ? ReadObj(path) : ReadGltf(path); }

ColourPair PairNamed(const std::string& name) {
  int pair = 0;
  while (pair + 1 < kColourPairCount && MaterialName(static_cast<ColourPair>(pair)) != name) ++pair;
  return static_cast<ColourPair>(pair);
}

double Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
  return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Whether a and b are within tolerance of each other, coordinate by coordinate.
bool Near(const Vec3& a, const Vec3& b, double tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
         std::abs(a.z - b.z) <= tolerance;
}

double Area(const Triangle& t) { return 0.5 * Length(CrossOf(t[1] - t[0], t[2] - t[0])); }

// The standard sRGB transfer function's linear value of c.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
Rgb LinearRgb(const std::array<float, 4>& colour) {
  return {static_cast<float>(Linear(colour[0])), static_cast<float>(Linear(colour[1])),
          static_cast<float>(Linear(colour[2]))};
}
bool NearRgb(const Rgb& a, const Rgb& b) {
  return std::abs(a[0] - b[0]) < 1e-6f && std::abs(a[1] - b[1]) < 1e-6f && std::abs(a[2] - b[2]) < 1e-6f;
}

// How many of mesh's normals are not of unit length or stand more than 60°
// from the triangle they are a corner of (triangles without area aside).
int SlantedNormals(const ReadMesh& mesh) {
  int slanted = 0;
  for (const auto& [material, triangles] : mesh.triangles) {
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      const Vec3 face = CrossOf(triangles[t][1] - triangles[t][0], triangles[t][2] - triangles[t][0]);
      if (Length(face) < 1e-12) continue;
      for (const Vec3& n : mesh.normals.at(material)[t]) {
        const double cosine = (n.x * face.x + n.y * face.y + n.z * face.z) / Length(face);
        slanted += std::abs(Length(n) - 1.0) < 1e-5 && cosine >= 0.5 ? 0 : 1;
      }
    }
  }
  return slanted;
}

// The default rule in polygon rendering: trunk, branch and tip.
TreeState DefaultRuleTree() {
  TreeState state = GrownTreeState();
  state.polygonMode = true;
  state.rule.trunkWidth = TreeState().rule.trunkWidth;
  return state;
}

// Handles #2 and #4 (not the default's) in tree rendering, in colours of
// its own, one of them see-through: bark and leaf.
TreeState TwoHandleTree() {
  TreeState state = GrownTreeState();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) state.rule.records[k + 2].active = k % 2 == 1;
  state.colours.barkAmbient = {0.1f, 0.2f, 0.3f, 1.0f};
  state.colours.barkDiffuse = {0.3f, 0.25f, 0.125f, 0.5f};
  state.colours.leafAmbient = {0.5f, 0.6f, 0.7f, 1.0f};
  state.colours.leafDiffuse = {0.9f, 0.1f, 0.5f, 1.0f};
  state.lighting = false;  // the materials are written all the same
  return state;
}

// A tree in tree rendering with the given handles, on a stroke of points
// nodes curving up and out of the XY plane.
TreeState GrownTree(std::array<bool, 4> handles, int points) {
  TreeState state = GrownTreeState();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) state.rule.records[k + 2].active = handles[k];
  while (static_cast<int>(state.stroke.size()) < points) {
    const double i = static_cast<double>(state.stroke.size());
    state.stroke.push_back({0.05 * i, 0.3 * i, 0.02 * i * i});
  }
  return state;
}

class MeshExportTest : public FreshSingletonsFixture {
 protected:
  // The tree as the box geometry exports it: its triangles are the tree
  // pane's, which these tests compare with (RoundExportTest has the round
  // geometry's).
  static ExportedTree TreeOf(const TreeState& state) {
    TheDocument().Replace(state);
    ExportedTree tree = CaptureExportedTree();
    tree.geometry = ExportGeometry::kBoxes;
    return tree;
  }

  TempFolder folder;
  const std::filesystem::path dir = folder.Path();

  // The files in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Each tree in each format, read back: the triangles the tree pane draws, in
// its order, with the foot of the trunk (the stroke's first point) moved to
// the origin; their bounds; normals of unit length within 60° of their
// triangles; the materials of the colour pairs that occur, in the colours
// the pane shows (glTF's factors as their linear values); the tree named
// after the file.
TEST_F(MeshExportTest, ReadersFindTheTreePanesTrianglesWithTheFootAtTheOrigin) {
  const std::pair<const char*, TreeState> trees[] = {{"default rule", DefaultRuleTree()},
                                                     {"two handles", TwoHandleTree()}};
  for (const auto& [treeName, state] : trees) {
    const ExportedTree tree = TreeOf(state);
    TreeMeshArrays arrays;
    ASSERT_TRUE(GenerateTreeMeshArrays(tree.shape, arrays));
    const Vec3 foot = tree.shape.stroke.front();
    std::map<std::string, std::vector<Triangle>> expected;
    Vec3 low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    for (std::size_t t = 0; t < arrays.trianglePairs.size(); ++t) {
      Triangle triangle;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = arrays.indices[3 * t + c];
        triangle[c] = Vec3Of(&arrays.positions[3 * v]) - foot;
        low = Vec3(std::min(low.x, triangle[c].x), std::min(low.y, triangle[c].y), std::min(low.z, triangle[c].z));
        high = Vec3(std::max(high.x, triangle[c].x), std::max(high.y, triangle[c].y), std::max(high.z, triangle[c].z));
      }
      expected[MaterialName(arrays.trianglePairs[t])].push_back(triangle);
    }

    for (const char* name : {"tree.glb", "tree.gltf", "tree.obj"}) {
      SCOPED_TRACE(std::string(treeName) + ", " + name);
      const std::string path = dir / name;
      std::vector<double> reported;
      std::string error;
      ASSERT_EQ(ExportTreeMesh(tree, path, [&](double done) { reported.push_back(done); return true; }, error),
                ExportOutcome::kWritten)
          << error;
      EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
      EXPECT_EQ(reported.front(), 0.0);
      EXPECT_EQ(reported.back(), 1.0);

      const ReadMesh read = Read(path);
      const bool obj = path.ends_with(".obj");
      // The frames pass through single precision on the way.
      constexpr double kTolerance = 2e-6;
      EXPECT_EQ(read.nodeName, "tree");
      EXPECT_TRUE(Near(read.low, low, kTolerance) && Near(read.high, high, kTolerance))
          << read.low.x << " " << read.low.y << " " << read.low.z << " to " << read.high.x << " "
          << read.high.y << " " << read.high.z;
      EXPECT_EQ(SlantedNormals(read), 0);
      ASSERT_EQ(read.materials.size(), expected.size());
      for (const auto& [material, triangles] : expected) {
        SCOPED_TRACE(material);
        ASSERT_EQ(read.materials.count(material), 1u);
        const ReadMaterial& m = read.materials.at(material);
        const MeshMaterial& colours = tree.materials[static_cast<int>(PairNamed(material))];
        if (obj) {
          EXPECT_EQ(m.diffuse, (Rgb{colours.diffuse[0], colours.diffuse[1], colours.diffuse[2]}));
          EXPECT_EQ(m.ambient, (Rgb{colours.ambient[0], colours.ambient[1], colours.ambient[2]}));
        } else {
          EXPECT_TRUE(NearRgb(m.diffuse, LinearRgb(colours.diffuse)));
          EXPECT_TRUE(m.pbr);
        }
        const std::vector<Triangle>& got = read.triangles.at(material);
        ASSERT_EQ(got.size(), triangles.size());
        int wrong = 0;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
          for (int c = 0; c < 3; ++c) wrong += Near(got[t][c], triangles[t][c], kTolerance) ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "corners elsewhere than the tree pane's";
      }
    }
  }
}

// glTF's colour factors are the linear values of the colours the tree pane
// shows, by the sRGB standard's function: for a colour whose values are
// known (0.5 is 0.2140411 in linear light, 0.04045 is 0.0031308, at the
// knee), in every format's reader.
TEST_F(MeshExportTest, GltfColoursAreTheLinearValuesOfThePanesColours) {
  TreeState state = TwoHandleTree();
  state.colours.barkDiffuse = {0.5f, 0.04045f, 1.0f, 1.0f};
  state.colours.leafDiffuse = {0.0f, 0.2f, 0.8f, 1.0f};
  ExportedTree tree = TreeOf(state);
  for (bool textured : {true, false}) {
    tree.textures.enabled = textured;
    // (The OBJ reader here expects texture coordinates.)
    for (const char* name : {"tree.glb", "tree.gltf", textured ? "tree.obj" : "tree.glb"}) {
      SCOPED_TRACE(std::string(name) + (textured ? "" : ", plain"));
      std::string error;
      ASSERT_EQ(ExportTreeMesh(tree, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
      const ReadMesh read = Read(dir / name);
      if (std::string(name).ends_with(".obj")) {
        EXPECT_EQ(read.materials.at("bark").diffuse, (Rgb{0.5f, 0.04045f, 1.0f}));
        continue;
      }
      EXPECT_NEAR(read.materials.at("bark").diffuse[0], 0.2140411, 1e-6);
      EXPECT_NEAR(read.materials.at("bark").diffuse[1], 0.0031308, 1e-6);
      EXPECT_EQ(read.materials.at("bark").diffuse[2], 1.0f);
      EXPECT_TRUE(NearRgb(read.materials.at("leaf").diffuse, LinearRgb(state.colours.leafDiffuse)));
    }
  }
}

// Every vertex carries the texture coordinates of docs/mesh-export.md's rule, as
// both readers find them: the bark's u round each segment's four faces, a
// quarter on each (no triangle reaches across a corner), its v along the
// branch from 0 at the trunk's base, one unit per girth of length; each
// leaf's fan on the unit square.
TEST_F(MeshExportTest, TextureCoordinatesFollowTheDocumentedRule) {
  const ExportedTree tree = TreeOf(TwoHandleTree());
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(tree.shape, arrays, {.layout = MeshLayout::kTextured}));
  ASSERT_EQ(arrays.texcoords.size(), 2 * arrays.positions.size() / 3);
  // The trunk's first segment: corners 0 to 3 at v = 0, its top at 1.05 L / (4 w).
  const double length = tree.shape.trunkLength * tree.shape.treeScale;
  const double width = tree.shape.trunkWidth * tree.shape.treeScale;
  EXPECT_EQ(arrays.texcoords[1], 0.0f);
  EXPECT_FLOAT_EQ(arrays.texcoords[2 * 4 + 1], static_cast<float>(1.05 * length / (4 * width)));
  EXPECT_EQ(arrays.texcoords[2 * 8], 1.0f);  // the seam's copy of corner 0

  for (const char* name : {"tree.glb", "tree.gltf", "tree.obj"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    std::string error;
    ASSERT_EQ(ExportTreeMesh(tree, path, nullptr, error), ExportOutcome::kWritten) << error;
    const ReadMesh read = Read(path);
    ASSERT_EQ(read.texcoords.size(), 2u);
    int outside = 0, across = 0, leafTips = 0;
    const std::vector<TriangleUv>& bark = read.texcoords.at("bark");
    for (const TriangleUv& uv : bark) {
      const auto [low, high] = std::minmax({uv[0], uv[2], uv[4]});
      across += high - low > 0.25f + 1e-6f ? 1 : 0;
      for (int c = 0; c < 3; ++c) outside += uv[2 * c] >= 0.0f && uv[2 * c] <= 1.0f && uv[2 * c + 1] >= 0.0f ? 0 : 1;
    }
    // The trunk's first box: its bottom at v = 0, its top at 1.05 L / (4 w).
    EXPECT_EQ(bark[0][1], 0.0f);
    EXPECT_FLOAT_EQ(bark[0][5], static_cast<float>(1.05 * length / (4 * width)));
    for (const TriangleUv& uv : read.texcoords.at("leaf")) {
      for (float coordinate : uv) outside += coordinate >= 0.0f && coordinate <= 1.0f ? 0 : 1;
      for (int c = 0; c < 3; ++c) leafTips += uv[2 * c + 1] == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(across, 0) << "triangles reach across a box's corner";
    // Each leaf's tip is in two of its four triangles.
    EXPECT_EQ(leafTips, 2 * static_cast<int>(read.texcoords.at("leaf").size()) / 4);
  }
}

// The textures: Dendrix's own or the user's pictures, one for the bark and
// one for the leaf, byte for byte as prepared, in every format; the leaf cut
// out by its picture's transparency; none at all without textures. The
// user's picture is written as it is (a white colour) unless asked to be
// tinted; Dendrix's own always are.
TEST_F(MeshExportTest, MaterialsCarryTheirTextures) {
  std::vector<unsigned char> ownBark, ownLeaf, userBark;
  std::string error;
  ASSERT_TRUE(EncodePng(DefaultBarkTexture(), ownBark, error)) << error;
  ASSERT_TRUE(EncodePng(DefaultLeafTexture(), ownLeaf, error)) << error;
  ASSERT_TRUE(EncodePng({2, 1, {255, 0, 0, 255, 0, 0, 255, 255}}, userBark, error)) << error;
  const std::string userBarkFile = dir / "mine.png";
  std::ofstream(userBarkFile, std::ios::binary).write(reinterpret_cast<const char*>(userBark.data()), userBark.size());

  const TreeState state = TwoHandleTree();
  const Rgb white = {1.0f, 1.0f, 1.0f};
  const Rgb bark = {state.colours.barkDiffuse[0], state.colours.barkDiffuse[1], state.colours.barkDiffuse[2]};
  const struct {
    const char* name;
    bool user, tinted;
  } cases[] = {{"Dendrix's own", false, false}, {"the user's bark", true, false}, {"the user's bark, tinted", true, true}};
  for (const auto& c : cases) {
    ExportedTree tree = TreeOf(state);
    if (c.user) tree.textures.barkFile = userBarkFile;
    tree.textures.tintBark = c.tinted;
    for (const char* name : {"tree.glb", "tree.gltf", "tree.obj"}) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      ASSERT_EQ(ExportTreeMesh(tree, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
      const ReadMesh read = Read(dir / name);
      ASSERT_EQ(read.materials.size(), 2u);
      EXPECT_TRUE(read.materials.at("bark").picture == (c.user ? userBark : ownBark));
      EXPECT_TRUE(read.materials.at("leaf").picture == ownLeaf);
      EXPECT_FALSE(read.materials.at("bark").masked);
      EXPECT_TRUE(read.materials.at("leaf").masked);
      const bool obj = std::string(name).ends_with(".obj");
      const Rgb tint = obj ? bark : LinearRgb(state.colours.barkDiffuse);
      EXPECT_TRUE(NearRgb(read.materials.at("bark").diffuse, c.user && !c.tinted ? white : tint));
      EXPECT_FALSE(NearRgb(read.materials.at("leaf").diffuse, white));
    }
  }
  ExportedTree plain = TreeOf(state);
  plain.textures.enabled = false;
  for (const char* name : {"plain.glb", "plain.obj"}) {
    ASSERT_EQ(ExportTreeMesh(plain, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
  }
  EXPECT_TRUE(ReadGltf(dir / "plain.glb").materials.at("leaf").picture.empty());
  EXPECT_EQ(ReadFile(dir / "plain.obj").find("vt "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "plain_bark.png"));
}

// A texture file that cannot be one is refused, naming it, before any file
// is made.
TEST_F(MeshExportTest, TexturesThatCannotBeUsedAreRefused) {
  std::vector<unsigned char> wide;
  std::string error;
  ASSERT_TRUE(EncodePng({kMaxTextureSide + 1, 1, std::vector<std::uint8_t>(4 * (kMaxTextureSide + 1))}, wide, error));
  std::ofstream(dir / "wide.png", std::ios::binary).write(reinterpret_cast<const char*>(wide.data()), wide.size());
  std::ofstream(dir / "text.png") << "not a picture";
  std::vector<unsigned char> cut;
  ASSERT_TRUE(EncodePng(DefaultLeafTexture(), cut, error));
  std::ofstream(dir / "cut.png", std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), cut.size() / 2);
  // A named pipe that nothing writes to would hold a reader for ever.
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  const struct {
    std::string file;
    const char* error;
  } cases[] = {
      {dir / "none.png", "cannot be used: it cannot be opened"},
      {dir / "text.png", "cannot be used: it is not a PNG picture"},
      {dir / "wide.png", "cannot be used: it is 4097 x 1 pixels; a texture has 1 to 4096 on a side"},
      {dir / "cut.png", "cannot be used: it is not a PNG picture that can be read"},
      {dir, "cannot be used: it is not a file"},
      {dir / "pipe.png", "cannot be used: it is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ExportedTree tree = TreeOf(TwoHandleTree());
    tree.textures.leafFile = c.file;
    EXPECT_FALSE(PrepareExportTextures(tree.textures, error));
    EXPECT_NE(error.find("the leaf texture " + c.file + " " + c.error), std::string::npos) << error;
    EXPECT_EQ(ExportTreeMesh(tree, dir / "t.obj", nullptr, error), ExportOutcome::kFailed);
  }
  const std::vector<std::string> left = Files();
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& f) { return f.starts_with("t"); }), 1)
      << "only text.png";
}

// The tree's foot, the stroke's first point, at the origin, Y up, one unit a
// metre; with a height, the whole tree scaled about its foot so that its
// top stands that high, its shape kept.
TEST_F(MeshExportTest, TheTreeStandsAtTheOriginAsTallAsAsked) {
  const ExportedTree tree = TreeOf(GrownTree({true, false, true, false}, 6));
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(tree.shape, arrays));
  float top = -INFINITY, left = INFINITY;
  for (std::size_t v = 0; v < arrays.positions.size(); v += 3) {
    top = std::max(top, arrays.positions[v + 1]);
    left = std::min(left, arrays.positions[v]);
  }
  const Vec3 foot = tree.shape.stroke.front();
  const struct {
    std::optional<double> height;
    double scale;
  } cases[] = {{std::nullopt, 1.0}, {12.0, 12.0 / (top - foot.y)}, {0.5, 0.5 / (top - foot.y)}};
  for (const auto& c : cases) {
    ExportedTree sized = tree;
    sized.height = c.height;
    for (const char* name : {"tree.glb", "tree.obj"}) {
      SCOPED_TRACE(std::string(name) + " at height " + std::to_string(c.height.value_or(0.0)));
      std::string error;
      ASSERT_EQ(ExportTreeMesh(sized, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
      const ReadMesh read = Read(dir / name);
      const double tolerance = 1e-5 * c.scale;
      EXPECT_NEAR(read.high.y, c.scale * (top - foot.y), tolerance);
      EXPECT_NEAR(read.low.x, c.scale * (left - foot.x), tolerance);
      // The trunk's first box: the middle of its bottom is the origin.
      const std::vector<Triangle>& boxes = read.triangles.at("bark");
      const Vec3 middle = 0.25 * (boxes[0][0] + boxes[2][0] + boxes[4][0] + boxes[6][0]);
      EXPECT_TRUE(Near(middle, Vec3(), tolerance)) << middle.x << " " << middle.y << " " << middle.z;
      EXPECT_EQ(SlantedNormals(read), 0);
    }
  }
  // A tree that does not reach above its foot has no height to scale to.
  TreeState down = GrownTreeState();
  down.stroke = {{0.0, 0.0, 0.0}, {0.0, -0.3, 0.0}, {0.1, -0.6, 0.0}};
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) down.rule.records[k + 2].active = false;
  ExportedTree hanging = TreeOf(down);
  hanging.height = 3.0;
  std::string error;
  EXPECT_EQ(ExportTreeMesh(hanging, dir / "down.glb", nullptr, error), ExportOutcome::kFailed);
  EXPECT_NE(error.find("the tree does not reach above its foot, so it has no height to scale"), std::string::npos)
      << error;
}

// The tree and its levels are named after the file (its name without the
// extension), or as asked, in both formats; OBJ, whose readers end a name
// at a space, has underscores for spaces.
TEST_F(MeshExportTest, TheTreeIsNamedAfterItsFile) {
  const struct {
    const char* file;
    const char* name;
    const char* expected;
  } cases[] = {{"oak-007.glb", "", "oak-007"},   {"Oak.tree.gltf", "", "Oak.tree"}, {"oak-007.obj", "", "oak-007"},
               {"t.glb", "My oak", "My oak"}, {"t.obj", "My oak", "My_oak"}};
  ExportedTree tree = TreeOf(TwoHandleTree());
  tree.lods = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    tree.name = c.name;
    std::string error;
    ASSERT_EQ(ExportTreeMesh(tree, dir / c.file, nullptr, error), ExportOutcome::kWritten) << error;
    const std::string expected = c.expected;
    if (std::string(c.file).ends_with(".obj")) {
      EXPECT_EQ(ReadObj(dir / c.file).nodeName, expected + "_LOD0");
      const std::string stem = fs::path(c.file).stem();
      EXPECT_EQ(ReadObj(dir / (stem + "_LOD1.obj")).nodeName, expected + "_LOD1");
      continue;
    }
    const tinygltf::Model model = LoadGltf(dir / c.file);
    const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
    EXPECT_EQ(root.name, expected);
    EXPECT_EQ(model.scenes.at(0).name, expected);
    ASSERT_EQ(root.children.size(), 2u);
    for (int level = 0; level < 2; ++level) {
      const tinygltf::Node& node = model.nodes.at(root.children[level]);
      EXPECT_EQ(node.name, expected + "_LOD" + std::to_string(level));
      EXPECT_EQ(model.meshes.at(node.mesh).name, node.name);
    }
  }
}

// The corners of a box as a reader finds its 8 triangles (two a face, each
// face from its bottom corners up): the middles of its bottom and its top.
std::pair<Vec3, Vec3> BoxEnds(const Triangle* box) {
  Vec3 bottom, top;
  for (int face = 0; face < 4; ++face) {
    bottom = bottom + 0.25 * box[2 * face][0];
    top = top + 0.25 * box[2 * face + 1][2];
  }
  return {bottom, top};
}

// How many of a level's boxes end bare: nothing starts near the top of the
// box (a box's tip is where what grows from it starts, a little below the
// box's own top), neither another box's bottom nor a leaf's base.
int BareEnds(const ReadMesh& level) {
  std::vector<std::pair<Vec3, Vec3>> boxes;
  const std::vector<Triangle>& bark = level.triangles.at("bark");
  for (std::size_t t = 0; t + 8 <= bark.size(); t += 8) boxes.push_back(BoxEnds(&bark[t]));
  std::vector<Vec3> starts;
  for (const auto& [bottom, top] : boxes) starts.push_back(bottom);
  const std::vector<Triangle>& leaves = level.triangles.at("leaf");
  for (std::size_t t = 0; t < leaves.size(); t += kLeafTriangleCount) starts.push_back(leaves[t][0]);
  // A box's own bottom lies a whole box below its top, far beyond the reach.
  int bare = 0;
  for (const std::pair<Vec3, Vec3>& box : boxes) {
    const Vec3& top = box.second;
    const double reach = 0.1 * Length(top - box.first);
    bare += std::any_of(starts.begin(), starts.end(), [&](const Vec3& start) { return Length(start - top) <= reach; })
                ? 0
                : 1;
  }
  return bare;
}

// Levels of detail, for trees of one, two and four handles, with variation
// and without: glTF nodes <name>_LOD0 to _LODN under the tree's node, OBJ
// files NAME_LOD1.obj and on, the same in both; each level has 40 to 60 %
// of the triangles of the one before; it stays inside the tree's bounds
// (2 % slack), keeps 0.5 to 1.5 times its leaves' area, has no bare branch
// end, and unit normals within 60° of their triangles; 16-bit indices where
// its vertices fit them.
TEST_F(MeshExportTest, LevelsOfDetailHalveAndKeepTheirShapeAndLeaves) {
  TreeState varied = GrownTree({true, true, true, true}, 6);
  varied.variation = {20.0, 0.3, 0.3, 7};
  const struct {
    const char* name;
    TreeState tree;
    int lods;
    double ratio;
  } cases[] = {{"one handle", GrownTree({false, true, false, false}, 10), 3, 0.5},
               {"two handles", GrownTree({true, false, true, false}, 9), 4, 0.5},
               {"four handles", GrownTree({true, true, true, true}, 6), 4, 0.5},
               {"four handles, varied", varied, 4, 0.5},
               {"four handles, a ratio of 0.4", GrownTree({true, true, true, true}, 6), 2, 0.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directory(folder);
    ExportedTree tree = TreeOf(c.tree);
    tree.lods = c.lods;
    tree.lodRatio = c.ratio;
    std::string error;
    ASSERT_EQ(ExportTreeMesh(tree, folder / "tree.glb", nullptr, error), ExportOutcome::kWritten) << error;
    ASSERT_EQ(ExportTreeMesh(tree, folder / "tree.obj", nullptr, error), ExportOutcome::kWritten) << error;
    EXPECT_TRUE(fs::exists(folder / ("tree_LOD" + std::to_string(c.lods) + ".obj")));
    EXPECT_FALSE(fs::exists(folder / ("tree_LOD" + std::to_string(c.lods + 1) + ".obj")));

    const tinygltf::Model model = LoadGltf(folder / "tree.glb");
    const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
    EXPECT_EQ(root.name, "tree");
    ASSERT_EQ(root.children.size(), static_cast<std::size_t>(c.lods + 1));
    ReadMesh full;
    double leafArea = 0.0;
    std::size_t before = 0;
    for (int level = 0; level <= c.lods; ++level) {
      SCOPED_TRACE(level);
      const ReadMesh read = ReadGltfNode(model, model.nodes.at(root.children[level]));
      EXPECT_EQ(read.nodeName, "tree_LOD" + std::to_string(level));
      const std::string obj = (folder / (level == 0 ? "tree.obj" : "tree_LOD" + std::to_string(level) + ".obj")).string();
      EXPECT_EQ(ReadObj(obj).TriangleCount(), read.TriangleCount());
      EXPECT_EQ(read.indexType, read.vertices <= 65535 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                                                       : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
      EXPECT_EQ(SlantedNormals(read), 0);
      EXPECT_EQ(BareEnds(read), 0);
      double area = 0.0;
      for (const Triangle& t : read.triangles.at("leaf")) area += Area(t);
      if (level == 0) {
        full = read;
        leafArea = area;
      } else {
        const double ratio = static_cast<double>(read.TriangleCount()) / before;
        EXPECT_GE(ratio, c.ratio - 0.1);
        EXPECT_LE(ratio, c.ratio + 0.1);
        EXPECT_GE(area, 0.5 * leafArea);
        EXPECT_LE(area, 1.5 * leafArea);
        const Vec3 slack = 0.02 * (full.high - full.low);
        EXPECT_TRUE(read.low.x >= full.low.x - slack.x && read.low.y >= full.low.y - slack.y &&
                    read.low.z >= full.low.z - slack.z && read.high.x <= full.high.x + slack.x &&
                    read.high.y <= full.high.y + slack.y && read.high.z <= full.high.z + slack.z)
            << "outside the tree's bounds";
      }
      before = read.TriangleCount();
    }
  }
}

// A cap on the tree's triangles makes the tree itself (LOD0) lighter the
// way the levels are, to at most the cap and not far below it, and the
// levels follow from it.
TEST_F(MeshExportTest, MaxTrianglesCapsTheTreeItself) {
  ExportedTree tree = TreeOf(GrownTree({true, true, true, true}, 6));
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(tree.shape, arrays));
  const std::size_t whole = arrays.trianglePairs.size();
  tree.lods = 1;
  for (const std::size_t cap : {whole / 3, std::size_t{1000}}) {
    SCOPED_TRACE(cap);
    tree.maxTriangles = cap;
    std::string error;
    ASSERT_EQ(ExportTreeMesh(tree, dir / "tree.glb", nullptr, error), ExportOutcome::kWritten) << error;
    const tinygltf::Model model = LoadGltf(dir / "tree.glb");
    const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
    const ReadMesh lod0 = ReadGltfNode(model, model.nodes.at(root.children.at(0)));
    const ReadMesh lod1 = ReadGltfNode(model, model.nodes.at(root.children.at(1)));
    EXPECT_LE(lod0.TriangleCount(), cap);
    EXPECT_GE(lod0.TriangleCount(), cap * 9 / 10);
    EXPECT_NEAR(static_cast<double>(lod1.TriangleCount()) / lod0.TriangleCount(), 0.5, 0.1);
    EXPECT_EQ(BareEnds(lod0), 0);
  }
}

// The bounds of what is opaque in the half of a billboard picture that
// starts at column left: its first and last column and row (rows from the
// top), and how many of its pixels are opaque and transparent (alpha 255
// and 0; any other alpha is neither).
struct Coverage {
  int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  int opaque = 0, transparent = 0;
};

Coverage CoverageOf(const RgbaPicture& image, int left) {
  Coverage c;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < BillboardPicture::kSide; ++x) {
      const std::uint8_t alpha = image.rgba[4 * (static_cast<std::size_t>(y) * image.width + left + x) + 3];
      c.transparent += alpha == 0 ? 1 : 0;
      if (alpha != 255) continue;
      ++c.opaque;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
      c.top = std::min(c.top, y);
      c.bottom = std::max(c.bottom, y);
    }
  }
  return c;
}

// The billboard, the last level after the lighter ones: its picture drawn
// by the export with the exported materials, unlit (with white textures,
// every opaque pixel is the bark's or the leaves' colour as the tree pane
// shows it), each half spanning the tree's box (the tree reaching each of
// its edges), the opaque tree with transparency round it, the trunk's foot
// in the middle of its bottom row; two crossed quads over that box carrying
// the picture, cut out by its transparency, in every format. Without
// textures it is refused.
TEST_F(MeshExportTest, TheBillboardIsTheLastLevelAndShowsTheTreeInItsColours) {
  TreeState state = TwoHandleTree();
  state.stroke.push_back({0.1, 0.8, 0.3});  // a tree with some depth
  std::vector<unsigned char> whitePng;
  std::string error;
  ASSERT_TRUE(EncodePng({2, 2, std::vector<std::uint8_t>(16, 255)}, whitePng, error)) << error;
  ASSERT_TRUE(WriteFile(dir / "white.png", std::string(whitePng.begin(), whitePng.end())));
  ExportedTree tree = TreeOf(state);
  tree.lods = 1;
  tree.billboard = true;
  tree.textures.barkFile = tree.textures.leafFile = dir / "white.png";
  tree.textures.tintBark = tree.textures.tintLeaf = true;

  ASSERT_EQ(ExportTreeMesh(tree, dir / "tree.obj", nullptr, error), ExportOutcome::kWritten) << error;
  const std::string pngBytes = ReadFile(dir / "tree_billboard.png");
  RgbaPicture picture;
  ASSERT_TRUE(DecodePng(std::vector<unsigned char>(pngBytes.begin(), pngBytes.end()), picture, error)) << error;
  ASSERT_EQ(picture.width, 2 * BillboardPicture::kSide);
  ASSERT_EQ(picture.height, BillboardPicture::kSide);
  const ReadMesh lod0 = ReadObj(dir / "tree.obj");
  const ReadMesh read = ReadObj(dir / "tree_LOD2.obj");
  EXPECT_EQ(read.nodeName, "tree_LOD2");
  ASSERT_EQ(read.materials.count("billboard"), 1u);
  EXPECT_TRUE(read.materials.at("billboard").picture == std::vector<unsigned char>(pngBytes.begin(), pngBytes.end()));
  EXPECT_TRUE(read.materials.at("billboard").masked);
  EXPECT_EQ(read.materials.at("billboard").diffuse, (Rgb{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(read.triangles.at("billboard").size(), 4u);
  EXPECT_TRUE(Near(read.low, lod0.low, 1e-6) && Near(read.high, lod0.high, 1e-6));
  for (const TriangleUv& uv : read.texcoords.at("billboard")) {
    for (float coordinate : uv) EXPECT_TRUE(coordinate >= 0.0f && coordinate <= 1.0f) << coordinate;
  }

  const auto byte = [](float c) { return static_cast<int>(std::lround(c * 255.0f)); };
  const std::array<float, 4>& bark = state.colours.barkDiffuse;
  const std::array<float, 4>& leaf = state.colours.leafDiffuse;
  for (int half : {0, 1}) {
    SCOPED_TRACE(half == 0 ? "front" : "side");
    const Coverage c = CoverageOf(picture, half * BillboardPicture::kSide);
    EXPECT_EQ(c.opaque + c.transparent, BillboardPicture::kSide * BillboardPicture::kSide);
    EXPECT_GT(c.opaque, 1000);
    EXPECT_GT(c.transparent, 1000);
    const int edge = BillboardPicture::kSide - 1;
    for (int at : {c.left, c.top, edge - c.right, edge - c.bottom}) EXPECT_LE(at, 2);
    int barkPixels = 0, leafPixels = 0, others = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < BillboardPicture::kSide; ++x) {
        const std::uint8_t* p = &picture.rgba[4 * (static_cast<std::size_t>(y) * picture.width + half * BillboardPicture::kSide + x)];
        if (p[3] != 255) continue;
        const auto is = [&](const std::array<float, 4>& colour) {
          return std::abs(p[0] - byte(colour[0])) <= 1 && std::abs(p[1] - byte(colour[1])) <= 1 &&
                 std::abs(p[2] - byte(colour[2])) <= 1;
        };
        barkPixels += is(bark) ? 1 : 0;
        leafPixels += is(leaf) ? 1 : 0;
        others += is(bark) || is(leaf) ? 0 : 1;
      }
    }
    EXPECT_GT(barkPixels, 100);
    EXPECT_GT(leafPixels, 100);
    EXPECT_EQ(others, 0);
  }
  // The trunk's foot, at the origin, in the bottom row: the front has x from
  // left to right, the side z from right to left.
  const double across[2] = {-lod0.low.x / (lod0.high.x - lod0.low.x), lod0.high.z / (lod0.high.z - lod0.low.z)};
  for (int half : {0, 1}) {
    SCOPED_TRACE(half == 0 ? "front's foot" : "side's foot");
    double sum = 0.0;
    int count = 0;
    for (int x = 0; x < BillboardPicture::kSide; ++x) {
      const std::size_t at = static_cast<std::size_t>(BillboardPicture::kSide - 1) * picture.width +
                             half * BillboardPicture::kSide + x;
      if (picture.rgba[4 * at + 3] == 255) {
        sum += x;
        ++count;
      }
    }
    ASSERT_GT(count, 0);
    EXPECT_NEAR((sum / count + 0.5) / BillboardPicture::kSide, across[half], 0.03);
  }

  for (const char* name : {"tree.glb", "tree.gltf"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ExportTreeMesh(tree, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
    const tinygltf::Model model = LoadGltf(dir / name);
    const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
    ASSERT_EQ(root.children.size(), 3u);
    const tinygltf::Node& node = model.nodes.at(root.children[2]);
    EXPECT_EQ(node.name, "tree_LOD2");
    const ReadMesh quads = ReadGltfNode(model, node);
    EXPECT_EQ(quads.TriangleCount(), 4u);
    EXPECT_TRUE(Near(quads.low, lod0.low, 1e-6) && Near(quads.high, lod0.high, 1e-6));
    EXPECT_TRUE(quads.materials.at("billboard").masked);
    EXPECT_TRUE(quads.materials.at("billboard").pbr);
    EXPECT_EQ(quads.materials.at("billboard").diffuse, (Rgb{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(model.images.size(), 3u);
    // The same picture: the tree is the same, and so is its drawing.
    EXPECT_TRUE(quads.materials.at("billboard").picture ==
                std::vector<unsigned char>(pngBytes.begin(), pngBytes.end()));
  }

  tree.textures.enabled = false;
  EXPECT_EQ(ExportTreeMesh(tree, dir / "plain.obj", nullptr, error), ExportOutcome::kFailed);
  EXPECT_NE(error.find("a billboard is a picture, so it needs textures"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / "plain.mtl"));
}

// A cancelled export, at its start or half way, leaves no file, and the
// files of those names that were there before as they were.
TEST_F(MeshExportTest, ACancelledExportLeavesNoFileAndKeepsTheOldOnes) {
  const ExportedTree tree = TreeOf(TwoHandleTree());
  for (const char* name : {"tree.glb", "tree.gltf", "tree.obj"}) {
    for (const double stopAt : {0.0, 0.5}) {
      SCOPED_TRACE(std::string(name) + " cancelled at " + std::to_string(stopAt));
      for (const std::string& file : MeshExportFiles(dir / name)) ASSERT_TRUE(WriteFile(file, "kept"));
      const std::vector<std::string> before = Files();
      int reportsAfterCancel = -1;
      std::string error;
      EXPECT_EQ(ExportTreeMesh(tree, dir / name,
                               [&](double done) {
                                 if (reportsAfterCancel >= 0) ++reportsAfterCancel;
                                 if (done < stopAt) return true;
                                 reportsAfterCancel = std::max(reportsAfterCancel, 0);
                                 return false;
                               },
                               error),
                ExportOutcome::kCancelled);
      EXPECT_EQ(reportsAfterCancel, 0) << "the export went on after it was cancelled";
      EXPECT_EQ(Files(), before);
      for (const std::string& file : MeshExportFiles(dir / name)) EXPECT_EQ(ReadFile(file), "kept");
    }
  }
}

// A cap on this process's address space: what it takes now, and a little
// more.
void CapAddressSpace() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (1 << 20);
  setrlimit(RLIMIT_AS, &limit);
}

// An export that runs out of memory once the mesh is made (packing glTF's
// buffer, or in tinygltf) fails with that reason and leaves no file. Each
// runs in a child process, whose address space is capped at the first
// report of progress after the mesh's generation.
TEST_F(MeshExportTest, RunningOutOfMemoryFailsTheExportAndLeavesNoFile) {
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer's allocator ends the process when memory runs out";
#endif
  TreeState full = TwoHandleTree();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) full.rule.records[k + 2].active = true;
  while (full.stroke.size() < 8) full.stroke.push_back({0.0, 0.3 * full.stroke.size(), 0.0});
  const ExportedTree tree = TreeOf(full);
  // Its glTF buffer is far more than the little memory left.
  ASSERT_GT(CTreeMesh(tree.shape).VertexCount(), 100'000u);
  for (const char* name : {"tree.glb", "tree.gltf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    EXPECT_EXIT(
        {
          // One arena, and every large block mapped on its own, so that
          // malloc keeps no address space in reserve for after the cap.
          mallopt(M_ARENA_MAX, 1);
          mallopt(M_MMAP_THRESHOLD, 128 * 1024);
          bool capped = false;
          std::string error;
          const ExportOutcome outcome = ExportTreeMesh(
              tree, path,
              [&](double done) {
                if (done > 0.0 && !capped) {
                  CapAddressSpace();
                  capped = true;
                }
                return true;
              },
              error);
          std::cerr << error << std::endl;
          std::_Exit(outcome == ExportOutcome::kFailed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "cannot write .*: there is not enough memory for the tree's mesh");
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

// Exports that cannot be made say why and write nothing.
TEST_F(MeshExportTest, RefusedExportsSayWhyAndWriteNothing) {
  TreeState far = DefaultRuleTree();
  far.stroke = {{1e40, 0.0, 0.0}, {1e40, 1.0, 0.0}};
  struct Case {
    const char* name;
    TreeState tree;
    std::string path;
    std::string error;
  } cases[] = {
      {"another extension", DefaultRuleTree(), dir / "tree.stl",
       "cannot write " + (dir / "tree.stl").string() + ": the name does not end in .glb, .gltf or .obj"},
      {"no such folder", DefaultRuleTree(), dir / "missing" / "tree.glb",
       "cannot write " + (dir / "missing" / "tree.glb").string() + ": No such file or directory"},
      {"a folder of that name", DefaultRuleTree(), dir / "folder.obj",
       "cannot write " + (dir / "folder.mtl").string() + ": it is a directory"},
      {"no tree", TreeState(), dir / "tree.obj",
       "cannot write " + (dir / "tree.obj").string() + ": there is no tree to export"},
      {"beyond a float", far, dir / "tree.gltf",
       "cannot write " + (dir / "tree.gltf").string() + ": the tree reaches beyond the coordinates that a file can hold"},
  };
  fs::create_directory(dir / "folder.mtl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(ExportTreeMesh(TreeOf(c.tree), c.path, nullptr, error), ExportOutcome::kFailed);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Files(), std::vector<std::string>{"folder.mtl"});
  }
}

// A disk that fills up while the mesh is written fails the export with the
// reason.
TEST_F(MeshExportTest, AFullDiskFailsTheExport) {
  const ExportedTree tree = TreeOf(TwoHandleTree());
  const std::string material = dir / "tree.mtl";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"tree.glb", {"/dev/full"}},
      {"tree.gltf", {"/dev/full"}},
      {"tree.obj", {material, dir / "b.png", dir / "l.png", "/dev/full"}},
      {"tree.obj", {"/dev/full", dir / "b.png", dir / "l.png", material}},
      {"tree.obj", {material, "/dev/full", dir / "l.png", dir / "tree.obj"}},
  };
  for (const auto& [name, files] : cases) {
    SCOPED_TRACE(std::string(name) + " into " + files.back());
    std::string error;
    EXPECT_EQ(WriteTreeMesh(tree, dir / name, files, nullptr, error), ExportOutcome::kFailed);
    EXPECT_EQ(error, "No space left on device");
  }
}

// Normals of any length become unit vectors, without overflowing or
// vanishing on the way; those without a direction point up.
TEST(MeshExportNormalTest, NormalsAreScaledToUnitLength) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::pair<std::array<float, 3>, std::array<float, 3>> cases[] = {
      {{0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}},
      {{3.0f, 0.0f, -4.0f}, {0.6f, 0.0f, -0.8f}},
      {{kMax, kMax, 0.0f}, {std::sqrt(0.5f), std::sqrt(0.5f), 0.0f}},
      {{1e-30f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      {{1e-45f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {{INFINITY, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {{NAN, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
  };
  for (const auto& [normal, unit] : cases) {
    const std::array<float, 3> got = UnitNormal(normal.data());
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], unit[i]) << normal[0] << " " << normal[1] << " " << normal[2];
  }
}

TEST(MeshExportFormatTest, TheExtensionGivesTheFormatAndTheFiles) {
  EXPECT_EQ(MeshFormatOf("a/tree.glb"), MeshFormat::kGlb);
  EXPECT_EQ(MeshFormatOf("tree.GLTF"), MeshFormat::kGltf);
  EXPECT_EQ(MeshFormatOf("tree.Obj"), MeshFormat::kObj);
  EXPECT_EQ(MeshFormatOf("tree.obj.png"), std::nullopt);
  EXPECT_EQ(MeshFormatOf("glb"), std::nullopt);
  EXPECT_EQ(MeshExportFiles("a/tree.glb"), std::vector<std::string>{"a/tree.glb"});
  EXPECT_EQ(MeshExportFiles("a.b/Tree.OBJ"),
            (std::vector<std::string>{"a.b/Tree.mtl", "a.b/Tree_bark.png", "a.b/Tree_leaf.png", "a.b/Tree.OBJ"}));
  EXPECT_EQ(MeshExportFiles("a.b/Tree.OBJ", false), (std::vector<std::string>{"a.b/Tree.mtl", "a.b/Tree.OBJ"}));
  EXPECT_EQ(MeshExportFiles("Tree.obj", true, 1, true),
            (std::vector<std::string>{"Tree.mtl", "Tree_bark.png", "Tree_leaf.png", "Tree_billboard.png",
                                      "Tree_LOD1.obj", "Tree_LOD2.obj", "Tree.obj"}));
  EXPECT_EQ(MeshExportFiles("tree.gltf", true, 1, true), std::vector<std::string>{"tree.gltf"});
  EXPECT_TRUE(MeshExportFiles("tree.stl").empty());
}

}  // namespace
