// The user comes first: commands that arrive while the tree pane is busy
// painting are handled before the rotation paints again, and the toolbar and
// the menus show a command's effect as soon as it is handled.

#include <wx/menu.h>
#include <wx/toolbar.h>

#include <functional>
#include <string>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/frame/BusyNotice.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "tree/TreeRenderer.h"

#include <glib.h>
#include <X11/keysym.h>  // last: X11 macros

namespace {

using ResponsivenessTest = GuiTest;

std::string CommandEntry(int command) { return "command " + std::to_string(command); }

TEST_F(ResponsivenessTest, ACommandThatComesDuringASlowTickIsHandledBeforeTheNextTick) {
  CGLCanvas& pane = TreeCanvas();
  MouseDown(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2));
  MouseUp();  // the release starts the rotation
  ASSERT_TRUE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
  wxToolBar& toolBar = *Frame().GetToolBar();

  struct InputCase {
    const char* name;
    int command;
    std::function<void()> pointAt;  // before the tick
    std::function<void()> queue;    // during the tick's paint
  };
  const InputCase cases[] = {
      {"a click on toolbar button #2", res::ID_TOGGLE_HANDLE_1,
       [&] { PointAt(toolBar, ToolCentre(toolBar, res::ID_TOGGLE_HANDLE_1)); }, [] { QueueClick(); }},
      {"the key F20, bound to #1", res::ID_TOGGLE_HANDLE_0,
       [&] { PointAt(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2)); },
       [] { QueueKey(XK_F20); }},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.pointAt();
    EventOrder order(pane);
    // The first paint from now on is a tick's; it is slow, and the input
    // comes while it runs.
    bool queued = false;
    order.duringPaint = [&] {
      if (queued) return;
      queued = true;
      c.queue();
      HoldPaintPastTicks();
    };
    WaitUntil([&] { return order.Find(CommandEntry(c.command)) < order.entries.size(); },
              "the command");
    // Right after the slow paint: the command, before any other paint.
    ASSERT_GE(order.entries.size(), 2u);
    EXPECT_EQ(order.entries[0], "paint");
    EXPECT_EQ(order.entries[1], CommandEntry(c.command));
  }
}

TEST_F(ResponsivenessTest, IdleWorkThatWaitsRunsAfterTheWindowSystemDrawsWithoutAnotherEvent) {
  IdleTurn();
  bool called = false;
  wxTheApp->CallAfter([&called] { called = true; });
  // What a busy notice and an export do while they wait; it takes no
  // queued call.
  YieldToWindowSystem();
  // Turns of the loop that never wait for an event: the idle work comes as
  // soon as nothing else is ready, with no event of the window system to
  // wake it.
  constexpr int kTurns = 10000;
  for (int turn = 0; turn < kTurns && !called; ++turn) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(called);
}

TEST_F(ResponsivenessTest, TheToolbarAndTheMenusShowEachCommandsEffectAtOnce) {
  const CBranchModel& model = Tree().rule;
  wxToolBar& toolBar = *Frame().GetToolBar();
  wxMenuBar& menuBar = *Frame().GetMenuBar();
  // What the toolbar and the menus show now, with nothing updating them
  // first.
  const auto expectShownAsTheState = [&] {
    for (int command : {res::ID_TOGGLE_HANDLE_0, res::ID_TOGGLE_HANDLE_1, res::ID_TOGGLE_HANDLE_2,
                        res::ID_TOGGLE_HANDLE_3}) {
      EXPECT_EQ(toolBar.GetToolState(command), model.Handle(res::HandleOfToggle(command)).active)
          << "button " << command;
    }
    EXPECT_EQ(toolBar.GetToolState(res::ID_POLYGON_RENDERING), Tree().polygonMode);
    EXPECT_EQ(toolBar.GetToolState(res::ID_TREE_RENDERING), !Tree().polygonMode);
    EXPECT_EQ(menuBar.IsChecked(res::ID_POLYGON_RENDERING), Tree().polygonMode);
    EXPECT_EQ(menuBar.IsChecked(res::ID_TREE_RENDERING), !Tree().polygonMode);
    EXPECT_EQ(menuBar.IsChecked(res::ID_LIGHTING_ON), Tree().lighting);
  };
  struct CommandCase {
    int command;
    bool fromMenu;  // else as the toolbar or an accelerator sends it
  };
  const CommandCase cases[] = {
      {res::ID_TOGGLE_HANDLE_1, false},   {res::ID_TOGGLE_HANDLE_0, false},
      {res::ID_TREE_RENDERING, true},     {res::ID_LIGHTING_ON, true},
      {res::ID_POLYGON_RENDERING, false}, {res::ID_TOGGLE_HANDLE_1, false},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.fromMenu) {
      ChooseMenuItem(c.command);
    } else {
      wxCommandEvent command(wxEVT_MENU, c.command);
      command.SetEventObject(&Frame());
      Frame().ProcessWindowEvent(command);
    }
    expectShownAsTheState();
  }
}

}  // namespace
