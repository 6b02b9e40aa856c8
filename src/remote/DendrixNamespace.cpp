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

#include "controller/ControllerInput.h"
#include "gl/RepaintBatch.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "remote/OscListener.h"
#include "remote/OscPattern.h"
#include "remote/PrintableText.h"
#include "remote/RemoteCommands.h"
#include "remote/UdpReceiver.h"
#include "tree/TreePane.h"
#include "tree/TreeRenderer.h"

namespace {

constexpr std::string_view kPrefix = "/dendrix/";
// Longer patterns match nothing: the matcher's work grows with the length.
constexpr std::size_t kMaxPatternLength = 256;
// Room for the largest reply, the state bundle.
constexpr std::size_t kReplyBytes = 8192;

CRemoteHost* g_host = nullptr;

using Numbers = std::vector<double>;
using Peer = CUdpReceiver::Peer;
using Time = std::chrono::steady_clock::time_point;

// A peer that hears of every change: what it was last sent of each value
// (by the order of DendrixValues) and when.
struct Subscriber {
  Peer peer;
  Time subscribed;
  std::vector<Numbers> sent;
  std::vector<Time> sentAt;
};
std::vector<Subscriber> g_subscribers;

// Sends an encoded packet to peer through the listener's transport.
void SendTo(const Peer& peer, const char* data, std::size_t size) {
  const COscListener* listener = FindOscListener();
  if (listener && listener->transport) listener->transport->SendTo(peer, data, size);
}

// A change of the rule shows in both panes; of the drawing, in the tree pane.
void RuleChanged() {
  RequestRepaint(RepaintTreePane);
  ControllerRuleChanged();
}
void DrawingChanged() { RequestRepaint(RepaintTreePane); }

// The three angles a, b, c with HandleRotation(a, b, c) = rotation, for a
// rotation Rx(a) × Rz(c) × Ry(b): its element (row 0, column 1) is -sin c,
// and the rest follows; where cos c is 0, b is taken as 0.
Numbers AnglesOf(const Matrix4& rotation) {
  const double* m = rotation.m;  // element (row r, column c) at 4c + r
  const double c = std::asin(std::fmax(-1.0, std::fmin(1.0, -m[4])));
  if (std::hypot(m[0], m[8]) < 1e-12) return {std::atan2(-m[9], m[10]), 0.0, c};
  return {std::atan2(m[6], m[5]), std::atan2(m[8], m[0]), c};
}

Numbers ColourOf(const float (&colour)[4]) { return {colour[0], colour[1], colour[2]}; }

DendrixValue Switch(std::string address, std::function<bool()> get, std::function<void(bool)> set) {
  return {std::move(address), 1, 0.0, 1.0, DendrixKind::kSwitch, [get] { return Numbers{get() ? 1.0 : 0.0}; },
          [set](const Numbers& v) { set(v[0] != 0.0); }};
}

std::vector<DendrixValue> MakeValues() {
  std::vector<DendrixValue> values;
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) {
    const std::string handle = "/dendrix/handle/" + std::to_string(k) + "/";
    const auto record = [k]() -> HandleRecord& { return GetBranchModel()->Handle(k); };
    values.push_back(Switch(
        handle + "active", [record] { return record().active; },
        [record](bool on) {
          record().active = on;
          RuleChanged();
        }));
    struct Ratio {
      const char* name;
      double HandleRecord::*field;
      double min, max;
    };
    for (const Ratio ratio :
         {Ratio{"length", &HandleRecord::lengthRatio, CBranchModel::kMinLengthRatio, CBranchModel::kMaxLengthRatio},
          Ratio{"width", &HandleRecord::widthRatio, CBranchModel::kMinWidthRatio, CBranchModel::kMaxWidthRatio}}) {
      values.push_back({handle + ratio.name, 1, ratio.min, ratio.max, DendrixKind::kNumber,
                        [record, field = ratio.field] { return Numbers{record().*field}; },
                        [record, field = ratio.field](const Numbers& v) {
                          record().*field = v[0];
                          RuleChanged();
                        }});
    }
    values.push_back({handle + "rotation", 3, -DBL_MAX, DBL_MAX, DendrixKind::kNumber,
                      [record] { return AnglesOf(record().rotation); },
                      [record](const Numbers& v) {
                        record().rotation = HandleRotation(v[0], v[1], v[2]);
                        RuleChanged();
                      }});
  }
  values.push_back(Switch(
      "/dendrix/render/lighting", [] { return GetTreeRenderer()->lighting; },
      [](bool on) {
        GetTreeRenderer()->lighting = on;
        DrawingChanged();
      }));
  values.push_back(Switch(
      "/dendrix/render/tree", [] { return !GetTreeRenderer()->polygonMode; },
      [](bool on) {
        SetPolygonMode(!on);
        RuleChanged();  // the trunk's width goes with the mode
      }));
  values.push_back(Switch(
      "/dendrix/render/visible", [] { return GetTreeRenderer()->enabled; },
      [](bool on) {
        GetTreeRenderer()->enabled = on;
        DrawingChanged();
      }));
  values.push_back({"/dendrix/colour/bark", 3, 0.0, 1.0, DendrixKind::kNumber,
                    [] { return ColourOf(CTreeRenderer::barkDiffuse); },
                    [](const Numbers& v) {
                      SetBarkColourRgb(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
                      DrawingChanged();
                    }});
  values.push_back({"/dendrix/colour/leaf", 3, 0.0, 1.0, DendrixKind::kNumber,
                    [] { return ColourOf(CTreeRenderer::leafDiffuse); },
                    [](const Numbers& v) {
                      SetLeafColourRgb(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
                      DrawingChanged();
                    }});
  for (const VariationAmountInfo& info : kVariationAmounts) {
    values.push_back({std::string("/dendrix/variation/") + info.name, 1, 0.0, info.max, DendrixKind::kNumber,
                      [amount = info.amount] { return Numbers{AmountOf(GetTreeRenderer()->variation, amount)}; },
                      [amount = info.amount](const Numbers& v) {
                        AmountOf(GetTreeRenderer()->variation, amount) = v[0];
                        RuleChanged();
                      }});
  }
  values.push_back({"/dendrix/variation/seed", 1, 0.0, std::numeric_limits<std::uint32_t>::max(),
                    DendrixKind::kWhole,
                    [] { return Numbers{static_cast<double>(GetTreeRenderer()->variation.seed)}; },
                    [](const Numbers& v) {
                      GetTreeRenderer()->variation.seed = static_cast<std::uint32_t>(v[0]);
                      RuleChanged();
                    }});
  DendrixValue rotating = Switch(
      "/dendrix/view/rotating", [] { return g_host->Rotating(); }, [](bool on) { g_host->SetRotating(on); });
  rotating.needsHost = true;
  values.push_back(std::move(rotating));
  return values;
}

// An action: its address, how many numbers it takes, and what it does; an
// error text when it cannot be done, else empty.
struct Action {
  const char* address;
  int count;
  std::string (*run)(const Numbers& v);
};

std::string NoHost() { return "not available without the desktop program"; }

// Whether value is there to set and query in this program.
bool Available(const DendrixValue& value) { return !value.needsHost || g_host; }

const Action kActions[] = {
    {"/dendrix/stroke/start", 3,
     [](const Numbers& v) {
       GetRemoteCommands()->InitLSystem(v[0], v[1], v[2]);
       return std::string();
     }},
    {"/dendrix/stroke/grow", 3,
     [](const Numbers& v) {
       GetRemoteCommands()->DrawLSystem(v[0], v[1], v[2]);
       return std::string();
     }},
    {"/dendrix/eye/reset", 0,
     [](const Numbers&) {
       GetRemoteCommands()->EyePointInit();
       return std::string();
     }},
    {"/dendrix/eye/rotate", 2,
     [](const Numbers& v) {
       GetRemoteCommands()->EyeRotation(v[0], v[1]);
       return std::string();
     }},
    {"/dendrix/view/frame", 0,
     [](const Numbers&) {
       if (!FrameTree()) return std::string("there is no tree to frame");
       DrawingChanged();
       return std::string();
     }},
    {"/dendrix/undo", 0,
     [](const Numbers&) {
       if (!g_host) return NoHost();
       return g_host->Undo() ? std::string() : std::string("there is nothing to undo");
     }},
    {"/dendrix/redo", 0,
     [](const Numbers&) {
       if (!g_host) return NoHost();
       return g_host->Redo() ? std::string() : std::string("there is nothing to redo");
     }},
    {"/dendrix/new", 0,
     [](const Numbers&) {
       if (!g_host) return NoHost();
       g_host->NewTree();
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
bool ReadNumbers(const std::vector<Argument>& arguments, int count, DendrixKind kind, double low, double high,
                 Numbers& numbers, std::string& why) {
  const bool isSwitch = kind == DendrixKind::kSwitch;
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
    if (kind == DendrixKind::kWhole && a.value != std::floor(a.value)) {
      why = Number(a.value) + " is not a whole number";
      return false;
    }
    numbers.push_back(a.value);
  }
  return true;
}

// Encodes one message of value's present value.
void PutValue(osc::OutboundPacketStream& stream, const DendrixValue& value) {
  stream << osc::BeginMessage(value.address.c_str());
  for (double v : value.get()) {
    switch (value.kind) {
      case DendrixKind::kNumber:
        stream << static_cast<float>(v);
        break;
      case DendrixKind::kWhole:
        stream << static_cast<osc::int64>(v);
        break;
      case DendrixKind::kSwitch:
        stream << (v != 0.0);
        break;
    }
  }
  stream << osc::EndMessage;
}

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
  for (const DendrixValue& value : DendrixValues()) {
    found->sent.push_back(Available(value) ? value.get() : Numbers());
  }
  found->sentAt.assign(found->sent.size(), Time());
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

void SetRemoteHost(CRemoteHost* host) { g_host = host; }

const std::vector<DendrixValue>& DendrixValues() {
  static const std::vector<DendrixValue> values = MakeValues();
  return values;
}

bool IsDendrixAddress(const char* address) {
  return std::strncmp(address, kPrefix.data(), kPrefix.size()) == 0;
}

std::vector<char> DendrixStatePacket() {
  std::vector<char> buffer(kReplyBytes);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginBundleImmediate;
  for (const DendrixValue& value : DendrixValues()) {
    if (Available(value)) PutValue(stream, value);
  }
  stream << osc::BeginMessage("/dendrix/stroke");
  for (const Vec3& point : GetTreeRenderer()->strokePoints) {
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
  const std::vector<DendrixValue>& values = DendrixValues();
  std::optional<Time> next;
  for (Subscriber& subscriber : g_subscribers) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!Available(values[i])) continue;
      const Numbers value = values[i].get();
      if (value == subscriber.sent[i]) continue;
      const Time due = subscriber.sentAt[i] + kInterval;
      if (now < due) {
        next = next ? std::min(*next, due) : due;
        continue;
      }
      char buffer[kReplyBytes];
      osc::OutboundPacketStream stream(buffer, sizeof buffer);
      PutValue(stream, values[i]);
      SendTo(subscriber.peer, stream.Data(), stream.Size());
      subscriber.sent[i] = value;
      subscriber.sentAt[i] = now;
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
  for (const DendrixValue& value : DendrixValues()) {
    if (!Answers(value.address, address, pattern)) continue;
    found = true;
    if (!Available(value)) {
      ReplyError(reply, value.address, NoHost());
      continue;
    }
    if (arguments.empty()) {
      char buffer[kReplyBytes];
      osc::OutboundPacketStream stream(buffer, sizeof buffer);
      PutValue(stream, value);
      Send(reply, stream);
      continue;
    }
    Numbers numbers;
    if (!ReadNumbers(arguments, value.count, value.kind, value.low, value.high, numbers, why)) {
      ReplyError(reply, value.address, why);
      continue;
    }
    value.set(numbers);
  }
  for (const Action& action : kActions) {
    if (!Answers(action.address, address, pattern)) continue;
    found = true;
    Numbers numbers;
    if (!ReadNumbers(arguments, action.count, DendrixKind::kNumber, -DBL_MAX, DBL_MAX, numbers, why)) {
      ReplyError(reply, action.address, why);
      continue;
    }
    why = action.run(numbers);
    if (!why.empty()) ReplyError(reply, action.address, why);
  }
  if (!found) ReplyError(reply, address, pattern ? "matches no address" : "no such address");
}

