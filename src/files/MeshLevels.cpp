#include "files/MeshLevels.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "files/ExportParts.h"
#include "files/Picture.h"

namespace mesh_export {

bool ExportLevels::Plan(const ExportedTree& tree, std::string& why) {
  if (!BuildTreeSkeleton(tree.shape, skeleton_)) {
    why = kNoMemory;
    return false;
  }
  if (skeleton_.segments.empty()) {
    why = "there is no tree to export";
    return false;
  }
  geometry_ = tree.geometry;
  const bool round = geometry_ == ExportGeometry::kRound;
  roundOptions_.sides = tree.sides;
  roundOptions_.barkTiling = tree.barkTiling;
  roundOptions_.leafCards = tree.leafCards;
  roundOptions_.seed = tree.shape.variation.seed;
  boxOptions_.wind = roundOptions_.wind = tree.wind != WindLayout::kNone;
  boxOptions_.seed = tree.shape.variation.seed;
  try {
    planner_ = std::make_unique<CLevelPlanner>(
        skeleton_,
        round ? RoundSegmentCosts(skeleton_, tree.sides)
              : std::vector<MeshCost>(skeleton_.segments.size(), kBoxSegmentCost),
        round ? RoundCardCost(tree.leafCards) : kLeafCardCost);
  } catch (const std::bad_alloc&) {
    why = kNoMemory;
    return false;
  }
  // The planner counts each round tube as the full tree has it; where a
  // lighter level makes a branch's tube start elsewhere, what is made has a
  // few triangles more or less, and the cap holds for what is made.
  std::size_t first = tree.maxTriangles > 0 ? planner_->Nearest(tree.maxTriangles, true) : 0;
  while (tree.maxTriangles > 0 && first + 1 < planner_->LevelCount() &&
         MadeSize(first).triangles > tree.maxTriangles) {
    ++first;
  }
  levels_ = {first};
  sizes_ = {MadeSize(first)};
  // The trunk's foot at the origin; then, for a height, the tree itself
  // (level 0) scaled about it to that height.
  const Vec3& foot = tree.shape.stroke.front();
  const auto placeAt = [&](double scale) {
    boxOptions_.placement = roundOptions_.placement = {{foot.x, foot.y, foot.z}, scale};
  };
  placeAt(1.0);
  boxOptions_.textured = roundOptions_.textured = tree.textures.enabled;
  const auto place = [&] {
    whole_ = LevelBounds(0);
    bounds_ = levels_[0] == 0 ? whole_ : LevelBounds(levels_[0]);
  };
  place();
  if (!whole_.finite) {
    why = "the tree reaches beyond the coordinates that a file can hold";
    return false;
  }
  if (tree.height) {
    if (!(bounds_.high[1] > 0.0f)) {
      why = "the tree does not reach above its foot, so it has no height to scale";
      return false;
    }
    placeAt(*tree.height / bounds_.high[1]);
    place();
  }
  // The leaf cards shade as one crown about the middle of the tree's box.
  for (int r = 0; r < 3; ++r) roundOptions_.crown[r] = 0.5f * (bounds_.low[r] + bounds_.high[r]);
  for (int level = 1; level <= tree.lods; ++level) {
    const std::size_t before = levels_.back();
    const auto target = static_cast<std::size_t>(std::lround(tree.lodRatio * sizes_.back().triangles));
    // Each level lighter than the one before, as long as the tree allows.
    const std::size_t lightest = planner_->LevelCount() - 1;
    levels_.push_back(std::max(planner_->Nearest(target, false), std::min(before + 1, lightest)));
    sizes_.push_back(MadeSize(levels_.back()));
  }
  return true;
}

bool ExportLevels::MakeLevel(std::size_t planned, const MeshBounds& limit, ExportMesh& mesh,
                             const MeshProgress& progress, std::string& why) const {
  mesh = ExportMesh();
  const TreeLevel& level = planner_->Level(planned);
  const auto generate = [&](auto options, auto generator) {
    options.limit = limit;
    options.progress = progress;
    return generator(skeleton_, level, options, mesh.arrays);
  };
  try {
    if (!(geometry_ == ExportGeometry::kRound ? generate(roundOptions_, GenerateRoundLevel)
                                              : generate(boxOptions_, GenerateBoxLevel))) {
      why = kNoMemory;
      return false;
    }
  } catch (const std::bad_alloc&) {
    mesh = ExportMesh();
    why = kNoMemory;
    return false;
  }
  for (ColourPair pair : mesh.arrays.trianglePairs) ++mesh.pairTriangles[static_cast<int>(pair)];
  return true;
}

MeshCost ExportLevels::MadeSize(std::size_t planned) const {
  return geometry_ == ExportGeometry::kRound ? RoundLevelSize(skeleton_, planner_->Level(planned), roundOptions_)
                                             : planner_->SizeOf(planned);
}

MeshBounds ExportLevels::LevelBounds(std::size_t planned) const {
  const TreeLevel& level = planner_->Level(planned);
  return geometry_ == ExportGeometry::kRound ? RoundLevelBounds(skeleton_, level, roundOptions_)
                                             : BoxLevelBounds(skeleton_, level, boxOptions_);
}

bool ExportLevels::Make(int level, ExportMesh& mesh, const MeshProgress& progress, std::string& why) const {
  return MakeLevel(levels_[level], level == 0 ? whole_ : bounds_, mesh, progress, why);
}

std::vector<BranchAxis> ExportLevels::Branches() const {
  return BranchAxes(skeleton_, planner_->Level(levels_[0]), roundOptions_.placement);
}

bool ExportLevels::MakeBillboardSource(ExportMesh& mesh, std::string& why) const {
  const std::size_t level = std::max(levels_[0], planner_->Nearest(ExportedTree::kBillboardTriangles, true));
  return MakeLevel(level, level == levels_[0] ? whole_ : bounds_, mesh, nullptr, why);
}

bool MakeBillboardPicture(const ExportedTree& tree, const ExportLevels& levels, BillboardPicture& picture,
                          std::string& why) {
  ExportMesh mesh;
  if (!levels.MakeBillboardSource(mesh, why)) return false;
  RgbaPicture bark, leaf;
  if (!DecodePng(tree.textures.barkPng, bark, why) || !DecodePng(tree.textures.leafPng, leaf, why)) {
    why = "a texture cannot be read back: " + why;
    return false;
  }
  BillboardScene scene;
  scene.mesh = &mesh.arrays;
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    const bool isLeaf = PictureOf(p) == ExportPicture::kLeaf;
    BillboardScene::Part& part = scene.parts.emplace_back();
    const std::array<float, 4>& diffuse = tree.materials[p].diffuse;
    part.colour = tree.textures.Tinted(isLeaf) ? std::array<float, 3>{diffuse[0], diffuse[1], diffuse[2]}
                                               : std::array<float, 3>{1.0f, 1.0f, 1.0f};
    part.texture = isLeaf ? &leaf : &bark;
    part.repeat = !isLeaf;
    part.cutOut = isLeaf;
    for (std::size_t t = 0; t < mesh.arrays.trianglePairs.size(); ++t) {
      if (static_cast<int>(mesh.arrays.trianglePairs[t]) != p) continue;
      part.indices.insert(part.indices.end(), &mesh.arrays.indices[3 * t], &mesh.arrays.indices[3 * t + 3]);
    }
  }
  const MeshBounds& box = levels.Bounds();
  std::copy_n(box.low, 3, scene.low.begin());
  std::copy_n(box.high, 3, scene.high.begin());
  return RenderBillboardPicture(scene, picture, why);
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

}  // namespace mesh_export
