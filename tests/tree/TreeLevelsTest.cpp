#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "tree/LevelMesh.h"
#include "tree/RoundMesh.h"
#include "tree/TreeLevels.h"
#include "tree/TreeMesh.h"
#include "tree/TreeSkeleton.h"

// The tree's skeleton and its levels of detail: the full level is the tree
// pane's mesh, every level has the size it was planned with (the round
// geometry the size it counts), keeps every leaf of the tree somewhere, and
// leaves no tip without leaves.

namespace {

// A tree in tree rendering or polygon rendering, with the given handles,
// on a stroke of `points` nodes, and its variation.
TreeDescription Tree(std::array<bool, 4> handles, int points, bool leaves, TreeVariation variation = {}) {
  CBranchModel model;
  TreeDescription tree;
  tree.polygonMode = !leaves;
  tree.trunkLength = model.trunkLength;
  tree.trunkWidth = leaves ? 0.06 : model.trunkWidth;
  tree.axis = model.AxisRecord();
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    tree.handles[k] = model.Handle(k);
    tree.handles[k].active = handles[k];
  }
  for (int i = 0; i < points; ++i) tree.stroke.emplace_back(0.03 * i, 0.3 * i, 0.01 * i * i);
  tree.variation = variation;
  return tree;
}

struct Case {
  const char* name;
  TreeDescription tree;
};

std::vector<Case> Cases() {
  return {{"two handles", Tree({true, false, true, false}, 8, true)},
          {"four handles, polygon rendering", Tree({true, true, true, true}, 5, false)},
          {"three handles, varied and pruned", Tree({true, true, false, true}, 7, true, {25.0, 0.4, 0.4, 3})},
          {"no handles", Tree({false, false, false, false}, 6, true)}};
}

std::vector<MeshCost> BoxCosts(const TreeSkeleton& skeleton) {
  return std::vector<MeshCost>(skeleton.segments.size(), kBoxSegmentCost);
}

// The full level holds the tree pane's triangles, corner for corner, in its
// order, the leaves at its tips; and one leaf more at a tip that the pane
// leaves bare (a branch whose children were all pruned, the main axis's top
// without side branches).
TEST(TreeLevelsTest, TheFullLevelIsTheTreePanesMesh) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TreeSkeleton skeleton;
    ASSERT_TRUE(BuildTreeSkeleton(c.tree, skeleton));
    const CLevelPlanner planner(skeleton, BoxCosts(skeleton), kLeafCardCost);
    TreeMeshArrays pane, level;
    LevelMeshOptions options;
    options.textured = false;
    ASSERT_TRUE(GenerateTreeMeshArrays(c.tree, pane));
    ASSERT_TRUE(GenerateBoxLevel(skeleton, planner.Level(0), options, level));
    std::size_t paneLeaves = 0, levelLeaves = 0;
    for (ColourPair pair : pane.trianglePairs) paneLeaves += pair == ColourPair::kLeaf ? 1 : 0;
    for (ColourPair pair : level.trianglePairs) levelLeaves += pair == ColourPair::kLeaf ? 1 : 0;
    // The pane's triangles come first wherever the two agree: compare them
    // in order, skipping the level's extra leaves.
    std::size_t t = 0, wrong = 0, extra = 0;
    for (std::size_t u = 0; u < level.trianglePairs.size(); ++u) {
      const bool same = t < pane.trianglePairs.size() && pane.trianglePairs[t] == level.trianglePairs[u];
      float largest = 0.0f;
      for (int c3 = 0; same && c3 < 9; ++c3) {
        const float a = pane.positions[3 * pane.indices[3 * t + c3 / 3] + c3 % 3];
        const float b = level.positions[3 * level.indices[3 * u + c3 / 3] + c3 % 3];
        largest = std::max(largest, std::abs(a - b));
      }
      if (same && largest < 2e-6f) {
        ++t;
      } else if (level.trianglePairs[u] == ColourPair::kLeaf) {
        ++extra;
      } else {
        ++wrong;
      }
    }
    EXPECT_EQ(t, pane.trianglePairs.size()) << "the pane's triangles not all found in order";
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(levelLeaves, paneLeaves + extra);
    EXPECT_EQ(level.trianglePairs.size(), planner.SizeOf(0).triangles);
    EXPECT_EQ(level.positions.size(), 3 * planner.SizeOf(0).vertices);
  }
}

// Every level: the size it was planned with, no heavier than the one
// before, the tree's leaves all kept at some tip (as many as before,
// merged), every kept tip with leaves in tree rendering, nothing kept whose
// parent is left out.
TEST(TreeLevelsTest, EveryLevelIsAsPlannedAndKeepsItsLeaves) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TreeSkeleton skeleton;
    ASSERT_TRUE(BuildTreeSkeleton(c.tree, skeleton));
    const CLevelPlanner planner(skeleton, BoxCosts(skeleton), kLeafCardCost);
    const std::vector<SkeletonSegment>& segments = skeleton.segments;
    std::vector<std::uint8_t> grown(segments.size(), 0);
    for (const SkeletonSegment& s : segments) {
      if (s.parent >= 0) grown[s.parent] = 1;
    }
    const TreeLevel full = planner.Level(0);
    const std::uint32_t leaves = std::accumulate(full.leaves.begin(), full.leaves.end(), 0u);
    EXPECT_EQ(leaves, c.tree.polygonMode ? 0u : static_cast<std::uint32_t>(std::count(grown.begin(), grown.end(), 0)));
    for (std::size_t l = 0; l < planner.LevelCount(); ++l) {
      SCOPED_TRACE(l);
      const TreeLevel level = planner.Level(l);
      if (l > 0) {
        EXPECT_LE(planner.SizeOf(l).triangles, planner.SizeOf(l - 1).triangles);
      }
      EXPECT_EQ(std::accumulate(level.leaves.begin(), level.leaves.end(), 0u), leaves);
      std::vector<std::uint8_t> keptChild(segments.size(), 0);
      for (std::size_t s = 0; s < segments.size(); ++s) {
        const std::int32_t parent = segments[s].parent;
        if (parent >= 0 && level.kept[s]) {
          EXPECT_TRUE(level.kept[parent]) << s;
          keptChild[parent] = 1;
        }
      }
      // (Runs of the main axis put their leaves at the run's top.)
      for (std::size_t s = 0; s < segments.size(); ++s) {
        const bool bare = level.kept[s] && !keptChild[s] && level.leaves[s] == 0;
        EXPECT_FALSE(bare && !c.tree.polygonMode && level.axisRun == 1) << s;
        EXPECT_FALSE(!level.kept[s] && level.leaves[s] > 0) << s;
      }
      TreeMeshArrays arrays;
      ASSERT_TRUE(GenerateBoxLevel(skeleton, level, {}, arrays));
      EXPECT_EQ(arrays.trianglePairs.size(), planner.SizeOf(l).triangles);
      EXPECT_EQ(arrays.positions.size(), 3 * planner.SizeOf(l).vertices);
      // The round geometry: what it counts is what it makes, a tangent for
      // every vertex, every index in range, the tubes' vertices first.
      RoundMeshOptions round;
      round.sides = 9;
      TreeMeshArrays tubes;
      ASSERT_TRUE(GenerateRoundLevel(skeleton, level, round, tubes));
      const MeshCost counted = RoundLevelSize(skeleton, level, round);
      EXPECT_EQ(tubes.trianglePairs.size(), counted.triangles);
      EXPECT_EQ(tubes.positions.size(), 3 * counted.vertices);
      EXPECT_EQ(tubes.tangents.size(), 4 * counted.vertices);
      std::size_t outside = 0;
      std::uint32_t lastBark = 0, firstLeaf = std::numeric_limits<std::uint32_t>::max();
      for (std::size_t t = 0; t < tubes.trianglePairs.size(); ++t) {
        const bool leaf = tubes.trianglePairs[t] == ColourPair::kLeaf;
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t v = tubes.indices[3 * t + c];
          outside += v < counted.vertices ? 0 : 1;
          (leaf ? firstLeaf : lastBark) = leaf ? std::min(firstLeaf, v) : std::max(lastBark, v);
        }
      }
      EXPECT_EQ(outside, 0u);
      EXPECT_LT(lastBark, firstLeaf) << "the leaves' vertices among the tubes'";
    }
    // The nearest levels to a target: the heaviest at most it, or the
    // nearest either way.
    const std::size_t half = planner.SizeOf(0).triangles / 2;
    const std::size_t atMost = planner.Nearest(half, true);
    EXPECT_LE(planner.SizeOf(atMost).triangles, half);
    if (atMost > 0) {
      EXPECT_GT(planner.SizeOf(atMost - 1).triangles, half);
    }
    const std::size_t nearest = planner.Nearest(half, false);
    EXPECT_TRUE(nearest == atMost || nearest + 1 == atMost);
  }
}

}  // namespace
