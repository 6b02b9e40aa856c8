// Undo and redo of the user's edits: strokes, handle drags and the commands,
// each one step, by the keys and the Edit menu.

#include <wx/image.h>
#include <wx/menu.h>

#include <cstring>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/shell/DendrixApp.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "controller/ControllerScene.h"
#include "model/TreeState.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"

namespace {

class UndoTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The rotation turned on and paused at once, so that the camera stays
    // in front and the pictures of one tree are the same whenever taken.
    ChooseMenuItem(res::ID_AUTO_ROTATION);
    ChooseMenuItem(res::ID_AUTO_ROTATION);
    ASSERT_FALSE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
  }

  bool CanUndo() { return UpdatedMenuItem(res::ID_EDIT_UNDO)->IsEnabled(); }
  bool CanRedo() { return UpdatedMenuItem(res::ID_EDIT_REDO)->IsEnabled(); }
  std::string Title() const { return Frame().GetTitle().utf8_string(); }
  wxImage Picture() { return ScreenImage(TreeCanvas()); }
  wxPoint Below(int eighths) const {
    const wxSize size = TreeCanvas().GetClientSize();
    return wxPoint(size.x / 2, size.y * eighths / 8);
  }
};

bool SamePicture(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetData(), b.GetData(), 3 * a.GetWidth() * a.GetHeight()) == 0;
}

TEST_F(UndoTest, StrokesAreUndoneAndRedoneBitForBitByEveryKey) {
  const TreeState none = Tree();
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  DrawStroke(Below(7), wxPoint(5, -40), 6);
  const TreeState first = Tree();
  const wxImage firstPicture = Picture();
  DrawStroke(Below(6), wxPoint(-20, -30), 8);
  const TreeState second = Tree();
  const wxImage secondPicture = Picture();
  ASSERT_FALSE(second.SameTree(first));
  ASSERT_FALSE(SamePicture(firstPicture, secondPicture));
  EXPECT_TRUE(CanUndo());

  struct KeyCase {
    const char* name;
    int key;
    int modifiers;
  };
  const KeyCase undoKeys[] = {{"Ctrl+Z", 'z', wxMOD_CONTROL}, {"Alt+Backspace", WXK_BACK, wxMOD_ALT}};
  const KeyCase redoKeys[] = {{"Ctrl+Y", 'y', wxMOD_CONTROL},
                              {"Ctrl+Shift+Z", 'z', wxMOD_CONTROL | wxMOD_SHIFT}};
  for (const KeyCase& undo : undoKeys) {
    for (const KeyCase& redo : redoKeys) {
      SCOPED_TRACE(std::string(undo.name) + " and " + redo.name);
      PressKey(TreeCanvas(), undo.key, undo.modifiers);
      EXPECT_EQ(Tree(), first);
      EXPECT_TRUE(SamePicture(Picture(), firstPicture));
      EXPECT_TRUE(CanRedo());
      PressKey(TreeCanvas(), redo.key, redo.modifiers);
      EXPECT_EQ(Tree(), second);
      EXPECT_TRUE(SamePicture(Picture(), secondPicture));
      EXPECT_FALSE(CanRedo());
    }
  }

  // Back where the document started: nothing is unsaved any more.
  EXPECT_EQ(Title(), "*Untitled - Dendrix");
  ChooseMenuItem(res::ID_EDIT_UNDO);
  ChooseMenuItem(res::ID_EDIT_UNDO);
  EXPECT_EQ(Tree(), none);
  EXPECT_EQ(Title(), "Untitled - Dendrix");
  EXPECT_FALSE(CanUndo());
  // A key with nothing to undo changes nothing.
  PressKey(TreeCanvas(), 'z', wxMOD_CONTROL);
  EXPECT_EQ(Tree(), none);

  // A new stroke forgets the steps that could be redone.
  ChooseMenuItem(res::ID_EDIT_REDO);
  EXPECT_EQ(Tree(), first);
  DrawStroke(Below(5), wxPoint(10, -30), 4);
  EXPECT_FALSE(CanRedo());
  ChooseMenuItem(res::ID_EDIT_UNDO);
  EXPECT_EQ(Tree(), first);
}

TEST_F(UndoTest, AHandleDragIsOneStepAndAPressOnNothingIsNone) {
  CGLCanvas& pane = ControllerCanvas();
  // A press on the background grabs nothing and changes nothing.
  MouseDown(pane, wxPoint(3, 3));
  MouseUp();
  EXPECT_FALSE(CanUndo());

  // Where the picking image shows the tip of branch handle #1 (pick id 1).
  const wxPoint grab = HandlePoint(1, HandlePart::Tip);
  ASSERT_NE(grab, wxDefaultPosition) << "handle #1's tip is not in the picking image";

  const TreeState before = Tree();
  MouseDown(pane, grab);
  for (int i = 1; i <= 4; ++i) MouseMoveTo(pane, grab + wxPoint(12 * i, -8 * i));
  MouseUp();
  const TreeState dragged = Tree();
  ASSERT_FALSE(dragged.SameTree(before)) << "the drag changed nothing";

  PressKey(TreeCanvas(), 'z', wxMOD_CONTROL);
  EXPECT_EQ(Tree(), before);
  EXPECT_FALSE(CanUndo()) << "the drag was more than one step";
  PressKey(TreeCanvas(), 'y', wxMOD_CONTROL);
  EXPECT_EQ(Tree(), dragged);
}

TEST_F(UndoTest, EachCommandThatChangesTheTreeIsOneStep) {
  const TreeState start = Tree();
  std::vector<TreeState> after;  // the tree after each step
  struct CommandCase {
    int command;
    bool changes;
  };
  const CommandCase commands[] = {
      {res::ID_TREE_RENDERING, true},     {res::ID_TREE_RENDERING, false},
      {res::ID_LIGHTING_ON, true},        {res::ID_TOGGLE_HANDLE_1, true},
      {res::ID_POLYGON_RENDERING, true},  {res::ID_POLYGON_RENDERING, false},
  };
  for (const CommandCase& c : commands) {
    // The side branches have their buttons only.
    if (res::HandleOfToggle(c.command) >= 0) {
      ClickTool(c.command);
    } else {
      ChooseMenuItem(c.command);
    }
    if (c.changes) after.push_back(Tree());
  }
  ASSERT_EQ(after.size(), 4u);
  for (std::size_t i = after.size(); i-- > 0;) {
    EXPECT_EQ(Tree(), after[i]);
    ASSERT_TRUE(CanUndo());
    ChooseMenuItem(res::ID_EDIT_UNDO);
  }
  EXPECT_EQ(Tree(), start);
  EXPECT_FALSE(CanUndo());
}

TEST_F(UndoTest, OpeningOrMakingANewTreeStartsANewHistory) {
  DrawStroke(Below(7), wxPoint(0, -40), 4);
  DrawStroke(Below(6), wxPoint(0, -40), 4);
  ChooseMenuItem(res::ID_EDIT_UNDO);
  ASSERT_TRUE(CanUndo());
  ASSERT_TRUE(CanRedo());
  App().Document()->Modify(false);  // nothing to ask about
  ChooseMenuItem(res::ID_FILE_NEW);
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(Tree(), TreeState());
}

}  // namespace
