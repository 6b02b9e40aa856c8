// The tree pane while the tree moves: the View menu's switch of the motion
// detail, and the still picture that comes back once the tree stands still.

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
