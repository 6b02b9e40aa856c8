#include "support/UdpSender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpSender::UdpSender(int port) : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), port_(port) {
  EXPECT_GE(socket_, 0) << "no UDP socket";
}

UdpSender::~UdpSender() {
  if (socket_ >= 0) close(socket_);
}

void UdpSender::Send(const std::vector<char>& datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const ssize_t sent = sendto(socket_, datagram.data(), datagram.size(), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
  EXPECT_EQ(sent, static_cast<ssize_t>(datagram.size())) << "datagram to port " << port_;
}

std::vector<char> UdpSender::Receive() {
  std::vector<char> datagram(65536);
  const ssize_t length = recv(socket_, datagram.data(), datagram.size(), 0);
  EXPECT_GE(length, 0) << "nothing received";
  datagram.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return datagram;
}

bool UdpSender::Waiting() const {
  char byte;
  return recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}
