#pragma once

// The real desktop program inside the test process: each test starts it as
// the program does (CDendrixApp::StartUp), drives it with real input through
// the X server (XTest for the mouse, wxUIActionSimulator for the keyboard)
// or with the events the framework itself would send where neither reaches
// (GTK menus), waits for
// conditions by pumping the event loop, and ends it with the program's own
// shutdown (main frame closed, then the exit handler).

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/CommandLine.h"
#include "controller/ControllerScene.h"
#include "support/TempFolder.h"
#include "support/TreeEdits.h"

class CDendrixApp;
class CGLCanvas;
class CGLWindow;
class CMainFrame;
class wxMenuItem;
class wxToolBar;

// Pumps the event loop until condition holds, leaving the loop to itself
// between two checks for at least as long as a check takes. It never gives
// up: a hang is for the test runner's time limit to catch, and standard
// error names what was awaited if the wait lasts long.
void WaitUntil(const std::function<bool()>& condition, const std::string& what);

// Makes the X server handle everything sent so far and the program handle
// every event that resulted.
void Settle();

// Returns once the program has been idle since the call: whatever it would
// do with the events and work waiting now, it has done.
void IdleTurn();

// Runs step again and again from a timer, inside whatever modal loop the
// program runs meanwhile, until step returns true; between two steps the
// loop is left to itself for a short while, and at least as long as the
// step took. Construct it, then call what shows the modal window; step
// drives that window. Like WaitUntil, it never gives up.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<bool()> step);
  ~ModalDriver();
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;
  bool Done() const { return done_; }

 private:
  class Ticker;
  std::unique_ptr<Ticker> ticker_;
  bool done_ = false;
};

// A top-level window of the X server that is on the screen and has title
// (as a window manager shows it); its frame on the screen, or an empty
// rectangle when there is none.
wxRect ShownWindow(const std::string& title);
// What the screen shows now in the client area of window, or in rect.
wxImage ScreenImage(wxWindow& window);
wxImage ScreenImage(const wxRect& rect);

// Where the controller pane's picking image shows part of the handle with
// pickId, in the pane's client pixels; wxDefaultPosition when it shows none.
wxPoint HandlePoint(int pickId, HandlePart part);

// How many top-level windows of the X server are on the screen (menus
// popping up add one).
int ShownWindowCount();

// Gives the X server's keyboard a key that produces keysym, on a key code no
// key uses, when none produces it yet (Xvfb's keyboard has no F13 to F24).
// Before the framework starts: it reads the keyboard once.
bool GiveKeyboardKey(unsigned long keysym);

// The test display's two screens side by side, as the X server describes
// them (RandR monitors): the first at the left, where the program's windows
// open (the only one the toolkit lists), the second to its right, for the
// show window. GiveSecondScreen makes them, before the framework starts (it
// reads the screens once).
const wxRect kFirstScreen(0, 0, 1600, 1200);
const wxRect kSecondScreen(1600, 0, 1280, 720);
bool GiveSecondScreen();

// Minimises the top-level window of pane, or restores it, as a window
// manager does (the test display has none): it unmaps the window from the
// screen, or maps it again. Returns once the X server has done it.
void MinimiseAsWindowManager(const CGLCanvas& pane, bool minimise);

// Returns once the rotation's period has passed a few times over and the
// program has been idle since: any tick of the rotation that was armed has
// fallen due and been handled.
void LetTicksFallDue();

// A file in a temporary folder of its own, removed with the object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& contents);
  const std::string& Path() const { return path_; }
  std::string Contents() const { return ReadFile(path_); }

 private:
  TempFolder folder_;
  std::string path_;
};

// The order of what the program does: "command <id>" as each command
// arrives (before it is handled), "menu opened" and "menu closed", and
// "paint" after each paint of the tree pane, once duringPaint (if set) has
// run inside that paint. A test hook may make the paint slow or queue input
// from there.
class EventOrder : public wxEventFilter {
 public:
  explicit EventOrder(CGLCanvas& treePane);
  ~EventOrder() override;
  int FilterEvent(wxEvent& event) override;
  // Where entry first stands from position from on; entries.size() if nowhere.
  std::size_t Find(const std::string& entry, std::size_t from = 0) const;

  std::vector<std::string> entries;
  std::function<void()> duringPaint;

 private:
  CGLCanvas& treePane_;
};

// Holds the running paint until the rotation's period has passed a few
// times over: a paint as slow as a heavy tree's, during which ticks fall due.
void HoldPaintPastTicks();

// A click of the left button where the mouse is, or the key of an X key
// symbol pressed and released, that the program has received but not yet
// handled when these return: input that comes while the program is busy
// (call them from inside a paint).
void QueueClick();
void QueueKey(unsigned long keysym);

class GuiTest : public ::testing::Test {
 protected:
  GuiTest();
  ~GuiTest() override;
  // Starts the program with Options().
  void SetUp() override;
  // Closes the main frame if it is still open and runs the exit handler.
  void TearDown() override;
  virtual CommandLineOptions Options() const { return CommandLineOptions(); }

  CDendrixApp& App() const;
  CMainFrame& Frame() const;
  CGLCanvas& ControllerCanvas() const;
  CGLCanvas& TreeCanvas() const;
  CGLWindow& TreeWindow() const;

  // Closes the main frame as File > Exit does, letting unsaved changes go,
  // and waits until it is gone.
  void CloseFrame();
  bool FrameOpen() const;

  // A command as the framework sends it when a menu item is chosen, and
  // what the command left for once it has returned (CallAfter).
  void ChooseMenuItem(int command);
  // The menu item of command, after the update handlers ran as they do
  // when its menu opens.
  wxMenuItem* UpdatedMenuItem(int command);
  // Whether the toolbar button of command is pressed in, after the update
  // handlers ran as they do at idle time.
  bool ToolPressed(int command);
  // Clicks the toolbar button of command with the mouse.
  void ClickTool(int command);
  // Where the button of command shows its picture on the toolbar, in the
  // toolbar's client pixels; wxDefaultPosition when it is not shown.
  static wxPoint ToolCentre(wxToolBar& toolBar, int command);

  // Screen position of a client point of window.
  static wxPoint OnScreen(wxWindow& window, const wxPoint& client);
  // Mouse actions at client points of a window of the program that takes
  // mouse messages (a pane, the splitter); each waits until the program has
  // handled it.
  void MouseMoveTo(wxWindow& window, const wxPoint& client);
  void MouseDown(wxWindow& window, const wxPoint& client, int button = wxMOUSE_BTN_LEFT);
  void MouseUp(int button = wxMOUSE_BTN_LEFT);
  // A stroke in the tree pane: a press at start, moves by step, the release.
  void DrawStroke(const wxPoint& start, const wxPoint& step, int moves);
  // Moves the mouse without waiting for a message (over a toolbar button).
  void PointAt(wxWindow& window, const wxPoint& client);
  // A key pressed and released with the mouse over window (so that its
  // frame has the keyboard); waits until the program has handled it.
  void PressKey(wxWindow& window, int key, int modifiers = wxMOD_NONE);

  // The keyboard; and the mouse in modal dialogs, whose loop the tests do
  // not turn themselves.
  wxUIActionSimulator simulator;

 private:
  class InputRecorder;
  std::unique_ptr<InputRecorder> input_;
};
