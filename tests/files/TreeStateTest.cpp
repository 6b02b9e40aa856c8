#include "files/TreeState.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../fuzz/RemoteInvariants.h"
#include "support/TreeFileCases.h"
#include "controller/ControllerInput.h"
#include "support/HeadlessPane.h"
#include "gl/SceneWindows.h"
#include "model/Singletons.h"
#include "tree/TreeRenderer.h"

namespace {

class TreeStateTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteSingletons(); }
  void TearDown() override {
    // The colours outlive the singletons.
    ApplyTreeState(DefaultTreeState());
    DeleteSingletons();
  }
};

TEST_F(TreeStateTest, AppliedStateIsCapturedUnchangedWithItsStrokeEnded) {
  CTreeRenderer& renderer = *GetTreeRenderer();
  renderer.BeginStroke(Vec3(5.0, 5.0, 5.0));  // a stroke in progress, to be replaced
  TreeState state = GrownTreeState();
  state.records[1].lengthRatio = 0.5;
  state.records[3].rotation[0] = -1.0;  // nothing checks what it is given
  state.lighting = false;
  state.colours.leafDiffuse = {0.1f, 0.2f, 0.3f, 0.4f};
  state.camera.eye = {1.0, 2.0, 3.0};
  ApplyTreeState(state);
  EXPECT_EQ(CaptureTreeState(), state);
  EXPECT_EQ(renderer.strokeActive, 0.0);
  EXPECT_EQ(renderer.strokeTarget.y, 0.55);
  // The third step of a stroke with this rule: trunkLength · treeScale · 0.5².
  EXPECT_EQ(renderer.stepLength, 0.5 * 0.7 * 0.5 * 0.5);
  EXPECT_EQ(CTreeRenderer::leafDiffuse[2], 0.3f);
  EXPECT_EQ(GetSceneWindows()->treeWindow.eye.z, 3.0);

  state.stroke.clear();
  ApplyTreeState(state);
  EXPECT_EQ(renderer.stepLength, 0.0);
  EXPECT_TRUE(renderer.strokePoints.empty());
}

// A stroke read back grows on exactly as the stroke it was taken from.
TEST_F(TreeStateTest, AnAppliedStrokeGrowsOnAsTheOriginal) {
  CTreeRenderer& renderer = *GetTreeRenderer();
  GetBranchModel()->AxisRecord().lengthRatio = 0.77;
  renderer.BeginStroke(Vec3(0.1, -0.2, 0.0));
  for (const Vec3& step : {Vec3(0, 1, 0), Vec3(0.3, 1, 0), Vec3(-1, 2, 0.5)}) renderer.GrowStroke(step);
  const TreeState saved = CaptureTreeState();
  const double stepLength = renderer.stepLength;
  ASSERT_TRUE(renderer.GrowStroke(Vec3(1, 1, 1)));
  const std::vector<Vec3> original = renderer.strokePoints;

  DeleteSingletons();
  ApplyTreeState(saved);
  EXPECT_EQ(GetTreeRenderer()->stepLength, stepLength);
  ASSERT_TRUE(GetTreeRenderer()->GrowStroke(Vec3(1, 1, 1)));
  const std::vector<Vec3>& grown = GetTreeRenderer()->strokePoints;
  ASSERT_EQ(grown.size(), original.size());
  for (std::size_t i = 0; i < grown.size(); ++i) {
    EXPECT_EQ(grown[i].x, original[i].x);
    EXPECT_EQ(grown[i].y, original[i].y);
    EXPECT_EQ(grown[i].z, original[i].z);
  }
}

TEST_F(TreeStateTest, BothPanesFollowAnAppliedState) {
  HeadlessSurface treeSurface(200, 150), controllerSurface(200, 150);
  CSceneWindows& windows = *GetSceneWindows();
  ASSERT_TRUE(CreateOnSurface(windows.treeWindow, treeSurface));
  ASSERT_TRUE(CreateOnSurface(windows.controllerWindow, controllerSurface));
  ApplyTreeState(GrownTreeState());
  EXPECT_EQ(treeSurface.repaintCount, 1);
  EXPECT_EQ(controllerSurface.repaintCount, 1);
  windows.treeWindow.Destroy();
  windows.controllerWindow.Destroy();
}

// A tree as far out as a tree file lets it lie, with a segment of no
// length, is drawn by both renderers and turned without anything becoming
// NaN.
TEST_F(TreeStateTest, TheFarthestTreeAFileAllowsDrawsAndTurns) {
  HeadlessSurface surface(64, 64);
  CGLWindow& window = GetSceneWindows()->treeWindow;
  ASSERT_TRUE(CreateOnSurface(window, surface));
  TreeState state = GrownTreeState();
  state.trunkLength = 100.0;
  state.stroke = {{-1e50, 0.0, 0.0}, {1e50, 1e50, -1e50}, {1e50, 1e50, -1e50}, {0.0, -1e50, 1e50}};
  state.camera = {{1e50, -1e50, 1e50}, {-1e50, 1e50, -1e50}, {0.0, 1e50, 0.0}};
  const CBranchModel before = *GetBranchModel();
  ApplyTreeState(state);
  for (bool reference : {false, true}) {
    GetTreeRenderer()->referenceDrawing = reference;
    window.MakeCurrent();
    window.BeginScene();
    GetTreeRenderer()->Draw();
    EXPECT_TRUE(window.EndScene());
  }
  for (int tick = 0; tick < 3; ++tick) window.RotateEye(CSceneWindows::kAutoRotateStep, 0.0);
  window.RotateEye(0.5, -0.5);
  EXPECT_TRUE(GetTreeRenderer()->GrowStroke(Vec3(1.0, 1.0, 1.0)));
  EXPECT_EQ(BrokenRemoteInvariant(before), "");
  window.Destroy();
}

TEST_F(TreeStateTest, TheDefaultStateIsWhatARunStartsWith) {
  const TreeState defaults = DefaultTreeState();
  EXPECT_TRUE(CaptureTreeState().SameTree(defaults));
  EXPECT_TRUE(defaults.stroke.empty());
  EXPECT_EQ(defaults.colours.barkAmbient, (TreeState::Rgba{0.3f, 0.25f, 0.05f, 1.0f}));
  EXPECT_EQ(defaults.camera.eye, (TreeState::Point{0.0, 0.8, 2.41}));
  EXPECT_EQ(defaults.camera.up, (TreeState::Point{0.0, 1.0, 0.0}));

  // Put back after the colours and everything else were changed.
  TreeState changed = GrownTreeState();
  changed.colours.barkAmbient = {1.0f, 0.0f, 0.0f, 1.0f};
  ApplyTreeState(changed);
  ApplyTreeState(defaults);
  EXPECT_EQ(CaptureTreeState(), defaults);
  EXPECT_EQ(CTreeRenderer::barkAmbient[1], 0.25f);
}

// The same tree is every field but the camera.
TEST_F(TreeStateTest, SameTreeComparesAllButTheCamera) {
  const TreeState base = GrownTreeState();
  TreeState turned = base;
  turned.camera.eye = {2.0, 0.8, 0.0};
  EXPECT_TRUE(turned.SameTree(base));
  EXPECT_FALSE(turned == base);

  const std::function<void(TreeState&)> edits[] = {
      [](TreeState& s) { s.trunkLength = 0.6; },
      [](TreeState& s) { s.trunkWidth = 0.04; },
      [](TreeState& s) { s.records[4].active = false; },
      [](TreeState& s) { s.records[1].widthRatio = 0.7; },
      [](TreeState& s) { s.records[5].rotation[1] = 0.5; },
      [](TreeState& s) { s.stroke.pop_back(); },
      [](TreeState& s) { s.lighting = false; },
      [](TreeState& s) { s.polygonMode = true; },
      [](TreeState& s) { s.colours.leafAmbient[0] = 0.5f; },
  };
  for (const auto& edit : edits) {
    TreeState edited = base;
    edit(edited);
    EXPECT_FALSE(edited.SameTree(base));
  }
}

}  // namespace
