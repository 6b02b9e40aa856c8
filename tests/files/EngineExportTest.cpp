// What a game engine reads of an export besides the mesh, read back by
// tinygltf's loader, Assimp's importer and, for compressed files,
// meshoptimizer's decoder: the wind's data on every vertex and each
// engine's packing of it, the collision capsules, the levels' switching
// (MSFT_lod) and files of their own, and the compressed buffer.

#include "files/MeshExport.h"
#include "files/Collision.h"
#include "model/TreeDocument.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/FreshSingletons.h"
#include "support/GltfReader.h"
#include "support/TempFolder.h"
#include "support/TreeFileCases.h"
#include "tree/TreeSkeleton.h"

namespace {

namespace fs = std::filesystem;

using Point = std::array<double, 3>;

double Distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The distance from p to the segment from a to b.
double DistanceToSegment(const Point& p, const Point& a, const Point& b) {
  Point ab, ap;
  for (int r = 0; r < 3; ++r) {
    ab[r] = b[r] - a[r];
    ap[r] = p[r] - a[r];
  }
  const double length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  const double t = length2 > 0.0 ? std::clamp((ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / length2, 0.0, 1.0)
                                 : 0.0;
  return Distance(p, {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
}

// The wind's attributes of a level's vertices, as the file names them.
struct Wind {
  std::vector<float> order, bend, phase, flutter, pivot;
  std::vector<float> positions;
  std::vector<std::uint8_t> leaf;  // by vertex: 1 on a leaf card

  std::size_t Count() const { return bend.size(); }
  Point PivotOf(std::size_t v) const { return {pivot[3 * v], pivot[3 * v + 1], pivot[3 * v + 2]}; }
  Point PositionOf(std::size_t v) const { return {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]}; }
};

Wind ReadWind(const tinygltf::Model& model, int mesh) {
  Wind wind;
  const std::vector<tinygltf::Primitive>& primitives = model.meshes.at(mesh).primitives;
  const std::map<std::string, int>& attributes = primitives.at(0).attributes;
  wind.order = AccessorFloats(model, attributes.at("_BRANCH_ORDER"));
  wind.bend = AccessorFloats(model, attributes.at("_WIND_BEND"));
  wind.phase = AccessorFloats(model, attributes.at("_WIND_PHASE"));
  wind.flutter = AccessorFloats(model, attributes.at("_WIND_FLUTTER"));
  wind.pivot = AccessorFloats(model, attributes.at("_WIND_PIVOT"));
  wind.positions = AccessorFloats(model, attributes.at("POSITION"));
  wind.leaf.assign(wind.Count(), 0);
  for (const tinygltf::Primitive& primitive : primitives) {
    if (model.materials.at(primitive.material).name != "leaf") continue;
    for (std::uint32_t v : AccessorIndices(model, primitive.indices)) wind.leaf[v] = 1;
  }
  return wind;
}

// A .glb's JSON and binary chunk, read as the format lays them out, for
// files that tinygltf's loader does not decode (compressed ones).
struct Glb {
  nlohmann::json json;
  std::vector<unsigned char> bin;
};

Glb ReadGlb(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  Glb glb;
  const std::uint32_t jsonLength = word(12);
  glb.json = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
  const std::size_t binAt = 20 + jsonLength;
  glb.bin.assign(bytes.begin() + binAt + 8, bytes.begin() + binAt + 8 + word(binAt));
  return glb;
}

// A buffer view's bytes as a reader of EXT_meshopt_compression gets them:
// decoded by meshoptimizer and its filter undone, or as they are.
std::vector<unsigned char> ViewBytes(const Glb& glb, int index) {
  const nlohmann::json& view = glb.json["bufferViews"][index];
  if (!view.contains("extensions")) {
    const std::size_t offset = view.value("byteOffset", 0);
    return {glb.bin.begin() + offset, glb.bin.begin() + offset + view["byteLength"].get<std::size_t>()};
  }
  const nlohmann::json& meshopt = view["extensions"]["EXT_meshopt_compression"];
  EXPECT_EQ(meshopt["buffer"], 0);
  const std::size_t count = meshopt["count"], stride = meshopt["byteStride"];
  const unsigned char* source = glb.bin.data() + meshopt.value("byteOffset", 0);
  const std::size_t length = meshopt["byteLength"];
  std::vector<unsigned char> bytes(count * stride);
  if (meshopt["mode"] == "TRIANGLES") {
    EXPECT_EQ(meshopt_decodeIndexBuffer(bytes.data(), count, stride, source, length), 0);
    return bytes;
  }
  EXPECT_EQ(meshopt["mode"], "ATTRIBUTES");
  EXPECT_EQ(meshopt_decodeVertexBuffer(bytes.data(), count, stride, source, length), 0);
  const std::string filter = meshopt.value("filter", "NONE");
  if (filter == "OCTAHEDRAL") meshopt_decodeFilterOct(bytes.data(), count, stride);
  if (filter == "EXPONENTIAL") meshopt_decodeFilterExp(bytes.data(), count, stride);
  return bytes;
}

// An accessor's elements as floats: floats as they are, signed normalized
// bytes (quantized directions) as their values, their first `components`
// of each element.
std::vector<float> GlbFloats(const Glb& glb, int accessor, int components) {
  const nlohmann::json& a = glb.json["accessors"][accessor];
  const nlohmann::json& view = glb.json["bufferViews"][a["bufferView"].get<int>()];
  const std::vector<unsigned char> bytes = ViewBytes(glb, a["bufferView"]);
  const std::size_t count = a["count"];
  const bool isFloat = a["componentType"] == TINYGLTF_COMPONENT_TYPE_FLOAT;
  const std::size_t size = isFloat ? 4 : 1;
  const std::size_t stride = view.value("byteStride", static_cast<std::size_t>(components) * size);
  std::vector<float> values;
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < components; ++c) {
      const unsigned char* at = bytes.data() + i * stride + c * size;
      if (isFloat) {
        float value;
        std::memcpy(&value, at, 4);
        values.push_back(value);
      } else {
        EXPECT_EQ(a["componentType"], TINYGLTF_COMPONENT_TYPE_BYTE);
        EXPECT_TRUE(a.value("normalized", false));
        values.push_back(std::max(-1.0f, static_cast<std::int8_t>(*at) / 127.0f));
      }
    }
  }
  return values;
}

std::vector<std::uint32_t> GlbIndices(const Glb& glb, int accessor) {
  const nlohmann::json& a = glb.json["accessors"][accessor];
  const std::vector<unsigned char> bytes = ViewBytes(glb, a["bufferView"]);
  const bool shortIndices = a["componentType"] == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
  std::vector<std::uint32_t> values(a["count"].get<std::size_t>());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (shortIndices) {
      std::uint16_t v;
      std::memcpy(&v, bytes.data() + 2 * i, 2);
      values[i] = v;
    } else {
      std::memcpy(&values[i], bytes.data() + 4 * i, 4);
    }
  }
  return values;
}

class EngineExportTest : public FreshSingletonsFixture {
 protected:
  ExportedTree FourHandle() {
    TheDocument().Replace(FourHandleTree());
    ExportedTree tree = CaptureExportedTree();
    tree.name = "tree";
    return tree;
  }

  void Export(const ExportedTree& tree, const std::string& name) {
    std::string error;
    ASSERT_EQ(ExportTreeMesh(tree, (folder / name).string(), nullptr, error), ExportOutcome::kWritten) << error;
  }

  tinygltf::Model Load(const std::string& name) {
    GltfReader reader;
    tinygltf::Model model;
    std::string error, warning;
    EXPECT_TRUE(reader.LoadBinaryFromFile(&model, &error, &warning, (folder / name).string())) << error;
    return model;
  }

  tinygltf::Model Exported(const ExportedTree& tree, const std::string& name) {
    Export(tree, name);
    return Load(name);
  }

  TempFolder folder;
};

// Every vertex carries the wind's attributes. A branch (a tube: the bark's
// vertices that its triangles join) has one order, one phase and one pivot;
// its bark bends from 0 at its base to 1 at its tip, and its pivot lies on
// its axis (the base's ring is round it). Only leaf cards flutter, from
// their base to their top, and each sways with a branch.
TEST_F(EngineExportTest, EveryVertexCarriesItsBranchsWind) {
  const tinygltf::Model model = Exported(FourHandle(), "tree.glb");
  const Wind wind = ReadWind(model, 0);
  const std::size_t count = wind.Count();
  ASSERT_GT(count, 1000u);
  for (const std::vector<float>* values : {&wind.order, &wind.phase, &wind.flutter}) {
    ASSERT_EQ(values->size(), count);
  }
  ASSERT_EQ(wind.pivot.size(), 3 * count);
  std::set<float> leafFlutter;
  for (std::size_t v = 0; v < count; ++v) {
    ASSERT_GE(wind.bend[v], 0.0f) << v;
    ASSERT_LE(wind.bend[v], 1.0f) << v;
    ASSERT_GE(wind.phase[v], 0.0f) << v;
    ASSERT_LT(wind.phase[v], 1.0f) << v;
    ASSERT_EQ(wind.order[v], std::round(wind.order[v])) << v;
    if (wind.leaf[v]) {
      leafFlutter.insert(wind.flutter[v]);
    } else {
      ASSERT_EQ(wind.flutter[v], 0.0f) << "bark does not flutter: " << v;
    }
  }
  EXPECT_EQ(leafFlutter, (std::set<float>{0.0f, 1.0f}));

  // The bark's tubes: the vertices its triangles join.
  std::vector<std::uint32_t> root(count);
  for (std::size_t v = 0; v < count; ++v) root[v] = static_cast<std::uint32_t>(v);
  const auto find = [&](std::uint32_t v) {
    while (root[v] != v) v = root[v] = root[root[v]];
    return v;
  };
  // The trunk's cap, which shares no vertex with the trunk's tube, joins it
  // where they meet (vertices at the same place).
  std::map<Point, std::uint32_t> foot;
  for (std::size_t v = 0; v < count; ++v) {
    if (wind.leaf[v] || wind.bend[v] != 0.0f || wind.order[v] != 0.0f) continue;
    const auto [place, added] = foot.emplace(wind.PositionOf(v), static_cast<std::uint32_t>(v));
    if (!added) root[find(static_cast<std::uint32_t>(v))] = find(place->second);
  }
  for (const tinygltf::Primitive& primitive : model.meshes[0].primitives) {
    const std::vector<std::uint32_t> indices = AccessorIndices(model, primitive.indices);
    for (std::size_t i = 0; i < indices.size(); i += 3) {
      root[find(indices[i + 1])] = find(indices[i]);
      root[find(indices[i + 2])] = find(indices[i]);
    }
  }
  struct Branch {
    std::set<float> orders, phases;
    std::set<Point> pivots;
    float lowest = 1.0f, highest = 0.0f;
    std::vector<std::size_t> base;  // vertices at bend 0
  };
  std::map<std::uint32_t, Branch> branches;
  for (std::size_t v = 0; v < count; ++v) {
    if (wind.leaf[v]) continue;
    Branch& branch = branches[find(static_cast<std::uint32_t>(v))];
    branch.orders.insert(wind.order[v]);
    branch.phases.insert(wind.phase[v]);
    branch.pivots.insert(wind.PivotOf(v));
    branch.lowest = std::min(branch.lowest, wind.bend[v]);
    branch.highest = std::max(branch.highest, wind.bend[v]);
    if (wind.bend[v] == 0.0f) branch.base.push_back(v);
  }
  ASSERT_GT(branches.size(), 10u);
  std::set<float> phases, orders;
  std::set<std::pair<Point, float>> sways;  // each branch's pivot and phase
  for (const auto& [first, branch] : branches) {
    ASSERT_EQ(branch.orders.size(), 1u);
    ASSERT_EQ(branch.phases.size(), 1u);
    ASSERT_EQ(branch.pivots.size(), 1u);
    const Point& pivot = *branch.pivots.begin();
    phases.insert(*branch.phases.begin());
    orders.insert(*branch.orders.begin());
    sways.insert({pivot, *branch.phases.begin()});
    EXPECT_EQ(branch.lowest, 0.0f);
    EXPECT_EQ(branch.highest, 1.0f);
    // The base's ring: at least four of its vertices as far from the pivot
    // (only a point on the ring's axis is); the point closing the base (a
    // branch's sunk point) on the axis too, or the trunk's cap round it.
    std::vector<double> sorted;
    for (std::size_t v : branch.base) sorted.push_back(Distance(wind.PositionOf(v), pivot));
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> distances;  // how many at each distance, those within a hair taken as one
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i == 0 || sorted[i] - sorted[i - 1] > 1e-6 + 1e-4 * sorted[i]) distances.push_back(0);
      ++distances.back();
    }
    const int ring = *std::max_element(distances.begin(), distances.end());
    EXPECT_GE(ring, 4);
    EXPECT_LE(distances.size(), 3u) << "the ring, the point closing it, and a cap's middle";
  }
  EXPECT_GE(phases.size(), branches.size() * 9 / 10) << "each branch its own phase";
  EXPECT_TRUE(orders.count(0.0f) && orders.count(1.0f) && orders.count(2.0f));
  for (std::size_t v = 0; v < count; ++v) {
    if (wind.leaf[v]) {
      ASSERT_TRUE(sways.count({wind.PivotOf(v), wind.phase[v]})) << v;
    }
  }
  // The trunk's pivot is its foot, at the origin, and it alone has order 0.
  std::size_t trunks = 0;
  for (const auto& [first, branch] : branches) {
    if (*branch.orders.begin() != 0.0f) continue;
    ++trunks;
    EXPECT_LT(Distance(*branch.pivots.begin(), {0.0, 0.0, 0.0}), 1e-6);
  }
  EXPECT_EQ(trunks, 1u);
}

// The boxes carry the wind too: each face (each triangle) of one branch,
// bending from 0 at a branch's first box's bottom to 1 at its last box's
// top; the leaf cards flutter from their base (0) through their corners
// (0.5) to their tip (1).
TEST_F(EngineExportTest, TheBoxesCarryTheWindToo) {
  ExportedTree tree = FourHandle();
  tree.geometry = ExportGeometry::kBoxes;
  const tinygltf::Model model = Exported(tree, "boxes.glb");
  const Wind wind = ReadWind(model, 0);
  std::set<float> bends, leafFlutter, orders;
  for (const tinygltf::Primitive& primitive : model.meshes[0].primitives) {
    const std::vector<std::uint32_t> indices = AccessorIndices(model, primitive.indices);
    for (std::size_t t = 0; t < indices.size(); t += 3) {
      for (int c = 1; c < 3; ++c) {
        ASSERT_EQ(wind.phase[indices[t + c]], wind.phase[indices[t]]);
        ASSERT_EQ(wind.order[indices[t + c]], wind.order[indices[t]]);
        ASSERT_EQ(wind.PivotOf(indices[t + c]), wind.PivotOf(indices[t]));
      }
    }
  }
  for (std::size_t v = 0; v < wind.Count(); ++v) {
    ASSERT_GE(wind.bend[v], 0.0f);
    ASSERT_LE(wind.bend[v], 1.0f);
    orders.insert(wind.order[v]);
    if (wind.leaf[v]) {
      leafFlutter.insert(wind.flutter[v]);
    } else {
      ASSERT_EQ(wind.flutter[v], 0.0f);
      bends.insert(wind.bend[v]);
    }
    if (wind.order[v] == 0.0f) {
      ASSERT_LT(Distance(wind.PivotOf(v), {0.0, 0.0, 0.0}), 1e-6);
    }
  }
  EXPECT_EQ(leafFlutter, (std::set<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_TRUE(bends.count(0.0f) && bends.count(1.0f));
  EXPECT_TRUE(orders.count(0.0f) && orders.count(1.0f) && orders.count(2.0f));
}

// Each engine's packing, value by value against the wind's own
// attributes, of the round geometry and of the boxes; "none" writes no wind
// at all. Unity's v is turned over, as Unity's glTF importers turn it back
// (and Assimp's importer does too).
TEST_F(EngineExportTest, EachEnginesPackingHoldsTheWindsValues) {
  enum Source { kZero, kOne, kOrder, kBend, kPhase, kFlutter, kPivotX, kPivotY, kPivotZ, kTreeBend };
  struct Packed {
    const char* attribute;
    std::vector<Source> from;
    bool flipV;
  };
  struct Case {
    WindLayout layout;
    std::vector<Packed> packed;
    ExportGeometry geometry = ExportGeometry::kRound;
  };
  std::vector<Case> cases = {
      {WindLayout::kSemantic, {}},
      {WindLayout::kUnity,
       {{"COLOR_0", {kPhase, kFlutter, kZero, kOne}, false}, {"TEXCOORD_1", {kTreeBend, kBend}, true}}},
      {WindLayout::kUnreal,
       {{"COLOR_0", {kBend, kFlutter, kPhase, kOne}, false},
        {"TEXCOORD_1", {kPivotX, kPivotY}, false},
        {"TEXCOORD_2", {kPivotZ, kOrder}, false}}},
      {WindLayout::kGodot,
       {{"TEXCOORD_1", {kBend, kFlutter}, false},
        {"TEXCOORD_2", {kPivotX, kPivotY}, false},
        {"TEXCOORD_3", {kPivotZ, kPhase}, false}}},
  };
  for (std::size_t k = 1; k < 4; ++k) cases.push_back({cases[k].layout, cases[k].packed, ExportGeometry::kBoxes});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    SCOPED_TRACE(c.geometry == ExportGeometry::kRound ? "round" : "boxes");
    ExportedTree tree = FourHandle();
    tree.wind = c.layout;
    tree.geometry = c.geometry;
    const tinygltf::Model model = Exported(tree, "tree.glb");
    const Wind wind = ReadWind(model, 0);
    const std::map<std::string, int>& attributes = model.meshes[0].primitives[0].attributes;
    std::set<std::string> written;
    for (const auto& [name, accessor] : attributes) written.insert(name);
    std::set<std::string> expected = {"POSITION",   "NORMAL",        "TEXCOORD_0", "_BRANCH_ORDER",
                                      "_WIND_BEND", "_WIND_PHASE", "_WIND_FLUTTER", "_WIND_PIVOT"};
    if (c.geometry == ExportGeometry::kRound) expected.insert("TANGENT");
    for (const Packed& packed : c.packed) expected.insert(packed.attribute);
    EXPECT_EQ(written, expected);
    // Unity's main bend grows with the square of the height up to the tree's
    // top: the height each vertex implies is one for all.
    double height = 0.0;
    for (const Packed& packed : c.packed) {
      const std::vector<float> values = AccessorFloats(model, attributes.at(packed.attribute));
      const std::size_t n = packed.from.size();
      ASSERT_EQ(values.size(), n * wind.Count());
      for (std::size_t v = 0; v < wind.Count(); ++v) {
        for (std::size_t k = 0; k < n; ++k) {
          float value = values[n * v + k];
          if (packed.flipV && k == 1) value = 1.0f - value;
          const float y = wind.positions[3 * v + 1];
          switch (packed.from[k]) {
            case kZero: ASSERT_EQ(value, 0.0f); break;
            case kOne: ASSERT_EQ(value, 1.0f); break;
            case kOrder: ASSERT_EQ(value, wind.order[v]); break;
            case kBend: ASSERT_NEAR(value, wind.bend[v], 1e-6) << v; break;
            case kPhase: ASSERT_EQ(value, wind.phase[v]) << v; break;
            case kFlutter: ASSERT_EQ(value, wind.flutter[v]) << v; break;
            case kPivotX: ASSERT_EQ(value, wind.pivot[3 * v]) << v; break;
            case kPivotY: ASSERT_EQ(value, wind.pivot[3 * v + 1]) << v; break;
            case kPivotZ: ASSERT_EQ(value, wind.pivot[3 * v + 2]) << v; break;
            case kTreeBend:
              ASSERT_GE(value, 0.0f);
              ASSERT_LE(value, 1.0f);
              if (y > 0.05f && value > 0.01f && value < 0.99f) {
                const double implied = y / std::sqrt(value);
                if (height == 0.0) height = implied;
                ASSERT_NEAR(implied, height, 1e-3 * height) << v;
              }
              if (y <= 0.0f) {
                ASSERT_EQ(value, 0.0f) << v;
              }
              break;
          }
        }
      }
    }
    if (c.layout == WindLayout::kUnity) {
      // The tree's top, within the few millimetres a leaf card may reach
      // beyond the boxes the export bounds the tree by.
      const float top = *std::max_element(wind.positions.begin() + 1, wind.positions.end());
      EXPECT_GT(height, 0.5 * top);
      EXPECT_LT(height, 1.2 * top);
      // Assimp reads the colour and the second UV set as Unity does: the
      // phase, the flutter and the bends, v turned back.
      Assimp::Importer importer;
      const aiScene* scene = importer.ReadFile((folder / "tree.glb").string(), 0);
      ASSERT_NE(scene, nullptr) << importer.GetErrorString();
      const aiMesh* mesh = scene->mMeshes[0];
      ASSERT_TRUE(mesh->HasVertexColors(0));
      ASSERT_TRUE(mesh->HasTextureCoords(1));
      ASSERT_EQ(mesh->mNumVertices, wind.Count());
      for (std::size_t v = 0; v < wind.Count(); ++v) {
        ASSERT_EQ(mesh->mColors[0][v].r, wind.phase[v]) << v;
        ASSERT_EQ(mesh->mColors[0][v].g, wind.flutter[v]) << v;
        ASSERT_NEAR(mesh->mTextureCoords[1][v].y, wind.bend[v], 1e-6) << v;
      }
    }
  }
  ExportedTree still = FourHandle();
  still.wind = WindLayout::kNone;
  const tinygltf::Model model = Exported(still, "still.glb");
  for (const auto& [name, accessor] : model.meshes[0].primitives[0].attributes) {
    EXPECT_NE(name[0], '_') << name;
    EXPECT_EQ(name.find("COLOR"), std::string::npos);
    EXPECT_NE(name, "TEXCOORD_1");
  }
}

// The capsules: nodes UCP_<name>_NN beside the tree's, as many as asked,
// each a capsule round its node's y axis of the radius and length its
// extras say; the first holds the trunk's whole axis, the others start at a
// branch's pivot, none wider than the first.
TEST_F(EngineExportTest, CollisionCapsulesHoldTheirBranches) {
  ExportedTree tree = FourHandle();
  tree.collision = 4;
  tree.lods = 1;
  const tinygltf::Model model = Exported(tree, "tree.glb");
  const Wind wind = ReadWind(model, 0);
  std::set<Point> pivots;
  for (std::size_t v = 0; v < wind.Count(); ++v) pivots.insert(wind.PivotOf(v));

  const std::vector<int>& roots = model.scenes.at(0).nodes;
  ASSERT_EQ(roots.size(), 5u);
  EXPECT_EQ(model.nodes[roots[0]].name, "tree");
  double trunkRadius = 0.0;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const tinygltf::Node& node = model.nodes[roots[k + 1]];
    EXPECT_EQ(node.name, "UCP_tree_0" + std::to_string(k));
    const double radius = node.extras.Get("capsule").Get("radius").GetNumberAsDouble();
    const double length = node.extras.Get("capsule").Get("length").GetNumberAsDouble();
    ASSERT_GT(radius, 0.0);
    ASSERT_EQ(node.translation.size(), 3u);
    ASSERT_EQ(node.rotation.size(), 4u);
    // The node's frame: its y axis by the rotation (x, y, z, w).
    const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
    const Point axis = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    const auto place = [&](const Point& local) {
      // Rotate by the unit quaternion, then move.
      const Point u = {x, y, z};
      const Point uv = {u[1] * local[2] - u[2] * local[1], u[2] * local[0] - u[0] * local[2],
                        u[0] * local[1] - u[1] * local[0]};
      const Point uuv = {u[1] * uv[2] - u[2] * uv[1], u[2] * uv[0] - u[0] * uv[2], u[0] * uv[1] - u[1] * uv[0]};
      Point p;
      for (int r = 0; r < 3; ++r) p[r] = local[r] + 2 * (w * uv[r] + uuv[r]) + node.translation[r];
      return p;
    };
    Point a, b;
    for (int r = 0; r < 3; ++r) {
      a[r] = node.translation[r] - axis[r] * length / 2;
      b[r] = node.translation[r] + axis[r] * length / 2;
    }
    // Its mesh: every vertex on the capsule's surface, every triangle
    // facing out of it.
    const tinygltf::Primitive& primitive = model.meshes.at(node.mesh).primitives.at(0);
    const std::vector<float> positions = AccessorFloats(model, primitive.attributes.at("POSITION"));
    const std::vector<std::uint32_t> triangles = AccessorIndices(model, primitive.indices);
    ASSERT_EQ(positions.size(), 3 * mesh_export::kCapsuleVertices);
    ASSERT_EQ(triangles.size(), 3 * mesh_export::kCapsuleTriangles);
    const auto corner = [&](std::uint32_t v) { return place({positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]}); };
    for (std::uint32_t v = 0; v < mesh_export::kCapsuleVertices; ++v) {
      ASSERT_NEAR(DistanceToSegment(corner(v), a, b), radius, 1e-4 * (1.0 + radius)) << v;
    }
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      const Point p = corner(triangles[t]), q = corner(triangles[t + 1]), r = corner(triangles[t + 2]);
      Point middle, pq, pr;
      for (int c = 0; c < 3; ++c) {
        middle[c] = (p[c] + q[c] + r[c]) / 3.0;
        pq[c] = q[c] - p[c];
        pr[c] = r[c] - p[c];
      }
      const Point face = {pq[1] * pr[2] - pq[2] * pr[1], pq[2] * pr[0] - pq[0] * pr[2], pq[0] * pr[1] - pq[1] * pr[0]};
      // Out of the capsule: away from the nearest point of its segment.
      const Point m = {middle[0] - a[0], middle[1] - a[1], middle[2] - a[2]};
      const double along = std::clamp(m[0] * axis[0] + m[1] * axis[1] + m[2] * axis[2], 0.0, length);
      double outwards = 0.0;
      for (int c = 0; c < 3; ++c) outwards += face[c] * (middle[c] - (a[c] + along * axis[c]));
      ASSERT_GT(outwards, 0.0) << "triangle " << t / 3;
    }
    if (k == 0) {
      trunkRadius = radius;
      EXPECT_LT(Distance(a, {0.0, 0.0, 0.0}), 1e-5) << "the trunk's capsule starts at its foot";
      // The trunk's axis as the tree's skeleton has it, its foot at the origin.
      TreeSkeleton skeleton;
      ASSERT_TRUE(BuildTreeSkeleton(tree.shape, skeleton));
      const float* foot = skeleton.segments.front().origin;
      for (const SkeletonSegment& segment : skeleton.segments) {
        if (segment.depth != 0) continue;
        float tip[3];
        segment.Tip(tip);
        for (const float* at : {segment.origin, static_cast<const float*>(tip)}) {
          const Point p = {at[0] - foot[0], at[1] - foot[1], at[2] - foot[2]};
          EXPECT_LE(DistanceToSegment(p, a, b), radius + 1e-5);
        }
      }
    } else {
      EXPECT_LE(radius, trunkRadius);
      double nearest = 1e9;
      for (const Point& pivot : pivots) nearest = std::min(nearest, Distance(pivot, a));
      EXPECT_LT(nearest, 1e-5) << "a branch's capsule starts at the branch's pivot";
    }
  }
}

// MSFT_lod on the tree's own level lists the lighter levels and the
// billboard in order, with one screen coverage more than it lists, each
// lower than the one before; the levels keep their names.
TEST_F(EngineExportTest, TheTreesLevelListsTheLighterOnes) {
  ExportedTree tree = FourHandle();
  tree.lods = 2;
  tree.billboard = true;
  const tinygltf::Model model = Exported(tree, "tree.glb");
  EXPECT_NE(std::find(model.extensionsUsed.begin(), model.extensionsUsed.end(), "MSFT_lod"),
            model.extensionsUsed.end());
  const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
  ASSERT_EQ(root.children.size(), 4u);
  const tinygltf::Node& first = model.nodes.at(root.children[0]);
  EXPECT_EQ(first.name, "tree_LOD0");
  const tinygltf::Value& ids = first.extensions.at("MSFT_lod").Get("ids");
  ASSERT_EQ(ids.ArrayLen(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ids.Get(k).GetNumberAsInt(), root.children[k + 1]);
    EXPECT_EQ(model.nodes.at(ids.Get(k).GetNumberAsInt()).name, "tree_LOD" + std::to_string(k + 1));
  }
  const tinygltf::Value& coverage = first.extras.Get("MSFT_screencoverage");
  ASSERT_EQ(coverage.ArrayLen(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_GT(coverage.Get(k).GetNumberAsDouble(), 0.0);
    EXPECT_LT(coverage.Get(k).GetNumberAsDouble(), k == 0 ? 1.0 : coverage.Get(k - 1).GetNumberAsDouble());
  }
}

// With a file for each level, each loads alone (in tinygltf and in Assimp)
// and holds one level, named as the levels are, with the triangles that
// level has; the collision goes with the tree itself. The progress goes
// through all the files once, to the end.
TEST_F(EngineExportTest, EachLevelFileStandsAlone) {
  ExportedTree tree = FourHandle();
  tree.lods = 2;
  tree.billboard = true;
  tree.lodFiles = true;
  tree.collision = 1;
  const std::string path = (folder / "tree.glb").string();
  const std::vector<std::string> files = MeshExportFiles(path, tree);
  ASSERT_EQ(files, (std::vector<std::string>{(folder / "tree_LOD1.glb").string(), (folder / "tree_LOD2.glb").string(),
                                             (folder / "tree_LOD3.glb").string(), path}));
  std::vector<double> progress;
  std::string error;
  ASSERT_EQ(ExportTreeMesh(tree, path, [&](double done) { progress.push_back(done); return true; }, error),
            ExportOutcome::kWritten)
      << error;
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
  const std::vector<std::size_t> triangles = LevelTriangleCounts(tree);
  ASSERT_EQ(triangles.size(), 4u);
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const std::string name = level == 0 ? "tree.glb" : "tree_LOD" + std::to_string(level) + ".glb";
    const tinygltf::Model model = Load(name);
    const std::vector<int>& roots = model.scenes.at(0).nodes;
    ASSERT_EQ(roots.size(), level == 0 ? 2u : 1u);
    const tinygltf::Node& node = model.nodes.at(roots[0]);
    EXPECT_EQ(node.name, "tree_LOD" + std::to_string(level));
    EXPECT_TRUE(node.extensions.empty());
    std::size_t count = 0;
    for (const tinygltf::Primitive& primitive : model.meshes.at(node.mesh).primitives) {
      count += model.accessors.at(primitive.indices).count / 3;
    }
    EXPECT_EQ(count, triangles[level]);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile((folder / name).string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::size_t assimpCount = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
      if (std::string(scene->mMeshes[m]->mName.C_Str()).rfind("UCP_", 0) != 0) assimpCount += scene->mMeshes[m]->mNumFaces;
    }
    EXPECT_EQ(assimpCount, triangles[level]);
  }
}

// A compressed file is smaller, and decoded by meshoptimizer it has the
// uncompressed file's triangles, each corner where it was within the
// quantization's error (the positions keep 16 bits) and its normal within
// 2 degrees.
TEST_F(EngineExportTest, ACompressedFileDecodesToTheSameTriangles) {
  ExportedTree tree = FourHandle();
  tree.lods = 1;
  tree.collision = 2;
  Export(tree, "plain.glb");
  tree.compress = true;
  Export(tree, "small.glb");
  EXPECT_LT(fs::file_size(folder / "small.glb"), fs::file_size(folder / "plain.glb") * 3 / 4);
  const Glb plain = ReadGlb(folder / "plain.glb"), small = ReadGlb(folder / "small.glb");
  const std::vector<std::string> required = small.json["extensionsRequired"];
  EXPECT_EQ(std::set<std::string>(required.begin(), required.end()),
            (std::set<std::string>{"EXT_meshopt_compression", "KHR_mesh_quantization"}));
  ASSERT_EQ(plain.json["meshes"].size(), small.json["meshes"].size());
  for (std::size_t m = 0; m < plain.json["meshes"].size(); ++m) {
    SCOPED_TRACE(m);
    const nlohmann::json& plainPrimitives = plain.json["meshes"][m]["primitives"];
    const nlohmann::json& smallPrimitives = small.json["meshes"][m]["primitives"];
    ASSERT_EQ(plainPrimitives.size(), smallPrimitives.size());
    for (std::size_t p = 0; p < plainPrimitives.size(); ++p) {
      const auto read = [](const Glb& glb, const nlohmann::json& primitive, const char* attribute, int n) {
        return GlbFloats(glb, primitive["attributes"][attribute], n);
      };
      const std::vector<float> positions = read(plain, plainPrimitives[p], "POSITION", 3);
      const std::vector<float> decoded = read(small, smallPrimitives[p], "POSITION", 3);
      const std::vector<float> normals = read(plain, plainPrimitives[p], "NORMAL", 3);
      const std::vector<float> decodedNormals = read(small, smallPrimitives[p], "NORMAL", 3);
      const std::vector<std::uint32_t> indices = GlbIndices(plain, plainPrimitives[p]["indices"]);
      const std::vector<std::uint32_t> decodedIndices = GlbIndices(small, smallPrimitives[p]["indices"]);
      ASSERT_EQ(indices.size(), decodedIndices.size());
      float extent = 0.0f;
      for (float value : positions) extent = std::max(extent, std::abs(value));
      const auto at = [](const std::vector<float>& values, std::uint32_t v) {
        return Point{values[3 * v], values[3 * v + 1], values[3 * v + 2]};
      };
      for (std::size_t t = 0; t < indices.size(); t += 3) {
        // The decoder may start a triangle at another of its corners.
        int rotation = -1;
        for (int r = 0; r < 3 && rotation < 0; ++r) {
          bool same = true;
          for (int c = 0; c < 3; ++c) {
            same = same && Distance(at(positions, indices[t + c]), at(decoded, decodedIndices[t + (c + r) % 3])) <=
                               extent * std::ldexp(1.0, -14);
          }
          if (same) rotation = r;
        }
        ASSERT_GE(rotation, 0) << "triangle " << t / 3;
        for (int c = 0; c < 3; ++c) {
          const Point n = at(normals, indices[t + c]), d = at(decodedNormals, decodedIndices[t + (c + rotation) % 3]);
          const double cosine = (n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
          ASSERT_GT(cosine, std::cos(2.0 * 3.14159265 / 180.0)) << "triangle " << t / 3;
        }
      }
    }
  }
}

}  // namespace
