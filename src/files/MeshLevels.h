#pragma once

// The meshes an export writes: the tree's, its lighter levels of detail and
// the billboard's quads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/MeshExport.h"

namespace mesh_export {

// The tree's mesh as an export writes it.
struct ExportMesh {
  TreeMeshArrays arrays;
  std::array<std::size_t, kColourPairCount> pairTriangles{};  // how many triangles each pair has

  std::size_t VertexCount() const { return arrays.positions.size() / 3; }
};

inline MeshLayout LayoutOf(const ExportedTree& tree) {
  return tree.textures.enabled ? MeshLayout::kTextured : MeshLayout::kDrawing;
}

// The shape of level of detail `level` (0: the tree itself).
inline TreeDescription LevelShape(const ExportedTree& tree, int level) {
  TreeDescription shape = tree.shape;
  shape.droppedLevels = level;
  return shape;
}

// How many leaves mesh has.
std::size_t LeafCount(const ExportMesh& mesh);

// The billboard's two crossed quads (see ExportedTree::billboard), four
// corners each, counter-clockwise seen from their normals' side: the front
// quad facing +Z, the side quad facing +X. Texture coordinates with v
// counted up from the picture's bottom row, as OBJ counts it.
struct BillboardQuads {
  static constexpr std::size_t kVertices = 8;
  static constexpr std::size_t kTriangles = 4;
  std::array<float, 3 * kVertices> positions{};
  std::array<float, 3 * kVertices> normals{};
  std::array<float, 2 * kVertices> texcoords{};
  std::array<std::uint32_t, 3 * kTriangles> indices{};
};

// The billboard's quads over picture's box.
BillboardQuads MakeBillboardQuads(const BillboardPicture& picture);

// The mesh of level `level`; a lighter level's leaves grow so that they
// cover about the area of the fullLeaves leaves of the tree itself.
// progress, when given, is told how much of the mesh is made.
bool MakeMesh(const ExportedTree& tree, int level, std::size_t fullLeaves, ExportMesh& mesh,
              const MeshProgress& progress, std::string& why);

// The name of level `level` of the tree.
inline std::string LevelName(const char* tree, int level) {
  return tree + std::string("_LOD") + std::to_string(level);
}

// The levels written besides the tree itself: the lighter ones and the
// billboard.
inline int ExtraLevels(const ExportedTree& tree) { return tree.lods + (tree.billboard ? 1 : 0); }

}  // namespace mesh_export
