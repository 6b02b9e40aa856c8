#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/TreeValues.h"
#include "remote/UdpReceiver.h"

namespace osc {
class ReceivedMessage;
}  // namespace osc

// The "/dendrix" address space: the values of the table of values
// (TreeValues), which a controller sets by sending them and queries by
// sending the address alone, actions, and the state of the whole tree, with
// replies to the sender. Numbers may come as any of OSC's number types (i, h,
// f, d) and switches as T/F or as a number (0 is false), as controller apps
// send them; a value out of its range is not stored. Every set is an edit of
// the current document; a value the desktop program holds (the rotation) is
// answered with an error elsewhere.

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
// and subscriber, the latest value always sent last. The changes are those
// the document's edits report (CTreeDocument::Revision): only the values they
// touch are read again. "/dendrix/unsubscribe"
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

// An action of this address space: its address, how many numbers it takes,
// what it does in one sentence (for controllers), and doing it with those
// numbers: an error text when it cannot be done, else empty.
struct DendrixAction {
  const char* address;
  int count;
  const char* description;
  std::string (*run)(const Numbers& numbers);
};
std::span<const DendrixAction> DendrixActions();

// One message of value's numbers, as answers and feedback carry it: any
// number as float32 'f', a whole number as int64 'h', a switch as T/F.
std::vector<char> DendrixValueMessage(const TreeValue& value, const Numbers& numbers);

// The whole state as one bundle: a message for each value there is (the
// desktop program's own only with it), then "/dendrix/stroke" with every
// stroke point's x y z.
std::vector<char> DendrixStatePacket();
