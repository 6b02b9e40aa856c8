#include "tree/TreeShape.h"

#include <cmath>

#include "geometry/MatrixFunctions.h"

namespace {

// An axis for turning `from` round by π. Mouse strokes lie in the plane
// z = 0, where every turn along the axis is about Z; Z (its part
// perpendicular to `from`) keeps such a stroke in that family of turns.
Vec3 HalfTurnAxis(const Vec3& from) {
  const Vec3 axis = from.Cross({0.0, 0.0, 1.0}).Cross(from);
  if (axis.Length() == 0.0) return {1.0, 0.0, 0.0};  // from is along Z
  return axis;
}

}  // namespace

// Parallel directions have no rotation axis, so the zero cross product is
// caught here rather than left to the angle, whose cosine rounding can leave
// a hair below 1.
Matrix4 TreeShape::TurnBetween(const Vec3& from, const Vec3& to) {
  Matrix4 turn;
  Vec3 axis = from.Cross(to);
  if (axis.x == 0.0 && axis.y == 0.0 && axis.z == 0.0) {
    if (from.Dot(to) < 0.0) turn.SetAxisRotation(HalfTurnAxis(from), -1.0, 0.0);
    return turn;
  }
  axis.Normalized();
  const double angle = SignedAngle(from, to, axis);
  turn.SetAxisRotation(axis, std::cos(angle), std::sin(angle));
  return turn;
}
