#include <map>
#include <string>
#include <vector>

#include "GuiHarness.h"
#include "app/shell/DendrixApp.h"
#include "app/frame/GLCanvas.h"
#include "gl/SceneWindows.h"
#include "support/ChildProcess.h"

namespace {

using ShutdownTest = GuiTest;

TEST_F(ShutdownTest, ClosingTheFrameReleasesBothPanesBeforeTheExitHandler) {
  // The tree pane is used; the controller pane never sees the mouse.
  CGLCanvas& pane = TreeCanvas();
  MouseDown(pane, wxPoint(pane.GetClientSize().x / 2, pane.GetClientSize().y / 2));
  MouseUp();
  CloseFrame();
  CSceneWindows* windows = GetSceneWindows();
  EXPECT_EQ(windows->treeWindow.window, nullptr);
  EXPECT_EQ(windows->controllerWindow.window, nullptr);
  EXPECT_EQ(windows->timerWindow, nullptr);
  EXPECT_EQ(App().ExitInstance(), 0);
}

// What the program's environment adds to the test's: its readiness announced
// on its standard output, and the sanitizer build's LeakSanitizer options.
std::map<std::string, std::string> ProgramEnvironment() {
  std::map<std::string, std::string> environment = {{"DENDRIX_ANNOUNCE_READY", "1"}};
  if (*DENDRIX_LSAN_OPTIONS) environment["LSAN_OPTIONS"] = DENDRIX_LSAN_OPTIONS;
  return environment;
}

// The real program, started as a process of its own on the same display.
class ProgramRun : public ChildProcess {
 public:
  explicit ProgramRun(const std::vector<std::string>& arguments)
      : ChildProcess(DENDRIX_EXECUTABLE, arguments, ProgramEnvironment()) {
    EXPECT_TRUE(Started()) << DENDRIX_EXECUTABLE;
  }
  void WaitUntilReady() {
    WaitUntil([this] { return Output().find("dendrix: ready\n") != std::string::npos; },
              "the program to take input");
  }
  void WaitForExit() {
    WaitUntil([this] { return Exited(); }, "the program to end");
  }
};

TEST(ProgramTest, ChoosingExitEndsTheProcessCleanly) {
  ProgramRun program({"--osc-port", "0"});
  program.WaitUntilReady();
  wxRect window;
  WaitUntil([&] { return !(window = ShownWindow("Untitled - Dendrix")).IsEmpty(); },
            "the program's window");
  wxUIActionSimulator simulator;
  // The keys go where the mouse is (the test display has no window manager
  // to give the frame the keyboard).
  simulator.MouseMove(window.GetPosition() + wxPoint(window.width / 2, window.height / 2));
  // File menu by its mnemonic. Once its popup shows, the menu has the
  // keyboard: the exit item by its own mnemonic.
  const int shownBefore = ShownWindowCount();
  simulator.Char('f', wxMOD_ALT);
  WaitUntil([&] { return ShownWindowCount() > shownBefore; }, "the File menu");
  simulator.Char('x');
  program.WaitForExit();
  EXPECT_EQ(program.Status(), 0);
  const std::string errors = program.Errors();
  EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("ERROR"), std::string::npos) << errors;
}

TEST(ProgramTest, AnUnopenableFileEndsTheStartUpWithAMessageAndStatus1) {
  ProgramRun program({"--osc-port", "0", "/nonexistent/tree.txt"});
  wxRect box;
  WaitUntil([&] { return !(box = ShownWindow("Dendrix")).IsEmpty(); }, "the message");
  wxUIActionSimulator simulator;
  simulator.MouseMove(box.GetPosition() + wxPoint(box.width / 2, box.height / 2));
  simulator.Char(WXK_RETURN);
  program.WaitForExit();
  EXPECT_EQ(program.Status(), 1);
  EXPECT_NE(program.Errors().find("dendrix: Cannot open \"/nonexistent/tree.txt\""),
            std::string::npos);
}

}  // namespace
