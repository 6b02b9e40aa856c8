// The rule editor (controller pane) as the user meets it: what a drag shows
// in the tree pane at once, what its handle points say, and the help on the
// keys and gestures.

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/statusbr.h>

#include <cstring>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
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
    ASSERT_FALSE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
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
    const double ratio = Tree().rule.Handle(0).lengthRatio;
    MouseMoveTo(ControllerCanvas(), grab + wxPoint(15 * i, -10 * i));
    ASSERT_NE(Tree().rule.Handle(0).lengthRatio, ratio) << "the drag changed nothing";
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

// Resting the pointer on a handle point says in the status bar which handle
// it is and what dragging it does; leaving it gives the idle message back.
TEST_F(RuleEditorTest, HandlePointsSayWhatDraggingThemDoes) {
  const auto said = [&] { return Frame().GetStatusBar()->GetStatusText(0).utf8_string(); };
  const struct {
    int pickId;
    HandlePart part;
    const char* hint;
  } cases[] = {
      {1, HandlePart::Tip, "Side branch #1, tip: drag to aim the branch and set its length"},
      {1, HandlePart::Width, "Side branch #1, width point: drag outwards or inwards to set the width"},
      {kAxisPickId, HandlePart::Tip, "Main axis, tip: drag up or down"},
  };
  for (const auto& c : cases) {
    const wxPoint point = HandlePoint(c.pickId, c.part);
    ASSERT_NE(point, wxDefaultPosition) << c.hint;
    MouseMoveTo(ControllerCanvas(), point);
    EXPECT_EQ(said().rfind(c.hint, 0), 0u) << said();
    MouseMoveTo(ControllerCanvas(), wxPoint(2, 2));
    EXPECT_EQ(said(), res::IDS_IDLE_MESSAGE);
  }
}

// Help > キーボードとマウス lists the gestures and keys in one dialog.
TEST_F(RuleEditorTest, TheHelpMenuListsTheKeysAndGestures) {
  std::string shown;
  ModalDriver read([&] {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (!dialog || !dialog->IsModal()) continue;
      for (wxWindow* child : dialog->GetChildren()) shown += child->GetLabel().utf8_string() + "\n";
      dialog->EndModal(wxID_OK);
      return true;
    }
    return false;
  });
  ChooseMenuItem(res::ID_HELP_KEYS);
  for (const res::KeyHelp& help : res::kKeysAndMouse) {
    EXPECT_NE(shown.find(help.keys), std::string::npos) << help.keys;
    EXPECT_NE(shown.find(help.does), std::string::npos) << help.does;
  }
}

}  // namespace
