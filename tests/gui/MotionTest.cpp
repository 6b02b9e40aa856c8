// The tree pane while the tree moves: the View menu's switch of the motion
// detail, and the still picture that comes back once the tree stands still;
// and the View menu's switches of the Smooth view and its wind.

#include <wx/menu.h>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "tree/TreeMeshBuffers.h"
#include "tree/TreeRenderer.h"

namespace {

using MotionTest = GuiTest;

// Full Detail While Moving is the motion detail's switch the other way
// round, one edit that is no step of the undo history and leaves the tree
// as it was saved.
TEST_F(MotionTest, FullDetailWhileMovingSwitchesTheMotionDetailOff) {
  const auto checked = [&] { return UpdatedMenuItem(res::ID_FULL_DETAIL)->IsChecked(); };
  const wxString title = Frame().GetTitle();
  EXPECT_TRUE(Tree().motionDetail);
  EXPECT_FALSE(checked());
  ChooseMenuItem(res::ID_FULL_DETAIL);
  EXPECT_FALSE(Tree().motionDetail);
  EXPECT_TRUE(checked());
  EXPECT_FALSE(UpdatedMenuItem(res::ID_EDIT_UNDO)->IsEnabled());
  EXPECT_EQ(Frame().GetTitle(), title);
  ChooseMenuItem(res::ID_FULL_DETAIL);
  EXPECT_TRUE(Tree().motionDetail);
  EXPECT_FALSE(checked());
}

// Smooth View switches the tree pane to the round tree, which the next
// paint draws; like the motion detail it is no part of the undo history
// and leaves the tree as it was saved.
TEST_F(MotionTest, SmoothViewDrawsTheRoundTree) {
  const CTreeRenderer& renderer = *GetTreeRenderer();
  const auto checked = [&] { return UpdatedMenuItem(res::ID_SMOOTH_VIEW)->IsChecked(); };
  EditTree(change::kStroke, [](TreeState& t) { t.stroke = {{0.0, -0.2, 0.0}, {0.0, 0.1, 0.0}, {0.05, 0.4, 0.0}}; });
  const wxString title = Frame().GetTitle();
  EXPECT_FALSE(Tree().smooth);
  EXPECT_FALSE(checked());
  ChooseMenuItem(res::ID_SMOOTH_VIEW);
  EXPECT_TRUE(Tree().smooth);
  EXPECT_TRUE(checked());
  EXPECT_EQ(Frame().GetTitle(), title);
  WaitUntil(
      [&] { return renderer.RoundBuffers() && renderer.RoundBuffers()->Revision() == TheDocument().ShapeRevision(); },
      "the round tree");
  EXPECT_GT(renderer.RoundBuffers()->TriangleCount(), 0u);
  ChooseMenuItem(res::ID_EDIT_UNDO);  // the stroke's
  EXPECT_TRUE(Tree().stroke.empty());
  EXPECT_TRUE(Tree().smooth);
  ChooseMenuItem(res::ID_SMOOTH_VIEW);
  EXPECT_FALSE(Tree().smooth);
  EXPECT_FALSE(checked());
}

// Wind is for the Smooth view: it is enabled there, and while the wind
// blows the tree pane paints on its own, with no event of the user's.
TEST_F(MotionTest, WindSwaysTheSmoothViewOnItsOwn) {
  EditTree(change::kStroke, [](TreeState& t) { t.stroke = {{0.0, -0.2, 0.0}, {0.0, 0.1, 0.0}, {0.05, 0.4, 0.0}}; });
  Frame().Work().SetRotating(false);
  EXPECT_FALSE(UpdatedMenuItem(res::ID_WIND)->IsEnabled());
  ChooseMenuItem(res::ID_SMOOTH_VIEW);
  EXPECT_TRUE(UpdatedMenuItem(res::ID_WIND)->IsEnabled());
  EXPECT_FALSE(UpdatedMenuItem(res::ID_WIND)->IsChecked());
  ChooseMenuItem(res::ID_WIND);
  EXPECT_EQ(Tree().wind, 1.0);
  EXPECT_TRUE(UpdatedMenuItem(res::ID_WIND)->IsChecked());
  const int shown = TreeCanvas().Surface().swapCount;
  WaitUntil([&] { return TreeCanvas().Surface().swapCount >= shown + 3; }, "the wind's frames");
  ChooseMenuItem(res::ID_WIND);
  EXPECT_EQ(Tree().wind, 0.0);
  ChooseMenuItem(res::ID_SMOOTH_VIEW);
}

// A large tree that changes is drawn at once as copies of its shapes; once
// nothing has changed for a while, the program draws the still picture
// from the tree's own mesh, without an event of the user's.
TEST_F(MotionTest, TheStillPictureComesBackOnceTheTreeStandsStill) {
  const CTreeRenderer& renderer = *GetTreeRenderer();
  EXPECT_TRUE(renderer.motion.following);
  EditTree(change::kRule | change::kStroke, [](TreeState& t) {
    for (int k = 0; k < CBranchModel::kHandleCount; ++k) t.rule.Handle(k).active = true;
    t.stroke.clear();
    for (int i = 0; i < 8; ++i) t.stroke.push_back({0.02 * i, 0.3 * i - 0.2, 0.0});
  });
  ASSERT_NE(renderer.MotionBuffers(), nullptr);
  EXPECT_EQ(renderer.MotionBuffers()->Form(), MeshForm::kCopies);
  EXPECT_TRUE(renderer.motion.StillPictureDue().has_value());
  const int shown = TreeCanvas().Surface().swapCount;
  WaitUntil([&] { return !renderer.motion.StillPictureDue(); }, "the still picture");
  EXPECT_GT(TreeCanvas().Surface().swapCount, shown);
  EXPECT_EQ(renderer.MeshBuffers()->Revision(), TheDocument().ShapeRevision());
}

}  // namespace
