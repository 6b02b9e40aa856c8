// Runs the GUI tests inside the event loop of the real application object,
// on an X server of the test program's own: the program starts itself again
// under run-on-xvfb.sh, whichever way it was started (by CTest, or by hand).

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "GuiHarness.h"
#include "app/shell/DendrixApp.h"

#include <X11/keysym.h>  // last: X11 macros

#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_testResult = 1;

// Once the tests are done, the process has only to end: the framework's
// clean-up, the libraries' exit handlers, the leak check of the sanitizer
// build. Ending takes a second or two, many more under the sanitizers on a
// busy machine. A process that has not ended this long after its tests is
// hung.
constexpr auto kExitBound = std::chrono::seconds(60);

// How many threads have written their stack since the watchdog asked.
std::atomic<int> g_stacksWritten{0};

void WriteStack(int) {
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  g_stacksWritten.fetch_add(1);
}

// Writes the stack of every other thread of the process to standard error,
// one after the other: each thread writes its own, from a signal handler.
void WriteThreadStacks() {
  struct sigaction action = {};
  action.sa_handler = WriteStack;
  sigaction(SIGUSR2, &action, nullptr);
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return;
  while (const dirent* task = readdir(tasks)) {
    const pid_t tid = std::atoi(task->d_name);
    if (tid <= 0 || tid == self) continue;
    std::string name = "?";
    if (FILE* comm = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/comm").c_str(), "r")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, comm)) name.assign(text, std::strcspn(text, "\n"));
      std::fclose(comm);
    }
    std::fprintf(stderr, "\nthread %d (%s)%s:\n", tid, name.c_str(), tid == getpid() ? ", the main thread" : "");
    const int written = g_stacksWritten.load();
    if (syscall(SYS_tgkill, getpid(), tid, SIGUSR2) != 0) continue;
    // Threads of some libraries hold all signals off and write nothing.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (g_stacksWritten.load() == written && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (g_stacksWritten.load() == written) std::fprintf(stderr, "(it holds signals off)\n");
  }
  closedir(tasks);
}

// Ends the process with the stacks of its threads if it has not ended
// kExitBound after its tests were done, so that a hang on the way out
// fails at once and says where, instead of running into the test runner's
// time limit. The watching thread touches nothing that the exit tears down.
void WatchTheExit() {
  std::thread([] {
    // Loads the unwinder now, not in a signal handler.
    void* frame;
    backtrace(&frame, 1);
    std::this_thread::sleep_for(kExitBound);
    std::fprintf(stderr,
                 "test_gui: the tests are done, but the process has not ended %lld s later; "
                 "the stacks of its threads (addr2line -f -C -e FILE 0xN names FILE(+0xN)):\n",
                 static_cast<long long>(kExitBound.count()));
    WriteThreadStacks();
    std::abort();
  }).detach();
}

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
          WatchTheExit();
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
  if (!GiveSecondScreen()) {
    std::fprintf(stderr, "test_gui: the display cannot be given a second screen\n");
    return 1;
  }
  wxApp::SetInstance(new CGuiTestApp());
  int frameworkArgc = 1;
  char* frameworkArgv[] = {argv[0], nullptr};
  if (wxEntry(frameworkArgc, frameworkArgv) != 0) return 1;
  return g_testResult;
}
