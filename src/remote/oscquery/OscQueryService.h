#pragma once

#include <memory>
#include <optional>

#include "remote/UdpReceiver.h"
#include "remote/oscquery/OscQueryServer.h"
#include "remote/oscquery/ServiceAnnouncement.h"

// The desktop program's OSCQuery service: the server on the address that
// the OSC transport is bound to, announced under kServiceName.
class COscQueryService {
 public:
  static constexpr const char* kServiceName = "Dendrix";

  // Starts the service of document for osc, the transport that remote
  // control attached (HOST_INFO tells where it is), on a TCP port (0: one
  // the system chooses). Null, with one line on standard error saying why,
  // when it cannot listen; an address reachable from other machines gets a
  // warning line.
  static std::unique_ptr<COscQueryService> Start(CTreeDocument& document, const CUdpReceiver& osc, int port);

  COscQueryServer& Server() { return server_; }

 private:
  COscQueryService(CTreeDocument& document, const OscQueryHost& host) : server_(document, host) {}

  COscQueryServer server_;
  std::optional<CServiceAnnouncement> announcement_;
};
