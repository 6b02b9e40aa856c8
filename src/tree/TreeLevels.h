#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tree/TreeSkeleton.h"

// Lighter levels of detail of a tree, made from its skeleton: side branches
// are left out, the finest first (a side branch of depth d goes before any of
// depth d + 1, and within a depth in an order of its own, scattered over the
// tree, so that every part of the crown thins alike), and the leaves of
// what is left out go to the tip it grew from, as fewer, larger leaf cards
// covering the same area. A branch is never left out before what grows from
// it, so every tip that stays keeps leaves (in tree rendering), and the
// main axis stays to the last. Once every side branch is gone, each tip's
// leaves become one card, and then the main axis's segments are drawn as
// one in runs of 2, 4, 8 ... with their leaves at the run's top.
//
// Every tip of the full tree carries one leaf in tree rendering: the finest
// side branches, as the tree pane draws them, and also a branch whose
// children were all pruned by the variation, and the main axis's top when
// no handle is active.

// What a part adds to a mesh.
struct MeshCost {
  std::size_t triangles = 0;
  std::size_t vertices = 0;

  MeshCost& operator+=(const MeshCost& other) {
    triangles += other.triangles;
    vertices += other.vertices;
    return *this;
  }
  MeshCost& operator-=(const MeshCost& other) {
    triangles -= other.triangles;
    vertices -= other.vertices;
    return *this;
  }
  MeshCost operator+(const MeshCost& other) const { return {triangles + other.triangles, vertices + other.vertices}; }
  MeshCost operator*(std::size_t count) const { return {triangles * count, vertices * count}; }
  bool operator==(const MeshCost&) const = default;
};

// How many leaf cards stand for `leaves` of the full tree's leaves at one
// tip: one per leaf at first, then the square root (rounded up), so that
// each card is sqrt(leaves / cards) times the leaf's size and they cover
// the same area; with oneCard one for all.
std::uint32_t CardsFor(std::uint32_t leaves, bool oneCard);

// One level of detail.
struct TreeLevel {
  std::vector<std::uint8_t> kept;  // by segment: 1 where kept (the main axis always)
  // By segment: how many of the full tree's leaves the cards at its tip
  // stand for; 0 for none.
  std::vector<std::uint32_t> leaves;
  bool oneCard = false;  // one card for each tip's leaves
  // The main axis's segments drawn as one in runs of this many; a run's
  // leaves are all at its last segment's tip.
  int axisRun = 1;
  MeshCost size;  // what the level's mesh has
};

// The levels of one tree, from the full tree (level 0) to the lightest,
// each at most as heavy as the one before. The order of what is left out and
// the levels' sizes are worked out when first asked for (the full tree's
// level and size need neither).
class CLevelPlanner {
 public:
  // segmentCosts: what each segment of skeleton adds while it is kept (a
  // run of the main axis adds its first segment's cost); card: what a leaf
  // card adds.
  CLevelPlanner(const TreeSkeleton& skeleton, std::vector<MeshCost> segmentCosts, MeshCost card);

  // The same levels with other costs (the order of what is left out does
  // not depend on them).
  void Recost(std::vector<MeshCost> segmentCosts, MeshCost card);
  // The full tree's size with these costs, without planning with them.
  MeshCost FullSize(const std::vector<MeshCost>& segmentCosts, MeshCost card) const;

  std::size_t LevelCount() const { return Sizes().size(); }
  const MeshCost& SizeOf(std::size_t level) const { return level == 0 ? full_ : Sizes()[level]; }
  // The level whose triangles come nearest to target; with atMost, the
  // heaviest of at most target triangles. The lightest when none is that
  // light.
  std::size_t Nearest(std::size_t target, bool atMost) const;
  TreeLevel Level(std::size_t level) const;

 private:
  // The size with every side branch left out, one card for each tip's
  // leaves and the main axis in runs of axisRun.
  MeshCost AxisSize(int axisRun, const std::vector<std::uint32_t>& axisLeaves) const;
  // The side branches in the order they are left out.
  const std::vector<std::int32_t>& Order() const;
  const std::vector<MeshCost>& Sizes() const;

  const TreeSkeleton& skeleton_;
  std::vector<MeshCost> costs_;
  MeshCost card_;
  MeshCost full_;                      // the full tree's size
  std::vector<std::uint32_t> leaves_;  // by segment: the full tree's leaf at its tip, 0 or 1
  std::vector<std::int32_t> axis_;     // the main axis's segments, from its foot
  // The side branches, and the order they are left out in, once sorted.
  mutable std::vector<std::int32_t> order_;
  mutable std::vector<double> priority_;
  // The levels' sizes: with the first k side branches of order_ left out
  // (k from 0 to all), then the levels that follow (see above); empty
  // until asked for.
  mutable std::vector<MeshCost> sizes_;
};
