/*
 * Plans and makes the meshes of an export's levels of detail. Plan must run first: it builds the
 * skeleton and a CLevelPlanner, picks level 0 under the triangle cap, places and scales the tree,
 * and picks each lighter level with Lighter. Make, Branches and MakeBillboardSource then read the
 * levels, boxes and options it leaves. MakeLevel generates a level with either geometry and counts
 * its triangles by colour pair. MakeBillboardPicture draws from such a mesh with the decoded
 * textures, and MakeBillboardQuads lays the crossed quads over the picture's box.
 */
#include "files/MeshLevels.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "files/ExportParts.h"
#include "files/Picture.h"

namespace mesh_export {

// A failed Plan can leave the members half set, so the other methods may only be used after it
// returns true.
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
  // Both option sets get the wind and the seed, though only the exported geometry's set is read
  // later.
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
  // Nearest only estimates the level. This loop walks to lighter planner levels until the made
  // size fits under the cap, and stops at the lightest level even if that is still too big.
  while (tree.maxTriangles > 0 && first + 1 < planner_->LevelCount() &&
         MadeSize({first, tree.sides, tree.leafCards}).triangles > tree.maxTriangles) {
    ++first;
  }
  levels_ = {{first, tree.sides, tree.leafCards}};
  sizes_ = {MadeSize(levels_[0])};
  // The trunk's foot at the origin; then, for a height, the tree itself
  // (level 0) scaled about it to that height.
  const Vec3& foot = tree.shape.stroke.front();
  // The scale multiplies the tree about its foot, which the placement moves to the origin.
  const auto placeAt = [&](double scale) {
    boxOptions_.placement = roundOptions_.placement = {{foot.x, foot.y, foot.z}, scale};
  };
  placeAt(1.0);
  boxOptions_.textured = roundOptions_.textured = tree.textures.enabled;
  // whole_ always covers the full tree (planner level 0). bounds_ covers the chosen level 0 and is
  // the same box when no cap lightened it.
  const auto place = [&] {
    whole_ = LevelBounds({0, tree.sides, tree.leafCards});
    bounds_ = levels_[0].planned == 0 ? whole_ : LevelBounds(levels_[0]);
  };
  place();
  // Only whole_ is checked, because every level's box lies inside it.
  if (!whole_.finite) {
    why = "the tree reaches beyond the coordinates that a file can hold";
    return false;
  }
  if (tree.height) {
    if (!(bounds_.high[1] > 0.0f)) {
      why = "the tree does not reach above its foot, so it has no height to scale";
      return false;
    }
    // With the foot at the origin, high[1] is the height of level 0. For example, a top at 4 units
    // and a height of 10 m give a scale of 2.5. Both boxes are then worked out again at that
    // scale.
    placeAt(*tree.height / bounds_.high[1]);
    place();
  }
  // The leaf cards shade as one crown about the middle of the tree's box.
  for (int r = 0; r < 3; ++r) roundOptions_.crown[r] = 0.5f * (bounds_.low[r] + bounds_.high[r]);
  if (tree.billboard) {
    billboardSource_ = levels_[0];
    // Larger planner indices are lighter, so max keeps the source no heavier than the billboard's
    // limit and no heavier than level 0.
    billboardSource_.planned = std::max(first, planner_->Nearest(ExportedTree::kBillboardTriangles, true));
  }
  // The round geometry's branches are left out only with the fewest sides
  // and cards, which the planner counts with from here on.
  if (round && tree.lods > 0) {
    try {
      planner_->Recost(RoundSegmentCosts(skeleton_, kMinRingSides), RoundCardCost(1));
    } catch (const std::bad_alloc&) {
      why = kNoMemory;
      return false;
    }
  }
  for (int level = 1; level <= tree.lods; ++level) {
    // Each target is a share of what the level before actually has. For example, 10000 triangles
    // with ratio 0.5 give a target of 5000.
    const auto target = static_cast<std::size_t>(std::lround(tree.lodRatio * sizes_.back().triangles));
    levels_.push_back(Lighter(levels_.back(), sizes_.back().triangles, target));
    sizes_.push_back(MadeSize(levels_.back()));
  }
  return true;
}

ExportLevels::LevelChoice ExportLevels::Lighter(const LevelChoice& previous, std::size_t previousTriangles,
                                                std::size_t target) const {
  const std::size_t lightest = planner_->LevelCount() - 1;
  // Once the geometry cannot be thinned further (boxes, or minimum sides with one card), the
  // branch step must move at least one planner level lighter.
  const bool fewest = geometry_ == ExportGeometry::kBoxes ||
                      (previous.sides == kMinRingSides && previous.leafCards == 1);
  // Fewer branches: the level nearest the target, lighter than previous as
  // long as the tree allows.
  LevelChoice fewer{std::max(planner_->Nearest(target, false), std::min(previous.planned + (fewest ? 1 : 0), lightest)),
                    kMinRingSides, 1};
  // Boxes have no sides or cards to reduce, so removing branches is their only way down.
  if (geometry_ == ExportGeometry::kBoxes) return fewer;
  const auto distance = [&](std::size_t triangles) { return triangles > target ? triangles - target : target - triangles; };
  std::optional<LevelChoice> best;
  std::size_t bestTriangles = 0;
  // A candidate is kept only if it is strictly lighter than the level before and nearer the target
  // than the best so far.
  const auto consider = [&](const LevelChoice& choice, std::size_t triangles) {
    if (triangles < previousTriangles && (!best || distance(triangles) < distance(bestTriangles))) {
      best = choice;
      bestTriangles = triangles;
    }
  };
  // The same branches with fewer sides (by steps of a fifth) and cards: a
  // card a leaf more adds the same at every sides.
  const auto sizeOf = [&](int sides, int cards) { return MadeSize({previous.planned, sides, cards}).triangles; };
  // The extra triangles from one more card are measured once, at the minimum sides, and reused as
  // an estimate for every sides value.
  const std::size_t cardStep = sizeOf(kMinRingSides, 2) - sizeOf(kMinRingSides, 1);
  std::size_t fewestTriangles = previousTriangles;
  // Sides shrink by a fifth per step, rounded: 12, 10, 8, 6, and so on, clamped at kMinRingSides.
  // The last pass is always at the minimum.
  for (int sides = previous.sides;; sides = std::max(kMinRingSides, static_cast<int>(std::lround(0.8 * sides)))) {
    const std::size_t oneCard = sizeOf(sides, 1);
    for (int cards = 1; cards <= previous.leafCards; ++cards) {
      consider({previous.planned, sides, cards}, oneCard + static_cast<std::size_t>(cards - 1) * cardStep);
    }
    fewestTriangles = oneCard;
    if (sides == kMinRingSides) break;
  }
  // Branches are removed only when even the minimum sides with one card per leaf are still above
  // the target.
  if (fewestTriangles > target) consider(fewer, MadeSize(fewer).triangles);
  // With no lighter candidate, the branch step is used, even if it is not lighter.
  return best ? *best : fewer;
}

bool ExportLevels::MakeLevel(const LevelChoice& choice, const MeshBounds& limit, ExportMesh& mesh,
                             const MeshProgress& progress, std::string& why) const {
  // The mesh is cleared first so that a failure never leaves a previous level's arrays in it.
  mesh = ExportMesh();
  const TreeLevel& level = planner_->Level(choice.planned);
  const auto generate = [&](auto options, auto generator) {
    options.limit = limit;
    options.progress = progress;
    return generator(skeleton_, level, options, mesh.arrays);
  };
  try {
    if (!(geometry_ == ExportGeometry::kRound ? generate(RoundOptionsOf(choice), GenerateRoundLevel)
                                              : generate(boxOptions_, GenerateBoxLevel))) {
      why = kNoMemory;
      return false;
    }
  } catch (const std::bad_alloc&) {
    mesh = ExportMesh();
    why = kNoMemory;
    return false;
  }
  // These per-pair counts let the writers and the billboard skip colour pairs that have no
  // triangles.
  for (ColourPair pair : mesh.arrays.trianglePairs) ++mesh.pairTriangles[static_cast<int>(pair)];
  return true;
}

// Sides and cards come from the choice. Wind, seed, placement, crown and texturing come from the
// tree's options.
RoundMeshOptions ExportLevels::RoundOptionsOf(const LevelChoice& choice) const {
  RoundMeshOptions options = roundOptions_;
  options.sides = choice.sides;
  options.leafCards = choice.leafCards;
  // Fewer cards than the tree's, each larger, cover the same area.
  options.cardSide *= std::sqrt(static_cast<double>(roundOptions_.leafCards) / choice.leafCards);
  return options;
}

// The round size is generated from the real options. Boxes use the planner's own count, which
// matches what is made.
MeshCost ExportLevels::MadeSize(const LevelChoice& choice) const {
  return geometry_ == ExportGeometry::kRound
             ? RoundLevelSize(skeleton_, planner_->Level(choice.planned), RoundOptionsOf(choice))
             : planner_->SizeOf(choice.planned);
}

MeshBounds ExportLevels::LevelBounds(const LevelChoice& choice) const {
  const TreeLevel& level = planner_->Level(choice.planned);
  return geometry_ == ExportGeometry::kRound ? RoundLevelBounds(skeleton_, level, RoundOptionsOf(choice))
                                             : BoxLevelBounds(skeleton_, level, boxOptions_);
}

bool ExportLevels::Make(int level, ExportMesh& mesh, const MeshProgress& progress, std::string& why) const {
  // Level 0 is limited by the whole tree's box, and the lighter levels by level 0's box, so none
  // reaches beyond what the billboard spans.
  return MakeLevel(levels_[level], level == 0 ? whole_ : bounds_, mesh, progress, why);
}

std::vector<BranchAxis> ExportLevels::Branches() const {
  return BranchAxes(skeleton_, planner_->Level(levels_[0].planned), roundOptions_.placement);
}

bool ExportLevels::MakeBillboardSource(ExportMesh& mesh, std::string& why) const {
  // The source shares level 0's limit only when it is level 0 itself.
  const bool tree = billboardSource_.planned == levels_[0].planned;
  return MakeLevel(billboardSource_, tree ? whole_ : bounds_, mesh, nullptr, why);
}

bool MakeBillboardPicture(const ExportedTree& tree, const ExportLevels& levels, BillboardPicture& picture,
                          std::string& why) {
  ExportMesh mesh;
  if (!levels.MakeBillboardSource(mesh, why)) return false;
  RgbaPicture bark, leaf;
  // Needs the textures prepared, since both PNGs are decoded back into pixels.
  if (!DecodePng(tree.textures.barkPng, bark, why) || !DecodePng(tree.textures.leafPng, leaf, why)) {
    why = "a texture cannot be read back: " + why;
    return false;
  }
  BillboardScene scene;
  scene.mesh = &mesh.arrays;
  // There is one part for each colour pair that has triangles, in pair order.
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    const bool isLeaf = PictureOf(p) == ExportPicture::kLeaf;
    BillboardScene::Part& part = scene.parts.emplace_back();
    const std::array<float, 4>& diffuse = tree.materials[p].diffuse;
    // An untinted texture is drawn under white, so its own colours show unchanged.
    part.colour = tree.textures.Tinted(isLeaf) ? std::array<float, 3>{diffuse[0], diffuse[1], diffuse[2]}
                                               : std::array<float, 3>{1.0f, 1.0f, 1.0f};
    part.texture = isLeaf ? &leaf : &bark;
    // Bark repeats across its tiled coordinates, while the leaf picture is cut out by its
    // transparency.
    part.repeat = !isLeaf;
    part.cutOut = isLeaf;
    for (std::size_t t = 0; t < mesh.arrays.trianglePairs.size(); ++t) {
      if (static_cast<int>(mesh.arrays.trianglePairs[t]) != p) continue;
      // Triangle t owns indices 3t to 3t+2, which are copied in the mesh's order.
      part.indices.insert(part.indices.end(), &mesh.arrays.indices[3 * t], &mesh.arrays.indices[3 * t + 3]);
    }
  }
  // The picture spans level 0's box, which is the same box the quads later span.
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
    // Each quad uses half of the picture's width (u from leftU to leftU + 0.5). The bottom corners
    // get v 0 and the top corners v 1.
    const float corners[4][4] = {{leftX, low[1], leftZ, leftU},
                                 {rightX, low[1], rightZ, leftU + 0.5f},
                                 {rightX, high[1], rightZ, leftU + 0.5f},
                                 {leftX, high[1], leftZ, leftU}};
    for (int c = 0; c < 4; ++c) {
      const int v = first + c;
      std::copy_n(corners[c], 3, &quads.positions[3 * v]);
      // Only x and z are written, so each normal's y stays at its zero initial value.
      quads.normals[3 * v] = normalX;
      quads.normals[3 * v + 2] = normalZ;
      quads.texcoords[2 * v] = corners[c][3];
      quads.texcoords[2 * v + 1] = c < 2 ? 0.0f : 1.0f;
    }
    const std::uint32_t base = static_cast<std::uint32_t>(first);
    const std::uint32_t triangles[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    // Each quad's six indices start at quad number × 6, so the side quad's start at 6.
    std::copy_n(triangles, 6, &quads.indices[first / 4 * 6]);
  };
  quad(0, low[0], middleZ, high[0], middleZ, 0.0f, 0.0f, 1.0f);
  // The side quad runs from high z to low z so that it winds counter-clockwise seen from +X, and
  // it takes the picture's right half.
  quad(4, middleX, high[2], middleX, low[2], 0.5f, 1.0f, 0.0f);
  return quads;
}

}  // namespace mesh_export
