#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

// Sends datagrams to a port on a numeric loopback address (127.0.0.1 unless
// told, ::1 too) from a socket of its own (the system gives it a port of its
// choosing with the first datagram, unless it is bound to localPort), and
// receives what comes back to that port.
class UdpSender {
 public:
  explicit UdpSender(int port, const std::string& host = "127.0.0.1", int localPort = 0);
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Sends datagram whole; a test failure when it cannot.
  void Send(const std::vector<char>& datagram);
  // Waits for the next datagram that comes to this socket's port. It never
  // gives up: a hang is for the test runner's time limit to catch.
  std::vector<char> Receive();
  // Whether a datagram has come and waits to be received.
  bool Waiting() const;
  // The port the system gave this socket; 0 before the first datagram.
  int Port() const;

 private:
  int socket_ = -1;
  sockaddr_storage to_{};
  socklen_t toLength_ = 0;
};
