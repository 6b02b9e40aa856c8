#pragma once

#include "geometry/Vec3.h"

// Where a pane's eye stands, what it looks at and which way is up, as
// gluLookAt takes them. The tree pane's camera belongs to the document,
// beside the tree; the controller pane keeps its own.
struct Camera {
  // The default camera: 2.41 in front of the centre along +Z, at its height.
  static constexpr Vec3 kDefaultEye{0.0, 0.8, 2.41};
  static constexpr Vec3 kDefaultCenter{0.0, 0.8, 0.0};
  static constexpr Vec3 kDefaultUp{0.0, 1.0, 0.0};

  Vec3 eye = kDefaultEye;
  Vec3 center = kDefaultCenter;
  Vec3 up = kDefaultUp;

  // The eye turned about center: by alpha about up, then by beta about the
  // side axis; up turns with it.
  Camera Turned(double alpha, double beta) const;
  // The eye at newEye looking at newCenter, its up vector turned as little as
  // it takes to stand square to the new line of sight (any square one when
  // it lies along it). The two points must differ.
  Camera Looking(const Vec3& newEye, const Vec3& newCenter) const;

  bool operator==(const Camera&) const = default;
};
