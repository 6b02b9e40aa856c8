/*
 * Publishes the two DNS-SD services through an Avahi client run on the GLib main loop, driven by
 * its client and entry-group callbacks. The constructor connects, and ClientChanged registers once
 * the daemon runs, clears the group while the host name is settled and reconnects after the daemon
 * goes away. GroupChanged renames on a collision and reports the name once established. Both
 * callbacks carry this as user data, so the object must stay at one address.
 */
#include "remote/oscquery/ServiceAnnouncement.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-glib/glib-watch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "remote/UdpReceiver.h"

namespace {

// The index of the network interface that has the numeric address; Avahi's
// "any interface" for a wildcard address or one no interface has.
int InterfaceOf(const std::string& address) {
  ifaddrs* interfaces = nullptr;
  // Without the interface list, any interface is used.
  if (getifaddrs(&interfaces) != 0) return AVAHI_IF_UNSPEC;
  int index = AVAHI_IF_UNSPEC;
  for (const ifaddrs* i = interfaces; i && index == AVAHI_IF_UNSPEC; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = "";
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
    }
    if (address == text) index = static_cast<int>(if_nametoindex(i->ifa_name));
  }
  freeifaddrs(interfaces);
  // if_nametoindex gives 0 when it fails, which also becomes any interface.
  return index == 0 ? AVAHI_IF_UNSPEC : index;
}

}  // namespace

CServiceAnnouncement::CServiceAnnouncement(const std::string& name, const std::string& address, int httpPort,
                                           int oscPort, std::function<void(const std::string&)> announced)
    : name_(name),
      url_("http://" + (address.find(':') == std::string::npos ? address : "[" + address + "]") + ":" +
           std::to_string(httpPort) + "/"),
      interface_(InterfaceOf(address)),
      httpPort_(httpPort),
      oscPort_(oscPort),
      announced_(std::move(announced)) {
  // A null context means GLib's default main context, so the callbacks run on the main loop.
  poll_ = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
  Connect();
}

CServiceAnnouncement::~CServiceAnnouncement() {
  // Freeing the client frees its group and withdraws the services.
  if (client_) avahi_client_free(client_);
  // Freed after the client, which was made on it.
  avahi_glib_poll_free(poll_);
}

void CServiceAnnouncement::Connect() {
  int error = 0;
  // AVAHI_CLIENT_NO_FAIL makes a client even when no daemon runs; it waits in the connecting state
  // and reports through ClientChanged.
  client_ = avahi_client_new(
      avahi_glib_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
      [](AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<CServiceAnnouncement*>(self)->ClientChanged(client, state);
      },
      this, &error);
  if (!client_) Say(std::string("not announced: ") + avahi_strerror(error));
}

void CServiceAnnouncement::Say(const std::string& what) {
  const std::string line = "dendrix: OSCQuery service " + url_ + " " + what;
  // Only a repeat of the line just written is held back.
  if (line != said_) WriteErrorLine(line);
  said_ = line;
}

void CServiceAnnouncement::ClientChanged(AvahiClient* client, int state) {
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      Register(client);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host's own name is being settled: the services wait for it.
      if (group_) avahi_entry_group_reset(group_);
      break;
    case AVAHI_CLIENT_CONNECTING:
      Say("not announced yet: no Avahi daemon is running (it will be as soon as one starts)");
      break;
    case AVAHI_CLIENT_FAILURE:
      if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
        // The daemon went away: wait for the next one.
        avahi_client_free(client_);
        // group_ is cleared too, since freeing the client freed its group, and a new group is made
        // at the next Register.
        client_ = nullptr;
        group_ = nullptr;
        Connect();
      } else {
        Say(std::string("not announced: ") + avahi_strerror(avahi_client_errno(client)));
      }
      break;
    default:
      break;
  }
}

void CServiceAnnouncement::Register(AvahiClient* client) {
  if (!group_) {
    group_ = avahi_entry_group_new(
        client,
        [](AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
          static_cast<CServiceAnnouncement*>(self)->GroupChanged(state);
        },
        this);
    if (!group_) return Say(std::string("not announced: ") + avahi_strerror(avahi_client_errno(client)));
  }
  // A group that already holds entries is left alone, so a second running state does not add them
  // twice. A reset group is empty and is filled again.
  if (!avahi_entry_group_is_empty(group_)) return;
  const auto add = [&](const char* type, int port) {
    // Published on interface_ over both IPv4 and IPv6, with the default domain and host name and
    // no TXT records.
    return avahi_entry_group_add_service(group_, interface_, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                         name_.c_str(), type, nullptr, nullptr, static_cast<uint16_t>(port),
                                         nullptr);
  };
  int error = add("_oscjson._tcp", httpPort_);
  if (error == AVAHI_OK) error = add("_osc._udp", oscPort_);
  // A name already taken on the network goes down the renaming path, which refills the group under
  // the next name.
  if (error == AVAHI_ERR_COLLISION) return GroupChanged(AVAHI_ENTRY_GROUP_COLLISION);
  // Whether the group is established or has failed is reported later, through GroupChanged.
  if (error == AVAHI_OK) error = avahi_entry_group_commit(group_);
  if (error != AVAHI_OK) Say(std::string("not announced: ") + avahi_strerror(error));
}

void CServiceAnnouncement::GroupChanged(int state) {
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      // Cleared so that a later problem is written even if it matches a line written before.
      said_.clear();
      announced_(name_);
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      // Another service has the name: the next one Avahi makes of it.
      char* next = avahi_alternative_service_name(name_.c_str());
      name_ = next;
      avahi_free(next);
      // The reset empties the group, so Register adds both services again under the new name, for
      // example "Dendrix #2".
      avahi_entry_group_reset(group_);
      Register(avahi_entry_group_get_client(group_));
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      Say(std::string("not announced: ") +
          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group_))));
      break;
    default:
      break;
  }
}
