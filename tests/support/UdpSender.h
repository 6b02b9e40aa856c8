#pragma once

#include <vector>

// Sends datagrams to a port on 127.0.0.1 from a socket of its own (the
// system gives it a port of its choosing with the first datagram).
class UdpSender {
 public:
  explicit UdpSender(int port);
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Sends datagram whole; a test failure when it cannot.
  void Send(const std::vector<char>& datagram);

 private:
  int socket_;
  int port_;
};
