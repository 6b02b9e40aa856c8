#pragma once

// The meshes an export writes: the tree's, its lighter levels of detail and
// the billboard's quads and picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/MeshExport.h"
#include "tree/LevelMesh.h"
#include "tree/RoundMesh.h"
#include "tree/TreeLevels.h"
#include "tree/TreeSkeleton.h"

namespace mesh_export {

// A level's mesh as an export writes it.
struct ExportMesh {
  TreeMeshArrays arrays;
  std::array<std::size_t, kColourPairCount> pairTriangles{};  // how many triangles each pair has

  std::size_t VertexCount() const { return arrays.positions.size() / 3; }
};

// The levels of an export: the tree's skeleton, where the tree is put, and
// which of its levels of detail (CLevelPlanner) the tree (level 0) and
// each lighter level are. Each lighter level has about ExportedTree::lodRatio
// of the triangles of the one before: the round geometry's first steps down
// keep the branches and give them fewer sides and the tips fewer, larger
// leaf cards (covering the same area), and only once the fewest sides and
// one card a leaf are not light enough are branches left out.
class ExportLevels {
 public:
  // Plans tree's levels. False with the reason when there is no tree, no
  // memory, the tree reaches beyond what a float holds, or a height is asked
  // of a tree that does not reach above its foot.
  bool Plan(const ExportedTree& tree, std::string& why);

  // The tree and its lighter levels.
  int Count() const { return static_cast<int>(levels_.size()); }
  const MeshCost& SizeOf(int level) const { return sizes_[level]; }
  // The box round the tree itself, placed: the billboard spans it, and no
  // lighter level reaches out of it.
  const MeshBounds& Bounds() const { return bounds_; }

  // Makes level's mesh (0: the tree itself); progress, when given, is told
  // how much of it is made. False with the reason when there is no memory.
  bool Make(int level, ExportMesh& mesh, const MeshProgress& progress, std::string& why) const;
  // The tree's own branches (level 0's), placed, for its collision.
  std::vector<BranchAxis> Branches() const;
  // The mesh the billboard's picture is drawn from: the tree's own (level
  // 0), or a lighter one of at most ExportedTree::kBillboardTriangles.
  bool MakeBillboardSource(ExportMesh& mesh, std::string& why) const;

 private:
  // One level as it is made: the planner's level (which branches it has)
  // and, for the round geometry, the trunk's sides and the cards a leaf.
  struct LevelChoice {
    std::size_t planned = 0;
    int sides = 0;
    int leafCards = 0;
  };

  bool MakeLevel(const LevelChoice& choice, const MeshBounds& limit, ExportMesh& mesh, const MeshProgress& progress,
                 std::string& why) const;
  // The round geometry's options for choice.
  RoundMeshOptions RoundOptionsOf(const LevelChoice& choice) const;
  // The size of choice's mesh as it is made.
  MeshCost MadeSize(const LevelChoice& choice) const;
  // The box round choice's geometry, placed.
  MeshBounds LevelBounds(const LevelChoice& choice) const;
  // The level after previous (of previousTriangles), nearest target
  // triangles and lighter than previous as long as the tree allows.
  LevelChoice Lighter(const LevelChoice& previous, std::size_t previousTriangles, std::size_t target) const;

  TreeSkeleton skeleton_;
  std::unique_ptr<CLevelPlanner> planner_;
  ExportGeometry geometry_ = ExportGeometry::kRound;
  // Where the tree is put and whether it has texture coordinates are in
  // both; only those of the geometry exported are used.
  LevelMeshOptions boxOptions_;
  RoundMeshOptions roundOptions_;
  MeshBounds whole_;   // round the whole tree, placed
  MeshBounds bounds_;  // round the tree itself (level 0), placed
  std::vector<LevelChoice> levels_;
  std::vector<MeshCost> sizes_;  // the size of each's mesh
  LevelChoice billboardSource_;  // with a billboard: the level its picture is drawn from
};

// The billboard's picture of the tree, drawn from levels' billboard source
// with tree's materials (RenderBillboardPicture), spanning levels' bounds.
bool MakeBillboardPicture(const ExportedTree& tree, const ExportLevels& levels, BillboardPicture& picture,
                          std::string& why);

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

// The name of level `level` of the tree named tree.
inline std::string LevelName(const std::string& tree, int level) { return tree + "_LOD" + std::to_string(level); }

// The levels written besides the tree itself: the lighter ones and the
// billboard.
inline int ExtraLevels(const ExportedTree& tree) { return tree.lods + (tree.billboard ? 1 : 0); }

}  // namespace mesh_export
