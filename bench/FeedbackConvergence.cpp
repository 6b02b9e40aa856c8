// dendrix-feedback: whether every subscriber of the desktop program ends
// with the true values. For each case it starts the real program on an Xvfb
// of its own, subscribes a number of peers (each a socket of its own on the
// loopback, so all on one host, sharing the host's send limit), moves a
// number of faders, each over the same twelve values at 60 messages a second
// per value, for a while, stops them, and waits until no peer has heard
// anything for two seconds. Then it asks the program for its whole state
// ("/dendrix/state", from a socket of its own) and counts the subscribers
// that ended with an old value of any of the twelve. Prints, for each run,
// the subscribers that ended stale, the values they got wrong, and what the
// program said on standard error about sends it held back. A measuring
// tool, never a test.
//
//   dendrix-feedback [--program PATH] [--seconds N] [--runs N]

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <poll.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DesktopSession.h"

namespace {

using namespace bench;
using namespace std::chrono_literals;

constexpr int kRate = 60;
constexpr auto kQuiet = 2s;

// The values the faders move, each with the range its fader spans.
struct Fadered {
  std::string address;
  int count;
  double low, high;
};

std::vector<Fadered> FaderedValues() {
  std::vector<Fadered> values;
  for (int k = 0; k < 4; ++k) {
    values.push_back({"/dendrix/handle/" + std::to_string(k) + "/length", 1, 0.2, 1.5});
    values.push_back({"/dendrix/handle/" + std::to_string(k) + "/width", 1, 0.2, 1.0});
  }
  values.push_back({"/dendrix/variation/angle", 1, 0.0, 20.0});
  values.push_back({"/dendrix/variation/length", 1, 0.0, 0.4});
  values.push_back({"/dendrix/variation/prune", 1, 0.0, 0.4});
  values.push_back({"/dendrix/colour/leaf", 3, 0.0, 1.0});
  return values;
}

// Each message of a packet, whole or in its bundles.
void ForEachMessage(const osc::ReceivedPacket& packet, const std::function<void(const osc::ReceivedMessage&)>& take);

void ForEachElement(const osc::ReceivedBundle& bundle, const std::function<void(const osc::ReceivedMessage&)>& take) {
  for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
    if (e->IsBundle()) {
      ForEachElement(osc::ReceivedBundle(*e), take);
    } else {
      take(osc::ReceivedMessage(*e));
    }
  }
}

void ForEachMessage(const osc::ReceivedPacket& packet, const std::function<void(const osc::ReceivedMessage&)>& take) {
  if (packet.IsBundle()) {
    ForEachElement(osc::ReceivedBundle(packet), take);
  } else {
    take(osc::ReceivedMessage(packet));
  }
}

// A message's numbers, whatever their types.
std::vector<double> NumbersOf(const osc::ReceivedMessage& message) {
  std::vector<double> numbers;
  for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a) {
    if (a->IsFloat()) numbers.push_back(a->AsFloat());
    if (a->IsInt32()) numbers.push_back(a->AsInt32());
    if (a->IsInt64()) numbers.push_back(static_cast<double>(a->AsInt64()));
    if (a->IsDouble()) numbers.push_back(a->AsDouble());
    if (a->IsBool()) numbers.push_back(a->AsBool());
  }
  return numbers;
}

// A peer of the program on the loopback: a socket of its own that sends to
// the program's port and hears what comes back.
class Peer {
 public:
  explicit Peer(int port) : socket_(port) {}
  void Send(const std::function<void(osc::OutboundPacketStream&)>& build) {
    char buffer[256];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    build(stream);
    socket_.Send(stream.Data(), stream.Size());
  }
  int Descriptor() const { return socket_.Descriptor(); }
  // Reads what waits, keeping the last numbers heard of each address.
  void Read() {
    char buffer[65536];
    for (;;) {
      const ssize_t size = recv(socket_.Descriptor(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (size <= 0) return;
      ++datagrams;
      try {
        ForEachMessage(osc::ReceivedPacket(buffer, static_cast<osc::osc_bundle_element_size_t>(size)),
                       [&](const osc::ReceivedMessage& m) { heard[m.AddressPattern()] = NumbersOf(m); });
      } catch (const osc::Exception&) {
      }
    }
  }

  std::map<std::string, std::vector<double>> heard;
  int datagrams = 0;

 private:
  UdpSocket socket_;
};

// Reads what comes to peers until none has heard anything for kQuiet, or
// giveUp has passed.
void ListenUntilQuiet(std::vector<std::unique_ptr<Peer>>& peers, Clock::duration giveUp) {
  const auto start = Clock::now();
  auto lastHeard = Clock::now();
  std::vector<pollfd> watched;
  for (const auto& peer : peers) watched.push_back({peer->Descriptor(), POLLIN, 0});
  while (Clock::now() - lastHeard < kQuiet && Clock::now() - start < giveUp) {
    if (poll(watched.data(), watched.size(), 50) <= 0) continue;
    lastHeard = Clock::now();
    for (auto& peer : peers) peer->Read();
  }
}

// The lines of the program's standard error that say sends were held back.
int HeldBackReports(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int reports = 0;
  while (std::getline(in, line)) reports += line.find("held back") != std::string::npos;
  return reports;
}

struct Options {
  std::string program = DENDRIX_EXECUTABLE;
  double seconds = 5;
  int runs = 4;
};

void RunCase(const Options& options, const std::string& display, const TempFolder& work, int subscribers,
             int faders) {
  const std::vector<Fadered> values = FaderedValues();
  std::printf("%d subscribers, %d fader%s over %zu values at %d Hz for %.0f s:\n", subscribers, faders,
              faders == 1 ? "" : "s", values.size(), kRate, options.seconds);
  for (int run = 1; run <= options.runs; ++run) {
    static int started = 0;
    ++started;
    const std::string out = work.path / ("stdout-" + std::to_string(started));
    const std::string err = work.path / ("stderr-" + std::to_string(started));
    const int port = FreePort();
    const auto dendrix = StartDendrix(options.program, {"--osc-port", std::to_string(port)}, display, work.path,
                                      out, err, {"DENDRIX_ANNOUNCE_READY=1"});
    const auto ready = [&] {
      std::ifstream in(out);
      std::string line;
      while (std::getline(in, line)) {
        if (line == "dendrix: ready") return true;
      }
      return false;
    };
    if (!TimeUntil(ready, 60)) Fail("the program did not start");

    std::vector<std::unique_ptr<Peer>> peers;
    for (int s = 0; s < subscribers; ++s) {
      peers.push_back(std::make_unique<Peer>(port));
      peers.back()->Send([](osc::OutboundPacketStream& m) {
        m << osc::BeginMessage("/dendrix/subscribe") << osc::EndMessage;
      });
    }
    std::vector<std::unique_ptr<Peer>> faderPeers;
    for (int f = 0; f < faders; ++f) faderPeers.push_back(std::make_unique<Peer>(port));
    // The subscribers listen while the faders move.
    std::atomic<bool> moving{true};
    std::thread listening([&] {
      while (moving) ListenUntilQuiet(peers, 100ms);
      ListenUntilQuiet(peers, 30s);
    });
    const auto start = Clock::now();
    const int ticks = static_cast<int>(options.seconds * kRate);
    for (int i = 0; i < ticks; ++i) {
      std::this_thread::sleep_until(start + i * std::chrono::duration_cast<Clock::duration>(1s) / kRate);
      for (int f = 0; f < faders; ++f) {
        for (std::size_t v = 0; v < values.size(); ++v) {
          const double u = 0.5 + 0.5 * std::sin(2 * M_PI * (i / double(kRate) * 0.5 + f / 3.0 + v / 12.0));
          const float number = static_cast<float>(values[v].low + u * (values[v].high - values[v].low));
          faderPeers[f]->Send([&](osc::OutboundPacketStream& m) {
            m << osc::BeginMessage(values[v].address.c_str());
            for (int n = 0; n < values[v].count; ++n) m << number;
            m << osc::EndMessage;
          });
        }
      }
    }
    moving = false;
    listening.join();

    // The truth: the whole state, asked for by a peer of its own once all
    // is quiet (again, should an answer not come).
    Peer asking(port);
    for (int attempt = 0; attempt < 5 && asking.heard.empty(); ++attempt) {
      asking.Send([](osc::OutboundPacketStream& m) { m << osc::BeginMessage("/dendrix/state") << osc::EndMessage; });
      TimeUntil(
          [&] {
            asking.Read();
            return !asking.heard.empty();
          },
          3);
    }
    if (asking.heard.empty()) Fail("the program did not answer /dendrix/state");
    int stale = 0, staleValues = 0, datagrams = 0;
    for (const auto& peer : peers) {
      datagrams += peer->datagrams;
      int wrong = 0;
      for (const Fadered& value : values) wrong += peer->heard[value.address] != asking.heard[value.address];
      stale += wrong > 0;
      staleValues += wrong;
    }
    std::printf("  run %d: %d of %d subscribers ended stale (%d values wrong); %d datagrams heard; "
                "%d reports of sends held back\n",
                run, stale, subscribers, staleValues, datagrams, HeldBackReports(err));
    std::fflush(stdout);
  }
}

}  // namespace

int Run(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--program") {
      options.program = argv[i + 1];
    } else if (option == "--seconds") {
      options.seconds = std::max(1.0, std::atof(argv[i + 1]));
    } else if (option == "--runs") {
      options.runs = std::max(1, std::atoi(argv[i + 1]));
    } else {
      Fail("unknown option " + option);
    }
  }
  const Xvfb xvfb("1600x1200x24");
  const TempFolder work("dendrix-feedback");
  std::fflush(stdout);  // before any child inherits it
  RunCase(options, xvfb.display, work, 4, 1);
  RunCase(options, xvfb.display, work, 12, 3);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const bench::Failure& failure) {
    std::cerr << "dendrix-feedback: " << failure.why << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "dendrix-feedback: " << e.what() << std::endl;
  }
  return 1;
}
