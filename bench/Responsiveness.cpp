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

#include "remote/UdpReceiver.h"

#include <X11/Xlib.h>  // after the others: its macros clash with them
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The screen: wide enough that the tree pane gets about 900 x 700 pixels
// beside the controller pane's 900, as the frame takes three quarters of it.
constexpr const char* kScreen = "2400x1100x24";
constexpr int kBurstPackets = 500;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Ends the run: main reports it, after the program and Xvfb are ended.
struct Failure {
  std::string why;
};
[[noreturn]] void Fail(const std::string& why) { throw Failure{why}; }

// A child process, ended (SIGTERM, then waited for) with the object.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::function<void()>& inChild) {
    pid_ = fork();
    if (pid_ < 0) Fail("cannot fork");
    if (pid_ == 0) {
      inChild();
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      std::perror(args[0]);
      _exit(127);
    }
  }
  ~Child() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// A folder of the run's own: the program's settings and output.
struct TempFolder {
  TempFolder() { std::filesystem::create_directories(path); }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("dendrix-responsiveness-" + std::to_string(getpid()));
};

// A UDP port on the loopback that nothing used a moment ago.
int FreePort() {
  CUdpReceiver probe(nullptr);
  if (!probe.Open("127.0.0.1", 0)) Fail(probe.Error());
  return probe.Port();
}

// OSC packets to the program's port.
class OscSender {
 public:
  explicit OscSender(int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* program = nullptr;
    if (getaddrinfo("127.0.0.1", std::to_string(port).c_str(), &hints, &program) != 0) Fail("no loopback address");
    socket_ = socket(program->ai_family, program->ai_socktype, program->ai_protocol);
    const bool connected = socket_ >= 0 && connect(socket_, program->ai_addr, program->ai_addrlen) == 0;
    freeaddrinfo(program);
    if (!connected) Fail("cannot open a UDP socket to the program");
  }
  ~OscSender() { close(socket_); }

  // One "/lsystem" message; build adds its arguments after the sub-command.
  void Command(const char* name, const std::function<void(osc::OutboundPacketStream&)>& build) {
    char buffer[256];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/lsystem") << name;
    build(stream);
    stream << osc::EndMessage;
    Send(stream.Data(), stream.Size());
  }
  void Marker(int number) {
    char buffer[64];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/an_int") << number << osc::EndMessage;
    Send(stream.Data(), stream.Size());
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
    Send(stream.Data(), stream.Size());
    return count;
  }

 private:
  void Send(const char* data, std::size_t size) {
    if (send(socket_, data, size, 0) != static_cast<ssize_t>(size)) Fail("cannot send an OSC packet");
  }
  int socket_ = -1;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width == 0 || height == 0; }
};

class XServer {
 public:
  explicit XServer(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

  // A window's name, as the window system's classic property holds it.
  std::string Title(Window window) const {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
  }

  std::vector<Window> Children(Window parent) const {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display_, parent, &root, &up, &children, &count)) list.assign(children, children + count);
    if (children) XFree(children);
    return list;
  }

  // Where window lies on the screen, if it is shown.
  std::optional<Rect> Shown(Window window) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
    return Rect{x, y, a.width, a.height};
  }

  bool OverrideRedirect(Window window) const {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, window, &a) && a.override_redirect;
  }

  Window Find(const std::string& title) const {
    for (Window w : Children(root_)) {
      if (Shown(w) && Title(w) == title) return w;
    }
    return 0;
  }

  // The shown windows that no window manager frames: menus and tooltips.
  std::set<Window> Popups() const {
    std::set<Window> popups;
    for (Window w : Children(root_)) {
      const std::optional<Rect> r = Shown(w);
      if (r && r->width > 30 && r->height > 30 && OverrideRedirect(w)) popups.insert(w);
    }
    return popups;
  }

  // A fingerprint of what the screen shows in rect, and how many distinct
  // colours it has.
  std::pair<std::size_t, std::size_t> Look(const Rect& rect) const {
    XImage* image = XGetImage(display_, root_, rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    if (!image) return {0, 0};
    std::size_t hash = 1469598103934665603ull;
    std::set<unsigned long> colours;
    for (int y = 0; y < rect.height; ++y) {
      for (int x = 0; x < rect.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        hash = (hash ^ pixel) * 1099511628211ull;
        if (colours.size() < 16) colours.insert(pixel);
      }
    }
    XDestroyImage(image);
    return {hash, colours.size()};
  }

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down, CurrentTime);
    XSync(display_, False);
  }
  void Key(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window root_;
};

// Waits until condition holds, looking every few milliseconds; the time it
// took, or nothing when it did not hold within limit.
std::optional<double> TimeUntil(const std::function<bool()>& condition, double limit) {
  const auto start = Clock::now();
  while (!condition()) {
    if (Seconds(Clock::now() - start) > limit) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
  return Seconds(Clock::now() - start);
}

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

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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

  // An X server of its own, which reports its display number when ready.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) Fail("cannot create a pipe");
  Child xvfb({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", kScreen, "-nolisten", "tcp"},
             [&] {
               close(displayPipe[0]);
               // Its notes on the displays it found taken are of no interest here.
               if (!freopen("/dev/null", "w", stderr)) _exit(126);
             });
  close(displayPipe[1]);
  // Its whole line: Xvfb fails if the pipe closes before it has written it.
  std::string number;
  for (char c = 0; c != '\n';) {
    if (read(displayPipe[0], &c, 1) != 1) Fail("Xvfb did not start");
    if (c != '\n') number += c;
  }
  close(displayPipe[0]);
  const std::string display = ":" + number;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) Fail("cannot open display " + display);
  XServer screen(x);

  const TempFolder work;
  const std::string out = work.path / "stdout", err = work.path / "stderr";
  const int port = FreePort();
  Child dendrix({program, "--osc-port", std::to_string(port)}, [&] {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("XDG_CONFIG_HOME", work.path.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
  });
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
