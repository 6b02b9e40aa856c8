#include "tree/LevelMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>

#include "tree/PlacedGeometry.h"
#include "tree/RoundMesh.h"
#include "tree/TreeShape.h"

namespace {

using namespace placed;

// The corners of a segment's square in the order of the tree pane's
// segment vertices, as signs of x and z: face f runs from corner f to
// corner f + 1.
constexpr double kCornerSigns[4][2] = {{-1.0, 1.0}, {1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}};

// One box to draw: its corners (bottom 0 to 3, then the top ones above
// them), placed, and the bark's v at its bottom and top.
struct Box {
  ColourPair pair;
  Point corners[8];
  double barkV[2];
  WindVertex wind[2];  // at its bottom and its top
};

// The box of segment s, or of a run of the main axis from s to last: from
// s's bottom straight to last's top, its widths s's bottom and last's top,
// across as s's frame is.
Box BoxOf(const SkeletonSegment& s, const SkeletonSegment& last, const MeshPlacement& placement) {
  Box box{s.pair, {}, {s.barkV, last.barkV + TreeShape::kSegmentOverlap * BarkVAlong(last.length, last.bottomWidth)}, {}};
  Frame f = Frame::Of(s, placement);
  double reach = TreeShape::kSegmentOverlap * s.length;
  if (&last != &s) {
    const Frame end = Frame::Of(last, placement);
    const Point top = end.At(0.0, TreeShape::kSegmentOverlap * last.length, 0.0);
    const Point up = Minus(top, f.origin);
    const double scale = placement.scale;
    reach = std::sqrt(Dot(up, up)) / scale;
    f.y = Unit(up, f.y);
    // x across the run as s's x is, square to the run's y; z square to both.
    const double along = Dot(f.x, f.y);
    f.x = Unit({f.x[0] - along * f.y[0], f.x[1] - along * f.y[1], f.x[2] - along * f.y[2]}, f.x);
    f.z = Cross(f.x, f.y);
    for (Point* axis : {&f.x, &f.y, &f.z}) {
      for (double& c : *axis) c *= scale;
    }
  }
  const double h = s.bottomWidth / 2.0;
  const double e = last.topWidth / 2.0;
  for (int c = 0; c < 4; ++c) {
    box.corners[c] = f.At(kCornerSigns[c][0] * h, 0.0, kCornerSigns[c][1] * h);
    box.corners[4 + c] = f.At(kCornerSigns[c][0] * e, reach, kCornerSigns[c][1] * e);
  }
  return box;
}

// The leaf's normals in its own frame, smooth: each vertex's the average of
// its triangles' normals, weighted by their areas.
std::array<Point, kLeafVertexCount> LeafNormals() {
  std::array<Point, kLeafVertexCount> sums{};
  const auto& p = TreeShape::leafPoints;
  for (int t = 0; t < kLeafTriangleCount; ++t) {
    const std::uint32_t* v = &kLeafTriangles[3 * t];
    const Point a{p[v[0]][0], p[v[0]][1], p[v[0]][2]};
    const Point b{p[v[1]][0], p[v[1]][1], p[v[1]][2]};
    const Point c{p[v[2]][0], p[v[2]][1], p[v[2]][2]};
    const Point n = Cross(Minus(b, a), Minus(c, a));
    for (int i = 0; i < 3; ++i) {
      for (int r = 0; r < 3; ++r) sums[v[i]][r] += n[r];
    }
  }
  for (Point& n : sums) n = Unit(n, {0.0, 0.0, 1.0});
  return sums;
}

// One leaf card: its five points and their normals, placed.
struct Card {
  Point points[kLeafVertexCount];
  Point normals[kLeafVertexCount];
  WindVertex wind;  // its branch's at its tip, without flutter
};

// Hands out every box and card of a level, in drawing order: each segment's
// box, then the cards at its tip.
template <class Out>
void Emit(const TreeSkeleton& skeleton, const TreeLevel& level, const LevelMeshOptions& options, Out& out) {
  static const std::array<Point, kLeafVertexCount> leafNormals = LeafNormals();
  const std::vector<SkeletonSegment>& segments = skeleton.segments;
  const MeshPlacement& placement = options.placement;
  // The main axis in runs: the last segment of the run each axis segment begins.
  std::vector<std::int32_t> axis;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    if (segments[s].depth == 0) axis.push_back(static_cast<std::int32_t>(s));
  }
  const LevelBranches branches = options.wind ? BranchesOf(skeleton, level) : LevelBranches();
  // The wind of segment s's branch at share of it.
  const auto wind = [&](std::size_t s, double share) {
    const auto segment = static_cast<std::int32_t>(s);
    return Bent(BranchWind(skeleton, branches, segment, options.seed, placement), share, 0.0);
  };
  // The wind of a box from segment s to segment last at its bottom and top.
  const auto bend = [&](Box box, std::size_t s, std::size_t last) {
    if (options.wind) {
      const double base = (branches.reach[s] - segments[s].length) / branches.length[branches.start[s]];
      box.wind[0] = wind(s, std::isfinite(base) ? base : 0.0);
      box.wind[1] = wind(s, branches.ShareAtTip(static_cast<std::int32_t>(last)));
    }
    return box;
  };
  constexpr std::size_t kReportEvery = 1 << 16;
  std::size_t axisAt = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    if (options.progress && s % kReportEvery == 0) options.progress(static_cast<double>(s) / segments.size());
    const SkeletonSegment& segment = segments[s];
    if (segment.depth == 0) {
      const std::size_t along = axisAt++;
      if (along % level.axisRun == 0) {
        const std::size_t last = std::min(axis.size(), along + level.axisRun) - 1;
        out.Put(bend(BoxOf(segment, segments[axis[last]], placement), s, axis[last]));
      }
    } else if (level.kept[s]) {
      out.Put(bend(BoxOf(segment, segment, placement), s, s));
    }
    const std::uint32_t leaves = level.leaves[s];
    if (leaves == 0) continue;
    const Frame f = Frame::Of(segment, placement);
    const Point tip = f.At(0.0, segment.length, 0.0);
    const std::uint32_t cards = CardsFor(leaves, level.oneCard);
    const double size = std::sqrt(static_cast<double>(leaves) / cards);
    for (std::uint32_t k = 0; k < cards; ++k) {
      // Fanned out in the leaf's own plane, from the segment's way on: a
      // flat tree stays flat.
      const double turn = std::numbers::pi * ((k + 0.5) / cards - 0.5);
      const double c = std::cos(turn), n = std::sin(turn);
      Frame card = f;
      card.origin = tip;
      for (int r = 0; r < 3; ++r) {
        card.x[r] = c * f.x[r] + n * f.y[r];
        card.y[r] = c * f.y[r] - n * f.x[r];
      }
      Card leaf;
      if (options.wind) leaf.wind = wind(s, branches.ShareAtTip(static_cast<std::int32_t>(s)));
      Point offsets[kLeafVertexCount];
      double share = 1.0;
      for (int i = 0; i < kLeafVertexCount; ++i) {
        // Larger across its plane only: its bulge stays the leaf's, so that
        // a larger card does not stand out of a flat crown.
        const auto& p = TreeShape::leafPoints[i];
        const Point at = card.At(size * p[0], size * p[1], p[2]);
        offsets[i] = Minus(at, tip);
        if (!options.limit.Empty()) share = std::min(share, Fits(tip, offsets[i], options.limit));
        const Point n{leafNormals[i][0] / size, leafNormals[i][1] / size, leafNormals[i][2]};
        leaf.normals[i] = Unit({n[0] * card.x[0] + n[1] * card.y[0] + n[2] * card.z[0],
                                n[0] * card.x[1] + n[1] * card.y[1] + n[2] * card.z[1],
                                n[0] * card.x[2] + n[1] * card.y[2] + n[2] * card.z[2]},
                               {0.0, 1.0, 0.0});
      }
      for (int i = 0; i < kLeafVertexCount; ++i) {
        for (int r = 0; r < 3; ++r) leaf.points[i][r] = tip[r] + share * offsets[i][r];
      }
      out.Put(leaf);
    }
  }
  if (options.progress) options.progress(1.0);
}

// Writes what Emit hands out into arrays sized for it.
class ArraysOut {
 public:
  ArraysOut(TreeMeshArrays& arrays, bool textured, bool wind) : arrays_(arrays), textured_(textured), wind_(wind) {}

  void Put(const Box& box) {
    for (int f = 0; f < 4; ++f) {
      const int next = (f + 1) % 4;
      const Point* quad[4] = {&box.corners[f], &box.corners[next], &box.corners[4 + next], &box.corners[4 + f]};
      // The face's normal: across its diagonals, outwards; a face without
      // area takes the way from the opposite face to it.
      const Point outwards = Minus(Plus(box.corners[f], box.corners[next]),
                                   Plus(box.corners[(f + 2) % 4], box.corners[(f + 3) % 4]));
      const Point normal = Unit(Cross(Minus(*quad[2], *quad[0]), Minus(*quad[3], *quad[1])),
                                Unit(outwards, {0.0, 1.0, 0.0}));
      const std::uint32_t first = vertex_;
      for (int c = 0; c < 4; ++c) {
        const float u = static_cast<float>(c == 1 || c == 2 ? f + 1 : f) / 4.0f;
        const float v = static_cast<float>(box.barkV[c < 2 ? 0 : 1]);
        PutVertex(*quad[c], normal, u, v, box.wind[c < 2 ? 0 : 1]);
      }
      PutTriangle(box.pair, first, first + 1, first + 2);
      PutTriangle(box.pair, first, first + 2, first + 3);
    }
  }

  void Put(const Card& card) {
    const std::uint32_t first = vertex_;
    for (int i = 0; i < kLeafVertexCount; ++i) {
      WindVertex wind = card.wind;
      if (wind_) wind.flutter = kLeafTexcoords[i][1];
      PutVertex(card.points[i], card.normals[i], kLeafTexcoords[i][0], kLeafTexcoords[i][1], wind);
    }
    for (int t = 0; t < kLeafTriangleCount; ++t) {
      const std::uint32_t* v = &kLeafTriangles[3 * t];
      PutTriangle(ColourPair::kLeaf, first + v[0], first + v[1], first + v[2]);
    }
  }

 private:
  void PutVertex(const Point& position, const Point& normal, float u, float v, const WindVertex& wind) {
    ToFloats(position, &arrays_.positions[3 * std::size_t{vertex_}]);
    ToFloats(normal, &arrays_.normals[3 * std::size_t{vertex_}]);
    if (textured_) {
      arrays_.texcoords[2 * std::size_t{vertex_}] = u;
      arrays_.texcoords[2 * std::size_t{vertex_} + 1] = v;
    }
    if (wind_) arrays_.wind[vertex_] = wind;
    ++vertex_;
  }
  void PutTriangle(ColourPair pair, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t* at = &arrays_.indices[3 * triangle_];
    at[0] = a;
    at[1] = b;
    at[2] = c;
    arrays_.trianglePairs[triangle_++] = pair;
  }

  TreeMeshArrays& arrays_;
  const bool textured_, wind_;
  std::uint32_t vertex_ = 0;
  std::size_t triangle_ = 0;
};

class BoundsOut {
 public:
  void Put(const Box& box) {
    for (const Point& p : box.corners) Add(p);
  }
  void Put(const Card& card) {
    for (const Point& p : card.points) Add(p);
  }
  MeshBounds bounds;

 private:
  void Add(const Point& p) {
    float f[3];
    ToFloats(p, f);
    bounds.Add(f);
  }
};

}  // namespace

bool GenerateBoxLevel(const TreeSkeleton& skeleton, const TreeLevel& level, const LevelMeshOptions& options,
                      TreeMeshArrays& arrays) {
  arrays = {};
  try {
    const std::size_t vertices = level.size.vertices;
    arrays.positions.resize(3 * vertices);
    arrays.normals.resize(3 * vertices);
    if (options.textured) arrays.texcoords.resize(2 * vertices);
    if (options.wind) arrays.wind.resize(vertices);
    arrays.indices.resize(3 * level.size.triangles);
    arrays.trianglePairs.resize(level.size.triangles);
  } catch (const std::bad_alloc&) {
    arrays = {};
    return false;
  }
  ArraysOut out(arrays, options.textured, options.wind);
  Emit(skeleton, level, options, out);
  return true;
}

MeshBounds BoxLevelBounds(const TreeSkeleton& skeleton, const TreeLevel& level, const LevelMeshOptions& options) {
  BoundsOut out;
  LevelMeshOptions quiet = options;
  quiet.progress = nullptr;
  quiet.wind = false;
  Emit(skeleton, level, quiet, out);
  return out.bounds;
}
