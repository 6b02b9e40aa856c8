/*
 * Moves the tree between the process-wide rule, tree renderer, renderer colours and tree pane
 * camera on one side and the plain TreeState value on the other. StateOf copies rule fields,
 * records, stroke points and render switches into a value. CaptureTreeState gives StateOf the live
 * objects, and DefaultTreeState gives it freshly built defaults with the colours taken at load.
 * ApplyTreeState writes the same fields back and rebuilds the stroke's next step. It then notifies
 * the controller and asks for a repaint.
 */
#include "files/TreeState.h"

#include <algorithm>

#include "controller/ControllerInput.h"
#include "gl/RepaintBatch.h"
#include "gl/SceneWindows.h"
#include "tree/TreeRenderer.h"

namespace {

// Vec3Of builds a new Vec3, so a point read back from a state never carries a degenerate mark.
TreeState::Point PointOf(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 Vec3Of(const TreeState::Point& p) { return Vec3(p[0], p[1], p[2]); }

TreeState::Rgba RgbaOf(const float (&colour)[4]) {
  return {colour[0], colour[1], colour[2], colour[3]};
}

void SetRgba(float (&colour)[4], const TreeState::Rgba& rgba) {
  std::copy(rgba.begin(), rgba.end(), colour);
}

// The colour arrays are read through the class name, not an object, so this gives whatever the
// last command set them to.
TreeState::Colours ColoursNow() {
  return {RgbaOf(CTreeRenderer::barkAmbient), RgbaOf(CTreeRenderer::barkDiffuse),
          RgbaOf(CTreeRenderer::leafAmbient), RgbaOf(CTreeRenderer::leafDiffuse)};
}

// The colours the renderer starts with, taken when the program is loaded:
// they are constants until then, and only commands change them later.
const TreeState::Colours g_builtInColours = ColoursNow();

// The state of the given rule and renderer, with the given colours and camera.
TreeState StateOf(const CBranchModel& rule, const CTreeRenderer& renderer,
                  const TreeState::Colours& colours, const TreeState::Camera& camera) {
  TreeState state;
  state.trunkLength = rule.trunkLength;
  state.trunkWidth = rule.trunkWidth;
  // Only active, the two ratios and the 16 rotation values travel; anything else a HandleRecord
  // holds stays out of the state.
  for (int i = 0; i < CBranchModel::kRecordCount; ++i) {
    const HandleRecord& from = rule.records[i];
    TreeState::Record& to = state.records[i];
    to.active = from.active;
    to.lengthRatio = from.lengthRatio;
    to.widthRatio = from.widthRatio;
    std::copy(std::begin(from.rotation.m), std::end(from.rotation.m), to.rotation.begin());
  }
  state.stroke.reserve(renderer.strokePoints.size());
  for (const Vec3& point : renderer.strokePoints) state.stroke.push_back(PointOf(point));
  state.lighting = renderer.lighting;
  state.polygonMode = renderer.polygonMode;
  state.variation = renderer.variation;
  // Colours and camera come from the caller, so DefaultTreeState can pass values that no live
  // object holds.
  state.colours = colours;
  state.camera = camera;
  return state;
}

}  // namespace

// Lists operator=='s fields by hand, minus camera; a field added to TreeState is ignored here
// until it is added to this list.
bool TreeState::SameTree(const TreeState& other) const {
  return trunkLength == other.trunkLength && trunkWidth == other.trunkWidth &&
         records == other.records && stroke == other.stroke && lighting == other.lighting &&
         polygonMode == other.polygonMode && variation == other.variation &&
         colours == other.colours;
}

TreeState CaptureTreeState() {
  const CGLWindow& window = GetSceneWindows()->treeWindow;
  return StateOf(*GetBranchModel(), *GetTreeRenderer(), ColoursNow(),
                 {PointOf(window.eye), PointOf(window.center), PointOf(window.up)});
}

void ApplyTreeState(const TreeState& state) {
  CBranchModel& rule = *GetBranchModel();
  rule.trunkLength = state.trunkLength;
  rule.trunkWidth = state.trunkWidth;
  for (int i = 0; i < CBranchModel::kRecordCount; ++i) {
    const TreeState::Record& from = state.records[i];
    HandleRecord& to = rule.records[i];
    to.active = from.active;
    to.lengthRatio = from.lengthRatio;
    to.widthRatio = from.widthRatio;
    std::copy(from.rotation.begin(), from.rotation.end(), to.rotation.m);
  }

  CTreeRenderer& renderer = *GetTreeRenderer();
  renderer.lighting = state.lighting;
  renderer.polygonMode = state.polygonMode;
  renderer.variation = state.variation;
  renderer.strokePoints.clear();
  for (const TreeState::Point& point : state.stroke) renderer.strokePoints.push_back(Vec3Of(point));
  // As BeginStroke and each step leave them: the target at the last point,
  // the next step trunkLength · treeScale · lengthRatio^(points − 1) long.
  renderer.strokeTarget = renderer.strokePoints.empty() ? Vec3() : renderer.strokePoints.back();
  // Example: trunkLength 2, treeScale 0.5, lengthRatio 0.8 and three points give 1 · 0.8 · 0.8 =
  // 0.64. An empty stroke leaves length 0 and the target at the origin.
  renderer.stepLength = 0.0;
  if (!renderer.strokePoints.empty()) {
    renderer.stepLength = rule.trunkLength * renderer.treeScale;
    for (std::size_t i = 1; i < renderer.strokePoints.size(); ++i) {
      renderer.stepLength *= rule.AxisRecord().lengthRatio;
    }
  }
  renderer.strokeActive = 0.0;

  // The colours are static, so this changes them for every renderer and for ColoursNow.
  SetRgba(CTreeRenderer::barkAmbient, state.colours.barkAmbient);
  SetRgba(CTreeRenderer::barkDiffuse, state.colours.barkDiffuse);
  SetRgba(CTreeRenderer::leafAmbient, state.colours.leafAmbient);
  SetRgba(CTreeRenderer::leafDiffuse, state.colours.leafDiffuse);

  CGLWindow& window = GetSceneWindows()->treeWindow;
  window.eye = Vec3Of(state.camera.eye);
  window.center = Vec3Of(state.camera.center);
  window.up = Vec3Of(state.camera.up);

  // Comes after every field is written, so the controller pane and the repaint see the whole new
  // state.
  ControllerRuleChanged();
  RequestRepaint(RepaintTreePane);
}

// A local rule and renderer give default-constructed values without touching the live ones.
TreeState DefaultTreeState() {
  const CBranchModel rule;
  const CTreeRenderer renderer;
  return StateOf(rule, renderer, g_builtInColours,
                 {PointOf(CGLWindow::kDefaultEye), PointOf(CGLWindow::kDefaultCenter),
                  PointOf(CGLWindow::kDefaultUp)});
}
