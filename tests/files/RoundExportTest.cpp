// The round geometry's exports read back by tinygltf's loader: welded tubes
// with the sides asked for, bark as dense on the twigs as on the trunk,
// normals and tangents a shader can use, leaf cards cut out and two-sided,
// and the same bytes from the same seed.

#include "files/MeshExport.h"
#include "model/TreeDocument.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "model/BranchModel.h"
#include "model/TreeState.h"
#include "support/FreshSingletons.h"
#include "support/GltfReader.h"
#include "support/TempFolder.h"
#include "support/TreeFileCases.h"
#include "tree/RoundMesh.h"

namespace {

namespace fs = std::filesystem;

using Point = std::array<double, 3>;

Point Minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Point& a) { return std::sqrt(Dot(a, a)); }

// One level's mesh as a reader finds it: its vertices and, by material,
// its triangles.
struct ReadLevel {
  std::vector<float> positions, normals, texcoords, tangents;
  std::map<std::string, std::vector<std::uint32_t>> triangles;  // by material name
  std::map<std::string, tinygltf::Material> materials;

  Point PositionOf(std::uint32_t v) const { return {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]}; }
  Point NormalOf(std::uint32_t v) const { return {normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]}; }
};

ReadLevel ReadMesh(const tinygltf::Model& model, int mesh) {
  ReadLevel level;
  const std::vector<tinygltf::Primitive>& primitives = model.meshes.at(mesh).primitives;
  const std::map<std::string, int>& attributes = primitives.at(0).attributes;
  level.positions = AccessorFloats(model, attributes.at("POSITION"));
  level.normals = AccessorFloats(model, attributes.at("NORMAL"));
  level.texcoords = AccessorFloats(model, attributes.at("TEXCOORD_0"));
  level.tangents = AccessorFloats(model, attributes.at("TANGENT"));
  for (const tinygltf::Primitive& primitive : primitives) {
    const tinygltf::Material& material = model.materials.at(primitive.material);
    level.triangles[material.name] = AccessorIndices(model, primitive.indices);
    level.materials[material.name] = material;
  }
  return level;
}

// Bark edges that only one triangle has, once vertices at the same place
// (the seams' twins) are taken as one, over all bark edges.
double BoundaryShare(const ReadLevel& level) {
  std::map<std::array<float, 3>, std::uint32_t> places;
  const auto place = [&](std::uint32_t v) {
    const std::array<float, 3> at = {level.positions[3 * v], level.positions[3 * v + 1], level.positions[3 * v + 2]};
    return places.emplace(at, static_cast<std::uint32_t>(places.size())).first->second;
  };
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  const std::vector<std::uint32_t>& bark = level.triangles.at("bark");
  for (std::size_t t = 0; t < bark.size(); t += 3) {
    for (int c = 0; c < 3; ++c) {
      std::uint32_t a = place(bark[t + c]), b = place(bark[t + (c + 1) % 3]);
      if (a == b) continue;
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  }
  std::size_t boundary = 0;
  for (const auto& [edge, count] : edges) boundary += count == 1 ? 1 : 0;
  return static_cast<double>(boundary) / edges.size();
}

// The tubes of the bark: its pieces, vertices at the same place taken as
// one (a tube is one welded skin; a branch's tube starts inside its parent's
// without sharing a place with it).
std::size_t TubeCount(const ReadLevel& level) {
  std::map<std::array<float, 3>, std::uint32_t> places;
  std::vector<std::uint32_t> parent;
  const auto place = [&](std::uint32_t v) {
    const std::array<float, 3> at = {level.positions[3 * v], level.positions[3 * v + 1], level.positions[3 * v + 2]};
    const auto [it, added] = places.emplace(at, static_cast<std::uint32_t>(places.size()));
    if (added) parent.push_back(it->second);
    return it->second;
  };
  const auto root = [&](std::uint32_t p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  const std::vector<std::uint32_t>& bark = level.triangles.at("bark");
  for (std::size_t t = 0; t < bark.size(); t += 3) {
    const std::uint32_t a = place(bark[t]);
    for (int c = 1; c < 3; ++c) parent[root(place(bark[t + c]))] = root(a);
  }
  std::size_t tubes = 0;
  for (std::uint32_t p = 0; p < parent.size(); ++p) tubes += root(p) == p ? 1 : 0;
  return tubes;
}

// The sides of the ring at the trunk's foot: the bark's places nearest the
// origin but for the cap's middle, all as far from it.
std::ptrdiff_t FootSides(const ReadLevel& level) {
  std::vector<double> distances;
  std::map<std::array<float, 3>, bool> seen;
  for (std::uint32_t v : level.triangles.at("bark")) {
    const std::array<float, 3> at = {level.positions[3 * v], level.positions[3 * v + 1], level.positions[3 * v + 2]};
    if (seen.emplace(at, true).second) distances.push_back(Length(level.PositionOf(v)));
  }
  std::sort(distances.begin(), distances.end());
  const auto ring = std::upper_bound(distances.begin(), distances.end(), 1e-6);
  if (ring == distances.end()) return 0;
  return std::upper_bound(ring, distances.end(), *ring * 1.0001) - ring;
}

double LeafArea(const ReadLevel& level) {
  double area = 0.0;
  const std::vector<std::uint32_t>& leaf = level.triangles.at("leaf");
  for (std::size_t t = 0; t < leaf.size(); t += 3) {
    const Point a = level.PositionOf(leaf[t]), b = level.PositionOf(leaf[t + 1]), c = level.PositionOf(leaf[t + 2]);
    area += 0.5 * Length(Cross(Minus(b, a), Minus(c, a)));
  }
  return area;
}

class RoundExportTest : public FreshSingletonsFixture {
 protected:
  ExportedTree TreeOf(const TreeState& state) {
    TheDocument().Replace(state);
    ExportedTree tree = CaptureExportedTree();
    EXPECT_EQ(tree.geometry, ExportGeometry::kRound) << "the export's default";
    return tree;
  }

  // Exports tree to name in the folder and reads it back.
  tinygltf::Model Exported(const ExportedTree& tree, const std::string& name) {
    const fs::path path = folder.Path() / name;
    std::string error;
    EXPECT_EQ(ExportTreeMesh(tree, path.string(), nullptr, error), ExportOutcome::kWritten) << error;
    GltfReader reader;
    tinygltf::Model model;
    std::string warning;
    EXPECT_TRUE(reader.LoadBinaryFromFile(&model, &error, &warning, path.string())) << error;
    return model;
  }

  std::vector<char> Bytes(const std::string& name) {
    std::ifstream file(folder.Path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  TempFolder folder;
};

// Each level's bark is one skin: welded along every tube and closed at its
// ends, but for the seams' and the sunk bases' few open edges.
TEST_F(RoundExportTest, TheBarkOfEveryLevelIsWelded) {
  ExportedTree tree = TreeOf(FourHandleTree());
  tree.lods = 2;
  const tinygltf::Model model = Exported(tree, "tree.glb");
  ASSERT_EQ(model.meshes.size(), 3u);
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    EXPECT_LE(BoundaryShare(ReadMesh(model, level)), 0.01);
  }
}

// The trunk's foot is a ring of the sides asked for round the origin, and
// thinner branches have no more.
TEST_F(RoundExportTest, TheTrunksRingsHaveTheSidesAskedFor) {
  for (int sides : {5, 12, 20}) {
    SCOPED_TRACE(sides);
    ExportedTree tree = TreeOf(FourHandleTree());
    tree.sides = sides;
    EXPECT_EQ(FootSides(ReadMesh(Exported(tree, "tree.glb"), 0)), sides);
  }
}

// Lighter levels have about half the triangles of the one before. The first
// steps down keep every branch (as many tubes) and give them fewer sides and
// the tips fewer, larger leaf cards covering the same area; branches are
// left out only with the fewest sides, and never come back.
TEST_F(RoundExportTest, LighterLevelsFirstHaveFewerSidesAndLeafCards) {
  ExportedTree tree = TreeOf(FourHandleTree());
  tree.lods = 4;
  tree.leafCards = 8;  // so that cards alone make the first step
  const tinygltf::Model model = Exported(tree, "tree.glb");
  ASSERT_EQ(model.meshes.size(), 5u);
  std::vector<ReadLevel> levels;
  for (int level = 0; level <= tree.lods; ++level) levels.push_back(ReadMesh(model, level));
  const auto triangles = [](const ReadLevel& level) {
    return (level.triangles.at("bark").size() + level.triangles.at("leaf").size()) / 3;
  };
  const std::size_t tubes = TubeCount(levels[0]);
  const double leafArea = LeafArea(levels[0]);
  EXPECT_EQ(TubeCount(levels[1]), tubes) << "the first step down leaves branches out";
  for (std::size_t level = 1; level < levels.size(); ++level) {
    SCOPED_TRACE(level);
    const ReadLevel& before = levels[level - 1];
    const ReadLevel& now = levels[level];
    const double ratio = static_cast<double>(triangles(now)) / triangles(before);
    EXPECT_GE(ratio, 0.4);
    EXPECT_LE(ratio, 0.6);
    EXPECT_LE(TubeCount(now), TubeCount(before)) << "branches came back";
    if (TubeCount(now) == tubes) {
      EXPECT_TRUE(FootSides(now) < FootSides(before) ||
                  now.triangles.at("leaf").size() < before.triangles.at("leaf").size());
      EXPECT_NEAR(LeafArea(now), leafArea, 0.2 * leafArea);
    } else {
      EXPECT_EQ(FootSides(now), kMinRingSides) << "branches left out before the fewest sides";
      EXPECT_GE(LeafArea(now), 0.5 * leafArea);
      EXPECT_LE(LeafArea(now), 1.5 * leafArea);
    }
  }
  EXPECT_LT(TubeCount(levels.back()), tubes) << "four levels down, every branch is still there";
}

// Texels per metre of bark, from the texture coordinates' area over the
// triangle's: within 1.5 times of each other from the trunk to the twigs
// (the tubes' sides; the points closing them stretch by design).
TEST_F(RoundExportTest, BarkHasAsManyTexelsAMetreOnTheTwigsAsOnTheTrunk) {
  ExportedTree tree = TreeOf(FourHandleTree());
  tree.barkTiling = 0.25;
  const ReadLevel level = ReadMesh(Exported(tree, "tree.glb"), 0);
  std::vector<double> density;
  const std::vector<std::uint32_t>& bark = level.triangles.at("bark");
  for (std::size_t t = 0; t < bark.size(); t += 3) {
    const Point a = level.PositionOf(bark[t]), b = level.PositionOf(bark[t + 1]), c = level.PositionOf(bark[t + 2]);
    const double area = Length(Cross(Minus(b, a), Minus(c, a)));
    const auto uv = [&](int k) { return Point{level.texcoords[2 * bark[t + k]], level.texcoords[2 * bark[t + k] + 1], 0.0}; };
    const double uvArea = Length(Cross(Minus(uv(1), uv(0)), Minus(uv(2), uv(0))));
    if (area > 0.0 && uvArea > 0.0) density.push_back(std::sqrt(uvArea / area));
  }
  ASSERT_GT(density.size(), 100u);
  std::sort(density.begin(), density.end());
  const double low = density[density.size() / 10], high = density[density.size() * 9 / 10];
  EXPECT_LE(high / low, 1.5) << low << " to " << high << " repeats a metre";
  // A repeat a quarter of a metre: four a metre, give or take the stretch.
  EXPECT_NEAR(density[density.size() / 2], 4.0, 1.0);
}

// Normals of unit length within 60° of their faces, on the bark and the
// leaf cards; tangents of unit length square to them, with a handedness
// of ±1.
TEST_F(RoundExportTest, NormalsAndTangentsAreFitForShading) {
  const ReadLevel level = ReadMesh(Exported(TreeOf(FourHandleTree()), "tree.glb"), 0);
  for (const auto& [material, triangles] : level.triangles) {
    SCOPED_TRACE(material);
    std::size_t steep = 0;
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      const Point a = level.PositionOf(triangles[t]), b = level.PositionOf(triangles[t + 1]),
                  c = level.PositionOf(triangles[t + 2]);
      const Point face = Cross(Minus(b, a), Minus(c, a));
      if (!(Length(face) > 0.0)) continue;
      for (int k = 0; k < 3; ++k) {
        const Point normal = level.NormalOf(triangles[t + k]);
        steep += Dot(normal, face) / Length(face) < 0.5 - 1e-4 ? 1 : 0;
      }
    }
    EXPECT_EQ(steep, 0u) << "corners whose normal stands more than 60 degrees from the face";
  }
  const std::size_t vertices = level.positions.size() / 3;
  ASSERT_EQ(level.tangents.size(), 4 * vertices);
  for (std::size_t v = 0; v < vertices; ++v) {
    const Point normal = level.NormalOf(static_cast<std::uint32_t>(v));
    const Point tangent = {level.tangents[4 * v], level.tangents[4 * v + 1], level.tangents[4 * v + 2]};
    ASSERT_NEAR(Length(normal), 1.0, 1e-5) << v;
    ASSERT_NEAR(Length(tangent), 1.0, 1e-5) << v;
    ASSERT_NEAR(Dot(normal, tangent), 0.0, 1e-4) << v;
    ASSERT_EQ(std::abs(level.tangents[4 * v + 3]), 1.0f) << v;
  }
}

// The leaves are cards of the leaf's picture cut out by its alpha, drawn
// from both sides; a tip has as many cards as asked for each of its leaves.
TEST_F(RoundExportTest, LeafCardsAreCutOutTwoSidedAndAsManyAsAsked) {
  std::size_t oneCard = 0;
  for (int cards : {1, 6}) {
    ExportedTree tree = TreeOf(FourHandleTree());
    tree.leafCards = cards;
    const ReadLevel level = ReadMesh(Exported(tree, "tree.glb"), 0);
    const tinygltf::Material& leaf = level.materials.at("leaf");
    EXPECT_EQ(leaf.alphaMode, "MASK");
    EXPECT_TRUE(leaf.doubleSided);
    EXPECT_GE(leaf.pbrMetallicRoughness.baseColorTexture.index, 0);
    const std::size_t triangles = level.triangles.at("leaf").size() / 3;
    if (cards == 1) oneCard = triangles;
    EXPECT_EQ(triangles, oneCard * cards);
  }
}

// The cards are placed by the variation's seed: the same seed, the same
// bytes; another seed, another crown.
TEST_F(RoundExportTest, TheSameSeedGivesTheSameBytes) {
  TreeState state = FourHandleTree();
  // Named alike, whatever their files' names.
  const auto named = [&](const TreeState& s) {
    ExportedTree tree = TreeOf(s);
    tree.name = "tree";
    return tree;
  };
  Exported(named(state), "a.glb");
  Exported(named(state), "b.glb");
  EXPECT_EQ(Bytes("a.glb"), Bytes("b.glb"));
  state.variation.seed += 1;
  Exported(named(state), "c.glb");
  EXPECT_NE(Bytes("a.glb"), Bytes("c.glb"));
}

}  // namespace
