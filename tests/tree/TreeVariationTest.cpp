#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "support/TreePane.h"
#include "tree/TreeMesh.h"
#include "tree/TreeRenderer.h"
#include "model/TreeVariation.h"

// Natural variation: reproducible from the seed alone, bound to each
// branch's path in the tree, and nothing at all when it is off.

namespace {

using Primitive = std::vector<float>;  // a primitive's positions

// The primitives of a tree, sorted so that sets of them can be compared.
struct Primitives {
  std::vector<Primitive> segments, leaves;
};

class CollectingSink : public TreeMeshSink {
 public:
  void Put(const MeshPrimitive& primitive) override {
    Primitive positions;
    for (const MeshVertex& v : primitive.vertices) positions.insert(positions.end(), v.position, v.position + 3);
    const std::lock_guard lock(mutex_);
    (primitive.vertices.size() == kSegmentVertexCount ? got.segments : got.leaves).push_back(positions);
  }
  Primitives got;

 private:
  std::mutex mutex_;
};

// The stroke of a tree grown straight up and then bent aside, n points.
std::vector<Vec3> Stroke(int n) {
  std::vector<Vec3> points = {{0.0, -0.5, 0.0}};
  double step = 0.35;
  for (int i = 1; i < n; ++i) {
    points.push_back(points.back() + step * Vec3(0.1 * i, 1.0, 0.05 * i).Normalized());
    step *= 0.85;
  }
  return points;
}

bool SameBits(const TreeMeshArrays& a, const TreeMeshArrays& b) {
  const auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0;
  };
  return same(a.positions, b.positions) && same(a.normals, b.normals) && same(a.indices, b.indices) &&
         same(a.trianglePairs, b.trianglePairs);
}

class TreeVariationTest : public TreeFixture {
 protected:
  TreeDescription Tree(const TreeVariation& variation, bool polygonMode = false) {
    EditTree(change::kStroke, [&](TreeState& t) { t.stroke = Stroke(7); });
    EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = polygonMode; });
    EditTree(change::kVariation, [&](TreeState& t) { t.variation = variation; });
    return DescribeTree(::Tree());
  }

  static Primitives PrimitivesOf(const TreeDescription& tree) {
    CollectingSink sink;
    CTreeMesh mesh(tree);
    mesh.Generate(sink);
    std::sort(sink.got.segments.begin(), sink.got.segments.end());
    std::sort(sink.got.leaves.begin(), sink.got.leaves.end());
    return sink.got;
  }
};

const TreeVariation kVaried = {20.0, 0.3, 0.25, 7};

// Amounts of 0 give the rule's tree vertex for vertex, whatever the seed.
TEST_F(TreeVariationTest, OffIsTheRulesTree) {
  SetHandles({true, true, false, true});
  for (bool polygonMode : {true, false}) {
    TreeMeshArrays plain, seeded;
    ASSERT_TRUE(GenerateTreeMeshArrays(Tree({}, polygonMode), plain));
    ASSERT_TRUE(GenerateTreeMeshArrays(Tree({0.0, 0.0, 0.0, 12345}, polygonMode), seeded));
    EXPECT_TRUE(SameBits(plain, seeded)) << (polygonMode ? "polygon" : "tree");
  }
}

// The same seed gives the same mesh bit for bit, generated again and on any
// number of threads (a tree this large is generated on several); each
// amount alone, another seed, or pruning changes the tree.
TEST_F(TreeVariationTest, TheSeedGivesTheSameTreeOnAnyNumberOfThreads) {
  SetHandles({true, true, true, true});
  EditTree(change::kStroke, [&](TreeState& t) { t.stroke = Stroke(9); });
  EditTree(change::kRenderMode, [&](TreeState& t) { t.polygonMode = false; });
  EditTree(change::kVariation, [&](TreeState& t) { t.variation = kVaried; });
  const TreeDescription tree = DescribeTree(::Tree());
  TreeMeshArrays once, again, alone;
  ASSERT_TRUE(GenerateTreeMeshArrays(tree, once));
  ASSERT_TRUE(GenerateTreeMeshArrays(tree, again));
  ASSERT_TRUE(GenerateTreeMeshArrays(tree, alone, {.maxThreads = 1}));
  ASSERT_GT(once.indices.size() / 3, 131072u) << "the tree is to be large enough for threads";
  EXPECT_TRUE(SameBits(once, again));
  EXPECT_TRUE(SameBits(once, alone));

  TreeMeshArrays plain;
  ASSERT_TRUE(GenerateTreeMeshArrays(Tree({}), plain));
  const struct {
    const char* name;
    TreeVariation variation;
  } changes[] = {
      {"angle alone", {10.0, 0.0, 0.0, 7}},
      {"length alone", {0.0, 0.2, 0.0, 7}},
      {"prune alone", {0.0, 0.0, 0.3, 7}},
      {"another seed", {20.0, 0.3, 0.25, 8}},
  };
  TreeMeshArrays varied;
  ASSERT_TRUE(GenerateTreeMeshArrays(Tree(kVaried), varied));
  for (const auto& change : changes) {
    TreeMeshArrays arrays;
    ASSERT_TRUE(GenerateTreeMeshArrays(Tree(change.variation), arrays));
    EXPECT_FALSE(SameBits(arrays, plain)) << change.name;
    EXPECT_FALSE(SameBits(arrays, varied)) << change.name;
  }
}

// Pruning leaves out side branches below the first level only: every
// first-level branch keeps its segment, and about the given share of the
// others go, with all they carry.
TEST_F(TreeVariationTest, PruningLeavesOutBranchesBelowTheFirstLevel) {
  SetHandles({true, false, true, false});
  const Primitives plain = PrimitivesOf(Tree({}));
  const Primitives pruned = PrimitivesOf(Tree({0.0, 0.0, 0.5, 3}));
  EXPECT_LT(pruned.segments.size(), plain.segments.size() * 3 / 4);
  EXPECT_TRUE(std::includes(plain.segments.begin(), plain.segments.end(), pruned.segments.begin(),
                            pruned.segments.end()));
  // The 6 nodes' first-level branches and the 6 axis segments stay.
  EXPECT_GE(pruned.segments.size(), 6u + 12u);
}

// A branch's variation follows its path in the tree: changing handle 2 or
// switching it off leaves every branch whose path does not go through it as
// it was, and so does a longer stroke for the branches of the shorter one.
TEST_F(TreeVariationTest, ABranchKeepsItsVariationWhenOthersChange) {
  SetHandles({true, true, false, true});
  const Primitives without = PrimitivesOf(Tree(kVaried));
  SetHandles({true, true, true, true});
  const Primitives with = PrimitivesOf(Tree(kVaried));
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).rotation.SetRotationZ(1.1); });
  EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(2).lengthRatio = 0.5; });
  const Primitives changed = PrimitivesOf(Tree(kVaried));
  for (const Primitives* other : {&with, &changed}) {
    EXPECT_GT(other->segments.size(), without.segments.size());
    EXPECT_TRUE(std::includes(other->segments.begin(), other->segments.end(),
                              without.segments.begin(), without.segments.end()));
    EXPECT_TRUE(std::includes(other->leaves.begin(), other->leaves.end(), without.leaves.begin(),
                              without.leaves.end()));
  }

  TreeDescription shorter = Tree(kVaried);
  TreeDescription longer = shorter;
  shorter.stroke.pop_back();
  const Primitives a = PrimitivesOf(shorter), b = PrimitivesOf(longer);
  EXPECT_TRUE(std::includes(b.segments.begin(), b.segments.end(), a.segments.begin(), a.segments.end()));
}

// The keys and numbers are the documented ones: fixed values that no
// change of compiler or library may move.
TEST(BranchRandomTest, GivesTheDocumentedNumbers) {
  using namespace branch_random;
  EXPECT_EQ(Mix(0), 0u);
  EXPECT_EQ(Mix(1), 0x5692161D100B05E5ull);
  EXPECT_EQ(Child(5, 0), Mix(5 + 0xD1B54A32D192ED03ull));
  EXPECT_EQ(FirstLevelKey(7, 3, 2), Child(Child(Mix(7), 3), 2));
  EXPECT_EQ(Uniform(0, 0), static_cast<double>(Mix(0x9E3779B97F4A7C15ull) >> 11) * 0x1.0p-53);
  // SplitMix64's first output from the state 0.
  EXPECT_EQ(Mix(0x9E3779B97F4A7C15ull), 0xE220A8397B1DCDAFull);
  for (unsigned i = 0; i < 100; ++i) {
    const double u = Uniform(i * 977, i % 5);
    EXPECT_TRUE(u >= 0.0 && u < 1.0);
  }
}

// Amounts outside their ranges, and values that are no numbers, are refused
// with the range in the message; the variation stays as it was.
TEST(TreeVariationRangeTest, RefusesAmountsOutsideTheirRanges) {
  const struct {
    VariationAmount amount;
    double value;
    bool accepted;
  } cases[] = {
      {VariationAmount::kAngle, 45.0, true},   {VariationAmount::kAngle, 45.5, false},
      {VariationAmount::kAngle, -1.0, false},  {VariationAmount::kLength, 0.5, true},
      {VariationAmount::kLength, 0.51, false}, {VariationAmount::kPrune, 0.0, true},
      {VariationAmount::kPrune, 0.6, false},   {VariationAmount::kPrune, std::nan(""), false},
  };
  for (const auto& c : cases) {
    TreeVariation variation;
    std::string error;
    EXPECT_EQ(SetVariationAmount(variation, c.amount, c.value, error), c.accepted)
        << InfoOf(c.amount).name << " " << c.value;
    EXPECT_EQ(AmountOf(variation, c.amount), c.accepted ? c.value : 0.0);
    if (!c.accepted) {
      EXPECT_NE(error.find("must lie in 0 to"), std::string::npos) << error;
    }
  }
}

}  // namespace
