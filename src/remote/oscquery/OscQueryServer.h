#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "model/TreeDocument.h"
#include "remote/oscquery/OscQueryTree.h"

typedef struct _GSocketConnection GSocketConnection;

// The OSCQuery service of the "/dendrix" address space, over HTTP and
// WebSocket on one port (libsoup), on the thread's GLib main loop (the
// desktop program's): nothing it does waits for a client.
//
// GET answers the address space as JSON (AnswerOscQuery); any other method,
// and a request with a body, is refused. A WebSocket client sends LISTEN and
// IGNORE commands ({"COMMAND": "LISTEN", "DATA": "/dendrix/..."}) for a
// value's path and gets each change of a value it listens to as a binary
// frame holding the OSC message the answers carry (DendrixValueMessage),
// at most kFeedbackPerSecond a second for each value, the latest value last
// (CValueFollower, following the document's edits). Unknown commands and
// paths other than values' are ignored. A client that closes or goes away
// is forgotten.
//
// Bounded: connections, WebSocket clients, the request's target and
// headers, and a WebSocket message's size; a connection silent for
// kIdleSeconds is closed, and a WebSocket client that does not read waits
// for its changes (the latest value still last) instead of having them
// queued without end.
class COscQueryServer {
 public:
  static constexpr int kMaxConnections = 32;
  static constexpr int kMaxWebSocketClients = 16;
  static constexpr std::size_t kMaxTargetLength = 2048;
  static constexpr int kMaxHeaders = 64;
  static constexpr std::size_t kMaxMessageBytes = 4096;
  static constexpr unsigned kIdleSeconds = 30;
  static constexpr unsigned kKeepaliveSeconds = 10;

  // host: what HOST_INFO tells (the WebSocket's address and port are the
  // server's own, once it listens).
  COscQueryServer(CTreeDocument& document, const OscQueryHost& host);
  ~COscQueryServer();
  COscQueryServer(const COscQueryServer&) = delete;
  COscQueryServer& operator=(const COscQueryServer&) = delete;

  // Listens on a numeric address and a TCP port (0: one the system
  // chooses). False, with why, when it cannot.
  bool Listen(const std::string& address, int port, std::string& why);
  int Port() const;
  // The name HOST_INFO tells, as the announcement got it.
  void SetName(const std::string& name);

  // Serves a connection that was made elsewhere (the fuzz target's).
  void Serve(GSocketConnection* connection);

  // What goes on: open connections (HTTP and WebSocket), WebSocket
  // clients, and of those the ones that listen to path.
  std::size_t Connections() const;
  std::size_t WebSocketClients() const;
  std::size_t ListenersOf(const std::string& path) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
