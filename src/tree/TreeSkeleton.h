#pragma once

#include <cstdint>
#include <vector>

#include "tree/TreeMesh.h"

// The tree as its segments, for building other geometry than the tree
// pane's from it (the exports' levels of detail, round branches): each
// segment's frame, size and the segment it grows from, as the one walk
// through the rule makes them (CTreeMesh, the walk that also draws the tree).
//
//   TreeSkeleton skeleton;
//   BuildTreeSkeleton(tree, skeleton);
//   for (const SkeletonSegment& s : skeleton.segments) ...

// One segment in world coordinates: the frame the tree pane draws it in
// (origin at the middle of its bottom, y along it, x and z across it, as the
// walk's matrices make them), its widths, and its length, the distance to
// its tip, where what grows from it starts (the box drawn reaches
// TreeShape::kSegmentOverlap times as far).
struct SkeletonSegment {
  float origin[3];
  float x[3], y[3], z[3];
  float bottomWidth;
  float topWidth;
  float length;
  // The bark texture's v at its bottom (BarkVAlong, continued from the
  // segment it grows from).
  float barkV;
  // The segment it grows from: for a side branch the segment at whose tip
  // it starts, for the main axis the one before; -1 for the first segment of
  // the main axis.
  std::int32_t parent;
  // 0 on the main axis; a side branch's depth, from 2 (the finest, which
  // carries a leaf in tree rendering) up.
  std::uint8_t depth;
  ColourPair pair;

  // The point at the segment's tip, at length along y.
  void Tip(float (&point)[3]) const {
    for (int r = 0; r < 3; ++r) point[r] = origin[r] + length * y[r];
  }
};

struct TreeSkeleton {
  std::vector<SkeletonSegment> segments;  // in drawing order: each after the one it grows from
  bool leaves = false;                    // tree rendering: the finest side branches carry leaves
};

// Fills skeleton with tree's segments. False, with skeleton empty, when the
// tree cannot be laid out (see CTreeMesh::Valid) or there is no memory.
bool BuildTreeSkeleton(const TreeDescription& tree, TreeSkeleton& skeleton);
