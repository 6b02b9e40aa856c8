#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "tree/TreeLevels.h"
#include "tree/TreeMesh.h"
#include "tree/TreeSkeleton.h"

// The mesh of one level of detail (TreeLevel) of a tree, for writing it out:
// the box geometry, each segment the tree pane's tapered box with a vertex
// of its own at each corner of each face, so that every face is shaded flat
// (its four vertices carry its normal), and the leaves as leaf cards at the
// tips, each the tree pane's leaf with normals of unit length, smooth across
// it (each vertex's the average of its triangles', none more than 22° from
// them). A tip's cards fan out in the leaf's plane by equal steps over half
// a turn, centred on the segment's way on, each as large as the leaves it
// stands for (CardsFor) across its plane, its bulge the leaf's.
//
// The full tree's level (CLevelPlanner's level 0) has the tree pane's
// triangles, corner for corner (to within a float's rounding), in drawing
// order, with the reference's leaf at every tip.

// Where the mesh is put: every point p becomes (p - foot) * scale.
struct MeshPlacement {
  double foot[3] = {0.0, 0.0, 0.0};
  double scale = 1.0;
};

// An axis-aligned box; empty at first. It remembers whether a point added
// to it was not finite.
struct MeshBounds {
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  float low[3] = {kInfinity, kInfinity, kInfinity};
  float high[3] = {-kInfinity, -kInfinity, -kInfinity};
  bool finite = true;

  bool Empty() const { return !(low[0] <= high[0]); }
  void Add(const float (&point)[3]) {
    for (int r = 0; r < 3; ++r) {
      finite = finite && std::isfinite(point[r]);
      low[r] = point[r] < low[r] ? point[r] : low[r];
      high[r] = point[r] > high[r] ? point[r] : high[r];
    }
  }
};

struct LevelMeshOptions {
  MeshPlacement placement;
  bool textured = true;  // with texture coordinates (TreeMeshArrays::texcoords)
  // In placed coordinates, the box that no leaf card reaches out of: a card
  // that would is made smaller about its base until it fits. Empty: none.
  MeshBounds limit;
  MeshProgress progress = nullptr;  // when given, told how far the mesh has come
  // Fill TreeMeshArrays::wind: a box's corners bend as far as its bottom
  // and its top are along its branch (the round geometry's, RoundMesh.h), a
  // leaf card's as its tip, and its points flutter from its base (0) to its
  // tip (1) as the leaf's picture runs; the phases by seed.
  bool wind = false;
  std::uint32_t seed = 1;
};

// What a segment's box and a leaf card add to the box geometry.
inline constexpr MeshCost kBoxSegmentCost{8, 16};
inline constexpr MeshCost kLeafCardCost{kLeafTriangleCount, kLeafVertexCount};

// Fills arrays with the box geometry of level (which CLevelPlanner made
// from skeleton with kBoxSegmentCost and kLeafCardCost), its normals of unit
// length. Texture coordinates: the bark's u goes once round each box, a
// quarter on each face (0 at the corner −X +Z, then through the +Z, +X, −Z
// and −X faces), and v runs along the branch as the tree pane's textured
// layout has it (BarkVAlong); each card has the leaf's (kLeafTexcoords).
// False, with arrays empty, when there is no memory.
bool GenerateBoxLevel(const TreeSkeleton& skeleton, const TreeLevel& level, const LevelMeshOptions& options,
                      TreeMeshArrays& arrays);

// The box round the vertices GenerateBoxLevel would make.
MeshBounds BoxLevelBounds(const TreeSkeleton& skeleton, const TreeLevel& level, const LevelMeshOptions& options);
