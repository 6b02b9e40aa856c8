/*
 * Plans a tree's lighter levels from its skeleton. The constructor marks each tip as carrying one
 * leaf and splits the segments into the main axis and the side branches, each side branch with a
 * priority. Order sorts the side branches by that priority once, on first use. Sizes then walks
 * that order to cost each level by updating the one before, and adds the levels where the axis is
 * merged into runs. Level rebuilds any one level's kept mask and leaf counts, and Nearest searches
 * the cached sizes; Recost clears them so they are worked out again.
 */
#include "tree/TreeLevels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/TreeVariation.h"

namespace {

// Scatters the side branches of one depth over the tree: a number in [0, 1)
// from the segment's place in drawing order.
double Scatter(std::size_t segment) { return branch_random::Uniform(segment, 0); }

}  // namespace

std::uint32_t CardsFor(std::uint32_t leaves, bool oneCard) {
  if (leaves == 0) return 0;
  if (oneCard) return 1;
  // The truncated root is raised until its square covers leaves: 10 leaves give 3, then 4 cards; 9
  // give 3.
  auto cards = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(leaves)));
  while (cards * cards < leaves) ++cards;
  return cards;
}

CLevelPlanner::CLevelPlanner(const TreeSkeleton& skeleton, std::vector<MeshCost> segmentCosts,
                             MeshCost card)
    : skeleton_(skeleton) {
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  const std::size_t count = segments.size();
  // A tip is a segment nothing grows from.
  std::vector<std::uint8_t> grown(count, 0);
  for (const SkeletonSegment& s : segments) {
    if (s.parent >= 0) grown[s.parent] = 1;
  }
  leaves_.assign(count, 0);
  priority_.assign(count, 0.0);
  for (std::size_t s = 0; s < count; ++s) {
    if (skeleton.leaves && !grown[s]) leaves_[s] = 1;
    if (segments[s].depth == 0) {
      axis_.push_back(static_cast<std::int32_t>(s));
    } else {
      order_.push_back(static_cast<std::int32_t>(s));
      // Scatter lies in [0, 1), so all side branches of one depth sort before any of the next
      // depth, and only the order within a depth is scattered.
      priority_[s] = segments[s].depth + Scatter(s);
    }
  }
  Recost(std::move(segmentCosts), card);
}

MeshCost CLevelPlanner::FullSize(const std::vector<MeshCost>& segmentCosts, MeshCost card) const {
  MeshCost size;
  for (std::size_t s = 0; s < segmentCosts.size(); ++s) size += segmentCosts[s] + card * CardsFor(leaves_[s], false);
  return size;
}

void CLevelPlanner::Recost(std::vector<MeshCost> segmentCosts, MeshCost card) {
  costs_ = std::move(segmentCosts);
  card_ = card;
  full_ = FullSize(costs_, card_);
  sizes_.clear();
}

const std::vector<std::int32_t>& CLevelPlanner::Order() const {
  if (!priority_.empty()) {
    std::sort(order_.begin(), order_.end(),
              [&](std::int32_t a, std::int32_t b) { return priority_[a] < priority_[b]; });
    // Swapping with an empty vector frees the priorities, and the empty vector also marks order_
    // as sorted for later calls.
    std::vector<double>().swap(priority_);
  }
  return order_;
}

const std::vector<MeshCost>& CLevelPlanner::Sizes() const {
  if (!sizes_.empty()) return sizes_;
  const std::vector<SkeletonSegment>& segments = skeleton_.segments;
  // The full tree, then each side branch left out in turn: it goes with its
  // own cards, and its leaves join those at its parent's tip.
  MeshCost size = full_;
  sizes_.reserve(Order().size() + 2 * axis_.size() + 1);
  sizes_.push_back(size);
  std::vector<std::uint32_t> load = leaves_;
  for (std::int32_t s : Order()) {
    const std::int32_t parent = segments[s].parent;
    // Leaving s out removes its cost and the cards at both its tip and its parent's tip; the
    // parent's cards are added back for the merged load. With 1 leaf at s and 3 at its parent, 1 +
    // 2 cards go and 2 return.
    size -= costs_[s] + card_ * (CardsFor(load[s], false) + CardsFor(load[parent], false));
    load[parent] += load[s];
    size += card_ * CardsFor(load[parent], false);
    sizes_.push_back(size);
  }
  std::vector<std::uint32_t> axisLeaves;
  for (std::int32_t a : axis_) axisLeaves.push_back(load[a]);
  // Runs of 1, 2, 4 ... until one run spans the whole axis: 5 axis segments give runs of 1, 2, 4
  // and 8. The `run == 1` test keeps one level even for a single segment.
  for (int run = 1; run == 1 || static_cast<std::size_t>(run) < 2 * axis_.size(); run *= 2) {
    sizes_.push_back(AxisSize(run, axisLeaves));
  }
  return sizes_;
}

MeshCost CLevelPlanner::AxisSize(int axisRun, const std::vector<std::uint32_t>& axisLeaves) const {
  MeshCost size;
  for (std::size_t first = 0; first < axis_.size(); first += axisRun) {
    const std::size_t end = std::min(axis_.size(), first + axisRun);
    size += costs_[axis_[first]];
    const std::uint32_t leaves =
        std::accumulate(axisLeaves.begin() + first, axisLeaves.begin() + end, std::uint32_t{0});
    // With oneCard a run with any leaves costs one card; a run without leaves costs none.
    size += card_ * CardsFor(leaves, true);
  }
  return size;
}

std::size_t CLevelPlanner::Nearest(std::size_t target, bool atMost) const {
  // The first level of at most target triangles: the sizes never grow.
  const std::vector<MeshCost>& sizes = Sizes();
  // Sizes never grow from one level to the next, so a binary partition finds the first level at or
  // below target.
  const auto light = std::partition_point(sizes.begin(), sizes.end(),
                                          [&](const MeshCost& size) { return size.triangles > target; });
  if (light == sizes.end()) return sizes.size() - 1;
  const auto level = static_cast<std::size_t>(light - sizes.begin());
  if (atMost || level == 0) return level;
  const std::size_t above = sizes[level - 1].triangles - target;
  const std::size_t below = target - light->triangles;
  // A tie goes to the lighter level: with sizes 1000 and 600 and a target of 800, level 600 is
  // chosen.
  return above < below ? level - 1 : level;
}

TreeLevel CLevelPlanner::Level(std::size_t level) const {
  const std::vector<SkeletonSegment>& segments = skeleton_.segments;
  TreeLevel out;
  out.size = SizeOf(level);
  out.kept.assign(segments.size(), 1);
  if (level == 0) {
    out.leaves = leaves_;
    return out;
  }
  const std::vector<std::int32_t>& order = Order();
  const std::size_t left = std::min(level, order.size());
  for (std::size_t k = 0; k < left; ++k) out.kept[order[k]] = 0;
  // The leaves of what is left out, passed down to the tip that stays:
  // from the last segment back, every one after the one it grows from.
  out.leaves = leaves_;
  // Each segment's parent has a smaller index, so walking backwards passes the leaves of a chain
  // of left-out segments down to the first kept one.
  for (std::size_t s = segments.size(); s-- > 0;) {
    if (out.kept[s]) continue;
    out.leaves[segments[s].parent] += out.leaves[s];
    out.leaves[s] = 0;
  }
  if (level > order.size()) {
    out.oneCard = true;
    // Level order.size() + 1 has runs of 1, the next runs of 2, matching the order in which Sizes
    // appends them.
    out.axisRun = 1 << (level - order.size() - 1);
    for (std::size_t first = 0; first < axis_.size(); first += out.axisRun) {
      const std::size_t last = std::min(axis_.size(), first + out.axisRun) - 1;
      for (std::size_t a = first; a < last; ++a) {
        out.leaves[axis_[last]] += out.leaves[axis_[a]];
        out.leaves[axis_[a]] = 0;
      }
    }
  }
  return out;
}
