#include "tree/RoundMesh.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>

#include "tree/PlacedGeometry.h"
#include "tree/TreeShape.h"
#include "model/TreeVariation.h"

namespace {

using namespace placed;

constexpr double kTau = 2.0 * std::numbers::pi;
// A ring where the tube bends is widened by 1 / cos(half the bend), at most
// this much.
constexpr double kMostWidening = 1.5;
// A tube goes on through a child that turns from it by less than 60°.
constexpr double kStraightEnough = 0.5;
// How far the point closing a tube's end stands from its ring, over the
// distance of the ring's sides from its middle: the cone's faces lean 35°
// from the ring's plane (1 / tan 35°).
constexpr double kPointReach = 1.428148;
// How far a card's way up may lean from its tip's way on, and how far its
// base may lie from the tip, as a share of its side.
const double kCardLean = std::cos(70.0 * std::numbers::pi / 180.0);
constexpr double kCardScatter = 0.3;

// The tubes of a level: for each kept segment the child its tube goes on
// through (-1 where it ends), and whether a segment goes on its parent's
// tube.
struct Tubes {
  std::vector<std::int32_t> next;
  std::vector<std::uint8_t> continued;
};

Point UnitY(const SkeletonSegment& s) { return Unit({s.y[0], s.y[1], s.y[2]}, {0.0, 1.0, 0.0}); }

Tubes TubesOf(const TreeSkeleton& skeleton, const TreeLevel& level) {
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  Tubes tubes{std::vector<std::int32_t>(segments.size(), -1), std::vector<std::uint8_t>(segments.size(), 0)};
  std::vector<double> straightest(segments.size(), 0.0);
  for (std::size_t c = 0; c < segments.size(); ++c) {
    const std::int32_t p = segments[c].parent;
    if (p < 0 || !level.kept[c]) continue;
    // The main axis goes on as the main axis; a branch through its child
    // that turns least, if by less than 60°.
    const double turn = Dot(UnitY(segments[p]), UnitY(segments[c]));
    if (!(turn > kStraightEnough)) continue;
    const double straight = turn + (segments[c].depth == 0 ? 2.0 : 0.0);
    if (straight > straightest[p]) {
      straightest[p] = straight;
      tubes.next[p] = static_cast<std::int32_t>(c);
    }
  }
  for (std::int32_t n : tubes.next) {
    if (n >= 0) tubes.continued[n] = 1;
  }
  return tubes;
}

// One ring of a tube: its middle, radius, the way on (unit) and the
// directions across it (unit), and the tube's length to it.
struct Ring {
  Point centre;
  double radius;
  Point along, across, side;
  double distance = 0.0;
  double slope = 0.0;  // how fast the radius shrinks along the tube (dr/ds)
  ColourPair pair;     // of the segment from this ring on
};

// Where the generation puts what it makes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::uint32_t Vertex(const Point& position, const Point& normal, const Point& tangent, double w,
                               double u, double v, const WindVertex& wind) = 0;
  virtual void Triangle(ColourPair pair, std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
};

// The box round what a generation makes.
class Bounding : public Sink {
 public:
  std::uint32_t Vertex(const Point& position, const Point&, const Point&, double, double, double,
                       const WindVertex&) override {
    float p[3];
    ToFloats(position, p);
    bounds.Add(p);
    return 0;
  }
  void Triangle(ColourPair, std::uint32_t, std::uint32_t, std::uint32_t) override {}
  MeshBounds bounds;
};

// Writes what a generation makes into arrays sized for it, from the vertex
// and the triangle at `first` on.
class Filling : public Sink {
 public:
  Filling(TreeMeshArrays& arrays, bool textured, bool wind, const MeshCost& first)
      : arrays_(arrays), textured_(textured), wind_(wind), vertex_(static_cast<std::uint32_t>(first.vertices)),
        triangle_(first.triangles) {}

  std::uint32_t Vertex(const Point& position, const Point& normal, const Point& tangent, double w, double u,
                       double v, const WindVertex& wind) override {
    const std::size_t i = vertex_;
    ToFloats(position, &arrays_.positions[3 * i]);
    ToFloats(normal, &arrays_.normals[3 * i]);
    ToFloats(tangent, &arrays_.tangents[4 * i]);
    arrays_.tangents[4 * i + 3] = static_cast<float>(w);
    if (textured_) {
      arrays_.texcoords[2 * i] = static_cast<float>(u);
      arrays_.texcoords[2 * i + 1] = static_cast<float>(v);
    }
    if (wind_) arrays_.wind[i] = wind;
    return vertex_++;
  }
  void Triangle(ColourPair pair, std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
    std::uint32_t* at = &arrays_.indices[3 * triangle_];
    at[0] = a;
    at[1] = b;
    at[2] = c;
    arrays_.trianglePairs[triangle_++] = pair;
  }

 private:
  TreeMeshArrays& arrays_;
  const bool textured_, wind_;
  std::uint32_t vertex_;
  std::size_t triangle_;
};

// The handedness of a tangent: +1 when the normal, the tangent and the way
// v runs make a right-handed frame.
double Handedness(const Point& normal, const Point& tangent, const Point& alongV) {
  return Dot(Cross(normal, tangent), alongV) >= 0.0 ? 1.0 : -1.0;
}

// Where a level's round geometry goes: its tubes, and for each segment the
// first vertex and triangle of the tube it starts, if it starts one, and of
// its cards (the tubes first, then the cards); at the end, the totals.
struct Layout {
  Tubes tubes;
  std::vector<std::int32_t> alongAxis;  // by segment: its place along the main axis; -1 off it
  std::vector<MeshCost> tubeAt, cardsAt;
  LevelBranches branches;  // with wind
  MeshCost Size() const { return cardsAt.back(); }
};

// A level's branches, of its tubes.
LevelBranches BranchesOfTubes(const TreeSkeleton& skeleton, const TreeLevel& level, const Tubes& tubes) {
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  const std::size_t count = segments.size();
  LevelBranches branches;
  branches.start.assign(count, -1);
  branches.order.assign(count, 0);
  branches.reach.assign(count, 0.0);
  branches.length.assign(count, 0.0);
  for (std::size_t s = 0; s < count; ++s) {
    if (!level.kept[s]) continue;
    const std::int32_t p = segments[s].parent;
    const bool on = tubes.continued[s] && p >= 0;
    branches.start[s] = on ? branches.start[p] : static_cast<std::int32_t>(s);
    branches.order[s] = on ? branches.order[p]
                           : static_cast<std::uint8_t>(p < 0 ? 0 : std::min(branches.order[p] + 1, 255));
    branches.reach[s] = (on ? branches.reach[p] : 0.0) + segments[s].length;
    if (tubes.next[s] < 0) branches.length[branches.start[s]] = branches.reach[s];
  }
  return branches;
}

// Whether the main axis has a ring at the bottom of its segment s: not
// inside a run of segments drawn as one.
bool AxisRing(const Layout& layout, const TreeLevel& level, std::int32_t s) {
  return layout.alongAxis[s] % level.axisRun == 0;
}

Layout LayOut(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options) {
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  Layout layout{TubesOf(skeleton, level), std::vector<std::int32_t>(segments.size(), -1), {}, {}, {}};
  std::int32_t along = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    if (segments[s].depth == 0) layout.alongAxis[s] = along++;
  }
  layout.tubeAt.resize(segments.size() + 1);
  layout.cardsAt.resize(segments.size() + 1);
  MeshCost at;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    layout.tubeAt[s] = at;
    if (level.kept[s] && !layout.tubes.continued[s]) {
      std::size_t rings = 1;
      for (std::int32_t c = layout.tubes.next[s]; c >= 0; c = layout.tubes.next[c]) {
        if (!(segments[c].depth == 0 && level.axisRun > 1 && !AxisRing(layout, level, c))) ++rings;
      }
      const auto sides = static_cast<std::size_t>(
          RingSides(segments[s].bottomWidth / 2.0, segments.front().bottomWidth / 2.0, options.sides));
      const bool foot = segments[s].parent < 0;
      // The start (cap or point), the rings' quads, the end's cone.
      at += {2 * sides * rings, rings * (sides + 1) + (foot ? sides + 2 : 1) + sides};
    }
  }
  layout.tubeAt.back() = at;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    layout.cardsAt[s] = at;
    if (level.leaves[s] > 0) at += RoundCardCost(options.leafCards) * CardsFor(level.leaves[s], level.oneCard);
  }
  layout.cardsAt.back() = at;
  if (options.wind) layout.branches = BranchesOfTubes(skeleton, level, layout.tubes);
  return layout;
}

// Generates the parts of one level into a sink.
class Generator {
 public:
  Generator(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options,
            const Layout& layout, Sink& sink)
      : skeleton_(skeleton), level_(level), options_(options), tubes_(layout.tubes), layout_(layout), sink_(sink) {}

  // The tubes that the segments from `from` to `to` start.
  void Tubes(std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) {
      if (level_.kept[s] && !tubes_.continued[s]) Tube(static_cast<std::int32_t>(s));
    }
  }
  // The cards of the segments from `from` to `to`.
  void Cards(std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) {
      if (level_.leaves[s] > 0) TipCards(static_cast<std::int32_t>(s));
    }
  }

 private:
  double Scale() const { return options_.placement.scale; }

  void Tube(std::int32_t first) {
    const std::vector<SkeletonSegment>& segments = skeleton_.segments;
    chain_.clear();
    for (std::int32_t s = first; s >= 0; s = tubes_.next[s]) chain_.push_back(s);
    const SkeletonSegment& start = segments[first];
    const int sides = RingSides(start.bottomWidth / 2.0, segments.front().bottomWidth / 2.0, options_.sides);
    // Round a ring: the cosine and sine at each vertex, the seam's (k =
    // sides) exactly the first's.
    round_.resize(sides + 1);
    for (int k = 0; k < sides; ++k) round_[k] = {std::cos(kTau * k / sides), std::sin(kTau * k / sides)};
    round_[sides] = round_[0];

    // The rings: at the chain's bottom, at each node along it, at its tip.
    rings_.clear();
    const Frame bottom = Frame::Of(start, options_.placement);
    rings_.push_back({bottom.origin, Scale() * start.bottomWidth / 2.0, UnitY(start), {}, {}, 0.0, 0.0, start.pair});
    for (std::size_t i = 1; i < chain_.size(); ++i) {
      const SkeletonSegment& before = segments[chain_[i - 1]];
      const SkeletonSegment& after = segments[chain_[i]];
      if (after.depth == 0 && level_.axisRun > 1 && !AxisRing(layout_, level_, chain_[i])) continue;
      const Point wayBefore = UnitY(before), wayAfter = UnitY(after);
      const Point along = Unit(Plus(wayBefore, wayAfter), wayAfter);
      const double widening = std::min(kMostWidening, 1.0 / std::max(Dot(along, wayAfter), 1e-6));
      rings_.push_back({Frame::Of(after, options_.placement).origin,
                        widening * Scale() * (before.topWidth + after.bottomWidth) / 4.0, along, {}, {}, 0.0, 0.0,
                        after.pair});
    }
    // The tip, where the tube ends in a point.
    const SkeletonSegment& end = segments[chain_.back()];
    rings_.push_back({Frame::Of(end, options_.placement).At(0.0, end.length, 0.0), 0.0, UnitY(end), {}, {}, 0.0,
                      0.0, end.pair});

    // Across: the bottom's x, carried along by parallel transport.
    Ring& first0 = rings_.front();
    const Point x = Unit({start.x[0], start.x[1], start.x[2]}, {1.0, 0.0, 0.0});
    first0.across = Unit(Minus(x, Times(Dot(x, first0.along), first0.along)), {1.0, 0.0, 0.0});
    for (std::size_t i = 0; i < rings_.size(); ++i) {
      Ring& ring = rings_[i];
      if (i > 0) {
        const Ring& previous = rings_[i - 1];
        ring.distance = previous.distance + std::sqrt(Dot(Minus(ring.centre, previous.centre),
                                                          Minus(ring.centre, previous.centre)));
        // The rotation taking the previous way on to this one, applied to
        // the previous across.
        const Point& a = previous.along;
        const Point turn = Cross(a, ring.along);
        const double c = Dot(a, ring.along);
        const Point& n = previous.across;
        Point carried = Plus(Plus(Times(c, n), Cross(turn, n)), Times(Dot(turn, n) / (1.0 + c), turn));
        if (!(c > -0.999)) carried = n;
        ring.across = Unit(Minus(carried, Times(Dot(carried, ring.along), ring.along)), previous.across);
      }
      ring.side = Cross(ring.along, ring.across);
    }
    for (std::size_t i = 0; i < rings_.size(); ++i) {
      const Ring& before = rings_[i == 0 ? 0 : i - 1];
      const Ring& after = rings_[i + 1 == rings_.size() ? i : i + 1];
      const double span = after.distance - before.distance;
      rings_[i].slope = span > 0.0 ? (before.radius - after.radius) / span : 0.0;
    }

    // The vertices of each ring: sides + 1 round it, the last at the seam.
    const double tiling = options_.barkTiling;
    branch_ = BranchOf(first);
    const double length = rings_.back().distance;
    ringFirst_.clear();
    for (std::size_t i = 0; i + 1 < rings_.size(); ++i) {
      ringFirst_.push_back(RingVertices(rings_[i], sides, Wind(length > 0.0 ? rings_[i].distance / length : 0.0)));
    }
    const WindVertex still = Wind(0.0), tipWind = Wind(1.0);
    // The start: the trunk's foot a flat cap, any other a point sunk by its radius.
    const Ring& base = rings_.front();
    const Point back = Times(-1.0, base.along);
    if (start.parent < 0) {
      const std::uint32_t centre = sink_.Vertex(base.centre, back, base.across, 1.0, 0.0, 0.0, still);
      std::uint32_t rim = 0;
      for (int k = 0; k <= sides; ++k) {
        const auto [c, s] = round_[k];
        const Point out = Plus(Times(c, base.across), Times(s, base.side));
        const std::uint32_t v = sink_.Vertex(Plus(base.centre, Times(base.radius, out)), back, base.across, -1.0,
                                             base.radius * c / tiling, base.radius * s / tiling, still);
        if (k == 0) rim = v;
      }
      for (int k = 0; k < sides; ++k) sink_.Triangle(base.pair, centre, rim + k + 1, rim + k);
    } else {
      const double reach = kPointReach * base.radius * std::cos(std::numbers::pi / sides);
      const std::uint32_t apex = sink_.Vertex(Plus(base.centre, Times(reach, back)), back, base.across, 1.0,
                                              std::numbers::pi * base.radius / tiling, -reach / tiling, still);
      for (int k = 0; k < sides; ++k) sink_.Triangle(base.pair, apex, ringFirst_[0] + k + 1, ringFirst_[0] + k);
    }
    for (std::size_t i = 0; i + 2 < rings_.size(); ++i) {
      const std::uint32_t a = ringFirst_[i], b = ringFirst_[i + 1];
      for (int k = 0; k < sides; ++k) {
        sink_.Triangle(rings_[i].pair, a + k, a + k + 1, b + k + 1);
        sink_.Triangle(rings_[i].pair, a + k, b + k + 1, b + k);
      }
    }
    // The end: the last segment narrows from its ring to a point at the
    // tip, each of its faces with a point of its own carrying its normal.
    const Ring& ring = rings_[rings_.size() - 2];
    const Ring& tip = rings_.back();
    const std::uint32_t last = ringFirst_.back();
    for (int k = 0; k < sides; ++k) {
      const Point a = RingPoint(ring, k), b = RingPoint(ring, k + 1);
      const Point round = Unit(Minus(b, a), ring.side);
      const Point face = Unit(Cross(round, Minus(tip.centre, a)), ring.along);
      const std::uint32_t point = sink_.Vertex(tip.centre, face, round, Handedness(face, round, tip.along),
                                               (k + 0.5) * kTau / sides * ring.radius / tiling,
                                               tip.distance / tiling, tipWind);
      sink_.Triangle(ring.pair, last + k, last + k + 1, point);
    }
  }

  // Vertex k of a ring (k = sides is the seam's, at vertex 0's place).
  Point RingPoint(const Ring& ring, int k) const {
    const auto [c, s] = round_[k];
    return Plus(ring.centre, Times(ring.radius, Plus(Times(c, ring.across), Times(s, ring.side))));
  }

  // The branch that segment s belongs to, as the wind sees it; all 0
  // without wind.
  WindVertex BranchOf(std::int32_t s) const {
    return options_.wind ? BranchWind(skeleton_, layout_.branches, s, options_.seed, options_.placement) : WindVertex{};
  }
  // The current branch's wind at share (0 to 1) of its length from its base.
  WindVertex Wind(double share, double flutter = 0.0) const {
    return options_.wind ? Bent(branch_, share, flutter) : branch_;
  }

  // A ring's vertices, each with wind; the first one's index.
  std::uint32_t RingVertices(const Ring& ring, int sides, const WindVertex& wind) {
    std::uint32_t first = 0;
    for (int k = 0; k <= sides; ++k) {
      const double angle = kTau * k / sides;
      const auto [c, s] = round_[k];
      const Point out = Plus(Times(c, ring.across), Times(s, ring.side));
      const Point normal = Unit(Plus(out, Times(ring.slope, ring.along)), out);
      const Point round = Plus(Times(-s, ring.across), Times(c, ring.side));
      const Point tangent = Unit(Minus(round, Times(Dot(round, normal), normal)), round);
      const std::uint32_t v =
          sink_.Vertex(Plus(ring.centre, Times(ring.radius, out)), normal, tangent,
                       Handedness(normal, tangent, ring.along), angle * ring.radius / options_.barkTiling,
                       ring.distance / options_.barkTiling, wind);
      if (k == 0) first = v;
    }
    return first;
  }

  void TipCards(std::int32_t s) {
    const SkeletonSegment& segment = skeleton_.segments[s];
    const std::uint32_t leaves = level_.leaves[s];
    const std::uint32_t slots = CardsFor(leaves, level_.oneCard);
    const int count = static_cast<int>(slots) * options_.leafCards;
    const double side = options_.cardSide * Scale() * std::sqrt(static_cast<double>(leaves) / slots);
    // A card larger than the leaf stands for leaves round a branch: it turns
    // less out of the plane of the branch's own leaf (its x and y), the
    // larger it is, so that a flat crown stays flat.
    const double grown = side / (kLeafCardSide * Scale());
    const double outwards = 1.0 / (grown * grown);
    const Frame f = Frame::Of(segment, options_.placement);
    const Point tip = f.At(0.0, segment.length, 0.0);
    const Point way = UnitY(segment);
    const Point across = Unit({segment.x[0], segment.x[1], segment.x[2]}, {1.0, 0.0, 0.0});
    const Point third = Unit(Cross(way, across), {0.0, 0.0, 1.0});
    const Point crown{options_.crown[0], options_.crown[1], options_.crown[2]};
    const std::uint64_t tipKey = branch_random::Child(branch_random::TreeKey(options_.seed), static_cast<unsigned>(s));
    branch_ = BranchOf(s);
    const double reach = options_.wind ? layout_.branches.ShareAtTip(s) : 0.0;
    for (int j = 0; j < count; ++j) {
      const std::uint64_t key = branch_random::Child(tipKey, static_cast<unsigned>(j));
      const auto random = [&](unsigned i) { return branch_random::Uniform(key, i); };
      // Up: within the lean of the tip's way on, all round it.
      const double round = kTau * random(0);
      const double cosLean = 1.0 - random(1) * (1.0 - kCardLean);
      const double sinLean = std::sqrt(std::max(0.0, 1.0 - cosLean * cosLean));
      const Point up = Unit(Plus(Times(cosLean, way), Times(sinLean, Plus(Times(std::cos(round), across),
                                                                          Times(outwards * std::sin(round), third)))),
                            way);
      // Right: square to up, turned about it.
      const Point any = std::abs(Dot(up, across)) < 0.9 ? across : third;
      const Point r0 = Unit(Minus(any, Times(Dot(any, up), up)), across);
      const Point r1 = Cross(up, r0);
      const double spin = outwards * std::numbers::pi * (2.0 * random(2) - 1.0);
      Point right = Plus(Times(std::cos(spin), r0), Times(std::sin(spin), r1));
      const Point scatter = Plus(Plus(Times(2.0 * random(3) - 1.0, across), Times(2.0 * random(4) - 1.0, way)),
                                 Times(outwards * (2.0 * random(5) - 1.0), third));
      const Point base = Plus(tip, Times(kCardScatter * side, scatter));
      // Facing away from the crown's middle.
      Point face = Cross(right, up);
      const Point middle = Plus(base, Times(side / 2.0, up));
      if (Dot(face, Minus(middle, crown)) < 0.0) {
        right = Times(-1.0, right);
        face = Times(-1.0, face);
      }
      const Point corners[4] = {Plus(base, Times(-side / 2.0, right)), Plus(base, Times(side / 2.0, right)),
                                Plus(Plus(base, Times(side / 2.0, right)), Times(side, up)),
                                Plus(Plus(base, Times(-side / 2.0, right)), Times(side, up))};
      // A card reaching out of the limit moves back into it, and only one
      // larger than the limit is made smaller, about the tip.
      Point shift{0.0, 0.0, 0.0};
      double share = 1.0;
      if (!options_.limit.Empty()) {
        for (int r = 0; r < 3; ++r) {
          double low = corners[0][r], high = low;
          for (const Point& corner : corners) {
            low = std::min(low, corner[r]);
            high = std::max(high, corner[r]);
          }
          if (high - low <= options_.limit.high[r] - options_.limit.low[r]) {
            shift[r] = std::max(0.0, options_.limit.low[r] - low) - std::max(0.0, high - options_.limit.high[r]);
          }
        }
        for (const Point& corner : corners) {
          share = std::min(share, Fits(tip, Minus(Plus(corner, shift), tip), options_.limit));
        }
      }
      // The card's normal, bent halfway from its face to the way out from
      // the crown's middle through its own.
      const Point outwards = Unit(Minus(middle, crown), face);
      const Point normal = Unit(Plus(face, outwards), face);
      const Point tangent = Unit(Minus(right, Times(Dot(right, normal), normal)), right);
      const double handedness = Handedness(normal, tangent, up);
      constexpr double kTexcoords[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
      std::uint32_t first = 0;
      for (int k = 0; k < 4; ++k) {
        const Point at = Plus(tip, Times(share, Minus(Plus(corners[k], shift), tip)));
        // A card flutters about its base.
        const std::uint32_t v = sink_.Vertex(at, normal, tangent, handedness, kTexcoords[k][0], kTexcoords[k][1],
                                             Wind(reach, kTexcoords[k][1]));
        if (k == 0) first = v;
      }
      sink_.Triangle(ColourPair::kLeaf, first, first + 1, first + 2);
      sink_.Triangle(ColourPair::kLeaf, first, first + 2, first + 3);
    }
  }

  const TreeSkeleton& skeleton_;
  const TreeLevel& level_;
  const RoundMeshOptions& options_;
  const ::Tubes& tubes_;
  const Layout& layout_;
  Sink& sink_;
  std::vector<std::int32_t> chain_;
  std::vector<Ring> rings_;
  std::vector<std::pair<double, double>> round_;
  std::vector<std::uint32_t> ringFirst_;
  WindVertex branch_{};  // the branch being made, as the wind sees it
};

}  // namespace

int RingSides(double radius, double trunkRadius, int sides) {
  if (!(trunkRadius > 0.0)) return kMinRingSides;
  const double share = std::clamp(radius / trunkRadius, 0.0, 1.0);
  return std::clamp(static_cast<int>(std::lround(sides * share)), kMinRingSides, std::max(sides, kMinRingSides));
}

std::vector<MeshCost> RoundSegmentCosts(const TreeSkeleton& skeleton, int sides) {
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  TreeLevel whole;
  whole.kept.assign(segments.size(), 1);
  const Tubes tubes = TubesOf(skeleton, whole);
  std::vector<MeshCost> costs(segments.size());
  std::vector<int> tubeSides(segments.size(), kMinRingSides);
  const double trunk = segments.empty() ? 0.0 : segments.front().bottomWidth / 2.0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    // A tube's segments come after its start, which gives them their sides.
    const bool starts = !tubes.continued[s];
    if (starts) tubeSides[s] = RingSides(segments[s].bottomWidth / 2.0, trunk, sides);
    const std::size_t n = static_cast<std::size_t>(tubeSides[s]);
    if (tubes.next[s] >= 0) tubeSides[tubes.next[s]] = tubeSides[s];
    // A tube of k segments has 2 sides k triangles (its start, the quads,
    // its end's cone) and k + 1 rings' worth of vertices (the end's points).
    costs[s] = {2 * n, n + 1};
    if (starts) costs[s] += {0, n + 1};
  }
  return costs;
}

MeshCost RoundCardCost(int leafCards) {
  const auto cards = static_cast<std::size_t>(leafCards);
  return {2 * cards, 4 * cards};
}

MeshBounds RoundLevelBounds(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options) {
  // The tubes lie within the tree pane's boxes, all but a hair where a
  // ring widens at a bend: the boxes' bounds, and the cards'.
  const Layout layout = LayOut(skeleton, level, options);
  Bounding bounding;
  Generator(skeleton, level, options, layout, bounding).Cards(0, skeleton.segments.size());
  LevelMeshOptions boxes;
  boxes.placement = options.placement;
  const MeshBounds tubes = BoxLevelBounds(skeleton, level, boxes);
  if (!tubes.Empty()) {
    bounding.bounds.Add(tubes.low);
    bounding.bounds.Add(tubes.high);
  }
  bounding.bounds.finite = bounding.bounds.finite && tubes.finite;
  return bounding.bounds;
}

MeshCost RoundLevelSize(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options) {
  return LayOut(skeleton, level, options).Size();
}

LevelBranches BranchesOf(const TreeSkeleton& skeleton, const TreeLevel& level) {
  return BranchesOfTubes(skeleton, level, TubesOf(skeleton, level));
}

WindVertex BranchWind(const TreeSkeleton& skeleton, const LevelBranches& branches, std::int32_t s,
                      std::uint32_t seed, const MeshPlacement& placement) {
  WindVertex wind{};
  const std::int32_t start = branches.start[s];
  wind.order = branches.order[s];
  const std::uint64_t key = branch_random::Child(branch_random::TreeKey(seed), static_cast<unsigned>(start));
  wind.phase = static_cast<float>(branch_random::Uniform(key, 0));
  ToFloats(Frame::Of(skeleton.segments[start], placement).origin, wind.pivot);
  return wind;
}

WindVertex Bent(WindVertex wind, double share, double flutter) {
  const double along = std::clamp(share, 0.0, 1.0);
  wind.bend = static_cast<float>(along * along);
  wind.flutter = static_cast<float>(flutter);
  return wind;
}

std::vector<BranchAxis> BranchAxes(const TreeSkeleton& skeleton, const TreeLevel& level,
                                   const MeshPlacement& placement) {
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  const Tubes tubes = TubesOf(skeleton, level);
  std::vector<BranchAxis> branches;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    if (!level.kept[s] || tubes.continued[s]) continue;
    BranchAxis& branch = branches.emplace_back();
    branch.radius = placement.scale * segments[s].bottomWidth / 2.0;
    std::int32_t last = static_cast<std::int32_t>(s);
    for (std::int32_t c = last; c >= 0; c = tubes.next[c]) {
      branch.points.push_back(Frame::Of(segments[c], placement).origin);
      last = c;
    }
    branch.points.push_back(Frame::Of(segments[last], placement).At(0.0, segments[last].length, 0.0));
  }
  return branches;
}

namespace {

// Levels of at least this many triangles are made on several threads.
constexpr std::size_t kParallelTriangles = 131072;
constexpr unsigned kMaxThreads = 4;

// Splits the segments into `parts` stretches of about as many triangles
// each, by starts (`at`, with the total last): the first segment of each,
// and the end.
std::vector<std::size_t> Stretches(const std::vector<MeshCost>& at, unsigned parts) {
  std::vector<std::size_t> bounds = {0};
  const std::size_t first = at.front().triangles, total = at.back().triangles - first;
  for (unsigned p = 1; p < parts; ++p) {
    const std::size_t aim = first + total * p / parts;
    const auto place = std::partition_point(at.begin(), at.end() - 1,
                                            [&](const MeshCost& cost) { return cost.triangles < aim; });
    bounds.push_back(std::max(bounds.back(), static_cast<std::size_t>(place - at.begin())));
  }
  bounds.push_back(at.size() - 1);
  return bounds;
}

}  // namespace

bool GenerateRoundLevel(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options,
                        TreeMeshArrays& arrays) {
  arrays = {};
  try {
    const Layout layout = LayOut(skeleton, level, options);
    const MeshCost size = layout.Size();
    arrays.positions.resize(3 * size.vertices);
    arrays.normals.resize(3 * size.vertices);
    arrays.tangents.resize(4 * size.vertices);
    if (options.textured) arrays.texcoords.resize(2 * size.vertices);
    if (options.wind) arrays.wind.resize(size.vertices);
    arrays.indices.resize(3 * size.triangles);
    arrays.trianglePairs.resize(size.triangles);

    // The tubes, then the cards, each in stretches of segments on as many
    // threads as pay, each stretch into its own place in the arrays.
    const std::size_t count = skeleton.segments.size();
    unsigned threads = 1;
    if (size.triangles >= kParallelTriangles) {
      threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    }
    // Each segment is two steps: its tube and its cards.
    MeshProgressMeter meter(options.progress, 2 * count);
    for (const bool cards : {false, true}) {
      const std::vector<MeshCost>& at = cards ? layout.cardsAt : layout.tubeAt;
      const std::vector<std::size_t> bounds = Stretches(at, threads);
      const auto work = [&](std::size_t part) {
        Filling fill(arrays, options.textured, options.wind, at[bounds[part]]);
        Generator generator(skeleton, level, options, layout, fill);
        for (std::size_t from = bounds[part]; from < bounds[part + 1]; from += MeshProgressMeter::kReportEvery) {
          const std::size_t to = std::min(bounds[part + 1], from + MeshProgressMeter::kReportEvery);
          cards ? generator.Cards(from, to) : generator.Tubes(from, to);
          meter.Done(to - from);
        }
      };
      std::vector<std::thread> helpers;
      for (std::size_t part = 1; part < bounds.size() - 1; ++part) {
        try {
          helpers.emplace_back(work, part);
        } catch (const std::system_error&) {
          work(part);  // on this thread, then
        }
      }
      work(0);
      for (std::thread& helper : helpers) helper.join();
    }
    if (options.progress) options.progress(1.0);
  } catch (const std::bad_alloc&) {
    arrays = {};
    return false;
  }
  return true;
}
