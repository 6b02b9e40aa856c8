/*
 * Attaches a UDP receiver to the OSC listener as its transport, replacing whatever receiver was
 * attached before, and feeds each packet it delivers on the user-interface thread into the
 * listener. DeliverOscPackets and OscPacketsWaiting return false until a start has attached a
 * transport. While ProcessReceivedPacket runs, the listener's received field points at the
 * datagram being processed.
 */
#include "remote/RemoteControl.h"

#include <oscpack/osc/OscException.h>

#include <string>
#include <memory>

#include "remote/DendrixNamespace.h"
#include "remote/OscListener.h"

bool StartRemoteControl(const std::string& address, int port, CUdpReceiver::Wake wake) {
  COscListener* listener = GetOscListener();
  if (!listener) return false;
  listener->Close();
  auto receiver = std::make_unique<CUdpReceiver>(std::move(wake));
  // A flood keeps the latest values.
  receiver->SetLatestWins(DendrixValuesSet);
  if (!receiver->Open(address, port)) {
    WriteErrorLine("dendrix: remote control off: " + receiver->Error());
    return false;
  }
  if (!receiver->IsLoopback()) {
    WriteErrorLine("dendrix: warning: OSC remote control listens on " + receiver->BoundAddress() + " port " +
                   std::to_string(receiver->Port()) +
                   ": anyone who can reach it over the network can drive this program");
  }
  listener->transport = std::move(receiver);
  return true;
}

bool DeliverOscPackets(std::chrono::steady_clock::duration budget, const CUdpReceiver::Consumer& consume) {
  COscListener* listener = FindOscListener();
  // False when there is no listener or no attached transport, so a caller stops asking for
  // deliveries until remote control has started.
  return listener && listener->transport && listener->transport->Deliver(consume, budget);
}

bool OscPacketsWaiting() {
  COscListener* listener = FindOscListener();
  return listener && listener->transport && listener->transport->Waiting();
}

void ProcessReceivedPacket(const CUdpReceiver::Datagram& datagram) {
  COscListener* listener = GetOscListener();
  if (!listener) return;
  const int size = static_cast<int>(datagram.bytes.size());
  // Replies go to the sender, from the port it sent to.
  listener->received = &datagram;
  // Clears received on every way out, including when ProcessPacket throws, so that no pointer to a
  // finished datagram stays behind.
  struct Unset {
    COscListener* listener;
    ~Unset() { listener->received = nullptr; }
  } unset{listener};
  try {
    listener->ProcessPacket(datagram.bytes.data(), size);
  } catch (const osc::Exception& e) {
    WriteErrorLine("dendrix: OSC packet of " + std::to_string(size) + " bytes dropped: " + e.what());
  }
}
