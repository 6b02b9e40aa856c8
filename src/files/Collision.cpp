/*
 * Builds an export's collision proxy. CollisionCapsules keeps the trunk first, then the thickest
 * other branches, and fits a capsule round each branch's axis. MakeCapsuleMesh builds one
 * capsule's triangle mesh round the y axis, which the glTF writer then places onto each capsule's
 * segment. Neither function keeps state between calls.
 */
#include "files/Collision.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/Vec3.h"

namespace mesh_export {

namespace {

using Point = std::array<double, 3>;

Vec3 ToVec3(const Point& p) { return {p[0], p[1], p[2]}; }

// The distance from point to the segment from `from` to `to`.
double Distance(const Point& point, const Point& from, const Point& to) {
  const Vec3 p = ToVec3(point), a = ToVec3(from), ab = ToVec3(to) - a;
  const double length2 = ab.Dot(ab);
  // The nearest point's parameter on the line, clamped to the segment; a zero-length segment
  // measures from from. E.g. from (0,0,0), to (0,2,0), point (1,3,0): along = 6/4 = 1.5, clamped
  // to 1, so the distance is to (0,2,0), √2.
  const double along = length2 > 0.0 ? std::clamp((p - a).Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (p - (a + along * ab)).Length();
}

}  // namespace

std::vector<CollisionCapsule> CollisionCapsules(const std::vector<BranchAxis>& branches, int count) {
  std::vector<std::size_t> order(branches.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!order.empty()) {
    // Sorting from the second element keeps branch 0, the trunk, first whatever its radius;
    // stable_sort keeps equal radii in input order.
    std::stable_sort(order.begin() + 1, order.end(),
                     [&](std::size_t x, std::size_t y) { return branches[x].radius > branches[y].radius; });
  }
  // A negative count gives no capsules; a count above the branch count takes every branch.
  order.resize(std::min(order.size(), static_cast<std::size_t>(std::max(count, 0))));
  std::vector<CollisionCapsule> capsules;
  for (std::size_t i : order) {
    const BranchAxis& branch = branches[i];
    CollisionCapsule& capsule = capsules.emplace_back();
    capsule.a = branch.points.front();
    capsule.b = branch.points.back();
    capsule.radius = branch.radius;
    // Widens the radius to the axis point farthest from the base-to-tip segment, so a bent branch
    // lies wholly inside.
    for (const Point& p : branch.points) capsule.radius = std::max(capsule.radius, Distance(p, capsule.a, capsule.b));
  }
  return capsules;
}

CapsuleMesh MakeCapsuleMesh(double radius, double length) {
  CapsuleMesh mesh;
  // Latitudes from the equator towards each pole, and each half's pole.
  constexpr double kLatitudes[] = {0.0, std::numbers::pi / 6.0, std::numbers::pi / 3.0};
  constexpr int kRings = 3;
  // Each vertex lies at radius times the unit direction (nx, ny, nz) from a sphere centre at
  // height centreY; that direction is also its normal.
  const auto vertex = [&](double nx, double ny, double nz, double centreY) {
    mesh.positions.insert(mesh.positions.end(), {static_cast<float>(radius * nx),
                                                 static_cast<float>(centreY + radius * ny),
                                                 static_cast<float>(radius * nz)});
    mesh.normals.insert(mesh.normals.end(), {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
  };
  // The rings from the bottom pole's side up: the bottom half's from its
  // highest latitude to its equator, then the top half's from its equator.
  for (int half = 0; half < 2; ++half) {
    const double sign = half == 0 ? -1.0 : 1.0;
    for (int i = 0; i < kRings; ++i) {
      // The bottom half takes its latitudes backwards (pi/3, pi/6, 0), so rings 0 to 5 climb from
      // the bottom pole to the top one; rings 2 and 3 are the two equators, and the band between
      // them is the cylinder.
      const double latitude = kLatitudes[half == 0 ? kRings - 1 - i : i];
      for (int k = 0; k < kCapsuleSides; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / kCapsuleSides;
        vertex(std::cos(latitude) * std::cos(angle), sign * std::sin(latitude), std::cos(latitude) * std::sin(angle),
               sign * length / 2.0);
      }
    }
  }
  // The poles follow the 6 × 8 = 48 ring vertices, at indices 48 and 49; 50 vertices fit 16-bit
  // indices.
  const auto bottomPole = static_cast<std::uint16_t>(mesh.positions.size() / 3);
  vertex(0.0, -1.0, 0.0, -length / 2.0);
  vertex(0.0, 1.0, 0.0, length / 2.0);
  const std::uint16_t topPole = bottomPole + 1;
  constexpr int kAllRings = 2 * kRings;
  // k % kCapsuleSides wraps k + 1 = 8 back to 0, closing each ring.
  const auto at = [](int ring, int k) { return static_cast<std::uint16_t>(ring * kCapsuleSides + k % kCapsuleSides); };
  // Two triangles per quad between neighbouring rings: 5 bands × 8 quads × 2 = 80.
  for (int ring = 0; ring + 1 < kAllRings; ++ring) {
    for (int k = 0; k < kCapsuleSides; ++k) {
      mesh.indices.insert(mesh.indices.end(), {at(ring, k), at(ring + 1, k), at(ring + 1, k + 1)});
      mesh.indices.insert(mesh.indices.end(), {at(ring, k), at(ring + 1, k + 1), at(ring, k + 1)});
    }
  }
  for (int k = 0; k < kCapsuleSides; ++k) {
    mesh.indices.insert(mesh.indices.end(), {bottomPole, at(0, k), at(0, k + 1)});
    // The top fan lists k + 1 before k, the reverse of the bottom fan, because the two poles are
    // seen from opposite sides; its 16 triangles plus the 80 make 96, kCapsuleTriangles.
    mesh.indices.insert(mesh.indices.end(), {topPole, at(kAllRings - 1, k + 1), at(kAllRings - 1, k)});
  }
  return mesh;
}

}  // namespace mesh_export
