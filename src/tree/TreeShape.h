#pragma once

#include "geometry/Matrix4.h"
#include "geometry/Vec3.h"
#include "model/TreeState.h"

// What a tree is built of, for everything that builds one: the segment, a
// tapered four-sided box standing on the XZ plane of its frame and reaching
// up along +Y, the leaf, a small bent fan of four triangles, and the turn of
// the main axis at a node. The reference drawing (CTreeRenderer) and the tree
// mesh (CTreeMesh) both take their shapes from here.
struct TreeShape {
  // The stroke holds at most this many points, which bounds the depth of the
  // side branches at this number.
  static constexpr int kMaxStrokePoints = TreeState::kMaxStrokePoints;
  // Each segment reaches this far beyond its length into the next one.
  static constexpr double kSegmentOverlap = 1.05;
  // What DrawBranch hands every leaf, and the caps DrawLeaf puts on them.
  static constexpr double kLeafWidth = 0.02;
  static constexpr double kLeafLength = 0.025;
  static constexpr double kLeafWidthCap = 0.01;
  static constexpr double kLeafLengthCap = 0.03;

  // Corner normals of a segment: x > 0 z > 0, x > 0 z < 0, x < 0 z < 0,
  // x < 0 z > 0. They are not unit vectors (z is 0.0701067) and reach the
  // lighting as they are: GL_NORMALIZE stays off.
  static constexpr Vec3 segmentNormals[4] = {{0.7071067, 0.0, 0.0701067},
                                             {0.7071067, 0.0, -0.0701067},
                                             {-0.7071067, 0.0, -0.0701067},
                                             {-0.7071067, 0.0, 0.0701067}};
  // Leaf normals at the base A, left corner C, centre B, right corner D, tip E.
  static constexpr Vec3 leafNormals[5] = {{0.0, -0.7071067, 0.7071067},
                                          {-0.7071067, 0.0, 0.0701067},
                                          {0.0, 0.0, 1.0},
                                          {0.7071067, 0.0, 0.0701067},
                                          {0.0, 0.7071067, 0.0701067}};

  // DrawLeaf's five points with the width and length DrawBranch hands it,
  // capped: the base A, the left corner C, the centre B, the right corner D
  // and the tip E.
  static constexpr double kCappedLeafWidth = kLeafWidth < kLeafWidthCap ? kLeafWidth : kLeafWidthCap;
  static constexpr double kCappedLeafLength = kLeafLength < kLeafLengthCap ? kLeafLength : kLeafLengthCap;
  static constexpr double leafPoints[5][3] = {{0.0, 0.0, 0.0},
                                              {-2.0 * kCappedLeafWidth, kCappedLeafLength, kCappedLeafLength / 2.0},
                                              {0.0, kCappedLeafLength, kCappedLeafLength / 4.0},
                                              {2.0 * kCappedLeafWidth, kCappedLeafLength, kCappedLeafLength / 2.0},
                                              {0.0, 2.0 * kCappedLeafLength, 0.0}};

  // The rotation applied at a node of the main axis to turn the stroke
  // direction `from` onto the next one, `to`.
  static Matrix4 TurnBetween(const Vec3& from, const Vec3& to);
};
