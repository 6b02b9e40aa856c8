#pragma once

// What the measurements of the desktop program share: an X server of their
// own (Xvfb), the real program started on it with remote control on a free
// loopback port, a socket that sends it OSC packets, waiting on conditions
// with a limit, and medians. Every failure ends the run with a Failure.

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "remote/UdpReceiver.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Ends the run: main reports it, after the program and Xvfb are ended.
struct Failure {
  std::string why;
};
[[noreturn]] inline void Fail(const std::string& why) { throw Failure{why}; }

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

// A folder of the run's own, named after the measurement: the program's
// settings and output.
struct TempFolder {
  explicit TempFolder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  const std::filesystem::path path;
};

// A UDP port on the loopback that nothing used a moment ago.
inline int FreePort() {
  CUdpReceiver probe(nullptr);
  if (!probe.Open("127.0.0.1", 0)) Fail(probe.Error());
  return probe.Port();
}

// An X server of its own, on the first free display, with one screen of
// the given geometry ("WIDTHxHEIGHTxDEPTH").
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen) {
    // It reports its display number when it is ready.
    int displayPipe[2];
    if (pipe(displayPipe) != 0) Fail("cannot create a pipe");
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp"},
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
    display = ":" + number;
  }

  std::string display;

 private:
  std::unique_ptr<Child> server_;
};

// The desktop program on display with arguments, its settings in folder and
// its standard output and error written to out and err; environment adds
// variables of the run's own ("NAME=value").
inline std::unique_ptr<Child> StartDendrix(const std::string& program, const std::vector<std::string>& arguments,
                                           const std::string& display, const std::filesystem::path& folder,
                                           const std::string& out, const std::string& err,
                                           const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<Child>(argv, [&] {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("WAYLAND_DISPLAY");
    for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
  });
}

// Datagrams to a UDP port on the loopback.
class UdpSocket {
 public:
  explicit UdpSocket(int port) {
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
  ~UdpSocket() { close(socket_); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  void Send(const char* data, std::size_t size) {
    if (send(socket_, data, size, 0) != static_cast<ssize_t>(size)) Fail("cannot send an OSC packet");
  }
  // What comes back from the program arrives here too.
  int Descriptor() const { return socket_; }

 private:
  int socket_ = -1;
};

// Waits until condition holds, looking every few milliseconds; the time it
// took, or nothing when it did not hold within limit seconds.
inline std::optional<double> TimeUntil(const std::function<bool()>& condition, double limit) {
  const auto start = Clock::now();
  while (!condition()) {
    if (Seconds(Clock::now() - start) > limit) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return Seconds(Clock::now() - start);
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
