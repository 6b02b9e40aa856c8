#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tree/LevelMesh.h"
#include "tree/TreeLevels.h"
#include "tree/TreeMesh.h"
#include "tree/TreeSkeleton.h"

// The round geometry of one level of detail (TreeLevel) of a tree, for
// writing it out (and, in the same arrays, for drawing): each branch one
// closed tube, and the leaves as cards round the tips.
//
// A tube runs through a chain of segments: the main axis, then on from its
// top, and every branch on through the one of its children that turns least
// from it (by less than 60°; the main axis too), so that a branch and its
// leader are one skin; the other children start tubes of their own. A tube
// has a ring at each end of its chain and at each node along it, shared by the two
// segments that meet there, square to the way halfway between them and a
// little wider where the tube bends (so that the bend keeps its thickness);
// the rings turn along the tube by parallel transport (no twist). A ring has
// from 4 sides (twigs) to `sides` (the trunk), in proportion to its tube's
// width at its start. A tube that starts at another's node starts inside it:
// its first ring at the node's middle, closed by a point sunk behind it,
// 1.43 times as far from the ring as the ring's sides from its middle (the
// faces of that cone lean 35° from the ring's plane, so that every normal
// there is within 60° of them); the trunk's foot is closed by a flat cap;
// every tube's last segment narrows from its ring to a point at its tip
// (each face there with a point of its own, carrying its normal). Normals
// are smooth, of unit length (a ring's square to the tube's side, the tapers
// included); tangents (x, y, z, handedness) follow u round the tube.
//
// The bark's texture coordinates are in metres over barkTiling: u round the
// tube (its seam at its start on one side), v along it, so that the bark has
// as many texels a metre on the trunk as on a twig.
//
// A tip that stands for n of the full tree's leaves (TreeLevel::leaves)
// carries CardsFor(n) times leafCards leaf cards, each a square of cardSide
// times sqrt(n / CardsFor(n)), its picture standing upright on it: based
// near the tip, turned and tilted each its own way round the tip's
// direction, by the seed (the same seed, the same crown), the less out of
// the plane of the tip's own leaf (its x and y) the larger it is, so that a
// flat crown stays flat. A card faces away from the crown's middle, and its
// normal bends halfway from its face to the way out from the crown's middle
// through the card (45° at most), so that the crown shades as one volume; no
// card reaches out of `limit` (one that would is moved back into it, and made
// smaller only if larger).
//
// With wind, every vertex also carries its WindVertex: a tube is one
// branch, its order one more than that of the tube it starts on, its bend
// by its length from its first ring to its tip (the cone sunk behind the
// first ring and the trunk's cap at 0), its pivot the middle of its first
// ring; a card takes its tip's branch's, with the bend at the tip.

// The side of a leaf card: the leaf's length.
inline constexpr double kLeafCardSide = 0.05;

struct RoundMeshOptions {
  MeshPlacement placement;
  bool textured = true;
  int sides = 12;
  double barkTiling = 0.5;  // metres, placed, of bark per repeat of its picture
  int leafCards = 4;
  double cardSide = kLeafCardSide;  // in the tree pane's units, before the placement's scale
  std::uint32_t seed = 1;
  float crown[3] = {0.0f, 0.0f, 0.0f};  // placed: the middle of the crown
  MeshBounds limit;                     // empty: none
  bool wind = false;                    // fill TreeMeshArrays::wind
  MeshProgress progress = nullptr;
};

// Four at least: the smooth normals of a three-sided tube stand 60° from its
// faces, and more from the faces of its ends.
inline constexpr int kMinRingSides = 4;
inline constexpr int kMaxRingSides = 32;

// The sides of a tube of radius radius where the trunk has trunkRadius and
// `sides` sides: in proportion, from 3 to sides.
int RingSides(double radius, double trunkRadius, int sides);

// What each segment adds to a level's round geometry while it is kept,
// counted as though each started its tube where it does in the full tree;
// and what a tip's card slot (CardsFor) adds with leafCards cards. For
// planning levels: a level's mesh has about this size.
std::vector<MeshCost> RoundSegmentCosts(const TreeSkeleton& skeleton, int sides);
MeshCost RoundCardCost(int leafCards);

// The box round the vertices GenerateRoundLevel would make (the tubes
// taken as the tree pane's boxes, which they lie within but for a hair
// where a ring widens at a bend).
MeshBounds RoundLevelBounds(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options);

// What level's round geometry has, counted without making it.
MeshCost RoundLevelSize(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options);

// A level's branches as the wind sees them, a branch being a tube of the
// round geometry, by kept segment: the segment that starts its branch, the
// branch's order, and the length along the branch to the segment's tip;
// by a branch's start, the branch's whole length.
struct LevelBranches {
  std::vector<std::int32_t> start;
  std::vector<std::uint8_t> order;
  std::vector<double> reach, length;

  // The share of its branch's length at segment s's tip (1 for a branch of
  // no length).
  double ShareAtTip(std::int32_t s) const {
    const double whole = length[start[s]];
    return whole > 0.0 ? reach[s] / whole : 1.0;
  }
};
LevelBranches BranchesOf(const TreeSkeleton& skeleton, const TreeLevel& level);

// The wind of segment s's branch: its order, its phase (by seed) and its
// pivot (placed), bend and flutter 0.
WindVertex BranchWind(const TreeSkeleton& skeleton, const LevelBranches& branches, std::int32_t s,
                      std::uint32_t seed, const MeshPlacement& placement);
// wind at share (0 to 1) of its branch's length, bent by its square, with
// flutter.
WindVertex Bent(WindVertex wind, double share, double flutter);

// One branch as a tube of the round geometry runs: the points along its
// axis (placed) from its base to its tip, through each node, and its radius
// at its base.
struct BranchAxis {
  std::vector<std::array<double, 3>> points;
  double radius = 0.0;
};

// level's branches, one for each tube, in the order the tubes are made (the
// trunk first).
std::vector<BranchAxis> BranchAxes(const TreeSkeleton& skeleton, const TreeLevel& level,
                                   const MeshPlacement& placement);

// Fills arrays (with texture coordinates when textured, tangents, and the
// wind's data when asked) with level's round geometry: the tubes, then the
// cards. False, with arrays empty, when there is no memory.
bool GenerateRoundLevel(const TreeSkeleton& skeleton, const TreeLevel& level, const RoundMeshOptions& options,
                        TreeMeshArrays& arrays);
