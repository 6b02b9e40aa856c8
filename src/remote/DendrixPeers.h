#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "remote/UdpReceiver.h"

struct TreeValue;

// The peers of the "/dendrix" address space and what goes to them: answers
// to queries, the whole state, and the subscribers' feedback. Everything is
// sent through the listener's transport, whose limit per host
// (CUdpReceiver::kBytesPerHostPerSecond) may hold a send back: what it holds
// back waits and goes out as soon as the limit allows, the value it holds
// then (the latest), so that every peer ends with the true value.
//
// Plain types: a peer that asks for them ("plain" with "/dendrix/subscribe"
// or "/dendrix/state") gets only int32 'i' and float32 'f', as simple
// clients (Pd vanilla's [oscparse]) read them: switches as 0 or 1, whole
// numbers as 'i' where they fit in one, numbers as 'f'. Otherwise numbers go
// as 'f', whole numbers as int64 'h' (which holds every 32-bit number
// exactly) and switches as T or F.

// Feedback: a subscriber gets the whole state when it subscribes, then a
// message for each value that changes, whatever changed it: at most
// kFeedbackPerSecond a second for each address, the latest value always
// sent last. The changes are those the document's edits report
// (CTreeDocument::Revision): only the values they touch are read again.
//
// A subscription lapses kSubscriptionLapse after the last subscribe; the
// subscriber is told kLapseNotice before ("/dendrix/subscription/lapsing"
// with the seconds left, an int32), so that it can subscribe again, which
// renews it without the whole state again. At most kMaxSubscribers
// subscribe at once; a new one takes the place of the one longest silent
// (heard from least recently, by a packet from it or from whoever
// subscribed it). A subscriber that the system reports unreachable (its
// program quit) is sent nothing more until it is heard from again, when it
// gets the whole state; it keeps its place, first to go, until it lapses.
constexpr int kMaxSubscribers = 16;
constexpr int kFeedbackPerSecond = 30;
constexpr std::chrono::seconds kSubscriptionLapse{60};
constexpr std::chrono::seconds kLapseNotice{10};

// What a sender asked of the answers to its queries and of its values.
struct SenderOptions {
  bool plain = false;  // answers in plain types
  bool clamp = false;  // values outside their range are clamped, not refused
};

// One message of value's numbers, as answers and feedback carry it, in
// plain types or not.
std::vector<char> DendrixValueMessage(const TreeValue& value, const std::vector<double>& numbers,
                                      bool plain = false);

// The whole state as one bundle: a message for each value there is (the
// desktop program's own only with it), the stroke last.
std::vector<char> DendrixStatePacket(bool plain = false);

// Subscribes peer (from's packet asked for it, arriving at now), or renews
// its subscription; with the whole state when it is new, was reported
// unreachable, or changes its types. from's options become options.
void Subscribe(const CUdpReceiver::Peer& peer, const CUdpReceiver::Peer& from, const SenderOptions& options,
               std::chrono::steady_clock::time_point now);
void Unsubscribe(const CUdpReceiver::Peer& peer);
// A packet came from sender at now: it is not silent, and a subscriber
// reported unreachable is back.
void HeardFrom(const CUdpReceiver::Peer& sender, std::chrono::steady_clock::time_point now);
// What sender asked of its answers and values (the defaults unless it
// said).
SenderOptions OptionsOf(const CUdpReceiver::Peer& sender);
void SetClamping(const CUdpReceiver::Peer& sender, bool clamp, std::chrono::steady_clock::time_point now);

// The present value of value to peer, now or as soon as the limit allows.
void Answer(const CUdpReceiver::Peer& peer, const TreeValue& value);
// The whole state to peer; what the limit holds back follows value by value.
void AnswerState(const CUdpReceiver::Peer& peer, bool plain);
// An error text as "/dendrix/error" to peer, if the limit lets it go (it is
// on standard error too).
void SendError(const CUdpReceiver::Peer& peer, const std::string& text);

// Sends what is due at now: answers held back, lapse notices and the
// changes, after noting the subscribers that lapsed or were reported
// unreachable; when something waits for its turn or for the limit, the time
// the next is due.
std::optional<std::chrono::steady_clock::time_point> SendDendrixFeedback(std::chrono::steady_clock::time_point now);
// How many peers are subscribed.
std::size_t DendrixSubscriberCount();
// Forgets every subscriber, answer held back and sender's options (a
// transport closed, and between tests).
void ClearDendrixSubscribers();
