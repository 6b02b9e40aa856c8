#pragma once

// The collision proxy of an export: a capsule round each of the trunk and
// the thickest branches.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tree/RoundMesh.h"

namespace mesh_export {

// A capsule: the points within radius of the segment from a to b.
struct CollisionCapsule {
  std::array<double, 3> a{}, b{};
  double radius = 0.0;
};

// The capsules round the trunk (branches' first) and the thickest other
// branches, count in all at most, the trunk first and then the others from
// the thickest at its base on. Each runs from its branch's base to its tip,
// as wide as the branch at its base or, where the branch bends away from
// that line, as wide as it takes to hold the whole axis.
std::vector<CollisionCapsule> CollisionCapsules(const std::vector<BranchAxis>& branches, int count);

// A capsule's surface round the y axis, its ends' centres at y = ±length / 2:
// a ring of kCapsuleSides at each end's equator and two more on each half
// sphere, closed by a pole; normals of unit length, triangles
// counter-clockwise seen from outside.
inline constexpr int kCapsuleSides = 8;
inline constexpr std::size_t kCapsuleVertices = 6 * kCapsuleSides + 2;
inline constexpr std::size_t kCapsuleTriangles = 2 * 5 * kCapsuleSides + 2 * kCapsuleSides;
struct CapsuleMesh {
  std::vector<float> positions, normals;
  std::vector<std::uint16_t> indices;
};
CapsuleMesh MakeCapsuleMesh(double radius, double length);

}  // namespace mesh_export
