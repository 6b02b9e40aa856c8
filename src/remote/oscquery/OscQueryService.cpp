/*
 * Makes the OSCQuery server listen on the OSC transport's own address, then announces it with the
 * HTTP port it actually got. A listening failure returns null before anything is announced.
 */
#include "remote/oscquery/OscQueryService.h"

std::unique_ptr<COscQueryService> COscQueryService::Start(CTreeDocument& document, const CUdpReceiver& osc,
                                                          int port) {
  OscQueryHost host;
  host.name = kServiceName;
  // A wildcard address is left out: the client sends to the one it asked.
  const bool anyAddress = osc.BoundAddress() == "0.0.0.0" || osc.BoundAddress() == "::";
  host.oscAddress = anyAddress ? "" : osc.BoundAddress();
  host.oscPort = osc.Port();
  std::unique_ptr<COscQueryService> service(new COscQueryService(document, host));
  std::string why;
  if (!service->server_.Listen(osc.BoundAddress(), port, why)) {
    WriteErrorLine("dendrix: OSCQuery service off: " + why);
    return nullptr;
  }
  // Read after Listen, so that a requested port of 0 becomes the one the system chose, and the
  // warning and the announcement both carry that port.
  const int httpPort = service->server_.Port();
  if (!osc.IsLoopback()) {
    WriteErrorLine("dendrix: warning: the OSCQuery service listens on " + osc.BoundAddress() + " port " +
                   std::to_string(httpPort) + ": anyone who can reach it over the network can read the tree");
  }
  COscQueryServer& server = service->server_;
  // The callback's reference to server_ holds for the announcement's whole life: announcement_ is
  // declared after server_, so it is destroyed first.
  service->announcement_.emplace(kServiceName, osc.BoundAddress(), httpPort, osc.Port(),
                                 [&server](const std::string& name) { server.SetName(name); });
  return service;
}
