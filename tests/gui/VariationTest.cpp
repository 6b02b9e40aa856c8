// The Variation window: the tree follows its sliders and seed as they move,
// each finished change is one undo step that marks the document unsaved, and
// the window shows what undo puts back.

#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cstring>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/dialogs/VariationDialog.h"
#include "model/TreeState.h"
#include "gl/SceneWindows.h"
#include "tree/TreeRenderer.h"

namespace {

class VariationTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A tree, with the camera kept still so that its pictures compare.
    DrawStroke(Below(7), wxPoint(5, -40), 6);
    ChooseMenuItem(res::ID_AUTO_ROTATION);
    ASSERT_FALSE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
    ChooseMenuItem(res::ID_VARIATION);
    WaitUntil([&] { return Frame().VariationDialog() && Frame().VariationDialog()->IsShownOnScreen(); },
              "the Variation window");
    Settle();
  }

  wxPoint Below(int eighths) const {
    const wxSize size = TreeCanvas().GetClientSize();
    return wxPoint(size.x / 2, size.y * eighths / 8);
  }
  CVariationDialog& Dialog() const { return *Frame().VariationDialog(); }
  std::string Title() const { return Frame().GetTitle().utf8_string(); }
  bool Same(const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(), 3 * a.GetWidth() * a.GetHeight()) == 0;
  }
  static const TreeVariation& Variation() { return Tree().variation; }
};

TEST_F(VariationTest, TheTreeFollowsTheSlidersAndEachChangeIsOneStep) {
  const TreeState plain = Tree();
  const wxImage plainPicture = ScreenImage(TreeCanvas());
  EXPECT_EQ(Title(), "*Untitled - Dendrix");  // the stroke
  wxSlider& angle = *Dialog().Slider(VariationAmount::kAngle);
  const wxSize size = angle.GetClientSize();

  // A drag of the thumb from the left end to the middle: the tree turns
  // while it goes on, and the drag is one step.
  MouseDown(angle, wxPoint(4, size.y / 2));
  for (int x = 10; x <= size.x / 2; x += 20) MouseMoveTo(angle, wxPoint(x, size.y / 2));
  WaitUntil([] { return Variation().angle > 5.0; }, "the angle to follow the slider");
  MouseUp();
  IdleTurn();
  const TreeState dragged = Tree();
  EXPECT_FALSE(Same(ScreenImage(TreeCanvas()), plainPicture));

  // A key on the slider is a step of its own.
  angle.SetFocus();
  PressKey(angle, WXK_RIGHT);
  IdleTurn();
  EXPECT_EQ(Variation().angle, dragged.variation.angle + 1.0);

  // A seed typed in and entered.
  wxTextCtrl& seed = *Dialog().SeedField();
  seed.SetFocus();
  seed.SelectAll();
  simulator.Text("4000000000");
  simulator.Char(WXK_RETURN);
  WaitUntil([] { return Variation().seed == 4000000000u; }, "the seed entered");

  // Undone step by step, the window following.
  ChooseMenuItem(res::ID_EDIT_UNDO);
  EXPECT_EQ(Variation().seed, TreeVariation::kDefaultSeed);
  ChooseMenuItem(res::ID_EDIT_UNDO);
  EXPECT_EQ(Tree().variation, dragged.variation);
  ChooseMenuItem(res::ID_EDIT_UNDO);
  EXPECT_TRUE(Tree().SameTree(plain));
  IdleTurn();
  EXPECT_EQ(angle.GetValue(), 0);
  EXPECT_EQ(seed.GetValue(), "1");
  EXPECT_TRUE(Same(ScreenImage(TreeCanvas()), plainPicture));
}

}  // namespace
