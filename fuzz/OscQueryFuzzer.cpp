// Arbitrary bytes as what one client sends on a connection to the OSCQuery
// server: HTTP requests and, after a WebSocket handshake, WebSocket frames.
// The server serves the connection on the GLib main loop as it serves any
// other (over a socket pair: no port is opened). While the connection is
// open, every value of the table changes, so that the changes go to
// whatever the client listens to; then the client ends the connection.
//
// What the server sends back must be HTTP responses, each with a status
// line and the body its Content-Length says, a 200 with a JSON object that
// parses; after a switch to the WebSocket protocol, frames from a server
// (unmasked), each binary one an OSC message of a value. And nothing the
// client sends changes the tree.

#include <fcntl.h>
#include <gio/gio.h>
#include <nlohmann/json.hpp>
#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/TreeValues.h"
#include "remote/oscquery/OscQueryServer.h"

namespace {

void Fail(const char* what, std::string_view output) {
  const int shown = static_cast<int>(std::min<std::size_t>(output.size(), 2000));
  std::fprintf(stderr, "fuzz_oscquery: %s\n%.*s\n", what, shown, output.data());
  std::abort();
}

// Turns the main loop until nothing more is ready, reading what the server
// sent meanwhile.
void Settle(int client, std::string& received) {
  for (;;) {
    bool busy = false;
    while (g_main_context_iteration(nullptr, FALSE)) busy = true;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(client, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      busy = true;
    }
    if (!busy) return;
  }
}

// The WebSocket frames of a server, from the start of bytes on.
void CheckFrames(std::string_view bytes) {
  std::size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const auto b0 = static_cast<std::uint8_t>(bytes[at]), b1 = static_cast<std::uint8_t>(bytes[at + 1]);
    if (b1 & 0x80) Fail("a masked frame from the server", bytes);
    std::uint64_t length = b1 & 0x7F;
    std::size_t head = 2;
    if (length >= 126) {
      const std::size_t digits = length == 126 ? 2 : 8;
      if (at + 2 + digits > bytes.size()) return;
      length = 0;
      for (std::size_t i = 0; i < digits; ++i) length = length << 8 | static_cast<std::uint8_t>(bytes[at + 2 + i]);
      head += digits;
    }
    if (at + head + length > bytes.size()) return;  // cut short as the connection ended
    const std::string_view payload = bytes.substr(at + head, length);
    if ((b0 & 0x0F) == 0x2) {
      try {
        const osc::ReceivedPacket packet(payload.data(), static_cast<osc::osc_bundle_element_size_t>(payload.size()));
        const osc::ReceivedMessage message(packet);
        if (!FindTreeValue(message.AddressPattern())) Fail("a frame of no value", payload);
      } catch (const osc::Exception&) {
        Fail("a binary frame that is no OSC message", payload);
      }
    }
    at += head + length;
  }
}

// The HTTP responses in bytes, up to a switch of protocols; a HEAD request
// gets a Content-Length without its body, so bodies are not followed then.
void CheckResponses(std::string_view bytes, bool head) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    if (rest.substr(0, 9) != "HTTP/1.1 " && rest.substr(0, 9) != "HTTP/1.0 ") Fail("no status line", rest);
    const std::size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) return;  // cut short as the connection ended
    const std::string_view headers = rest.substr(0, end);
    const int status = std::atoi(std::string(rest.substr(9, 3)).c_str());
    if (status == 101) return CheckFrames(rest.substr(end + 4));
    if (head) return;
    std::size_t length = 0;
    if (const std::size_t field = headers.find("Content-Length: "); field != std::string_view::npos) {
      length = std::strtoul(std::string(headers.substr(field + 16, 20)).c_str(), nullptr, 10);
    }
    const std::string_view body = rest.substr(end + 4, length);
    if (body.size() < length) return;
    if (status == 200 && headers.find("application/json") != std::string_view::npos) {
      const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
      if (!json.is_object()) Fail("a 200 without a JSON object", body);
    }
    at += end + 4 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A GLib or libsoup assertion that fails is a fault found.
  g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CTreeDocument document;
  static COscQueryServer server(document, OscQueryHost{"Dendrix", "127.0.0.1", 9000, "127.0.0.1", 9000});
  document.Replace(TreeState());

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) std::abort();
  const int client = pair[0];
  GSocket* socket = g_socket_new_from_fd(pair[1], nullptr);
  GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
  server.Serve(connection);
  g_object_unref(connection);
  g_object_unref(socket);

  std::string received;
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = write(client, data + sent, size - sent);
    if (n > 0) sent += static_cast<std::size_t>(n);
    Settle(client, received);
  }
  const std::uint64_t before = document.Revision(~Changes(0));
  Settle(client, received);
  if (document.Revision(~Changes(0)) != before) Fail("a client changed the tree", received);

  // Every value changes while the connection is open.
  for (const TreeValue& value : TreeValues()) {
    if (value.hostValue) continue;
    Numbers numbers = *ValueOf(document, value);
    for (double& number : numbers) {
      number = value.kind == ValueKind::kSwitch ? 1.0 - number : std::floor(value.low / 2 + value.high / 2);
    }
    SetValue(document, value, numbers);
  }
  Settle(client, received);
  shutdown(client, SHUT_WR);
  Settle(client, received);
  close(client);
  Settle(client, received);

  const std::string_view sentText(reinterpret_cast<const char*>(data), size);
  CheckResponses(received, sentText.find("HEAD") != std::string_view::npos);
  return 0;
}
