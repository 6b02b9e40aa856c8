// dendrix-live: how well the desktop program keeps up with a live
// controller. For each tree, driver and fader rate it starts the real
// program on an Xvfb of its own with a tree file, turns the tree (the space
// bar), and moves a fader on handle 0 ("/lsystem sethandlerotation 0 a 0 0",
// a changing) at the rate for a while, with a marker "/an_int k" after every
// quarter second of fader messages. The marker's line on the program's
// standard output shows when the program got there: its delay is what the
// performer waits. Prints each case's frame period, the markers' delay
// (median, worst, and the worst of each half of the run, to show a delay
// that grows), the markers lost and the datagrams the program dropped. The
// program runs as it starts, with the motion detail on: the moving tree's
// frames are as light as a frame's time needs. A measuring tool, never a
// test: its figures depend on the machine.
//
//   dendrix-live [--program PATH] [--render PATH] [--seconds N] [--give-up SECONDS]

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DesktopSession.h"
#include "XScreen.h"  // after the others: the X11 headers' macros clash with them

namespace {

using namespace bench;
using namespace std::chrono_literals;

constexpr const char* kScreen = "2400x1100x24";
constexpr auto kMarkerEvery = 250ms;

struct Tree {
  const char* name;
  const char* file;
  std::vector<std::string> renderOptions;  // what dendrix-render plants
};

struct Driver {
  const char* name;
  std::vector<std::string> environment;
  bool draws;  // the no-op driver draws nothing: its frames cannot be seen
};

// The markers' lines the program writes, as they come: marker k's time.
class MarkerWatch {
 public:
  explicit MarkerWatch(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
  ~MarkerWatch() {
    stop_ = true;
    thread_.join();
  }
  // Whether the program has said that it takes input.
  bool Ready() const { return ready_; }
  std::optional<Clock::time_point> Seen(int marker) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (marker >= static_cast<int>(seen_.size()) || !seen_[marker]) return std::nullopt;
    return seen_[marker];
  }

 private:
  void Watch() {
    const std::regex line(R"(received '/an_int' message: (\d+))");
    std::ifstream in;
    std::string partial;
    while (!stop_) {
      if (!in.is_open()) in.open(path_);
      char c;
      while (in.get(c)) {
        if (c != '\n') {
          partial += c;
          continue;
        }
        std::smatch match;
        if (partial == "dendrix: ready") ready_ = true;
        if (std::regex_match(partial, match, line)) {
          const int marker = std::stoi(match[1]);
          std::lock_guard<std::mutex> lock(mutex_);
          if (marker >= static_cast<int>(seen_.size())) seen_.resize(marker + 1);
          seen_[marker] = Clock::now();
        }
        partial.clear();
      }
      in.clear();  // at the end for now: more may come
      std::this_thread::sleep_for(1ms);
    }
  }

  const std::string path_;
  std::mutex mutex_;
  std::vector<std::optional<Clock::time_point>> seen_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::thread thread_;
};

void SendMessage(UdpSocket& socket, const std::function<void(osc::OutboundPacketStream&)>& build) {
  char buffer[128];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  build(stream);
  socket.Send(stream.Data(), stream.Size());
}

// The last "N dropped in all" the program reported on standard error.
int DroppedInAll(const std::string& path) {
  std::ifstream in(path);
  const std::regex report(R"(\((\d+) dropped in all\))");
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_search(line, match, report)) total = std::stoi(match[1]);
  }
  return total;
}

struct Options {
  std::string program = DENDRIX_EXECUTABLE;
  std::string render = DENDRIX_RENDER_EXECUTABLE;
  double seconds = 10;
  double giveUp = 60;
};

void RunCase(const Options& options, XServer& screen, const std::string& display, const TempFolder& work,
             const Tree& tree, const std::string& treeFile, const Driver& driver, int rate) {
  // Files of this case's own, so that nothing of the case before is read.
  static int run = 0;
  ++run;
  const std::string out = work.path / ("stdout-" + std::to_string(run));
  const std::string err = work.path / ("stderr-" + std::to_string(run));
  const int port = FreePort();
  std::vector<std::string> environment = driver.environment;
  environment.push_back("DENDRIX_ANNOUNCE_READY=1");
  const auto dendrix =
      StartDendrix(options.program, {"--osc-port", std::to_string(port), treeFile}, display, work.path, out, err,
                   environment);
  MarkerWatch markers(out);
  const std::string title = std::filesystem::path(treeFile).filename().string() + " - Dendrix";
  Window frame = 0;
  if (!TimeUntil([&] { return (frame = screen.Find(title)) != 0; }, options.giveUp)) Fail("no window " + title);
  std::optional<Rect> pane;
  for (Window w : screen.Children(frame)) {
    const std::optional<Rect> r = screen.Shown(w);
    if (r && r->width > 200 && (!pane || r->x > pane->x)) pane = r;
  }
  if (!pane) Fail("no tree pane found");
  UdpSocket socket(port);
  // Ready once it says so and a marker comes back; then the rotation, by the space bar
  // with the pointer over the tree pane after a right click there (a click
  // that changes nothing) gave it the keyboard.
  if (!TimeUntil([&] { return markers.Ready(); }, options.giveUp)) Fail("the program did not start");
  int marker = 0;
  const auto markerBack = [&](int k) {
    return TimeUntil([&] { return markers.Seen(k).has_value(); }, options.giveUp).has_value();
  };
  SendMessage(socket, [&](osc::OutboundPacketStream& s) { s << osc::BeginMessage("/an_int") << marker << osc::EndMessage; });
  if (!markerBack(marker)) Fail("the program did not answer");
  screen.MoveTo(pane->x + pane->width / 2, pane->y + pane->height / 4);
  screen.Button(true, 3);
  screen.Button(false, 3);
  screen.Key(XK_space);
  // The frame period, from the pictures of the turning tree.
  const Rect middle{pane->x + pane->width / 4, pane->y + pane->height / 4, pane->width / 2, pane->height / 2};
  std::vector<double> periods;
  auto last = screen.Look(middle).first;
  auto changed = Clock::now();
  for (int frames = 0; driver.draws && frames < 6; ++frames) {
    if (!TimeUntil([&] { return screen.Look(middle).first != last; }, options.giveUp)) Fail("the tree does not turn");
    last = screen.Look(middle).first;
    if (frames > 0) periods.push_back(Seconds(Clock::now() - changed));
    changed = Clock::now();
  }
  const double period = Median(periods);

  // The fader, with its markers.
  std::vector<Clock::time_point> sent;
  const auto start = Clock::now();
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const int messages = static_cast<int>(options.seconds * rate);
  const int perMarker = std::max(1, static_cast<int>(rate * std::chrono::duration<double>(kMarkerEvery).count()));
  for (int i = 0; i < messages; ++i) {
    std::this_thread::sleep_until(start + i * interval);
    const float angle = static_cast<float>(0.8 * std::sin(i * 2.0 * M_PI / rate / 2.0));
    SendMessage(socket, [&](osc::OutboundPacketStream& s) {
      s << osc::BeginMessage("/lsystem") << "sethandlerotation" << 0 << angle << 0.0f << 0.0f << osc::EndMessage;
    });
    if ((i + 1) % perMarker == 0) {
      ++marker;
      sent.push_back(Clock::now());
      SendMessage(socket,
                  [&](osc::OutboundPacketStream& s) { s << osc::BeginMessage("/an_int") << marker << osc::EndMessage; });
    }
  }
  // Every marker back, or the give-up time after the last was sent.
  TimeUntil([&] { return markers.Seen(marker).has_value(); }, options.giveUp);
  std::vector<double> delays, firstHalf, secondHalf;
  int lost = 0;
  for (int k = 1; k <= marker; ++k) {
    const std::optional<Clock::time_point> seen = markers.Seen(k);
    if (!seen) {
      ++lost;
      continue;
    }
    const double delay = Seconds(*seen - sent[k - 1]);
    delays.push_back(delay);
    (k <= marker / 2 ? firstHalf : secondHalf).push_back(delay);
  }
  const auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  char frameText[32] = "frame   (unseen)";
  if (driver.draws) std::snprintf(frameText, sizeof frameText, "frame %6.3f s", period);
  std::printf("%-22s %-9s %4d Hz  %s  delay median %6.3f s  worst %6.3f s (halves %6.3f, %6.3f)  "
              "markers lost %d of %d  datagrams dropped %d\n",
              tree.name, driver.name, rate, frameText, Median(delays), worst(delays), worst(firstHalf),
              worst(secondHalf), lost, marker, DroppedInAll(err));
  std::fflush(stdout);
}

}  // namespace

int Run(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--program") {
      options.program = argv[i + 1];
    } else if (option == "--render") {
      options.render = argv[i + 1];
    } else if (option == "--seconds") {
      options.seconds = std::max(1.0, std::atof(argv[i + 1]));
    } else if (option == "--give-up") {
      options.giveUp = std::max(1.0, std::atof(argv[i + 1]));
    } else {
      Fail("unknown option " + option);
    }
  }
  const Tree trees[] = {
      {"default rule", "default.dendrix", {"--polygon"}},
      {"four handles, polygon", "four-handles.dendrix", {"--polygon", "--handles", "0,1,2,3"}},
  };
  const Driver drivers[] = {{"llvmpipe", {}, true}, {"no-op", {"GALLIUM_NOOP=1"}, false}};
  const int rates[] = {60, 120, 500};

  const Xvfb xvfb(kScreen);
  Display* x = XOpenDisplay(xvfb.display.c_str());
  if (!x) Fail("cannot open display " + xvfb.display);
  XServer screen(x);
  const TempFolder work("dendrix-live");
  std::printf("fader on handle 0 for %.0f s at each rate, a marker every %lld ms; the tree turning\n",
              options.seconds, static_cast<long long>(kMarkerEvery.count()));
  std::fflush(stdout);  // before any child inherits it
  for (const Tree& tree : trees) {
    // The tree file: a full stroke planted by dendrix-render.
    const std::string file = (work.path / tree.file).string();
    std::vector<std::string> render = {options.render, "--save", file};
    render.insert(render.end(), tree.renderOptions.begin(), tree.renderOptions.end());
    std::string command;
    for (const std::string& word : render) command += "'" + word + "' ";
    if (std::system(command.c_str()) != 0) Fail("dendrix-render could not plant the tree");
    for (const Driver& driver : drivers) {
      for (int rate : rates) RunCase(options, screen, xvfb.display, work, tree, file, driver, rate);
    }
  }
  XCloseDisplay(x);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const bench::Failure& failure) {
    std::cerr << "dendrix-live: " << failure.why << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "dendrix-live: " << e.what() << std::endl;
  }
  return 1;
}
