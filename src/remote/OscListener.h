#pragma once

#include <memory>

#include "model/Singletons.h"
#include "remote/PacketListener.h"
#include "remote/UdpReceiver.h"

namespace osc {
class ReceivedBundle;
class ReceivedMessage;
}  // namespace osc

// Parses OSC packets, walks their bundles and carries out each message:
// "/lsystem" sub-commands through the facade of RemoteCommands.h, the "/dendrix" address
// space (DendrixNamespace.h), the diagnostic addresses by writing one line
// to standard output. Must be called on the
// user-interface thread, since commands paint the tree pane.
class COscListener : public CPacketListener {
 public:
  ~COscListener() override;

  // A packet that cannot be opened (malformed message or bundle, a bundle
  // element of unsound size, an empty packet) leaves as an osc::Exception;
  // elements processed before it keep their effects. Errors in a message's
  // arguments are reported on standard output instead. The repaints that the
  // packet's commands ask for are made once, when it ends (a CRepaintBatch),
  // or when the batch it is part of ends.
  void ProcessPacket(const char* data, int size) override;
  // Every element at once, in the order they stand; the time tag is ignored.
  void ProcessBundle(const osc::ReceivedBundle& bundle);
  void ProcessMessage(const osc::ReceivedMessage& message);
  // Releases the transport, if one is attached.
  void Close();

  // The transport that receives the packets; null when none is attached.
  std::unique_ptr<CUdpReceiver> transport;
  // The datagram being processed, while it is, when the transport received
  // it: replies go to its sender. Null otherwise, and replies go nowhere.
  const CUdpReceiver::Datagram* received = nullptr;
};

// The process-wide listener, created on first use; null when it cannot be
// allocated (the next call tries again). Its deletion closes it first.
using ProcessWideOscListener = ProcessWide<COscListener, Singleton::kOscListener>;
inline COscListener* GetOscListener() { return ProcessWideOscListener::Get(); }
// The listener if it was created; never creates it.
inline COscListener* FindOscListener() { return ProcessWideOscListener::Find(); }
