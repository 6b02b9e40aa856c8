// dendrix-responsiveness: how soon the desktop program answers the user
// while it is busy. Starts Xvfb and the real program on it, plants a full
// four-handle tree in tree rendering that turns, and measures, through the X
// server, the time from a click on a menu title to the menu being on the
// screen and drawn: with the rotation alone, while 500 "drawlsystem" packets
// are being sent, and just after one datagram of about 2 300 repainting
// commands ("turnon", the shortest). Prints
// the figures. A measuring tool, never a test: its figures depend on the
// machine and on whatever else runs on it.
//
//   dendrix-responsiveness [--program PATH] [--rounds N] [--give-up SECONDS]

#include <netdb.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DesktopSession.h"
#include "XScreen.h"  // after the others: the X11 headers' macros clash with them

namespace {

using namespace bench;
using namespace std::chrono_literals;

// The screen: wide enough that the tree pane gets about 900 x 700 pixels
// beside the controller pane's 900, as the frame takes three quarters of it.
constexpr const char* kScreen = "2400x1100x24";
constexpr int kBurstPackets = 500;

// OSC packets to the program's port.
class OscSender {
 public:
  explicit OscSender(int port) : socket_(port) {}

  // One "/lsystem" message; build adds its arguments after the sub-command.
  void Command(const char* name, const std::function<void(osc::OutboundPacketStream&)>& build) {
    char buffer[256];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/lsystem") << name;
    build(stream);
    stream << osc::EndMessage;
    socket_.Send(stream.Data(), stream.Size());
  }
  void Marker(int number) {
    char buffer[64];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/an_int") << number << osc::EndMessage;
    socket_.Send(stream.Data(), stream.Size());
  }
  void Grow() {
    Command("drawlsystem", [](osc::OutboundPacketStream& s) { s << 0.0f << 1.0f << 0.0f; });
  }
  // The largest datagram of repainting commands: a bundle of as many
  // "turnon" as fit. Returns how many it holds.
  int LargestBundle() {
    constexpr std::size_t kMaxDatagram = 65507, kElement = 4 + 24;  // size, then the message
    std::vector<char> buffer(kMaxDatagram);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginBundleImmediate;
    int count = 0;
    for (; stream.Size() + kElement + 4 <= kMaxDatagram; ++count) {
      stream << osc::BeginMessage("/lsystem") << "turnon" << osc::EndMessage;
    }
    stream << osc::EndBundle;
    socket_.Send(stream.Data(), stream.Size());
    return count;
  }

 private:
  bench::UdpSocket socket_;
};

// Whether the program has written line to its standard output (kept in path).
bool HasWritten(const std::string& path, const std::string& line) {
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    if (text == line) return true;
  }
  return false;
}

struct Figures {
  std::vector<double> latencies;
  int gaveUp = 0;
};

class Session {
 public:
  Session(XServer& screen, Window frame, double giveUp) : screen_(screen), giveUp_(giveUp) {
    const std::optional<Rect> shown = screen.Shown(frame);
    if (!shown) Fail("the main window is not on the screen");
    frameRect_ = *shown;
    // The tree pane: the right one of the two panes' windows.
    for (Window w : screen.Children(frame)) {
      const std::optional<Rect> r = screen.Shown(w);
      if (r && r->width > 200 && r->x > tree_.x) tree_ = *r;
    }
    if (tree_.Empty()) Fail("no tree pane found");
  }

  const Rect& TreePane() const { return tree_; }

  // The first menu title of the menu bar, at the frame's top left.
  void PointAtFirstMenu() { screen_.MoveTo(frameRect_.x + 20, frameRect_.y + 10); }

  // Clicks the first menu title and returns the seconds until its menu is
  // shown and drawn; nothing when it was not within the limit.
  std::optional<double> OpenMenu() {
    PointAtFirstMenu();
    std::this_thread::sleep_for(50ms);
    const std::set<Window> before = screen_.Popups();
    screen_.Button(true);
    screen_.Button(false);
    return TimeUntil(
        [&] {
          for (Window w : screen_.Popups()) {
            if (before.count(w)) continue;
            const std::optional<Rect> r = screen_.Shown(w);
            // Drawn: the menu's items show, not a blank window.
            if (r && screen_.Look(*r).second > 2) return true;
          }
          return false;
        },
        giveUp_);
  }

  bool CloseMenu() {
    screen_.Key(XK_Escape);
    return TimeUntil([&] { return screen_.Popups().empty(); }, giveUp_).has_value();
  }

  // The times between pictures of the turning tree: one tick's frame and the
  // pause before the next one.
  std::vector<double> FramePeriods(int frames) {
    const Rect middle{tree_.x + tree_.width / 4, tree_.y + tree_.height / 4, tree_.width / 2, tree_.height / 2};
    std::vector<double> intervals;
    std::size_t last = screen_.Look(middle).first;
    auto lastChange = Clock::now();
    bool first = true;
    while (static_cast<int>(intervals.size()) < frames) {
      if (!TimeUntil([&] { return screen_.Look(middle).first != last; }, giveUp_)) Fail("the tree does not turn");
      const auto now = Clock::now();
      if (!first) intervals.push_back(Seconds(now - lastChange));
      first = false;
      lastChange = now;
      last = screen_.Look(middle).first;
    }
    return intervals;
  }

  // Rounds of OpenMenu, each after before() and a pause that moves the click
  // to another moment of the frame.
  Figures MeasureMenu(int rounds, double period, const std::function<void()>& before) {
    Figures figures;
    for (int i = 0; i < rounds; ++i) {
      before();
      std::this_thread::sleep_for(std::chrono::duration<double>(0.3 + period * (i % 4) / 4.0));
      const std::optional<double> latency = OpenMenu();
      if (!latency) {
        ++figures.gaveUp;
        std::cout << "  round " << i + 1 << ": the menu was not shown within " << giveUp_ << " s" << std::endl;
        break;  // the program does not answer: later rounds would only queue behind
      }
      figures.latencies.push_back(*latency);
      std::cout << "  round " << i + 1 << ": " << *latency << " s" << std::endl;
      if (!CloseMenu()) Fail("the menu does not close");
      std::this_thread::sleep_for(500ms);
    }
    return figures;
  }

 private:
  XServer& screen_;
  double giveUp_;
  Rect frameRect_;
  Rect tree_;
};

// The target: the menu within the frame being drawn when the click comes,
// however slow, and half a second.
void Print(const char* what, const Figures& f, double slowestFrame) {
  std::printf("%-46s", what);
  if (f.latencies.empty()) {
    std::printf("  not shown within the limit\n");
    return;
  }
  const double worst = *std::max_element(f.latencies.begin(), f.latencies.end());
  std::printf("  median %6.2f s  worst %6.2f s  (%zu rounds%s)  target %s\n", Median(f.latencies), worst,
              f.latencies.size(), f.gaveUp ? ", then gave up" : "",
              !f.gaveUp && worst <= slowestFrame + 0.5 ? "met" : "missed");
}

}  // namespace

int Run(int argc, char** argv) {
  std::string program = DENDRIX_EXECUTABLE;
  int rounds = 5;
  double giveUp = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--program") {
      program = argv[i + 1];
    } else if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--give-up") {
      giveUp = std::max(1.0, std::atof(argv[i + 1]));
    } else {
      Fail("unknown option " + option);
    }
  }

  const Xvfb xvfb(kScreen);
  const std::string& display = xvfb.display;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) Fail("cannot open display " + display);
  XServer screen(x);

  const TempFolder work("dendrix-responsiveness");
  const std::string out = work.path / "stdout", err = work.path / "stderr";
  const int port = FreePort();
  const auto dendrix = StartDendrix(program, {"--osc-port", std::to_string(port)}, display, work.path, out, err);
  Window frame = 0;
  if (!TimeUntil([&] { return (frame = screen.Find("Untitled - Dendrix")) != 0; }, 60)) Fail("the program's window did not appear");
  std::this_thread::sleep_for(1s);
  Session session(screen, frame, giveUp);
  OscSender osc(port);

  // Tree rendering, chosen with the keyboard in the first menu (its third item).
  if (!session.OpenMenu()) Fail("the first menu did not open");
  for (int i = 0; i < 3; ++i) screen.Key(XK_Down);
  screen.Key(XK_Return);
  if (!TimeUntil([&] { return screen.Popups().empty(); }, giveUp)) Fail("the menu did not close");

  // With the left button held in the tree pane (the rotation stopped), the
  // remote commands plant the full stroke and switch all four handles on;
  // the release starts the rotation.
  const Rect& tree = session.TreePane();
  screen.MoveTo(tree.x + tree.width / 2, tree.y + tree.height * 9 / 10);
  screen.Button(true);
  osc.Command("initlsystem", [](osc::OutboundPacketStream& s) { s << -0.1f << -0.1f << 0.0f; });
  for (int i = 0; i < 9; ++i) {
    osc.Command("drawlsystem", [i](osc::OutboundPacketStream& s) { s << 0.03f * i << 1.0f << 0.0f; });
  }
  // Waits until the program has carried out every packet sent so far, and
  // returns how long that took: a packet that writes a line comes last. Each
  // step of the planting waits for the one before, so that no command waits
  // long enough in the program's queue to go stale.
  int step = 0;
  const auto carriedOut = [&] {
    osc.Marker(++step);
    const std::optional<double> took =
        TimeUntil([&] { return HasWritten(out, "received '/an_int' message: " + std::to_string(step)); }, giveUp);
    if (!took) Fail("the program did not carry out the packets sent to it");
    return *took;
  };
  carriedOut();
  for (int handle : {1, 3}) {
    osc.Command("sethandleisactive", [handle](osc::OutboundPacketStream& s) { s << handle << true; });
    carriedOut();
  }
  screen.Button(false);

  std::cout << "four handles, full stroke, tree rendering, tree pane " << tree.width << " x " << tree.height
            << " pixels" << std::endl;
  const std::vector<double> periods = session.FramePeriods(6);
  const double period = Median(periods);
  const double slowest = *std::max_element(periods.begin(), periods.end());
  std::cout << "frame period of the rotation: median " << period << " s, slowest " << slowest << " s" << std::endl;

  std::cout << "click on a menu title, the rotation running:" << std::endl;
  const Figures rotation = session.MeasureMenu(rounds, period, [] {});

  std::cout << "click on a menu title while " << kBurstPackets << " drawlsystem packets are being sent:" << std::endl;
  std::jthread sender;
  const Figures burst = session.MeasureMenu(rounds, period, [&] {
    if (sender.joinable()) sender.join();
    sender = std::jthread([&] {
      // Over about a second, so that the click falls amid the sending.
      for (int i = 0; i < kBurstPackets; ++i) {
        osc.Grow();
        std::this_thread::sleep_for(2ms);
      }
    });
  });
  if (sender.joinable()) sender.join();

  std::cout << "click on a menu title after one datagram of repainting commands:" << std::endl;
  int bundled = 0;
  const Figures bundle = session.MeasureMenu(rounds, period, [&] { bundled = osc.LargestBundle(); });

  // How long one such datagram holds the program, with the ticks between,
  // once the queue is empty: until then a marker may wait so long that it
  // goes stale.
  do {
    osc.Marker(++step);
  } while (!TimeUntil([&] { return HasWritten(out, "received '/an_int' message: " + std::to_string(step)); }, 10));
  osc.LargestBundle();
  const double held = carriedOut();

  std::printf("\nframe period of the four-handle tree: median %.2f s, slowest %.2f s; target: the menu within %.2f s\n",
              period, slowest, slowest + 0.5);
  Print("rotation running", rotation, slowest);
  Print("500 drawlsystem packets being sent", burst, slowest);
  Print(("one datagram of " + std::to_string(bundled) + " turnon commands").c_str(), bundle, slowest);
  std::printf("one datagram of %d turnon commands carried out, rotation running, in %.2f s (%.1f frame periods)\n",
              bundled, held, held / period);

  // What the program reported about remote packets it dropped.
  std::ifstream errors(err);
  std::string line, lastReport;
  while (std::getline(errors, line)) {
    if (line.find("dropped") != std::string::npos) lastReport = line;
  }
  if (!lastReport.empty()) std::cout << "last drop report of the program: " << lastReport << std::endl;
  XCloseDisplay(x);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << "dendrix-responsiveness: " << failure.why << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "dendrix-responsiveness: " << e.what() << std::endl;
  }
  return 1;
}
