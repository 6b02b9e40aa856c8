#include "remote/DendrixPeers.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "model/TreeValues.h"
#include "remote/OscListener.h"

using Time = std::chrono::steady_clock::time_point;
using Peer = CUdpReceiver::Peer;

namespace {

// Room for the largest message, the state bundle.
constexpr std::size_t kReplyBytes = 8192;
// The most peers with answers held back, and senders with options, kept at
// once: a sender's address can be forged, and forged ones must not grow
// the tables without end. The ones heard from least recently go first.
constexpr std::size_t kMaxKeptPeers = 64;
constexpr auto kInterval = std::chrono::duration_cast<Time::duration>(std::chrono::seconds(1)) / kFeedbackPerSecond;

// A peer that hears of every change: where it hears and who subscribed it,
// its types, when it subscribed last and was last heard from, whether the
// system reported it unreachable; what it was last sent of each value (by
// the order of TreeValues; none when not known) and when, which values
// changed since and wait to be sent, and the document's revision of the
// values when it last looked.
struct Subscriber {
  Peer peer;
  Peer from;
  bool plain = false;
  Time renewed, heard;
  bool toldOfLapse = false;
  bool unreachable = false;
  std::vector<std::optional<std::vector<double>>> sent;
  std::vector<Time> sentAt;
  std::vector<bool> waiting;
  std::uint64_t seen = 0;
};

// Answers the limit held back from a peer, by the order of TreeValues.
struct HeldAnswers {
  Peer peer;
  bool plain = false;
  std::vector<bool> owed;
};

struct Sender {
  Peer peer;
  SenderOptions options;
  Time heard;
};

std::vector<Subscriber> g_subscribers;
std::vector<HeldAnswers> g_held;
std::vector<Sender> g_senders;
// The subscriber served first in the next round, so that under the limit
// each gets its turn.
std::size_t g_firstServed = 0;

CUdpReceiver* Transport() {
  COscListener* listener = FindOscListener();
  return listener ? listener->transport.get() : nullptr;
}

bool SendTo(const Peer& peer, const std::vector<char>& packet) {
  CUdpReceiver* transport = Transport();
  return transport && transport->SendTo(peer, packet.data(), packet.size());
}

// Whether value is there to read in this program.
bool Available(const TreeValue& value) { return !value.hostValue || TheDocument().ViewHost() != nullptr; }

// value's present value, which must be available.
std::vector<double> Present(const TreeValue& value) { return *ValueOf(TheDocument(), value); }

// Encodes one message of value's numbers, in plain types or not.
void PutValue(osc::OutboundPacketStream& stream, const TreeValue& value, const std::vector<double>& numbers,
              bool plain) {
  stream << osc::BeginMessage(value.address.c_str());
  for (double v : numbers) {
    switch (value.kind) {
      case ValueKind::kNumber:
        stream << static_cast<float>(v);
        break;
      case ValueKind::kWhole:
        if (!plain) {
          stream << static_cast<osc::int64>(v);
        } else if (v >= std::numeric_limits<osc::int32>::min() && v <= std::numeric_limits<osc::int32>::max()) {
          stream << static_cast<osc::int32>(v);
        } else {
          stream << static_cast<float>(v);
        }
        break;
      case ValueKind::kSwitch:
        if (plain) {
          stream << static_cast<osc::int32>(v != 0.0);
        } else {
          stream << (v != 0.0);
        }
        break;
    }
  }
  stream << osc::EndMessage;
}

std::vector<char> ValueMessage(const TreeValue& value, bool plain) {
  return DendrixValueMessage(value, Present(value), plain);
}

std::uint64_t ValuesRevision(const CTreeDocument& document) {
  Changes all = 0;
  for (const TreeValue& value : TreeValues()) all |= value.changes;
  return document.Revision(all);
}

// Holds value back for peer, to go when the limit allows.
void Hold(const Peer& peer, bool plain, std::size_t value) {
  auto held = std::find_if(g_held.begin(), g_held.end(), [&](const HeldAnswers& h) { return h.peer == peer; });
  if (held == g_held.end()) {
    if (g_held.size() >= kMaxKeptPeers) {
      WriteErrorLine("dendrix: OSC: answers held back for " + g_held.front().peer.Text() +
                     " given up: more than " + std::to_string(kMaxKeptPeers) + " peers wait for answers");
      g_held.erase(g_held.begin());
    }
    held = g_held.insert(g_held.end(), {peer, plain, std::vector<bool>(TreeValues().size(), false)});
  }
  held->plain = plain;
  held->owed[value] = true;
}

// Makes subscriber's record the state it was just sent, or, when the limit
// held the state back, has every value wait to go on its own.
void SendWholeState(Subscriber& subscriber) {
  const std::vector<TreeValue>& values = TreeValues();
  subscriber.sent.assign(values.size(), std::nullopt);
  subscriber.sentAt.assign(values.size(), Time());
  subscriber.waiting.assign(values.size(), true);
  subscriber.seen = ValuesRevision(TheDocument());
  if (!SendTo(subscriber.peer, DendrixStatePacket(subscriber.plain))) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (Available(values[i])) subscriber.sent[i] = Present(values[i]);
    subscriber.waiting[i] = false;
  }
}

// Notes the subscribers the system reported unreachable since the last
// call, each with a line on standard error; the answers held back for them
// are given up.
void NoteUnreachable() {
  CUdpReceiver* transport = Transport();
  if (!transport) return;
  for (const Peer& peer : transport->TakeUnreachable()) {
    std::erase_if(g_held, [&](const HeldAnswers& h) { return h.peer == peer; });
    for (Subscriber& subscriber : g_subscribers) {
      if (subscriber.peer != peer || subscriber.unreachable) continue;
      subscriber.unreachable = true;
      WriteErrorLine("dendrix: OSC: subscriber " + peer.Text() +
                     " unreachable: nothing more is sent to it until it is heard from again");
    }
  }
}

// Sends of one round: a host whose send the limit refused is sent nothing
// more in the round; the time anything waits for comes out as next.
class Round {
 public:
  explicit Round(Time now) : now_(now) {}

  // Whether packet went to peer.
  bool Send(const Peer& peer, const std::vector<char>& packet) {
    if (std::any_of(refused_.begin(), refused_.end(), [&](const Peer& p) { return p.SameHost(peer); })) {
      return false;
    }
    if (SendTo(peer, packet)) return true;
    refused_.push_back(peer);
    const CUdpReceiver* transport = Transport();
    Due(std::max(transport ? transport->SendsAllowedFrom(peer) : now_, now_ + kInterval));
    return false;
  }
  void Due(Time due) { next_ = next_ ? std::min(*next_, due) : due; }
  Time Now() const { return now_; }
  std::optional<Time> Next() const { return next_; }

 private:
  const Time now_;
  std::vector<Peer> refused_;
  std::optional<Time> next_;
};

void SendHeldAnswers(Round& round) {
  const std::vector<TreeValue>& values = TreeValues();
  for (HeldAnswers& held : g_held) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!held.owed[i]) continue;
      if (!Available(values[i]) || round.Send(held.peer, ValueMessage(values[i], held.plain))) held.owed[i] = false;
    }
  }
  std::erase_if(g_held,
                [](const HeldAnswers& h) { return std::none_of(h.owed.begin(), h.owed.end(), std::identity()); });
}

void TellOfLapse(Round& round, Subscriber& subscriber) {
  const Time lapses = subscriber.renewed + kSubscriptionLapse;
  if (subscriber.toldOfLapse) return;
  if (round.Now() < lapses - kLapseNotice) {
    round.Due(lapses - kLapseNotice);
    return;
  }
  const auto left = std::chrono::ceil<std::chrono::seconds>(lapses - round.Now()).count();
  std::vector<char> buffer(64);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginMessage("/dendrix/subscription/lapsing") << static_cast<osc::int32>(left) << osc::EndMessage;
  buffer.resize(stream.Size());
  subscriber.toldOfLapse = round.Send(subscriber.peer, buffer);
}

void SendChanges(Round& round, const CTreeDocument& document, Subscriber& subscriber) {
  const std::vector<TreeValue>& values = TreeValues();
  // The values that edits touched since the subscriber last looked.
  const std::uint64_t revision = ValuesRevision(document);
  if (revision != subscriber.seen) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (document.Revision(values[i].changes) > subscriber.seen) subscriber.waiting[i] = true;
    }
    subscriber.seen = revision;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!subscriber.waiting[i]) continue;
    if (!Available(values[i]) || Present(values[i]) == subscriber.sent[i]) {
      subscriber.waiting[i] = false;
      continue;
    }
    const Time due = subscriber.sentAt[i] + kInterval;
    if (round.Now() < due) {
      round.Due(due);
      continue;
    }
    // What was sent is known only once it went; what the limit held back
    // goes in a later round, as it is then.
    if (!round.Send(subscriber.peer, ValueMessage(values[i], subscriber.plain))) continue;
    subscriber.sent[i] = Present(values[i]);
    subscriber.sentAt[i] = round.Now();
    subscriber.waiting[i] = false;
  }
}

// The sender's entry, made if there is none.
Sender& SenderEntry(const Peer& peer, Time now) {
  auto sender = std::find_if(g_senders.begin(), g_senders.end(), [&](const Sender& s) { return s.peer == peer; });
  if (sender != g_senders.end()) return *sender;
  if (g_senders.size() >= kMaxKeptPeers) {
    g_senders.erase(std::min_element(g_senders.begin(), g_senders.end(),
                                     [](const Sender& a, const Sender& b) { return a.heard < b.heard; }));
  }
  return g_senders.emplace_back(Sender{peer, {}, now});
}

}  // namespace

std::vector<char> DendrixValueMessage(const TreeValue& value, const std::vector<double>& numbers, bool plain) {
  std::vector<char> buffer(kReplyBytes);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  PutValue(stream, value, numbers, plain);
  buffer.resize(stream.Size());
  return buffer;
}

std::vector<char> DendrixStatePacket(bool plain) {
  std::vector<char> buffer(kReplyBytes);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginBundleImmediate;
  for (const TreeValue& value : TreeValues()) {
    if (Available(value)) PutValue(stream, value, Present(value), plain);
  }
  stream << osc::EndBundle;
  buffer.resize(stream.Size());
  return buffer;
}

void Subscribe(const Peer& peer, const Peer& from, const SenderOptions& options, Time now) {
  Sender& sender = SenderEntry(from, now);
  sender.options = options;
  sender.heard = now;
  auto found = std::find_if(g_subscribers.begin(), g_subscribers.end(),
                            [&](const Subscriber& s) { return s.peer == peer; });
  bool wholeState = true;
  if (found != g_subscribers.end()) {
    // Renewed: the whole state again only for one that cannot know it.
    wholeState = found->unreachable || found->plain != options.plain;
  } else {
    if (g_subscribers.size() >= kMaxSubscribers) {
      // The place of the one longest silent, of one unreachable first.
      const auto silent = std::min_element(
          g_subscribers.begin(), g_subscribers.end(), [](const Subscriber& a, const Subscriber& b) {
            return std::make_pair(!a.unreachable, a.heard) < std::make_pair(!b.unreachable, b.heard);
          });
      WriteErrorLine("dendrix: OSC: subscriber " + silent->peer.Text() + " gave its place to " + peer.Text() +
                     ": at most " + std::to_string(kMaxSubscribers) +
                     " subscribe at once, and it was the longest silent");
      g_subscribers.erase(silent);
    }
    found = g_subscribers.insert(g_subscribers.end(), Subscriber());
    found->peer = peer;
  }
  found->from = from;
  found->plain = options.plain;
  found->renewed = now;
  found->heard = now;
  found->toldOfLapse = false;
  found->unreachable = false;
  if (wholeState) SendWholeState(*found);
}

void Unsubscribe(const Peer& peer) {
  std::erase_if(g_subscribers, [&](const Subscriber& s) { return s.peer == peer; });
}

void HeardFrom(const Peer& sender, Time now) {
  for (Subscriber& subscriber : g_subscribers) {
    if (subscriber.peer != sender && subscriber.from != sender) continue;
    subscriber.heard = now;
    if (!subscriber.unreachable) continue;
    // Back, after whatever it missed.
    subscriber.unreachable = false;
    SendWholeState(subscriber);
  }
  for (Sender& s : g_senders) {
    if (s.peer == sender) s.heard = now;
  }
}

SenderOptions OptionsOf(const Peer& sender) {
  const auto found =
      std::find_if(g_senders.begin(), g_senders.end(), [&](const Sender& s) { return s.peer == sender; });
  return found == g_senders.end() ? SenderOptions() : found->options;
}

void SetClamping(const Peer& sender, bool clamp, Time now) { SenderEntry(sender, now).options.clamp = clamp; }

void Answer(const Peer& peer, const TreeValue& value) {
  const std::size_t index = static_cast<std::size_t>(&value - TreeValues().data());
  const bool plain = OptionsOf(peer).plain;
  // Behind the answers held back for the peer, if there are any.
  const bool holding = std::any_of(g_held.begin(), g_held.end(), [&](const HeldAnswers& h) { return h.peer == peer; });
  if (holding || !SendTo(peer, ValueMessage(value, plain))) Hold(peer, plain, index);
}

void AnswerState(const Peer& peer, bool plain) {
  if (SendTo(peer, DendrixStatePacket(plain))) return;
  const std::vector<TreeValue>& values = TreeValues();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (Available(values[i])) Hold(peer, plain, i);
  }
}

void SendError(const Peer& peer, const std::string& text) {
  std::vector<char> buffer(kReplyBytes);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginMessage("/dendrix/error") << text.substr(0, kReplyBytes / 2).c_str() << osc::EndMessage;
  buffer.resize(stream.Size());
  SendTo(peer, buffer);
}

std::optional<Time> SendDendrixFeedback(Time now) {
  NoteUnreachable();
  std::erase_if(g_subscribers, [&](const Subscriber& s) { return now - s.renewed > kSubscriptionLapse; });
  const CTreeDocument* document = FindDocument();
  if (!document) return std::nullopt;
  Round round(now);
  // Answers first: they were asked for.
  SendHeldAnswers(round);
  const std::size_t count = g_subscribers.size();
  for (std::size_t k = 0; k < count; ++k) {
    Subscriber& subscriber = g_subscribers[(g_firstServed + k) % count];
    if (subscriber.unreachable) continue;
    TellOfLapse(round, subscriber);
    SendChanges(round, *document, subscriber);
  }
  g_firstServed = count == 0 ? 0 : (g_firstServed + 1) % count;
  return round.Next();
}

std::size_t DendrixSubscriberCount() {
  return static_cast<std::size_t>(
      std::count_if(g_subscribers.begin(), g_subscribers.end(), [](const Subscriber& s) { return !s.unreachable; }));
}

void ClearDendrixSubscribers() {
  g_subscribers.clear();
  g_held.clear();
  g_senders.clear();
}
