/*
 * Serves OSCQuery over one libsoup server whose callbacks all receive the Impl pointer.
 * Request-started counts and caps connections, the early handler refuses oversized or non-GET
 * requests, the handler answers queries or lets WebSocket upgrades through, and the WebSocket
 * handler registers clients whose text commands drive each client's CValueFollower. An edit of the
 * document schedules one idle Push while any client follows a value; Push sends the due changes as
 * binary frames and arms a timer for the rest. Because callbacks hold a raw this, the destructor
 * removes sources and signal handlers before anything is freed.
 */
#include "remote/oscquery/OscQueryServer.h"

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "model/TreeValues.h"
#include "remote/DendrixNamespace.h"
#include "remote/ValueFollower.h"

namespace {

using Clock = std::chrono::steady_clock;

// The row of TreeValues() whose value has path, if there is one.
std::optional<std::size_t> RowOf(const std::string& path) {
  const TreeValue* value = FindTreeValue(path);
  if (!value) return std::nullopt;
  // The row is the value's distance from the start of TreeValues().
  return static_cast<std::size_t>(value - TreeValues().data());
}

// A LISTEN or IGNORE command, {"COMMAND": ..., "DATA": path}; false when the
// text is not one.
bool ReadCommand(const std::string& text, std::string& command, std::string& path) {
  // Parsing without exceptions: text that is not JSON yields a discarded value, which fails
  // is_object below, so bad input never throws.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("COMMAND") || !json.contains("DATA")) return false;
  // The types are checked first so that get never meets a non-string.
  if (!json["COMMAND"].is_string() || !json["DATA"].is_string()) return false;
  command = json["COMMAND"].get<std::string>();
  path = json["DATA"].get<std::string>();
  return true;
}

bool IsWebSocketUpgrade(SoupServerMessage* msg) {
  return soup_message_headers_header_contains(soup_server_message_get_request_headers(msg), "Upgrade",
                                              "websocket");
}

}  // namespace

class COscQueryServer::Impl {
 public:
  Impl(CTreeDocument& document, const OscQueryHost& host)
      : document_(document), host_(host), server_(soup_server_new("server-header", "Dendrix ", nullptr)) {
    g_signal_connect(server_, "request-started", G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, Impl* self) {
                       self->RequestStarted(msg);
                     }),
                     this);
    soup_server_add_early_handler(
        server_, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
          static_cast<Impl*>(self)->CheckHeaders(msg);
        },
        this, nullptr);
    soup_server_add_handler(
        server_, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
          static_cast<Impl*>(self)->Answer(msg, path);
        },
        this, nullptr);
    soup_server_add_websocket_handler(
        server_, nullptr, nullptr, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* connection, gpointer self) {
          static_cast<Impl*>(self)->Welcome(msg, connection);
        },
        this, nullptr);
    // At most one idle push is pending (idlePush_ nonzero), and none is scheduled while no client
    // follows any value, so edits then cost nothing here.
    listening_ = document_.Listen([this](Changes, EditKind) {
      if (!idlePush_ && AnyoneListens()) {
        idlePush_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &Impl::PushFromIdle, this, nullptr);
      }
    });
  }

  ~Impl() {
    document_.Unlisten(listening_);
    // Pending sources are removed so that no push runs on a destroyed Impl.
    if (idlePush_) g_source_remove(idlePush_);
    if (timedPush_) g_source_remove(timedPush_);
    while (!clients_.empty()) Forget(clients_.front()->connection);
    // The request-started handler is disconnected before the server is dropped.
    g_signal_handlers_disconnect_by_data(server_, this);
    soup_server_disconnect(server_);
    g_object_unref(server_);
    for (GSocket* socket : sockets_) g_object_unref(socket);
  }

  bool Listen(const std::string& address, int port, std::string& why) {
    GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
    if (!inet) {
      why = "'" + address + "' is not a numeric address";
      return false;
    }
    // A client that reached any address of the machine uses the one it asked.
    host_.wsAddress = g_inet_address_get_is_any(inet) ? "" : address;
    GSocketAddress* socketAddress = g_inet_socket_address_new(inet, static_cast<guint16>(port));
    g_object_unref(inet);
    GError* error = nullptr;
    // No options: plain HTTP, on the address family of socketAddress.
    const bool listening = soup_server_listen(server_, socketAddress, SoupServerListenOptions(0), &error);
    g_object_unref(socketAddress);
    if (!listening) {
      // The message is copied into why before the error is freed.
      why = error->message;
      g_error_free(error);
      return false;
    }
    // Read back from the server, so that port 0 becomes the one the system chose.
    host_.wsPort = Port();
    return true;
  }

  int Port() const {
    int port = 0;
    GSList* uris = soup_server_get_uris(server_);
    // The first URI's port; 0 when the server listens nowhere.
    if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
  }

  void SetName(const std::string& name) { host_.name = name; }

  // libsoup takes the ends of a connection for internet addresses: those
  // of another kind of socket (the fuzz target's pair) stand as loopback's.
  void Serve(GSocketConnection* connection) {
    const auto address = [](GSocketAddress* a) {
      if (G_IS_INET_SOCKET_ADDRESS(a)) return a;
      g_clear_object(&a);
      return g_inet_socket_address_new_from_string("127.0.0.1", 0);
    };
    GSocketAddress* local = address(g_socket_connection_get_local_address(connection, nullptr));
    GSocketAddress* remote = address(g_socket_connection_get_remote_address(connection, nullptr));
    soup_server_accept_iostream(server_, G_IO_STREAM(connection), local, remote, nullptr);
    // Only this function's references to the two addresses are dropped here.
    g_object_unref(local);
    g_object_unref(remote);
  }

  std::size_t Connections() const {
    return static_cast<std::size_t>(
        std::count_if(sockets_.begin(), sockets_.end(), [](GSocket* s) { return !g_socket_is_closed(s); }));
  }
  std::size_t WebSocketClients() const { return clients_.size(); }
  std::size_t ListenersOf(const std::string& path) const {
    const std::optional<std::size_t> row = RowOf(path);
    if (!row) return 0;
    // Zero for a path that names no value; otherwise the clients whose follower follows that row.
    return static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), [&](const auto& client) {
      return client->follower.Follows(*row);
    }));
  }

 private:
  // A WebSocket client, with the socket it is on when there is one (not
  // with a stream served from elsewhere).
  struct Client {
    SoupWebsocketConnection* connection;
    GSocket* socket;
    CValueFollower follower{kFeedbackPerSecond};
  };

  // Every connection, as it starts its first request: counted while it is
  // open, and closed when it is one too many or falls silent. Bodies are
  // never kept.
  void RequestStarted(SoupServerMessage* msg) {
    // The request body is not gathered into memory.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    GSocket* socket = soup_server_message_get_socket(msg);
    // Closed sockets are pruned here, releasing the reference taken when they were added.
    std::erase_if(sockets_, [](GSocket* s) {
      if (!g_socket_is_closed(s)) return false;
      g_object_unref(s);
      return true;
    });
    // A later request on a kept-alive connection finds its socket listed already; a message
    // without a socket is not counted.
    if (!socket || std::find(sockets_.begin(), sockets_.end(), socket) != sockets_.end()) return;
    // One too many: the socket is shut down both ways and never listed, so it takes no place.
    if (sockets_.size() >= static_cast<std::size_t>(kMaxConnections)) {
      g_socket_shutdown(socket, TRUE, TRUE, nullptr);
      return;
    }
    // The reference is held until the socket is pruned; the timeout makes a silent connection's
    // I/O fail after kIdleSeconds.
    sockets_.push_back(static_cast<GSocket*>(g_object_ref(socket)));
    g_socket_set_timeout(socket, kIdleSeconds);
  }

  // Refuses a request before its body is read: no body is wanted, and no
  // more headers or a longer target than a query needs.
  void CheckHeaders(SoupServerMessage* msg) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    int count = 0;
    soup_message_headers_foreach(headers, +[](const char*, const char*, gpointer n) { ++*static_cast<int*>(n); },
                                 &count);
    const char* method = soup_server_message_get_method(msg);
    // Chunked encoding or a positive Content-Length means a body follows.
    const bool body = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED ||
                      soup_message_headers_get_content_length(headers) > 0;
    char* target = g_uri_to_string(soup_server_message_get_uri(msg));
    const std::size_t targetLength = std::strlen(target);
    g_free(target);
    guint status = 0;
    // The first check that fails decides: a POST with 100 headers gets 431, not 405.
    if (count > kMaxHeaders) {
      status = 431;  // Request Header Fields Too Large, which libsoup does not name
    } else if (targetLength > kMaxTargetLength) {
      status = SOUP_STATUS_REQUEST_URI_TOO_LONG;
    } else if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
      status = SOUP_STATUS_METHOD_NOT_ALLOWED;
    } else if (body) {
      status = SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE;
    }
    if (status == 0) return;
    soup_server_message_set_status(msg, status, nullptr);
    // The refused request is the connection's last.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    // A body would still be read: the connection stops reading instead.
    if (GSocket* socket = soup_server_message_get_socket(msg); socket && body) {
      // Only reading stops, so the refusal can still be written.
      g_socket_shutdown(socket, TRUE, FALSE, nullptr);
    }
  }

  void Answer(SoupServerMessage* msg, const char* path) {
    if (IsWebSocketUpgrade(msg)) {
      // The handshake follows, unless there are clients enough.
      if (clients_.size() >= static_cast<std::size_t>(kMaxWebSocketClients)) {
        soup_server_message_set_status(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
      }
      return;
    }
    // One request a connection: libsoup 3.2 never notices a client that
    // closes a kept-alive connection (its next request never starts), which
    // would hold the connection's place for good.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
    // A request without a query is answered as one with an empty query.
    const OscQueryAnswer answer = AnswerOscQuery(document_, host_, path, query ? query : "");
    // Only a successful answer carries a body; other statuses go out bare.
    if (answer.status == SOUP_STATUS_OK) {
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, answer.json.data(),
                                       answer.json.size());
    }
    soup_server_message_set_status(msg, static_cast<guint>(answer.status), nullptr);
  }

  void Welcome(SoupServerMessage* msg, SoupWebsocketConnection* connection) {
    // Incoming messages are capped at kMaxMessageBytes, and keepalive pings go out every
    // kKeepaliveSeconds.
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxMessageBytes);
    soup_websocket_connection_set_keepalive_interval(connection, kKeepaliveSeconds);
    GSocket* socket = soup_server_message_get_socket(msg);
    // The socket reference lets Push check whether the client can take more; Forget releases it.
    if (socket) g_object_ref(socket);
    clients_.push_back(std::make_unique<Client>(Client{
        static_cast<SoupWebsocketConnection*>(g_object_ref(connection)), socket}));
    g_signal_connect(connection, "message",
                     G_CALLBACK(+[](SoupWebsocketConnection* c, gint type, GBytes* message, Impl* self) {
                       // Only text frames are taken as commands; binary ones are ignored.
                       if (type == SOUP_WEBSOCKET_DATA_TEXT) self->Command(c, message);
                     }),
                     this);
    g_signal_connect(connection, "closed",
                     G_CALLBACK(+[](SoupWebsocketConnection* c, Impl* self) { self->Forget(c); }), this);
  }

  std::vector<std::unique_ptr<Client>>::iterator Find(SoupWebsocketConnection* connection) {
    return std::find_if(clients_.begin(), clients_.end(),
                        [&](const auto& client) { return client->connection == connection; });
  }

  void Command(SoupWebsocketConnection* connection, GBytes* message) {
    const auto client = Find(connection);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    std::string command, path;
    // Frames from an unknown connection, or text that is not a command, change nothing.
    if (client == clients_.end() || !ReadCommand(std::string(data, size), command, path)) return;
    const std::optional<std::size_t> row = RowOf(path);
    // The path must name a value that has a value in the document now.
    if (!row || !ValueOf(document_, TreeValues()[*row])) return;
    // LISTEN on a row followed already, or IGNORE on one not followed, changes nothing; other
    // commands are ignored.
    if (command == "LISTEN") (*client)->follower.Follow(document_, *row);
    if (command == "IGNORE") (*client)->follower.Forget(*row);
  }

  void Forget(SoupWebsocketConnection* connection) {
    const auto found = Find(connection);
    if (found == clients_.end()) return;
    // The client is taken out of clients_ first, and its handlers disconnected before the close,
    // so a closed signal raised meanwhile cannot reach Forget for it again.
    const std::unique_ptr<Client> client = std::move(*found);
    clients_.erase(found);
    g_signal_handlers_disconnect_by_data(connection, this);
    // Closed only while still open; a peer that closed first leaves nothing to close.
    if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
    g_object_unref(connection);
    if (client->socket) g_object_unref(client->socket);
  }

  bool AnyoneListens() const {
    return std::any_of(clients_.begin(), clients_.end(), [](const auto& c) { return !c->follower.Empty(); });
  }

  static gboolean PushFromIdle(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Zeroed before pushing, so that an edit made during Push can schedule another.
    self->idlePush_ = 0;
    self->Push();
    return G_SOURCE_REMOVE;
  }

  static gboolean PushFromTimer(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->timedPush_ = 0;
    self->Push();
    return G_SOURCE_REMOVE;
  }

  // Sends each client the changes that are due, and arms the timer for
  // those that wait their turn, or for a client whose socket takes nothing
  // now.
  void Push() {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    // Keeps the earliest of the times offered.
    const auto later = [&](Clock::time_point due) { next = next ? std::min(*next, due) : due; };
    const std::vector<TreeValue>& values = TreeValues();
    for (const auto& client : clients_) {
      if (client->follower.Empty()) continue;
      if (soup_websocket_connection_get_state(client->connection) != SOUP_WEBSOCKET_STATE_OPEN) continue;
      // A socket that cannot take output now is skipped before TakeDue, so its changes stay
      // waiting, not marked sent, and are tried again one feedback interval later.
      if (client->socket && !(g_socket_condition_check(client->socket, G_IO_OUT) & G_IO_OUT)) {
        later(now + std::chrono::seconds(1) / kFeedbackPerSecond);
        continue;
      }
      // What TakeDue returns it has already marked sent at now.
      const CValueFollower::Due due = client->follower.TakeDue(document_, now);
      for (const CValueFollower::Message& message : due.send) {
        const std::vector<char> bytes = DendrixValueMessage(values[message.row], message.value);
        soup_websocket_connection_send_binary(client->connection, bytes.data(), bytes.size());
      }
      if (due.next) later(*due.next);
    }
    // Only one timer is armed at a time; the push it makes works out next again.
    if (next && !timedPush_) {
      // Rounded up to whole milliseconds and at least 1: a due time 0.4 ms ahead waits 1 ms, and
      // one already past also waits 1 ms.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
      timedPush_ = g_timeout_add(static_cast<guint>(std::max<long>(1, wait.count())), &Impl::PushFromTimer, this);
    }
  }

  CTreeDocument& document_;
  OscQueryHost host_;
  SoupServer* server_;
  // The document's handle for this listener, given back to Unlisten.
  int listening_ = 0;
  guint idlePush_ = 0;
  guint timedPush_ = 0;
  std::vector<GSocket*> sockets_;  // the connections' (libsoup closes them), until the next one starts
  std::vector<std::unique_ptr<Client>> clients_;
};

// The public class forwards each call to Impl, which keeps libsoup types out of its header.
COscQueryServer::COscQueryServer(CTreeDocument& document, const OscQueryHost& host)
    : impl_(std::make_unique<Impl>(document, host)) {}

COscQueryServer::~COscQueryServer() = default;

bool COscQueryServer::Listen(const std::string& address, int port, std::string& why) {
  return impl_->Listen(address, port, why);
}

int COscQueryServer::Port() const { return impl_->Port(); }

void COscQueryServer::SetName(const std::string& name) { impl_->SetName(name); }

void COscQueryServer::Serve(GSocketConnection* connection) { impl_->Serve(connection); }

std::size_t COscQueryServer::Connections() const { return impl_->Connections(); }

std::size_t COscQueryServer::WebSocketClients() const { return impl_->WebSocketClients(); }

std::size_t COscQueryServer::ListenersOf(const std::string& path) const { return impl_->ListenersOf(path); }
