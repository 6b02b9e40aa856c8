#pragma once

// Points, a segment's frame where an export puts it, and a box's reach: what
// the generators of an export's levels (LevelMesh, RoundMesh) share.

#include <algorithm>
#include <array>
#include <cmath>

#include "tree/LevelMesh.h"
#include "tree/TreeSkeleton.h"

namespace placed {

using Point = std::array<double, 3>;

inline Point Minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Point Plus(const Point& a, const Point& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Point Times(double s, const Point& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// a scaled to unit length; fallback when it has none.
inline Point Unit(const Point& a, const Point& fallback) {
  const double length = std::sqrt(Dot(a, a));
  if (!(length > 0.0) || !std::isfinite(length)) return fallback;
  return {a[0] / length, a[1] / length, a[2] / length};
}

// A segment's frame in placed coordinates: its axes scaled with the tree.
struct Frame {
  Point origin, x, y, z;

  static Frame Of(const SkeletonSegment& s, const MeshPlacement& placement) {
    Frame f;
    for (int r = 0; r < 3; ++r) {
      f.origin[r] = (s.origin[r] - placement.foot[r]) * placement.scale;
      f.x[r] = s.x[r] * placement.scale;
      f.y[r] = s.y[r] * placement.scale;
      f.z[r] = s.z[r] * placement.scale;
    }
    return f;
  }

  Point At(double px, double py, double pz) const {
    Point p;
    for (int r = 0; r < 3; ++r) p[r] = origin[r] + px * x[r] + py * y[r] + pz * z[r];
    return p;
  }
};

// How far from base along offset a point may go, as a share of offset,
// before it leaves limit.
inline double Fits(const Point& base, const Point& offset, const MeshBounds& limit) {
  double share = 1.0;
  for (int r = 0; r < 3; ++r) {
    if (offset[r] > 0.0) share = std::min(share, (limit.high[r] - base[r]) / offset[r]);
    if (offset[r] < 0.0) share = std::min(share, (limit.low[r] - base[r]) / offset[r]);
  }
  return std::max(share, 0.0);
}

inline void ToFloats(const Point& p, float* out) {
  for (int r = 0; r < 3; ++r) out[r] = static_cast<float>(p[r]);
}

}  // namespace placed
