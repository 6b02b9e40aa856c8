#include "files/MeshLevels.h"

#include <algorithm>
#include <cmath>

#include "files/ExportParts.h"

namespace mesh_export {

namespace {

// Each leaf of arrays made scale times as large about its base (its first
// vertex; its four triangles follow each other).
void ScaleLeaves(TreeMeshArrays& arrays, double scale) {
  for (std::size_t t = 0; t < arrays.trianglePairs.size();) {
    if (arrays.trianglePairs[t] != ColourPair::kLeaf) {
      ++t;
      continue;
    }
    const std::size_t base = arrays.indices[3 * t];
    for (std::size_t v = base + 1; v < base + kLeafVertexCount; ++v) {
      for (int r = 0; r < 3; ++r) {
        float& c = arrays.positions[3 * v + r];
        c = static_cast<float>(arrays.positions[3 * base + r] + scale * (c - arrays.positions[3 * base + r]));
      }
    }
    t += kLeafTriangleCount;
  }
}

}  // namespace

std::size_t LeafCount(const ExportMesh& mesh) {
  return mesh.pairTriangles[static_cast<int>(ColourPair::kLeaf)] / kLeafTriangleCount;
}

BillboardQuads MakeBillboardQuads(const BillboardPicture& picture) {
  const std::array<float, 3>& low = picture.low;
  const std::array<float, 3>& high = picture.high;
  const float middleX = 0.5f * (low[0] + high[0]);
  const float middleZ = 0.5f * (low[2] + high[2]);
  BillboardQuads quads;
  // Each quad from its bottom left corner round; x, z and u at its left and
  // right edges.
  const auto quad = [&](int first, float leftX, float leftZ, float rightX, float rightZ, float leftU,
                        float normalX, float normalZ) {
    const float corners[4][4] = {{leftX, low[1], leftZ, leftU},
                                 {rightX, low[1], rightZ, leftU + 0.5f},
                                 {rightX, high[1], rightZ, leftU + 0.5f},
                                 {leftX, high[1], leftZ, leftU}};
    for (int c = 0; c < 4; ++c) {
      const int v = first + c;
      std::copy_n(corners[c], 3, &quads.positions[3 * v]);
      quads.normals[3 * v] = normalX;
      quads.normals[3 * v + 2] = normalZ;
      quads.texcoords[2 * v] = corners[c][3];
      quads.texcoords[2 * v + 1] = c < 2 ? 0.0f : 1.0f;
    }
    const std::uint32_t base = static_cast<std::uint32_t>(first);
    const std::uint32_t triangles[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    std::copy_n(triangles, 6, &quads.indices[first / 4 * 6]);
  };
  quad(0, low[0], middleZ, high[0], middleZ, 0.0f, 0.0f, 1.0f);
  quad(4, middleX, high[2], middleX, low[2], 0.5f, 1.0f, 0.0f);
  return quads;
}

bool MakeMesh(const ExportedTree& tree, int level, std::size_t fullLeaves, ExportMesh& mesh,
              const MeshProgress& progress, std::string& why) {
  if (!GenerateTreeMeshArrays(LevelShape(tree, level), mesh.arrays,
                              {.layout = LayoutOf(tree), .progress = progress})) {
    why = kNoMemory;
    return false;
  }
  if (mesh.arrays.indices.empty()) {
    why = "there is no tree to export";
    return false;
  }
  const auto& positions = mesh.arrays.positions;
  if (!std::all_of(positions.begin(), positions.end(), [](float c) { return std::isfinite(c); })) {
    why = "the tree reaches beyond the coordinates that a file can hold";
    return false;
  }
  for (ColourPair pair : mesh.arrays.trianglePairs) ++mesh.pairTriangles[static_cast<int>(pair)];
  if (level > 0 && LeafCount(mesh) > 0) {
    ScaleLeaves(mesh.arrays, std::sqrt(static_cast<double>(fullLeaves) / LeafCount(mesh)));
  }
  return true;
}

}  // namespace mesh_export
