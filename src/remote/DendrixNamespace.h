#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "remote/UdpReceiver.h"

namespace osc {
class ReceivedMessage;
}  // namespace osc

// The "/dendrix" address space: values that a controller sets by sending
// them and queries by sending the address alone, actions, and the state of
// the whole tree, with replies to the sender. Numbers may come as any of
// OSC's number types (i, h, f, d) and switches as T/F or as a number (0 is
// false), as controller apps send them; a value out of its range is not
// stored. The values are a table (DendrixValues), one row an address.

// What the desktop program lends the namespace; absent elsewhere (the
// command-line renderer, the tests of this layer), where these addresses
// answer with an error.
class CRemoteHost {
 public:
  virtual ~CRemoteHost() = default;
  // Undo and redo of the document's history; false when there is nothing
  // to undo or redo (or the user is in the middle of a stroke or a drag).
  virtual bool Undo() = 0;
  virtual bool Redo() = 0;
  // The built-in default tree, as an edit that can be undone.
  virtual void NewTree() = 0;
  // The auto-rotation, as the space bar switches it.
  virtual bool Rotating() const = 0;
  virtual void SetRotating(bool rotating) = 0;
};

// The host, or null; the host unsets itself before it goes.
void SetRemoteHost(CRemoteHost* host);

// Whether address belongs to this address space.
bool IsDendrixAddress(const char* address);

// Carries out message of this address space, which came in received (null
// when it came from elsewhere). Replies (a query's value, an error) go to
// received's sender, through the listener's transport; an error is also
// written to standard error.
void ProcessDendrixMessage(const osc::ReceivedMessage& message, const CUdpReceiver::Datagram* received);

// Feedback: "/dendrix/subscribe" (optionally with a port of the sender's
// host to send to instead) makes a peer a subscriber, which gets the whole
// state at once and then a message for each value that changes, whatever
// changed it; at most kFeedbackPerSecond messages a second for each address
// and subscriber, the latest value always sent last. "/dendrix/unsubscribe"
// ends it; it lapses kSubscriptionLapse after the last "/dendrix/subscribe",
// and ends when the system reports the peer unreachable (with a line on
// standard error).
constexpr int kMaxSubscribers = 16;
constexpr int kFeedbackPerSecond = 30;
constexpr std::chrono::seconds kSubscriptionLapse{60};
// Sends the changes due at now to the subscribers, after dropping those that
// lapsed or were reported unreachable; when changes wait for their turn, the
// time the next is due.
std::optional<std::chrono::steady_clock::time_point> SendDendrixFeedback(std::chrono::steady_clock::time_point now);
// How many peers are subscribed.
std::size_t DendrixSubscriberCount();
// Forgets every subscriber (a transport closed, and between tests).
void ClearDendrixSubscribers();

// The whole state as one bundle: a message for each value there is (the
// desktop program's own only with it), then "/dendrix/stroke" with every
// stroke point's x y z.
std::vector<char> DendrixStatePacket();

// What a row's numbers are, and how they are answered: any number of the
// range, as float32 'f'; a whole number of the range, as int64 'h', which
// holds every 32-bit number exactly; a switch, as T/F.
enum class DendrixKind { kNumber, kWhole, kSwitch };

// One row of the table of values: its address, the count of its numbers
// (a switch is one number, 0 or 1), their range (a switch's is 0 to 1, and
// every number of a row shares it), their kind, how it is read and written,
// and whether only the desktop program has it (elsewhere a set or a query is
// answered with an error, and the state and the feedback leave it out).
// set is handed only numbers of the kind within the range.
struct DendrixValue {
  std::string address;
  int count = 1;
  double low = 0.0, high = 0.0;
  DendrixKind kind = DendrixKind::kNumber;
  std::function<std::vector<double>()> get;
  std::function<void(const std::vector<double>&)> set;
  bool needsHost = false;
};
const std::vector<DendrixValue>& DendrixValues();
