// A tree as a whole: put into the document as a file is (Replace), it is
// the tree the panes show and the stroke grows on from.

#include "model/TreeState.h"

#include <gtest/gtest.h>

#include <optional>

#include "../../fuzz/RemoteInvariants.h"
#include "controller/PaneUpdates.h"
#include "gl/SceneWindows.h"
#include "support/Expect.h"
#include "support/FreshSingletons.h"
#include "support/HeadlessPane.h"
#include "support/TreeFileCases.h"
#include "tree/StrokeGrowth.h"
#include "tree/TreeRenderer.h"

namespace {

using TreeStateTest = FreshSingletonsFixture;

TEST_F(TreeStateTest, AReplacedStateIsTheDocumentsWithItsStrokeEnded) {
  BeginStroke(Vec3(5.0, 5.0, 5.0));  // a stroke in progress, to be replaced
  TreeState state = GrownTreeState();
  state.rule.records[1].lengthRatio = 0.5;
  state.rule.records[3].rotation.m[0] = -1.0;  // nothing checks what it is given
  state.lighting = false;
  state.colours.leafDiffuse = {0.1f, 0.2f, 0.3f, 0.4f};
  state.camera.eye = {1.0, 2.0, 3.0};
  document->Replace(state);
  EXPECT_EQ(Tree(), state);
  const StrokeProgress& stroking = document->Stroking();
  EXPECT_FALSE(stroking.drawing);
  EXPECT_EQ(stroking.target.y, 0.55);
  // The third step of a stroke with this rule: trunkLength · treeScale · 0.5².
  EXPECT_EQ(stroking.stepLength, 0.5 * 0.7 * 0.5 * 0.5);
  EXPECT_EQ(Tree().colours.leafDiffuse[2], 0.3f);
  EXPECT_EQ(Tree().camera.eye.z, 3.0);

  state.stroke.clear();
  document->Replace(state);
  EXPECT_EQ(document->Stroking().stepLength, 0.0);
  EXPECT_TRUE(Tree().stroke.empty());
}

// A stroke read back grows on exactly as the stroke it was taken from.
TEST_F(TreeStateTest, AReplacedStrokeGrowsOnAsTheOriginal) {
  EditTree(change::kRule, [](TreeState& t) { t.rule.AxisRecord().lengthRatio = 0.77; });
  BeginStroke(Vec3(0.1, -0.2, 0.0));
  for (const Vec3& step : {Vec3(0, 1, 0), Vec3(0.3, 1, 0), Vec3(-1, 2, 0.5)}) GrowStroke(step);
  const TreeState saved = Tree();
  const double stepLength = document->Stroking().stepLength;
  ASSERT_TRUE(GrowStroke(Vec3(1, 1, 1)));
  const std::vector<Vec3> original = Tree().stroke;

  document.emplace();
  document->Replace(saved);
  EXPECT_EQ(document->Stroking().stepLength, stepLength);
  ASSERT_TRUE(GrowStroke(Vec3(1, 1, 1)));
  const std::vector<Vec3>& grown = Tree().stroke;
  ASSERT_EQ(grown.size(), original.size());
  for (std::size_t i = 0; i < grown.size(); ++i) {
    EXPECT_EQ(grown[i].x, original[i].x);
    EXPECT_EQ(grown[i].y, original[i].y);
    EXPECT_EQ(grown[i].z, original[i].z);
  }
}

TEST_F(TreeStateTest, BothPanesFollowAReplacedState) {
  const CPaneUpdates updates(*document);
  HeadlessSurface treeSurface(200, 150), controllerSurface(200, 150);
  CSceneWindows& windows = *GetSceneWindows();
  ASSERT_TRUE(CreateOnSurface(windows.treeWindow, treeSurface));
  ASSERT_TRUE(CreateOnSurface(windows.controllerWindow, controllerSurface));
  document->Replace(GrownTreeState());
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
  state.rule.trunkLength = 100.0;
  state.stroke = {{-1e50, 0.0, 0.0}, {1e50, 1e50, -1e50}, {1e50, 1e50, -1e50}, {0.0, -1e50, 1e50}};
  state.camera.eye = {1e50, -1e50, 1e50};
  state.camera.center = {-1e50, 1e50, -1e50};
  state.camera.up = {0.0, 1e50, 0.0};
  const CBranchModel before = Tree().rule;
  document->Replace(state);
  for (bool reference : {false, true}) {
    GetTreeRenderer()->referenceDrawing = reference;
    window.MakeCurrent();
    window.BeginScene();
    GetTreeRenderer()->Draw();
    EXPECT_TRUE(window.EndScene());
  }
  EditTree(change::kCamera, [](TreeState& t) {
    for (int tick = 0; tick < 3; ++tick) t.camera = t.camera.Turned(CSceneWindows::kAutoRotateStep, 0.0);
    t.camera = t.camera.Turned(0.5, -0.5);
  });
  EXPECT_TRUE(GrowStroke(Vec3(1.0, 1.0, 1.0)));
  EXPECT_EQ(BrokenRemoteInvariant(before), "");
  window.Destroy();
}

TEST_F(TreeStateTest, TheDefaultStateIsWhatARunStartsWith) {
  const TreeState defaults;
  EXPECT_TRUE(Tree().SameTree(defaults));
  EXPECT_TRUE(defaults.stroke.empty());
  EXPECT_EQ(defaults.colours.barkAmbient, (TreeColours::Rgba{0.3f, 0.25f, 0.05f, 1.0f}));
  ExpectSame(defaults.camera.eye, Vec3(0.0, 0.8, 2.41));
  ExpectSame(defaults.camera.up, Vec3(0.0, 1.0, 0.0));

  // Put back after the colours and everything else were changed.
  TreeState changed = GrownTreeState();
  changed.colours.barkAmbient = {1.0f, 0.0f, 0.0f, 1.0f};
  document->Replace(changed);
  document->Replace(defaults);
  EXPECT_EQ(Tree(), defaults);
  EXPECT_EQ(Tree().colours.barkAmbient[1], 0.25f);
}

// The same tree is every field but the camera and the visible switch; what
// differs says which kind of change it is.
TEST_F(TreeStateTest, SameTreeComparesAllButTheCamera) {
  const TreeState base = GrownTreeState();
  TreeState turned = base;
  turned.camera.eye = {2.0, 0.8, 0.0};
  turned.visible = false;
  EXPECT_TRUE(turned.SameTree(base));
  EXPECT_FALSE(turned == base);
  EXPECT_EQ(turned.Differences(base), change::kCamera | change::kVisible);

  const struct {
    std::function<void(TreeState&)> edit;
    Changes kind;
  } edits[] = {
      {[](TreeState& s) { s.rule.trunkLength = 0.6; }, change::kRule},
      {[](TreeState& s) { s.rule.trunkWidth = 0.04; }, change::kRule},
      {[](TreeState& s) { s.rule.records[4].active = false; }, change::kRule},
      {[](TreeState& s) { s.rule.records[1].widthRatio = 0.7; }, change::kRule},
      {[](TreeState& s) { s.rule.records[5].rotation.m[1] = 0.5; }, change::kRule},
      {[](TreeState& s) { s.treeScale = 0.5; }, change::kRule},
      {[](TreeState& s) { s.stroke.pop_back(); }, change::kStroke},
      {[](TreeState& s) { s.lighting = false; }, change::kLighting},
      {[](TreeState& s) { s.polygonMode = true; }, change::kRenderMode},
      {[](TreeState& s) { s.colours.leafAmbient[0] = 0.5f; }, change::kColours},
      {[](TreeState& s) { s.variation.seed = 7; }, change::kVariation},
  };
  for (const auto& e : edits) {
    TreeState edited = base;
    e.edit(edited);
    EXPECT_FALSE(edited.SameTree(base));
    EXPECT_EQ(edited.Differences(base), e.kind);
  }
}

}  // namespace
