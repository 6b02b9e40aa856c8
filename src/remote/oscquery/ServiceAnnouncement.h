#pragma once

#include <functional>
#include <string>

typedef struct AvahiClient AvahiClient;
typedef struct AvahiEntryGroup AvahiEntryGroup;
typedef struct AvahiGLibPoll AvahiGLibPoll;

// Announces the OSCQuery service by mDNS/DNS-SD through the system's Avahi
// daemon, on the GLib main loop: "_oscjson._tcp" on the HTTP port and
// "_osc._udp" on the OSC port, both under one name, or under the next name
// Avahi finds ("Dendrix #2") while another service has it. Only on the
// network interface that has address, when the service listens there alone
// (the loopback's, by default), on every interface for a wildcard address.
//
// No daemon is not an error: one line on standard error says so, with the
// service's URL. While the system's message bus runs, the service is
// announced as soon as a daemon starts (again, after one stopped).
class CServiceAnnouncement {
 public:
  // announced runs with the name each time the service is announced.
  CServiceAnnouncement(const std::string& name, const std::string& address, int httpPort, int oscPort,
                       std::function<void(const std::string&)> announced);
  ~CServiceAnnouncement();
  CServiceAnnouncement(const CServiceAnnouncement&) = delete;
  CServiceAnnouncement& operator=(const CServiceAnnouncement&) = delete;

 private:
  void Connect();
  void ClientChanged(AvahiClient* client, int state);
  void GroupChanged(int state);
  // Adds both services to the group under name_ and commits it.
  void Register(AvahiClient* client);
  void Say(const std::string& what);

  std::string name_;
  const std::string url_;  // where the service is, for the lines written
  const int interface_;
  const int httpPort_, oscPort_;
  const std::function<void(const std::string&)> announced_;
  AvahiGLibPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  std::string said_;  // the last line written, so that none repeats
};
