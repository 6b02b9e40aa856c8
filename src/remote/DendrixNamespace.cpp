#include "remote/DendrixNamespace.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "model/TreeValues.h"
#include "remote/OscListener.h"
#include "remote/OscPattern.h"
#include "remote/PrintableText.h"
#include "remote/RemoteCommands.h"
#include "remote/UdpReceiver.h"
#include "tree/TreePane.h"

namespace {

constexpr std::string_view kPrefix = "/dendrix/";
// Longer patterns match nothing: the matcher's work grows with the length.
constexpr std::size_t kMaxPatternLength = 256;
// Room for the largest reply, the state bundle.
constexpr std::size_t kReplyBytes = 8192;

using Peer = CUdpReceiver::Peer;
using Time = std::chrono::steady_clock::time_point;

// A peer that hears of every change: what it was last sent of each value
// (by the order of TreeValues) and when, which values changed since and wait
// to be sent, and the document's revision of the values when it last looked.
struct Subscriber {
  Peer peer;
  Time subscribed;
  std::vector<Numbers> sent;
  std::vector<Time> sentAt;
  std::vector<bool> waiting;
  std::uint64_t seen = 0;
};

// Everything that a value of the table may change.
constexpr Changes kValueChanges = change::kRule | change::kRenderMode | change::kLighting | change::kVisible |
                                  change::kColours | change::kVariation | change::kRotation |
                                  change::kMotionDetail;
std::vector<Subscriber> g_subscribers;

// Sends an encoded packet to peer through the listener's transport.
void SendTo(const Peer& peer, const char* data, std::size_t size) {
  const COscListener* listener = FindOscListener();
  if (listener && listener->transport) listener->transport->SendTo(peer, data, size);
}

std::string NoHost() { return "not available without the desktop program"; }

// Whether the desktop program lends its view (CViewHost).
bool HasHost() { return TheDocument().ViewHost() != nullptr; }

// Whether value is there to set and query in this program.
bool Available(const TreeValue& value) { return !value.hostValue || HasHost(); }

const DendrixAction kActions[] = {
    {"/dendrix/stroke/start", 3, "starts a stroke at the point x y z, as initlsystem",
     [](const Numbers& v) {
       lsystem::InitLSystem(v[0], v[1], v[2]);
       return std::string();
     }},
    {"/dendrix/stroke/grow", 3, "grows the stroke one step in the direction x y z, as drawlsystem",
     [](const Numbers& v) {
       lsystem::DrawLSystem(v[0], v[1], v[2]);
       return std::string();
     }},
    {"/dendrix/eye/reset", 0, "the tree pane's default camera, as eyepointinit",
     [](const Numbers&) {
       lsystem::EyePointInit();
       return std::string();
     }},
    {"/dendrix/eye/rotate", 2, "turns the eye by dx dy (any numbers), as eyerotation",
     [](const Numbers& v) {
       lsystem::EyeRotation(v[0], v[1]);
       return std::string();
     }},
    {"/dendrix/view/frame", 0, "the whole tree in view, as Home",
     [](const Numbers&) { return FrameTree() ? std::string() : std::string("there is no tree to frame"); }},
    // The desktop program's document history: the commands in the menu.
    {"/dendrix/undo", 0, "undoes the last step, as Edit > Undo (the desktop program only)",
     [](const Numbers&) {
       if (!HasHost()) return NoHost();
       return TheDocument().Undo() ? std::string() : std::string("there is nothing to undo");
     }},
    {"/dendrix/redo", 0, "redoes the step last undone, as Edit > Redo (the desktop program only)",
     [](const Numbers&) {
       if (!HasHost()) return NoHost();
       return TheDocument().Redo() ? std::string() : std::string("there is nothing to redo");
     }},
    {"/dendrix/new", 0,
     "the built-in default tree, as one step that can be undone (it asks nothing and keeps the "
     "document's name; the desktop program only)",
     [](const Numbers&) {
       if (!HasHost()) return NoHost();
       TheDocument().ReplaceByEdit(TreeState());
       return std::string();
     }},
};

// A message's arguments: each a number, or a switch's T/F.
struct Argument {
  double value = 0.0;
  bool isSwitch = false;
};

// The arguments, or false with why when one is neither a number nor T/F.
bool ReadArguments(const osc::ReceivedMessage& message, std::vector<Argument>& arguments, std::string& why) {
  for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a) {
    if (a->IsInt32()) {
      arguments.push_back({static_cast<double>(a->AsInt32())});
    } else if (a->IsInt64()) {
      arguments.push_back({static_cast<double>(a->AsInt64())});
    } else if (a->IsFloat()) {
      arguments.push_back({a->AsFloat()});
    } else if (a->IsDouble()) {
      arguments.push_back({a->AsDouble()});
    } else if (a->IsBool()) {
      arguments.push_back({a->AsBool() ? 1.0 : 0.0, true});
    } else {
      why = std::string("an argument of type '") + a->TypeTag() + "' is neither a number nor T or F";
      return false;
    }
  }
  return true;
}

std::string Plural(int count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// A number for a message: a whole one with all its digits (a seed, a
// port), any other with six significant digits.
std::string Number(double value) {
  char text[32];
  const bool whole = value == std::floor(value) && std::fabs(value) < 1e15;
  std::snprintf(text, sizeof text, whole ? "%.0f" : "%g", value);
  return text;
}

// The numbers of arguments for a row of count numbers of kind, or why they
// are not.
bool ReadNumbers(const std::vector<Argument>& arguments, int count, ValueKind kind, double low, double high,
                 Numbers& numbers, std::string& why) {
  const bool isSwitch = kind == ValueKind::kSwitch;
  if (static_cast<int>(arguments.size()) != count) {
    why = "takes " + (isSwitch ? std::string("T, F or a number") : Plural(count, "number")) + ", not " +
          Plural(static_cast<int>(arguments.size()), "argument");
    return false;
  }
  for (const Argument& a : arguments) {
    if (a.isSwitch && !isSwitch) {
      why = "takes numbers, not T or F";
      return false;
    }
    if (!isSwitch && !(a.value >= low && a.value <= high)) {
      why = Number(a.value) + " is outside " + (low == -DBL_MAX ? std::string("the finite numbers")
                                                                : Number(low) + " to " + Number(high));
      return false;
    }
    if (kind == ValueKind::kWhole && a.value != std::floor(a.value)) {
      why = Number(a.value) + " is not a whole number";
      return false;
    }
    numbers.push_back(a.value);
  }
  return true;
}

// Encodes one message of value's numbers: any number as float32 'f', a
// whole number as int64 'h' (which holds every 32-bit number exactly), a
// switch as T/F.
void PutValue(osc::OutboundPacketStream& stream, const TreeValue& value, const Numbers& numbers) {
  stream << osc::BeginMessage(value.address.c_str());
  for (double v : numbers) {
    switch (value.kind) {
      case ValueKind::kNumber:
        stream << static_cast<float>(v);
        break;
      case ValueKind::kWhole:
        stream << static_cast<osc::int64>(v);
        break;
      case ValueKind::kSwitch:
        stream << (v != 0.0);
        break;
    }
  }
  stream << osc::EndMessage;
}

// value's present value, which must be available.
Numbers Present(const TreeValue& value) { return *ValueOf(TheDocument(), value); }

// Where the replies to a packet go: its sender, if it has one.
using Reply = const CUdpReceiver::Datagram*;

void Send(Reply reply, const osc::OutboundPacketStream& stream) {
  if (reply) SendTo(reply->sender, stream.Data(), stream.Size());
}

void ReplyError(Reply reply, const std::string& address, const std::string& why) {
  const std::string line = PrintableText(address) + ": " + why;
  WriteErrorLine("dendrix: OSC: " + line);
  char buffer[kReplyBytes];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/dendrix/error") << line.substr(0, kReplyBytes / 2).c_str() << osc::EndMessage;
  Send(reply, stream);
}

// Whether a name of the table answers to address, a pattern or not.
bool Answers(const std::string& name, std::string_view address, bool pattern) {
  return pattern ? OscPatternMatches(address, name) : address == name;
}

// The peer that "/dendrix/subscribe" or "/dendrix/unsubscribe" names: the
// sender of reply, or its host at the port given; an error text, or empty.
std::string PeerOf(Reply reply, const std::vector<Argument>& arguments, Peer& peer) {
  if (!reply) return "there is no one to send to";
  if (arguments.size() > 1) return "takes a port or nothing";
  peer = reply->sender;
  if (arguments.empty()) return {};
  const double port = arguments[0].value;
  if (arguments[0].isSwitch || !(port >= 1 && port <= 65535) || port != std::floor(port)) {
    return Number(port) + " is no port (1 to 65535)";
  }
  peer = peer.WithPort(static_cast<int>(port));
  return {};
}

std::string Subscribe(Reply reply, const std::vector<Argument>& arguments) {
  Peer peer;
  if (std::string why = PeerOf(reply, arguments, peer); !why.empty()) return why;
  auto found = std::find_if(g_subscribers.begin(), g_subscribers.end(),
                            [&](const Subscriber& s) { return s.peer == peer; });
  if (found == g_subscribers.end()) {
    if (g_subscribers.size() >= kMaxSubscribers) {
      return "already " + std::to_string(kMaxSubscribers) + " subscribers, the most there may be";
    }
    Subscriber subscriber;
    subscriber.peer = peer;
    found = g_subscribers.insert(g_subscribers.end(), subscriber);
  }
  // The whole state first; the changes follow from there.
  found->subscribed = reply->arrived;
  found->sent.clear();
  for (const TreeValue& value : TreeValues()) {
    found->sent.push_back(Available(value) ? Present(value) : Numbers());
  }
  found->sentAt.assign(found->sent.size(), Time());
  found->waiting.assign(found->sent.size(), false);
  found->seen = TheDocument().Revision(kValueChanges);
  const std::vector<char> state = DendrixStatePacket();
  SendTo(peer, state.data(), state.size());
  return {};
}

// Drops the subscribers the system reported unreachable since the last
// call, each with a line on standard error.
void DropUnreachable() {
  const COscListener* listener = FindOscListener();
  if (!listener || !listener->transport) return;
  for (const Peer& peer : listener->transport->TakeUnreachable()) {
    if (std::erase_if(g_subscribers, [&](const Subscriber& s) { return s.peer == peer; }) > 0) {
      WriteErrorLine("dendrix: OSC: subscriber " + peer.Text() + " dropped: the system reports it unreachable");
    }
  }
}

std::string Unsubscribe(Reply reply, const std::vector<Argument>& arguments) {
  Peer peer;
  if (std::string why = PeerOf(reply, arguments, peer); !why.empty()) return why;
  std::erase_if(g_subscribers, [&](const Subscriber& s) { return s.peer == peer; });
  return {};
}

}  // namespace

std::span<const DendrixAction> DendrixActions() { return kActions; }

std::vector<char> DendrixValueMessage(const TreeValue& value, const Numbers& numbers) {
  char buffer[kReplyBytes];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  PutValue(stream, value, numbers);
  return std::vector<char>(stream.Data(), stream.Data() + stream.Size());
}

bool IsDendrixAddress(const char* address) {
  return std::strncmp(address, kPrefix.data(), kPrefix.size()) == 0;
}

std::vector<char> DendrixStatePacket() {
  std::vector<char> buffer(kReplyBytes);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginBundleImmediate;
  for (const TreeValue& value : TreeValues()) {
    if (Available(value)) PutValue(stream, value, Present(value));
  }
  stream << osc::BeginMessage("/dendrix/stroke");
  for (const Vec3& point : TheDocument().State().stroke) {
    stream << static_cast<float>(point.x) << static_cast<float>(point.y) << static_cast<float>(point.z);
  }
  stream << osc::EndMessage << osc::EndBundle;
  buffer.resize(stream.Size());
  return buffer;
}

std::optional<Time> SendDendrixFeedback(Time now) {
  DropUnreachable();
  std::erase_if(g_subscribers, [&](const Subscriber& s) { return now - s.subscribed > kSubscriptionLapse; });
  constexpr auto kInterval = std::chrono::duration_cast<Time::duration>(std::chrono::seconds(1)) / kFeedbackPerSecond;
  const CTreeDocument* document = FindDocument();
  if (!document) return std::nullopt;
  const std::vector<TreeValue>& values = TreeValues();
  const std::uint64_t revision = document->Revision(kValueChanges);
  std::optional<Time> next;
  for (Subscriber& subscriber : g_subscribers) {
    // The values that edits touched since the subscriber last looked.
    if (revision != subscriber.seen) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (document->Revision(values[i].changes) > subscriber.seen) subscriber.waiting[i] = true;
      }
      subscriber.seen = revision;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!subscriber.waiting[i]) continue;
      if (!Available(values[i])) {
        subscriber.waiting[i] = false;
        continue;
      }
      const Numbers value = Present(values[i]);
      if (value == subscriber.sent[i]) {
        subscriber.waiting[i] = false;
        continue;
      }
      const Time due = subscriber.sentAt[i] + kInterval;
      if (now < due) {
        next = next ? std::min(*next, due) : due;
        continue;
      }
      char buffer[kReplyBytes];
      osc::OutboundPacketStream stream(buffer, sizeof buffer);
      PutValue(stream, values[i], value);
      SendTo(subscriber.peer, stream.Data(), stream.Size());
      subscriber.sent[i] = value;
      subscriber.sentAt[i] = now;
      subscriber.waiting[i] = false;
    }
  }
  return next;
}

std::size_t DendrixSubscriberCount() { return g_subscribers.size(); }

void ClearDendrixSubscribers() { g_subscribers.clear(); }

void ProcessDendrixMessage(const osc::ReceivedMessage& message, Reply reply) {
  const std::string address = message.AddressPattern();
  std::vector<Argument> arguments;
  std::string why;
  if (!ReadArguments(message, arguments, why)) return ReplyError(reply, address, why);
  if (address == "/dendrix/subscribe" || address == "/dendrix/unsubscribe") {
    why = address == "/dendrix/subscribe" ? Subscribe(reply, arguments) : Unsubscribe(reply, arguments);
    if (!why.empty()) ReplyError(reply, address, why);
    return;
  }
  if (address == "/dendrix/state") {
    if (!arguments.empty()) return ReplyError(reply, address, "takes no arguments");
    const std::vector<char> state = DendrixStatePacket();
    if (reply) SendTo(reply->sender, state.data(), state.size());
    return;
  }
  const bool pattern = IsOscPattern(address);
  if (pattern && address.size() > kMaxPatternLength) {
    return ReplyError(reply, address.substr(0, 32) + "...", "a pattern longer than " +
                                                               std::to_string(kMaxPatternLength) + " characters");
  }
  bool found = false;
  for (const TreeValue& value : TreeValues()) {
    if (!Answers(value.address, address, pattern)) continue;
    found = true;
    if (!Available(value)) {
      ReplyError(reply, value.address, NoHost());
      continue;
    }
    if (arguments.empty()) {
      char buffer[kReplyBytes];
      osc::OutboundPacketStream stream(buffer, sizeof buffer);
      PutValue(stream, value, Present(value));
      Send(reply, stream);
      continue;
    }
    Numbers numbers;
    if (!ReadNumbers(arguments, value.count, value.kind, value.low, value.high, numbers, why)) {
      ReplyError(reply, value.address, why);
      continue;
    }
    SetValue(TheDocument(), value, numbers);
  }
  for (const DendrixAction& action : kActions) {
    if (!Answers(action.address, address, pattern)) continue;
    found = true;
    Numbers numbers;
    if (!ReadNumbers(arguments, action.count, ValueKind::kNumber, -DBL_MAX, DBL_MAX, numbers, why)) {
      ReplyError(reply, action.address, why);
      continue;
    }
    why = action.run(numbers);
    if (!why.empty()) ReplyError(reply, action.address, why);
  }
  if (!found) ReplyError(reply, address, pattern ? "matches no address" : "no such address");
}

