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
#include <string>
#include <vector>

#include "files/Picture.h"
#include "files/Textures.h"
#include "model/TreeState.h"
#include "gl/HeadlessSurface.h"
#include "gl/SceneWindows.h"
#include "model/Singletons.h"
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
};

Vec3 Vec3Of(const float* xyz) { return Vec3(xyz[0], xyz[1], xyz[2]); }

// The accessor's elements of n floats each.
std::vector<float> Floats(const tinygltf::Model& model, int index, int n) {
  const tinygltf::Accessor& accessor = model.accessors.at(index);
  const tinygltf::BufferView& view = model.bufferViews.at(accessor.bufferView);
  EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  const std::size_t stride = view.byteStride ? view.byteStride : n * sizeof(float);
  const unsigned char* at = model.buffers.at(view.buffer).data.data() + view.byteOffset + accessor.byteOffset;
  std::vector<float> values(accessor.count * n);
  for (std::size_t i = 0; i < accessor.count; ++i) std::memcpy(&values[i * n], at + i * stride, n * sizeof(float));
  return values;
}

ReadMesh ReadGltf(const std::string& path) {
  GltfReader loader;
  tinygltf::Model model;
  std::string error, warning;
  const bool binary = path.ends_with(".glb");
  const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                             : loader.LoadASCIIFromFile(&model, &error, &warning, path);
  EXPECT_TRUE(loaded) << error;
  EXPECT_EQ(warning, "");
  ReadMesh read;
  if (!loaded) return read;
  EXPECT_EQ(model.asset.version, "2.0");
  EXPECT_EQ(model.buffers.size(), 1u);
  EXPECT_EQ(model.buffers[0].uri.empty(), binary);
  const tinygltf::Scene& scene = model.scenes.at(model.defaultScene);
  EXPECT_EQ(scene.nodes.size(), 1u);
  const tinygltf::Node& node = model.nodes.at(scene.nodes.at(0));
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
    EXPECT_LE(model.images.size(), 2u);

    const int positionAccessor = primitive.attributes.at("POSITION");
    const std::vector<float> positions = Floats(model, positionAccessor, 3);
    const std::vector<float> normals = Floats(model, primitive.attributes.at("NORMAL"), 3);
    const auto texcoordsAt = primitive.attributes.find("TEXCOORD_0");
    const std::vector<float> texcoords = texcoordsAt == primitive.attributes.end()
                                             ? std::vector<float>()
                                             : Floats(model, texcoordsAt->second, 2);
    const tinygltf::Accessor& bounds = model.accessors[positionAccessor];
    if (!bounded) {
      read.low = Vec3(bounds.minValues.at(0), bounds.minValues.at(1), bounds.minValues.at(2));
      read.high = Vec3(bounds.maxValues.at(0), bounds.maxValues.at(1), bounds.maxValues.at(2));
      bounded = true;
    }
    const tinygltf::Accessor& indices = model.accessors.at(primitive.indices);
    EXPECT_EQ(indices.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const tinygltf::BufferView& view = model.bufferViews.at(indices.bufferView);
    const unsigned char* at = model.buffers[0].data.data() + view.byteOffset + indices.byteOffset;
    for (std::size_t t = 0; t < indices.count / 3; ++t) {
      Triangle triangle, normal;
      TriangleUv uv{};
      for (int c = 0; c < 3; ++c) {
        std::uint32_t v = 0;
        std::memcpy(&v, at + (3 * t + c) * sizeof v, sizeof v);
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

// Whether a and b are within tolerance of each other, coordinate by coordinate.
bool Near(const Vec3& a, const Vec3& b, double tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
         std::abs(a.z - b.z) <= tolerance;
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

class MeshExportTest : public TempFolderTest {
 protected:
  void SetUp() override {
    DeleteSingletons();
    document.emplace();
  }
  void TearDown() override {
    DeleteSingletons();
    document.reset();
  }

  static ExportedTree TreeOf(const TreeState& state) {
    TheDocument().Replace(state);
    return CaptureExportedTree();
  }

  std::optional<CTreeDocument> document;

  // The files in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Each tree in each format, read back: the triangles of each material in
// the order the tree pane draws them, their bounds, unit normals along the
// pane's, and the materials of the colour pairs that occur.
TEST_F(MeshExportTest, ReadersFindTheTrianglesAndMaterialsOfTheTreePane) {
  const std::pair<const char*, TreeState> trees[] = {{"default rule", DefaultRuleTree()},
                                                     {"two handles", TwoHandleTree()}};
  for (const auto& [treeName, state] : trees) {
    const ExportedTree tree = TreeOf(state);
    TreeMeshArrays arrays;
    ASSERT_TRUE(GenerateTreeMeshArrays(tree.shape, arrays));
    std::map<std::string, std::vector<Triangle>> expected, expectedNormals;
    Vec3 low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    for (std::size_t t = 0; t < arrays.trianglePairs.size(); ++t) {
      Triangle triangle, normal;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = arrays.indices[3 * t + c];
        triangle[c] = Vec3Of(&arrays.positions[3 * v]);
        normal[c] = Vec3Of(&arrays.normals[3 * v]);
        low = Vec3(std::min(low.x, triangle[c].x), std::min(low.y, triangle[c].y), std::min(low.z, triangle[c].z));
        high = Vec3(std::max(high.x, triangle[c].x), std::max(high.y, triangle[c].y), std::max(high.z, triangle[c].z));
      }
      expected[MaterialName(arrays.trianglePairs[t])].push_back(triangle);
      expectedNormals[MaterialName(arrays.trianglePairs[t])].push_back(normal);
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
      // Assimp reads numbers its own way, to within a float's last digit.
      const double tolerance = obj ? 1e-6 : 0.0;
      EXPECT_EQ(read.nodeName, obj ? "Dendrix_tree" : "Dendrix tree");
      EXPECT_TRUE(Near(read.low, low, tolerance) && Near(read.high, high, tolerance))
          << read.low.x << " " << read.low.y << " " << read.low.z << " to " << read.high.x << " "
          << read.high.y << " " << read.high.z;
      ASSERT_EQ(read.materials.size(), expected.size());
      for (const auto& [material, triangles] : expected) {
        SCOPED_TRACE(material);
        ASSERT_EQ(read.materials.count(material), 1u);
        const ReadMaterial& m = read.materials.at(material);
        const MeshMaterial& colours = tree.materials[static_cast<int>(PairNamed(material))];
        EXPECT_EQ(m.diffuse, (Rgb{colours.diffuse[0], colours.diffuse[1], colours.diffuse[2]}));
        if (obj) {
          EXPECT_EQ(m.ambient, (Rgb{colours.ambient[0], colours.ambient[1], colours.ambient[2]}));
        } else {
          EXPECT_TRUE(m.pbr);
        }
        const std::vector<Triangle>& got = read.triangles.at(material);
        ASSERT_EQ(got.size(), triangles.size());
        int wrong = 0, slanted = 0;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
          for (int c = 0; c < 3; ++c) {
            wrong += Near(got[t][c], triangles[t][c], tolerance) ? 0 : 1;
            const Vec3& n = read.normals.at(material)[t][c];
            const Vec3& along = expectedNormals.at(material)[t][c];
            const double cosine = (n.x * along.x + n.y * along.y + n.z * along.z) / Length(along);
            slanted += std::abs(Length(n) - 1.0) < 1e-6 && cosine > 1.0 - 1e-6 ? 0 : 1;
          }
        }
        EXPECT_EQ(wrong, 0) << "corners elsewhere than the tree pane's";
        EXPECT_EQ(slanted, 0) << "normals not of unit length along the tree pane's";
      }
    }
  }
}

// Every vertex carries the texture coordinates that docs/mesh-export.md gives, as
// both readers find them: the bark's u round each segment's four faces with
// the seam's own vertices (no triangle reaches across it), its v along the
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
    for (const TriangleUv& uv : read.texcoords.at("bark")) {
      const auto [low, high] = std::minmax({uv[0], uv[2], uv[4]});
      across += high - low > 0.25f + 1e-6f ? 1 : 0;
      for (int c = 0; c < 3; ++c) outside += uv[2 * c] >= 0.0f && uv[2 * c] <= 1.0f && uv[2 * c + 1] >= 0.0f ? 0 : 1;
    }
    for (const TriangleUv& uv : read.texcoords.at("leaf")) {
      for (float coordinate : uv) outside += coordinate >= 0.0f && coordinate <= 1.0f ? 0 : 1;
      for (int c = 0; c < 3; ++c) leafTips += uv[2 * c + 1] == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(across, 0) << "triangles reach across the bark's seam";
    // Each leaf's tip is in two of its four triangles.
    EXPECT_EQ(leafTips, 2 * static_cast<int>(read.texcoords.at("leaf").size()) / 4);
  }
}

// The textures: Dendrix's own or the user's pictures, one for the bark and
// one for the leaf, byte for byte as prepared, in every format; the leaf cut
// out by its picture's transparency; none at all without textures.
TEST_F(MeshExportTest, MaterialsCarryTheirTextures) {
  std::vector<unsigned char> ownBark, ownLeaf, userBark;
  std::string error;
  ASSERT_TRUE(EncodePng(DefaultBarkTexture(), ownBark, error)) << error;
  ASSERT_TRUE(EncodePng(DefaultLeafTexture(), ownLeaf, error)) << error;
  ASSERT_TRUE(EncodePng({2, 1, {255, 0, 0, 255, 0, 0, 255, 255}}, userBark, error)) << error;
  const std::string userBarkFile = dir / "mine.png";
  std::ofstream(userBarkFile, std::ios::binary).write(reinterpret_cast<const char*>(userBark.data()), userBark.size());

  for (bool user : {false, true}) {
    ExportedTree tree = TreeOf(TwoHandleTree());
    if (user) tree.textures.barkFile = userBarkFile;
    for (const char* name : {"tree.glb", "tree.gltf", "tree.obj"}) {
      SCOPED_TRACE(std::string(name) + (user ? ", the user's bark" : ""));
      ASSERT_EQ(ExportTreeMesh(tree, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
      const ReadMesh read = Read(dir / name);
      ASSERT_EQ(read.materials.size(), 2u);
      EXPECT_TRUE(read.materials.at("bark").picture == (user ? userBark : ownBark));
      EXPECT_TRUE(read.materials.at("leaf").picture == ownLeaf);
      EXPECT_FALSE(read.materials.at("bark").masked);
      EXPECT_TRUE(read.materials.at("leaf").masked);
    }
  }
  ExportedTree plain = TreeOf(TwoHandleTree());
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

double Area(const Triangle& t) {
  const Vec3 a = t[1] - t[0], b = t[2] - t[0];
  return 0.5 * Length(Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
}

// Levels of detail: glTF nodes <name>_LOD0 to _LODN under the tree's node,
// OBJ files NAME_LOD1.obj and on; each level has at most about half the
// triangles of the one before, and its leaves cover about the area of the
// tree's.
TEST_F(MeshExportTest, LevelsOfDetailGetLighterAndKeepTheirLeaves) {
  TreeState state = TwoHandleTree();
  for (int i = 3; i < 8; ++i) state.stroke.push_back({-0.1 + 0.02 * i, 0.3 * i, 0.0});
  ExportedTree tree = TreeOf(state);
  tree.lods = 3;
  std::string error;
  ASSERT_EQ(ExportTreeMesh(tree, dir / "tree.glb", nullptr, error), ExportOutcome::kWritten) << error;
  ASSERT_EQ(ExportTreeMesh(tree, dir / "tree.obj", nullptr, error), ExportOutcome::kWritten) << error;
  EXPECT_TRUE(fs::exists(dir / "tree_LOD3.obj"));
  EXPECT_FALSE(fs::exists(dir / "tree_LOD4.obj"));

  GltfReader loader;
  tinygltf::Model model;
  std::string warning;
  ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, dir / "tree.glb")) << error;
  const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
  EXPECT_EQ(root.name, "Dendrix tree");
  ASSERT_EQ(root.children.size(), 4u);
  double leafArea = 0.0;
  std::size_t triangles = 0;
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const std::string name = "Dendrix tree_LOD" + std::to_string(level);
    EXPECT_EQ(model.nodes.at(root.children[level]).name, name);
    const std::string obj = (dir / (level == 0 ? "tree.obj" : "tree_LOD" + std::to_string(level) + ".obj")).string();
    const ReadMesh read = ReadObj(obj);
    std::size_t count = 0;
    for (const auto& [material, list] : read.triangles) count += list.size();
    const tinygltf::Mesh& mesh = model.meshes.at(model.nodes.at(root.children[level]).mesh);
    std::size_t gltfCount = 0;
    for (const tinygltf::Primitive& primitive : mesh.primitives) gltfCount += model.accessors.at(primitive.indices).count / 3;
    EXPECT_EQ(gltfCount, count);
    double area = 0.0;
    for (const Triangle& t : read.triangles.at("leaf")) area += Area(t);
    if (level == 0) {
      leafArea = area;
    } else {
      EXPECT_LE(count, triangles * 6 / 10);
      EXPECT_NEAR(area, leafArea, 0.1 * leafArea);
    }
    triangles = count;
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

// The billboard: its picture drawn off-screen, whatever the size of the pane
// and leaving the pane's picture as it was, each half spanning the tree's box (the tree reaching each of its edges),
// the opaque tree with transparency round it; exported as the last level,
// after the lighter ones: two crossed quads over that box carrying the
// picture, cut out by its transparency, in every format. Without textures
// it is refused.
TEST_F(MeshExportTest, TheBillboardIsTheLastLevelAndShowsTheTree) {
  TreeState state = TwoHandleTree();
  state.stroke.push_back({0.1, 0.8, 0.3});  // a tree with some depth
  ExportedTree tree = TreeOf(state);
  tree.lods = 1;
  HeadlessSurface surface(64, 48);
  CGLWindow& window = GetSceneWindows()->treeWindow;
  ASSERT_TRUE(window.Create(&surface)) << surface.Error();
  window.Resize(64, 48);
  std::string error;
  // The pane's own picture stays as it was.
  Picture before, after;
  ASSERT_TRUE(RenderTreePicture(before, error)) << error;
  const bool rendered = RenderBillboardPicture(tree.billboard.emplace(), error);
  ASSERT_TRUE(RenderTreePicture(after, error)) << error;
  window.Destroy();
  ASSERT_TRUE(rendered) << error;
  EXPECT_EQ(after.width, 64);
  EXPECT_TRUE(after.rgb == before.rgb);
  const BillboardPicture& picture = *tree.billboard;
  ASSERT_EQ(picture.image.width, 2 * BillboardPicture::kSide);
  ASSERT_EQ(picture.image.height, BillboardPicture::kSide);
  for (int half : {0, 1}) {
    SCOPED_TRACE(half == 0 ? "front" : "side");
    const Coverage c = CoverageOf(picture.image, half * BillboardPicture::kSide);
    EXPECT_EQ(c.opaque + c.transparent, BillboardPicture::kSide * BillboardPicture::kSide);
    EXPECT_GT(c.opaque, 1000);
    EXPECT_GT(c.transparent, 1000);
    const int edge = BillboardPicture::kSide - 1;
    for (int at : {c.left, c.top, edge - c.right, edge - c.bottom}) EXPECT_LE(at, 2);
  }
  TreeMeshArrays arrays;
  ASSERT_TRUE(GenerateTreeMeshArrays(tree.shape, arrays));
  for (int axis = 0; axis < 3; ++axis) {
    float low = INFINITY, high = -INFINITY;
    for (std::size_t i = axis; i < arrays.positions.size(); i += 3) {
      low = std::min(low, arrays.positions[i]);
      high = std::max(high, arrays.positions[i]);
    }
    EXPECT_FLOAT_EQ(picture.low[axis], low);
    EXPECT_FLOAT_EQ(picture.high[axis], high);
  }
  // The trunk's foot, the stroke's first point, in the bottom row: the front
  // has x from left to right, the side z from right to left.
  const Vec3 foot = state.stroke.front();
  const double across[2] = {(foot.x - picture.low[0]) / (picture.high[0] - picture.low[0]),
                            (picture.high[2] - foot.z) / (picture.high[2] - picture.low[2])};
  for (int half : {0, 1}) {
    SCOPED_TRACE(half == 0 ? "front's foot" : "side's foot");
    double sum = 0.0;
    int count = 0;
    for (int x = 0; x < BillboardPicture::kSide; ++x) {
      const std::size_t at = static_cast<std::size_t>(BillboardPicture::kSide - 1) * picture.image.width +
                             half * BillboardPicture::kSide + x;
      if (picture.image.rgba[4 * at + 3] == 255) {
        sum += x;
        ++count;
      }
    }
    ASSERT_GT(count, 0);
    EXPECT_NEAR((sum / count + 0.5) / BillboardPicture::kSide, across[half], 0.03);
  }
  std::vector<unsigned char> png;
  ASSERT_TRUE(EncodePng(picture.image, png, error)) << error;
  const Vec3 low = Vec3Of(picture.low.data()), high = Vec3Of(picture.high.data());

  for (const char* name : {"tree.glb", "tree.gltf"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ExportTreeMesh(tree, dir / name, nullptr, error), ExportOutcome::kWritten) << error;
    GltfReader loader;
    tinygltf::Model model;
    std::string warning;
    const bool loaded = std::string(name).ends_with(".glb")
                            ? loader.LoadBinaryFromFile(&model, &error, &warning, dir / name)
                            : loader.LoadASCIIFromFile(&model, &error, &warning, dir / name);
    ASSERT_TRUE(loaded) << error;
    const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
    ASSERT_EQ(root.children.size(), 3u);
    const tinygltf::Node& node = model.nodes.at(root.children[2]);
    EXPECT_EQ(node.name, "Dendrix tree_LOD2");
    const tinygltf::Mesh& mesh = model.meshes.at(node.mesh);
    EXPECT_EQ(mesh.name, node.name);
    ASSERT_EQ(mesh.primitives.size(), 1u);
    const tinygltf::Primitive& quads = mesh.primitives[0];
    EXPECT_EQ(model.accessors.at(quads.indices).count, 12u) << "four triangles";
    const tinygltf::Accessor& positions = model.accessors.at(quads.attributes.at("POSITION"));
    EXPECT_TRUE(Near(Vec3(positions.minValues.at(0), positions.minValues.at(1), positions.minValues.at(2)), low, 0.0));
    EXPECT_TRUE(Near(Vec3(positions.maxValues.at(0), positions.maxValues.at(1), positions.maxValues.at(2)), high, 0.0));
    const tinygltf::Material& material = model.materials.at(quads.material);
    EXPECT_EQ(material.name, "billboard");
    EXPECT_EQ(material.alphaMode, "MASK");
    EXPECT_TRUE(material.doubleSided);
    const int texture = material.pbrMetallicRoughness.baseColorTexture.index;
    EXPECT_TRUE(model.images.at(model.textures.at(texture).source).image == png);
    EXPECT_EQ(model.images.size(), 3u);
  }

  ASSERT_EQ(ExportTreeMesh(tree, dir / "tree.obj", nullptr, error), ExportOutcome::kWritten) << error;
  EXPECT_TRUE(fs::exists(dir / "tree_LOD1.obj"));
  const ReadMesh read = ReadObj(dir / "tree_LOD2.obj");
  EXPECT_EQ(read.nodeName, "Dendrix_tree_LOD2");
  ASSERT_EQ(read.materials.count("billboard"), 1u);
  EXPECT_TRUE(read.materials.at("billboard").picture == png);
  EXPECT_TRUE(read.materials.at("billboard").masked);
  EXPECT_EQ(read.triangles.at("billboard").size(), 4u);
  EXPECT_TRUE(Near(read.low, low, 0.0));
  EXPECT_TRUE(Near(read.high, high, 0.0));
  for (const TriangleUv& uv : read.texcoords.at("billboard")) {
    for (float coordinate : uv) EXPECT_TRUE(coordinate >= 0.0f && coordinate <= 1.0f) << coordinate;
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
