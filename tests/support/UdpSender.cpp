/*
 * Keeps one UDP socket per object. The constructor reads host as an IPv4 address, else as IPv6,
 * and stores that destination for every sendto. It then opens a socket of the same family and
 * binds it only when localPort is nonzero. When host is neither kind of address, it returns before
 * opening a socket, so socket_ stays -1.
 */
#include "support/UdpSender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>

UdpSender::UdpSender(int port, const std::string& host, int localPort) {
  const auto portBytes = htons(static_cast<std::uint16_t>(port));
  // Both views alias the same storage; only the family that parses gets filled.
  auto& v4 = reinterpret_cast<sockaddr_in&>(to_);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(to_);
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = portBytes;
    toLength_ = sizeof v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = portBytes;
    toLength_ = sizeof v6;
  } else {
    ADD_FAILURE() << "no numeric address: " << host;
    return;
  }
  socket_ = socket(to_.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(socket_, 0) << "no UDP socket";
  if (localPort == 0 || socket_ < 0) return;
  // The same loopback address, at the port asked for.
  sockaddr_storage own = to_;
  // Binding reuses the destination's address with its port swapped, and toLength_ already fits
  // that family.
  if (own.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(own).sin_port = htons(static_cast<std::uint16_t>(localPort));
  } else {
    reinterpret_cast<sockaddr_in6&>(own).sin6_port = htons(static_cast<std::uint16_t>(localPort));
  }
  EXPECT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&own), toLength_), 0) << "port " << localPort;
}

UdpSender::~UdpSender() {
  if (socket_ >= 0) close(socket_);
}

void UdpSender::Send(const std::vector<char>& datagram) {
  const ssize_t sent =
      sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), toLength_);
  EXPECT_EQ(sent, static_cast<ssize_t>(datagram.size())) << "datagram not sent";
}

std::vector<char> UdpSender::Receive() {
  std::vector<char> datagram(65536);
  const ssize_t length = recv(socket_, datagram.data(), datagram.size(), 0);
  EXPECT_GE(length, 0) << "nothing received";
  // A failed recv gives an empty datagram.
  datagram.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return datagram;
}

bool UdpSender::Waiting() const {
  char byte;
  // MSG_PEEK leaves the datagram queued for Receive, and MSG_DONTWAIT makes recv fail at once when
  // nothing waits.
  return recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

int UdpSender::Port() const {
  sockaddr_storage own{};
  socklen_t length = sizeof own;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&own), &length) != 0) return 0;
  // The port is stored in network byte order.
  return ntohs(own.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(own).sin6_port
                                         : reinterpret_cast<const sockaddr_in&>(own).sin_port);
}
