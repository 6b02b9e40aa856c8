// The rule editor (controller pane) as the user meets it: what a drag shows
// in the tree pane at once.

#include <wx/image.h>

#include <cstring>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/GLCanvas.h"
#include "app/MainFrame.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"

namespace {

class RuleEditorTest : public GuiTest {
 protected:
  // A tree in the tree pane, standing still: planted, then the rotation
  // paused.
  void PlantStillTree() {
    const wxSize size = TreeCanvas().GetClientSize();
    DrawStroke(wxPoint(size.x / 2, size.y * 7 / 8), wxPoint(0, -size.y / 10), 6);
    ChooseMenuItem(res::ID_AUTO_ROTATION);
    ASSERT_FALSE(Frame().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
    IdleTurn();
  }
};

TEST_F(RuleEditorTest, EachStepOfAHandleDragShowsInTheStillTreePaneBeforeTheRelease) {
  PlantStillTree();
  const wxPoint grab = HandlePoint(1, HandlePart::Tip);
  ASSERT_NE(grab, wxDefaultPosition) << "handle #1's tip is not in the picking image";

  MouseDown(ControllerCanvas(), grab);
  wxImage shown = ScreenImage(TreeCanvas());
  for (int i = 1; i <= 3; ++i) {
    const double ratio = GetBranchModel()->Handle(0).lengthRatio;
    MouseMoveTo(ControllerCanvas(), grab + wxPoint(15 * i, -10 * i));
    ASSERT_NE(GetBranchModel()->Handle(0).lengthRatio, ratio) << "the drag changed nothing";
    // The tree pane is owed a repaint, which the program makes when idle.
    WaitUntil([&] { return !TreeWindow().repaintOwed; }, "the tree pane's repaint");
    Settle();
    const wxImage now = ScreenImage(TreeCanvas());
    EXPECT_NE(0, memcmp(now.GetData(), shown.GetData(), now.GetWidth() * now.GetHeight() * 3))
        << "step " << i << " did not show in the tree pane";
    shown = now;
  }
  MouseUp();
}

}  // namespace
