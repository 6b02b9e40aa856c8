// Runs the GUI tests inside the event loop of the real application object,
// on an X server of the test program's own: the program starts itself again
// under run-on-xvfb.sh, whichever way it was started (by CTest, or by hand).

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "GuiHarness.h"
#include "app/DendrixApp.h"

#include <X11/keysym.h>  // last: X11 macros

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int g_testResult = 1;

// The program's application object, less its own start-up and exit: each
// test starts and ends the program itself.
class CGuiTestApp : public CDendrixApp {
 public:
  bool OnInit() override {
    // The tests close and reopen the main frame; the loop ends when they
    // are done.
    SetExitOnFrameDelete(false);
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function,
                          const wxString& condition, const wxString& message) {
      ADD_FAILURE_AT(file.utf8_str(), line)
          << "wxWidgets assertion in " << function << ": " << condition << " " << message;
    });
    wxImage::AddHandler(new wxPNGHandler());
    // From a timer tick, so that the tests run inside the running loop. The
    // program's own timer events also end up here; only the runner's count.
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
          g_testResult = RUN_ALL_TESTS();
          ExitMainLoop();
        },
        runner_.GetId());
    runner_.StartOnce(1);
    return true;
  }
  int OnExit() override { return wxApp::OnExit(); }

 private:
  wxTimer runner_{this, wxWindow::NewControlId()};
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CDendrixApp);

int main(int argc, char** argv) {
  // The arguments as given, before the test framework takes its own out,
  // and the program by the path of its file, however it was found.
  std::vector<char*> again = {const_cast<char*>(RUN_ON_XVFB)};
  again.insert(again.end(), argv, argv + argc + 1);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) again[1] = self;
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // needs no display
  if (!std::getenv("DENDRIX_PRIVATE_DISPLAY")) {
    execv(again[0], again.data());
    std::perror("test_gui: cannot start " RUN_ON_XVFB);
    return 1;
  }
  // The program's key F20 (bound to #1) exists on few keyboards, and not on
  // the test display's.
  if (!GiveKeyboardKey(XK_F20)) {
    std::fprintf(stderr, "test_gui: the display's keyboard cannot be given an F20 key\n");
    return 1;
  }
  wxApp::SetInstance(new CGuiTestApp());
  int frameworkArgc = 1;
  char* frameworkArgv[] = {argv[0], nullptr};
  if (wxEntry(frameworkArgc, frameworkArgv) != 0) return 1;
  return g_testResult;
}
