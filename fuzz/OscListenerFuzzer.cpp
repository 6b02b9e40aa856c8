// Arbitrary bytes as one received datagram, handed to the OSC listener as
// the UDP transport hands it, from a sender on the loopback (so that the
// "/dendrix" address space makes its replies and subscriptions, which go
// nowhere without a transport), over a headless tree pane whose paint draws
// the tree, so that every command really runs. After each packet the rule,
// the stroke and the eye must still be sound, and the feedback to the
// subscribers is made.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <oscpack/osc/OscException.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "HeadlessTreePane.h"
#include "RemoteInvariants.h"
#include "controller/PaneUpdates.h"
#include "model/BranchModel.h"
#include "remote/DendrixNamespace.h"
#include "remote/OscListener.h"
#include "remote/UdpReceiver.h"
#include "tree/TreeRenderer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The document of the whole run, shown in the pane as the program shows it.
  static CTreeDocument document;
  static const CPaneUpdates updates(document);
  OpenHeadlessTreePane("fuzz_osc_listener");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > CUdpReceiver::kMaxDatagram) return -1;  // no datagram is larger
  // Every input starts from the defaults, so that it does the same whenever
  // it runs.
  TheDocument().Replace(TreeState());
  ProcessWideTreeRenderer::Delete();
  const CBranchModel before = TheDocument().State().rule;

  ClearDendrixSubscribers();
  CUdpReceiver::Datagram received;
  auto& sender = reinterpret_cast<sockaddr_in&>(received.sender.address);
  sender.sin_family = AF_INET;
  sender.sin_port = htons(9001);
  sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  received.sender.length = sizeof sender;
  COscListener& listener = *GetOscListener();
  listener.received = &received;
  // The transport catches these and drops the packet (ProcessReceivedPacket,
  // which also says so on standard error); anything else must not leave.
  try {
    listener.ProcessPacket(reinterpret_cast<const char*>(data), static_cast<int>(size));
  } catch (const osc::Exception&) {
  }
  listener.received = nullptr;
  SendDendrixFeedback(received.arrived + std::chrono::seconds(1));

  const std::string broken = BrokenRemoteInvariant(before);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_osc_listener: after the packet: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
