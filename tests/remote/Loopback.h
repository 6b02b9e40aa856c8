#pragma once

// UDP on the loopback for the remote-control tests: waiting for what a
// receiving thread does, and the system's own account of a socket.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/UdpReceiver.h"
#include "support/UdpSender.h"

// Polls condition, which another thread makes true, until it holds. It never
// gives up: a hang is for the test runner's time limit to catch.
inline void PollUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits until receiver has read count datagrams from its socket.
inline void WaitForReceived(const CUdpReceiver& receiver, std::size_t count) {
  PollUntil([&] { return receiver.GetCounts().received >= count; });
}

// What the system's table of sockets says of the UDP socket bound to
// 127.0.0.1 at port: the bytes it holds that have not been read yet, and
// its inode, which no other socket has while it lives. None when no socket
// is bound there.
struct UdpSocketEntry {
  unsigned long unread = 0;
  unsigned long inode = 0;
};

inline std::optional<UdpSocketEntry> FindUdpSocket(int port) {
  std::ifstream table("/proc/net/udp");
  std::ostringstream local;
  local << "0100007F:" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << port;
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    if (address == local.str()) {
      return UdpSocketEntry{std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16), inode};
    }
  }
  return std::nullopt;
}

// Whether the socket bound to 127.0.0.1 at port holds nothing unread.
inline bool SocketDrained(int port) {
  const std::optional<UdpSocketEntry> entry = FindUdpSocket(port);
  EXPECT_TRUE(entry) << "no UDP socket on 127.0.0.1 port " << port;
  return !entry || entry->unread == 0;
}

// The system reports the datagrams it discarded while a socket's buffer was
// full with the next datagram it keeps. Once the socket at port is drained,
// a last datagram is certain to be kept: sends fence then, so that every
// discard is reported when the fence is read.
inline void SendFenceWhenDrained(UdpSender& sender, int port, const std::vector<char>& fence) {
  PollUntil([&] { return SocketDrained(port); });
  sender.Send(fence);
}

// The numbers in the drop reports: the datagrams of each, and the total the
// last one gives.
struct DropReports {
  int sum = 0;
  int lastTotal = -1;
};

inline DropReports ParseDropReports(const std::string& text) {
  DropReports reports;
  const std::regex line(R"(dendrix: OSC: (\d+) datagrams? dropped, arriving faster than they are processed \((\d+) dropped in all\)\n)");
  for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i) {
    reports.sum += std::stoi((*i)[1]);
    reports.lastTotal = std::stoi((*i)[2]);
  }
  return reports;
}
