// The auto-rotation: the user pauses and resumes it, and it stands still
// while nobody can see the tree pane.

#include <wx/menu.h>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StaticSplitter.h"
#include "gl/SceneWindows.h"
#include "support/Expect.h"

namespace {

class RotationTest : public GuiTest {
 protected:
  // Plants a tree; its release starts the rotation, and the eye turns.
  void PlantAndTurn() {
    const wxSize size = TreeCanvas().GetClientSize();
    DrawStroke(wxPoint(size.x / 2, size.y * 7 / 8), wxPoint(0, -40), 5);
    WaitUntilTurned();
  }
  void WaitUntilTurned() {
    const Vec3 eye = Tree().camera.eye;
    WaitUntil([&] { return Tree().camera.eye.x != eye.x; }, "the eye to turn");
  }
  bool Turning() const { return Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId); }
  bool Checked() { return UpdatedMenuItem(res::ID_AUTO_ROTATION)->IsChecked(); }

  // Once the program has been idle, no tick is armed, and the eye stays
  // where it is while ticks would fall due.
  void ExpectStandingStill() {
    IdleTurn();
    EXPECT_FALSE(Frame().Work().TickScheduled());
    const Vec3 eye = Tree().camera.eye;
    LetTicksFallDue();
    EXPECT_EQ(Tree().camera.eye.x, eye.x);
    EXPECT_EQ(Tree().camera.eye.z, eye.z);
    EXPECT_FALSE(Frame().Work().TickScheduled());
  }
};

TEST_F(RotationTest, TheSpaceBarPausesAndResumesTheRotationWhateverTheStrokes) {
  EXPECT_FALSE(Checked());
  PlantAndTurn();
  EXPECT_TRUE(Checked());

  // After a click on a toolbar button too, the space bar is the pause's.
  ClickTool(res::ID_TOGGLE_HANDLE_1);
  PressKey(TreeCanvas(), WXK_SPACE);
  EXPECT_FALSE(Turning());
  EXPECT_FALSE(Checked());
  ExpectStandingStill();

  // Paused, a stroke's release starts nothing.
  const wxSize size = TreeCanvas().GetClientSize();
  DrawStroke(wxPoint(size.x / 3, size.y * 7 / 8), wxPoint(10, -40), 4);
  EXPECT_FALSE(Turning());
  ExpectStandingStill();

  PressKey(TreeCanvas(), WXK_SPACE);
  EXPECT_TRUE(Turning());
  EXPECT_TRUE(Checked());
  WaitUntilTurned();

  // From the menu too; and a press still stops the turning, its release
  // starts it again.
  ChooseMenuItem(res::ID_AUTO_ROTATION);
  EXPECT_FALSE(Turning());
  ChooseMenuItem(res::ID_AUTO_ROTATION);
  MouseDown(TreeCanvas(), wxPoint(size.x / 2, size.y / 2));
  EXPECT_FALSE(Turning());
  MouseUp();
  EXPECT_TRUE(Turning());
  WaitUntilTurned();
}

TEST_F(RotationTest, AMinimisedWindowTurnsNothingUntilItIsRestored) {
  PlantAndTurn();
  MinimiseAsWindowManager(TreeCanvas(), true);
  WaitUntil([&] { return Frame().IsIconized(); }, "the window to be minimised");
  EXPECT_TRUE(Turning()) << "the rotation is still on, waiting";
  ExpectStandingStill();

  MinimiseAsWindowManager(TreeCanvas(), false);
  WaitUntil([&] { return !Frame().IsIconized(); }, "the window to be restored");
  WaitUntilTurned();

  // A rotation paused while minimised stays paused when restored.
  MinimiseAsWindowManager(TreeCanvas(), true);
  WaitUntil([&] { return Frame().IsIconized(); }, "the window to be minimised again");
  ChooseMenuItem(res::ID_AUTO_ROTATION);
  MinimiseAsWindowManager(TreeCanvas(), false);
  WaitUntil([&] { return !Frame().IsIconized(); }, "the window to be restored again");
  ExpectStandingStill();
}

TEST_F(RotationTest, ATreePaneWithoutWidthTurnsNothing) {
  PlantAndTurn();
  // Narrower than the controller column's 900 pixels: the tree pane has
  // no width left.
  const int height = Frame().GetSize().y;
  Frame().SetSize(wxSize(700, height));
  WaitUntil([&] { return TreeCanvas().GetClientSize().x == 0; }, "a tree pane without width");
  ExpectStandingStill();

  Frame().SetSize(wxSize(1300, height));
  WaitUntil([&] { return TreeCanvas().GetClientSize().x > 0; }, "the tree pane's width again");
  WaitUntilTurned();
}

// How fast the tree turns is the view host's value: each tick turns the eye
// by the speed times the tick's period about the up vector, negative speeds
// the other way round, a speed of 0 not at all while the ticks go on.
TEST_F(RotationTest, TheTurnsSpeedIsAValueOfItsOwn) {
  PlantAndTurn();
  CViewHost& host = *TheDocument().ViewHost();
  EXPECT_EQ(host.TurnSpeed(), CBackgroundWork::kDefaultTurnSpeed);
  EXPECT_EQ(CBackgroundWork::kDefaultTurnSpeed * CSceneWindows::kAutoRotatePeriodMs / 1000.0,
            CSceneWindows::kAutoRotateStep);
  // Which way the eye went about the up vector between two of its places.
  const auto turnedBy = [&](const Vec3& from) {
    const Camera& now = Tree().camera;
    return (from - now.center).Cross(now.eye - now.center).Dot(now.up);
  };
  Vec3 eye = Tree().camera.eye;
  WaitUntilTurned();
  const double forward = turnedBy(eye);
  EXPECT_NE(forward, 0.0);

  host.SetTurnSpeed(0.0);
  LetTicksFallDue();
  eye = Tree().camera.eye;
  LetTicksFallDue();
  EXPECT_TRUE(Frame().Work().TickScheduled()) << "the ticks stopped";
  ExpectSame(Tree().camera.eye, eye);

  host.SetTurnSpeed(-1.0);
  WaitUntilTurned();
  EXPECT_LT(turnedBy(eye) * forward, 0.0) << "not the other way round";
}

}  // namespace
