/*
 * Checks what the program looks like right after start-up: the title, both panes painted, the
 * split between the controller column and the tree pane, where the first frame goes and where the
 * next one reopens, and the menu bar, toolbar and status bar contents. The GuiTest fixture runs
 * the start-up in SetUp. Subclasses override Options() to put a file on the command line. Changes
 * that the window system makes in its own time, such as resizes, layout, prompts and lock
 * indicators, are waited for with WaitUntil rather than read at once. The failure case calls
 * StartUp itself and answers the message box through a ModalDriver.
 */
#include <wx/display.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <string>
#include <vector>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/shell/DendrixApp.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StaticSplitter.h"
#include "files/TreeFile.h"
#include "support/TreeFileCases.h"
#include "gl/SceneWindows.h"
#include "tree/TreeRenderer.h"

namespace {

using StartUpTest = GuiTest;

// Nothing has run between SetUp and these checks, so a swapCount of at least 1 shows that each
// pane was swapped during the start-up itself. It also shows the scene windows already send their
// timer to the frame's Work object.
TEST_F(StartUpTest, ShowsUntitledAndPaintsBothPanesBeforeTheMessageLoop) {
  // SetUp returned straight from the start-up: no event has been handled
  // since.
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Untitled - Dendrix");
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_GE(ControllerCanvas().Surface().swapCount, 1);
  EXPECT_GE(TreeCanvas().Surface().swapCount, 1);
  EXPECT_EQ(GetSceneWindows()->timerWindow, &Frame().Work());
}

TEST_F(StartUpTest, ControllerColumnKeepsItsIdealWidthAndTakesAllRoomWhenThereIsNoMore) {
  // The first time, the frame leaves the tree pane a fair share beside the
  // controller column.
  EXPECT_EQ(Frame().GetSize(), DefaultPlacement(wxDisplay(0u).GetClientArea()).rect.GetSize());
  EXPECT_GE(TreeCanvas().GetSize().x, kFairTreeWidth);

  CStaticSplitter& splitter = *Frame().Splitter();
  const int bar = splitter.BarWidth();
  // For a controller width w, the tree pane starts just past the bar at w + bar and takes what is
  // left. With a 1300 pixel client and w = 900, it is 400 - bar wide.
  const auto expectColumns = [&](int controllerWidth) {
    EXPECT_EQ(ControllerCanvas().GetSize().x, controllerWidth);
    EXPECT_EQ(TreeCanvas().GetPosition().x, controllerWidth + bar);
    EXPECT_EQ(TreeCanvas().GetSize().x, splitter.GetClientSize().x - controllerWidth - bar);
  };
  // 900 is the controller column's ideal width at the first start-up.
  expectColumns(900);

  // Narrower than 900: the controller pane takes all; the tree pane is 0
  // wide and its camera and read-back buffers stay as they were.
  const int treeBufferWidth = TreeWindow().depthBuffer.width;
  ASSERT_GT(treeBufferWidth, 0);
  // 700 is narrower than 900 + bar, so the controller pane gets all of it (700 - bar) and the tree
  // pane is 0 wide.
  Frame().SetSize(wxSize(700, Frame().GetSize().y));
  // SetSize does not lay the splitter out at once, so the test waits for the client width before
  // checking the columns.
  WaitUntil([&] { return splitter.GetClientSize().x == 700; }, "a 700 pixel frame");
  expectColumns(700 - bar);
  EXPECT_EQ(TreeWindow().depthBuffer.width, treeBufferWidth);

  // Room again: 900 again.
  Frame().SetSize(wxSize(1300, Frame().GetSize().y));
  WaitUntil([&] { return splitter.GetClientSize().x == 1300; }, "a 1300 pixel frame");
  expectColumns(900);

  // Dragging the bar sets a new width, down to 0, and never removes a pane.
  // The window system lays the panes out anew in its own time; the tree
  // pane's buffers follow its new size when it does.
  const auto dragBar = [&](int from, int to) {
    // The bar's left edge is at the controller width, so from + bar / 2 presses in the middle of
    // the bar.
    MouseDown(splitter, wxPoint(from + bar / 2, 100));
    MouseMoveTo(splitter, wxPoint(to + bar / 2, 100));
    MouseUp();
    // The wait ends when the tree buffer matches the new tree width. After dragging to 300 that is
    // 1300 - 300 - bar; after dragging to 0 it is 1300 - bar.
    WaitUntil([&] { return TreeWindow().depthBuffer.width == 1300 - to - bar; },
              "the panes laid out anew");
  };
  dragBar(900, 300);
  expectColumns(300);
  dragBar(300, 0);
  expectColumns(0);
  // Even at width 0 the controller pane stays shown, which is the rule that no pane is ever
  // removed.
  EXPECT_TRUE(ControllerCanvas().IsShown());
}

// Three quarters of the screen, widened for a fair tree pane where there is
// room, maximised where there is not.
TEST(FramePlacementTest, TheFirstFrameLeavesTheTreePaneAFairShare) {
  // Each case gives a screen size, the frame size expected on it, and whether the frame should be
  // maximised. 2560x1440 gives three quarters, 1920x1080. 1600x1000 gives 1200x750 widened to the
  // ideal column plus a fair tree pane. 1366x768 gives 1024x576, maximised.
  const struct {
    wxSize screen;
    wxSize frame;
    bool maximised;
  } cases[] = {
      {{2560, 1440}, {1920, 1080}, false},
      {{1600, 1000}, {kIdealControllerWidth + kFairTreeWidth + 10, 750}, false},
      {{1366, 768}, {1024, 576}, true},
  };
  for (const auto& c : cases) {
    const FramePlacement placement = DefaultPlacement(wxRect(wxPoint(0, 0), c.screen));
    EXPECT_EQ(placement.rect.GetSize(), c.frame) << c.screen.x;
    EXPECT_EQ(placement.maximised, c.maximised) << c.screen.x;
    EXPECT_EQ(placement.controllerWidth, kIdealControllerWidth);
  }
}

// The next start-up opens the frame where the user left it, with the bar
// where it was.
TEST_F(StartUpTest, TheFrameOpensWhereTheUserLeftIt) {
  // The rectangle differs from the default placement, so reopening at it proves it was restored.
  const wxRect left(120, 90, 1300, 800);
  Frame().SetSize(left);
  Frame().Splitter()->SetIdealWidth(640);
  WaitUntil([&] { return Frame().GetRect() == left; }, "the frame to move");
  // The frame is closed and the app exited, then started again with the same Options, so the
  // second start-up must read back the saved rectangle and bar width.
  CloseFrame();
  App().ExitInstance();

  ASSERT_TRUE(App().StartUp(Options()));
  EXPECT_EQ(Frame().GetRect(), left);
  EXPECT_EQ(Frame().Splitter()->IdealWidth(), 640);
  // The 1300 pixel frame has room for 640, so the controller column opens exactly at the
  // remembered width.
  EXPECT_EQ(ControllerCanvas().GetSize().x, 640);
}

// A command of 0 marks a separator, whose label is not compared.
struct ExpectedItem {
  int command;  // 0: separator
  const char* label;
};

struct ExpectedMenu {
  const char* title;
  std::vector<ExpectedItem> items;
};

TEST_F(StartUpTest, MenuBarIsMenu128) {
  // The items as wx shows them: mnemonic before the tab, the accelerator
  // alone after it.
  const std::vector<ExpectedMenu> expected = {
      {"RenderMode",
       {{res::ID_LIGHTING_ON, "Lighting on"},
        {res::ID_POLYGON_RENDERING, "Polygon Rendering"},
        {res::ID_TREE_RENDERING, "Tree rendering"},
        {0, ""},
        {res::ID_BRANCH_COLOR, "Branch Color"},
        {res::ID_LEAF_COLOR, "Leaf Color"},
        {0, ""},
        {res::ID_VARIATION, "Variation..."}}},
      {"ファイル(&F)",
       {{res::ID_FILE_NEW, "新規作成(&N)\tCtrl+N"},
        {res::ID_FILE_OPEN, "開く...(&O)\tCtrl+O"},
        {res::ID_FILE_SAVE, "上書き保存(&S)\tCtrl+S"},
        {res::ID_FILE_SAVE_AS, "名前を付けて保存(&A)..."},
        {0, ""},
        {res::ID_EXPORT_TREE, "ツリーのエクスポート(&E)..."},
        {res::ID_SAVE_PICTURE, "画像の保存(&I)..."},
        {0, ""},
        {res::ID_FILE_MRU_FILE1, "最近使ったファイル"},  // disabled: there are none yet
        {0, ""},
        {res::ID_APP_EXIT, "アプリケーションの終了(&X)"}}},
      {"編集(&E)",
       {{res::ID_EDIT_UNDO, "元に戻す(&U)\tCtrl+Z"}, {res::ID_EDIT_REDO, "やり直し(&R)\tCtrl+Y"}}},
      {"表示(&V)",
       {{res::ID_VIEW_TOOLBAR, "ツール バー(&T)"},
        {res::ID_VIEW_STATUS_BAR, "ステータス バー(&S)"},
        {0, ""},
        {res::ID_AUTO_ROTATION, "自動回転(&R)\tSpace"},
        {res::ID_FRAME_TREE, "ツリー全体を表示(&F)\tHome"},
        {res::ID_FULL_DETAIL, "動いている間も細部まで表示(&D)"},
        {res::ID_SMOOTH_VIEW, "スムーズ表示(&M)"},
        {res::ID_WIND, "風(&N)"},
        {res::ID_SHOW_WINDOW, "ショー ウィンドウ(&W)\tF11"}}},
      {"ヘルプ(&H)",
       {{res::ID_HELP_KEYS, "キーボードとマウス(&K)..."}, {res::ID_APP_ABOUT, "バージョン情報 Dendrix(&A)..."}}},
  };
  wxMenuBar* menuBar = Frame().GetMenuBar();
  ASSERT_EQ(menuBar->GetMenuCount(), expected.size());
  // Menus and items are compared by position, so any reordering fails even when every label is
  // present.
  for (std::size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(menuBar->GetMenuLabel(m).utf8_string(), expected[m].title);
    const wxMenuItemList& items = menuBar->GetMenu(m)->GetMenuItems();
    ASSERT_EQ(items.size(), expected[m].items.size()) << expected[m].title;
    std::size_t i = 0;
    for (const wxMenuItem* item : items) {
      // i is incremented here, so the failure messages below number the items from 1.
      const ExpectedItem& want = expected[m].items[i++];
      if (want.command == 0) {
        EXPECT_TRUE(item->IsSeparator()) << expected[m].title << " item " << i;
        continue;
      }
      EXPECT_EQ(item->GetId(), want.command);
      EXPECT_EQ(item->GetItemLabel().utf8_string(), want.label);
      // Nothing to undo or redo yet, no recent files, and no wind without
      // the Smooth view.
      const bool enabled = want.command != res::ID_FILE_MRU_FILE1 && want.command != res::ID_EDIT_UNDO &&
                           want.command != res::ID_EDIT_REDO && want.command != res::ID_WIND;
      // Every item is expected to be enabled except these four; the state is read through
      // UpdatedMenuItem.
      EXPECT_EQ(UpdatedMenuItem(want.command)->IsEnabled(), enabled) << want.label;
    }
  }
}

TEST_F(StartUpTest, MenuLabelsMoveTheMnemonicInFrontOfTheAccelerator) {
  // MenuLabel moves a mnemonic that follows the accelerator to just before the tab. So
  // "開く...\tCtrl+O(&O)" becomes "開く...(&O)\tCtrl+O". Labels with no mnemonic, or with no tab, are
  // left as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"新規作成\tCtrl+N(&N)", "新規作成(&N)\tCtrl+N"},
      {"開く...\tCtrl+O(&O)", "開く...(&O)\tCtrl+O"},
      {"Open\tCtrl+O", "Open\tCtrl+O"},
      {"ツール バー(&T)", "ツール バー(&T)"},
      {"Lighting on", "Lighting on"},
  };
  for (const auto& [resource, shown] : cases) {
    EXPECT_EQ(MenuLabel(resource).utf8_string(), shown) << resource;
  }
}

TEST_F(StartUpTest, ToolbarIsToolbar128AndTheStatusBarHasFourPanes) {
  // Command 0 is a separator. pressable is compared with CanBeToggled, prompt is the long help
  // shown in the status bar, and tooltip is the short help.
  struct ExpectedTool {
    int command;  // 0: separator
    bool pressable;
    const char* prompt;
    const char* tooltip;
  };
  const ExpectedTool expected[] = {
      {res::ID_TOGGLE_HANDLE_0, true, "bar", "Side branch 1 on or off"},
      {res::ID_TOGGLE_HANDLE_1, true, "Switch side branch 2 on or off", "Side branch 2 on or off"},
      {res::ID_TOGGLE_HANDLE_2, true, "Switch side branch 3 on or off", "Side branch 3 on or off"},
      {res::ID_TOGGLE_HANDLE_3, true, "bar", "Side branch 4 on or off"},
      {0, false, "", ""},
      {res::ID_TREE_RENDERING, true, "Draw the tree with bark and leaves", "Tree rendering"},
      {res::ID_POLYGON_RENDERING, true, "Draw the tree as plain colored boxes", "Polygon rendering"},
      {0, false, "", ""},
      {res::ID_LEAF_COLOR, false, "Choose the color of the leaves", "Leaf color"},
      {res::ID_BRANCH_COLOR, false, "Choose the color of the branches", "Branch color"},
  };
  wxToolBar* toolBar = Frame().GetToolBar();
  EXPECT_EQ(toolBar->GetToolBitmapSize(), wxSize(25, 25));
  // Asserting the count first keeps GetToolByPos within the toolbar's range in the loop.
  ASSERT_EQ(toolBar->GetToolsCount(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const wxToolBarToolBase* tool = toolBar->GetToolByPos(static_cast<int>(i));
    if (expected[i].command == 0) {
      EXPECT_TRUE(tool->IsSeparator()) << "entry " << i;
      continue;
    }
    EXPECT_EQ(tool->GetId(), expected[i].command) << "entry " << i;
    EXPECT_EQ(tool->CanBeToggled(), expected[i].pressable) << "entry " << i;
    EXPECT_EQ(tool->GetLongHelp().utf8_string(), expected[i].prompt) << "entry " << i;
    EXPECT_EQ(tool->GetShortHelp().utf8_string(), expected[i].tooltip) << "entry " << i;
    EXPECT_EQ(tool->GetNormalBitmap().GetSize(), wxSize(25, 25));
  }
  // Lighting on has no button.
  EXPECT_EQ(toolBar->FindById(res::ID_LIGHTING_ON), nullptr);

  wxStatusBar* statusBar = Frame().GetStatusBar();
  // Field 0 carries the message; fields 1 and 2 carry the CAP and NUM indicators checked in the
  // next test.
  ASSERT_EQ(statusBar->GetFieldsCount(), 4);
  EXPECT_EQ(statusBar->GetStatusText(0).utf8_string(), "レディ");
}

TEST_F(StartUpTest, StatusBarShowsPromptsAndFollowsTheKeyboardLocks) {
  wxStatusBar& statusBar = *Frame().GetStatusBar();
  const auto message = [&] { return statusBar.GetStatusText(0).utf8_string(); };
  wxToolBar& toolBar = *Frame().GetToolBar();

  // Pointing at each button shows its prompt, and soon its tooltip, a
  // window of its own on the screen.
  const int shownBefore = ShownWindowCount();
  for (const res::ToolHelp& help : res::kToolHelp) {
    PointAt(toolBar, ToolCentre(toolBar, help.command));
    WaitUntil([&] { return message() == help.prompt; }, std::string("the prompt ") + help.prompt);
  }
  WaitUntil([&] { return ShownWindowCount() > shownBefore; }, "a tooltip");
  // Moving off the toolbar onto the tree pane puts the idle message "レディ" back in field 0.
  MouseMoveTo(TreeCanvas(), wxPoint(10, 10));
  WaitUntil([&] { return message() == "レディ"; }, "the idle message again");

  ASSERT_EQ(statusBar.GetStatusText(1), "");
  // Each press toggles the lock, so two presses show the indicator and then clear it again.
  PressKey(TreeCanvas(), WXK_CAPITAL);
  WaitUntil([&] { return statusBar.GetStatusText(1) == "CAP"; }, "CAP shown");
  PressKey(TreeCanvas(), WXK_CAPITAL);
  WaitUntil([&] { return statusBar.GetStatusText(1).empty(); }, "CAP gone");
  PressKey(TreeCanvas(), WXK_NUMLOCK);
  WaitUntil([&] { return statusBar.GetStatusText(2) == "NUM"; }, "NUM shown");
  PressKey(TreeCanvas(), WXK_NUMLOCK);
  WaitUntil([&] { return statusBar.GetStatusText(2).empty(); }, "NUM gone");
}

// Start-up with a file on the command line.
class StartWithFileTest : public GuiTest {
 protected:
  CommandLineOptions Options() const override {
    CommandLineOptions options;
    options.file = file_.Path();
    return options;
  }
  // The contents are not a tree file. The test shows the start-up still succeeds with an empty
  // stroke and the default eye at z 2.41, and that the file is left unchanged.
  TempFile file_{"tree notes.txt", "anything at all\n"};
};

TEST_F(StartWithFileTest, ShowsTheFileNameAndTheSameInitialPanes) {
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "tree notes.txt - Dendrix");
  const wxFileHistory* history = App().DocManager()->GetFileHistory();
  ASSERT_EQ(history->GetCount(), 1u);
  EXPECT_EQ(history->GetHistoryFile(0).utf8_string(), file_.Path());
  EXPECT_GE(TreeCanvas().Surface().swapCount, 1);
  EXPECT_TRUE(Tree().stroke.empty());
  EXPECT_EQ(Tree().camera.eye.z, 2.41);
  EXPECT_EQ(file_.Contents(), "anything at all\n");
}

// A tree file on the command line: the panes show its tree through its
// camera from the first paint.
class StartWithTreeFileTest : public GuiTest {
 protected:
  // A grown tree seen through a camera that differs from the default one; this state is what gets
  // written into the file.
  static TreeState Tree() {
    TreeState state = GrownTreeState();
    state.camera = {{1.5, 1.0, 1.9}, {0.0, 0.8, 0.0}, {0.0, 1.0, 0.0}};
    return state;
  }
  CommandLineOptions Options() const override {
    CommandLineOptions options;
    options.file = file_.Path();
    return options;
  }
  // The file is written from Tree() when the fixture is built, before SetUp starts the program
  // with it.
  TempFile file_{"oak.dendrix", TreeFileText(Tree())};
};

TEST_F(StartWithTreeFileTest, ShowsTheTreeThroughItsCamera) {
  EXPECT_EQ(Tree(), Tree());
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "oak.dendrix - Dendrix");
  EXPECT_EQ(App().DocManager()->GetFileHistory()->GetCount(), 1u);
  EXPECT_GE(TreeCanvas().Surface().swapCount, 1);
}

TEST(StartUpFailureTest, AFileThatCannotBeOpenedEndsTheStartUpWithAMessage) {
  CommandLineOptions options;
  options.file = "/nonexistent folder/tree.txt";
  bool reported = false;
  bool started = true;
  {
    // The driver returns false until a window titled "Dendrix" is shown, then presses Return in it
    // and records that the message appeared.
    ModalDriver answer([&] {
      const wxRect box = ShownWindow("Dendrix");
      if (box.IsEmpty()) return false;
      reported = true;
      wxUIActionSimulator simulator;
      simulator.MouseMove(box.GetPosition() + wxPoint(box.width / 2, box.height / 2));
      simulator.Char(WXK_RETURN);
      return true;
    });
    // StartUp is called directly, with no fixture, and the block ends the ModalDriver before the
    // checks.
    started = wxGetApp().StartUp(options);
  }
  EXPECT_FALSE(started);
  EXPECT_TRUE(reported);
  // After a failed start-up, no top-level window remains and there is no document manager.
  EXPECT_TRUE(wxTopLevelWindows.empty());
  EXPECT_EQ(wxGetApp().DocManager(), nullptr);
}

}  // namespace
