#include "remote/DendrixNamespace.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "model/TreeValues.h"
#include "remote/OscChecks.h"
#include "remote/OscPattern.h"
#include "remote/PrintableText.h"
#include "remote/RemoteCommands.h"
#include "tree/TreePane.h"

using Peer = CUdpReceiver::Peer;

namespace {

constexpr std::string_view kPrefix = "/dendrix/";
// Longer patterns match nothing: the matcher's work grows with the length.
constexpr std::size_t kMaxPatternLength = 256;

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

// A message's arguments: each a number, a switch's T/F, or a word (a string
// or a symbol), which only the subscription's addresses take.
struct Argument {
  double value = 0.0;
  bool isSwitch = false;
  std::optional<std::string> word;
  char tag = 0;  // a word's
};

// The arguments, or false with why when one is none of those.
bool ReadArguments(const osc::ReceivedMessage& message, std::vector<Argument>& arguments, std::string& why) {
  const auto number = [&](double value, bool isSwitch = false) {
    arguments.push_back({value, isSwitch, std::nullopt, 0});
  };
  for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a) {
    if (a->IsInt32()) {
      number(static_cast<double>(a->AsInt32()));
    } else if (a->IsInt64()) {
      number(static_cast<double>(a->AsInt64()));
    } else if (a->IsFloat()) {
      number(a->AsFloat());
    } else if (a->IsDouble()) {
      number(a->AsDouble());
    } else if (a->IsBool()) {
      number(a->AsBool() ? 1.0 : 0.0, true);
    } else if (a->IsString()) {
      arguments.push_back({0.0, false, a->AsString(), a->TypeTag()});
    } else if (a->IsSymbol()) {
      arguments.push_back({0.0, false, a->AsSymbol(), a->TypeTag()});
    } else {
      why = std::string("an argument of type '") + a->TypeTag() + "' is neither a number nor T or F";
      return false;
    }
  }
  return true;
}

// Why an address that takes no word cannot take arguments; empty when they
// hold none.
std::string WordIn(const std::vector<Argument>& arguments) {
  for (const Argument& a : arguments) {
    if (a.word) return std::string("an argument of type '") + a.tag + "' is neither a number nor T or F";
  }
  return {};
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
// are not. A number outside low to high is brought to the nearer end when
// clamp is set, and refused otherwise; a number that is not finite is
// refused either way.
bool ReadNumbers(const std::vector<Argument>& arguments, int count, ValueKind kind, double low, double high,
                 bool clamp, Numbers& numbers, std::string& why) {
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
    double number = a.value;
    if (!isSwitch && clamp && std::isfinite(number)) number = std::clamp(number, low, high);
    if (!isSwitch && !(number >= low && number <= high)) {
      why = Number(number) + " is outside " + (low == -DBL_MAX ? std::string("the finite numbers")
                                                                : Number(low) + " to " + Number(high));
      return false;
    }
    if (kind == ValueKind::kWhole && number != std::floor(number)) {
      why = Number(number) + " is not a whole number";
      return false;
    }
    numbers.push_back(number);
  }
  return true;
}

// Where the replies to a packet go: its sender, if it has one.
using Reply = const CUdpReceiver::Datagram*;

void ReplyError(Reply reply, const std::string& address, const std::string& why) {
  const std::string line = PrintableText(address) + ": " + why;
  WriteErrorLine("dendrix: OSC: " + line);
  if (reply) SendError(reply->sender, line);
}

// Whether a name of the table answers to address, a pattern or not.
bool Answers(const std::string& name, std::string_view address, bool pattern) {
  return pattern ? OscPatternMatches(address, name) : address == name;
}

// What "/dendrix/subscribe", "/dendrix/unsubscribe" and "/dendrix/state"
// name: the sender of reply, or its host at the port given, and the words
// that follow, each one of allowed; an error text, or empty.
std::string PeerOf(Reply reply, const std::vector<Argument>& arguments, const std::vector<std::string>& allowed,
                   Peer& peer, std::vector<std::string>& words) {
  if (!reply) return "there is no one to send to";
  peer = reply->sender;
  std::size_t next = 0;
  if (next < arguments.size() && !arguments[next].word) {
    const Argument& port = arguments[next++];
    if (port.isSwitch || !(port.value >= 1 && port.value <= 65535) || port.value != std::floor(port.value)) {
      return Number(port.value) + " is no port (1 to 65535)";
    }
    peer = peer.WithPort(static_cast<int>(port.value));
  }
  for (; next < arguments.size(); ++next) {
    const std::optional<std::string>& word = arguments[next].word;
    if (!word || std::find(allowed.begin(), allowed.end(), *word) == allowed.end()) {
      std::string takes = "takes a port or nothing";
      for (std::size_t i = 0; i < allowed.size(); ++i) takes += (i == 0 ? ", then " : " and ") + allowed[i];
      return takes;
    }
    words.push_back(*word);
  }
  return {};
}

bool Has(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The subscription's addresses; whether address was one of them.
bool ProcessSubscription(const std::string& address, const std::vector<Argument>& arguments, Reply reply) {
  Peer peer;
  std::vector<std::string> words;
  std::string why;
  if (address == "/dendrix/subscribe") {
    why = PeerOf(reply, arguments, {"plain", "clamp"}, peer, words);
    if (why.empty()) {
      Subscribe(peer, reply->sender, SenderOptions{Has(words, "plain"), Has(words, "clamp")}, reply->arrived);
    }
  } else if (address == "/dendrix/unsubscribe") {
    why = PeerOf(reply, arguments, {}, peer, words);
    if (why.empty()) Unsubscribe(peer);
  } else if (address == "/dendrix/state") {
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0].word != "plain")) {
      why = "takes plain or nothing";
    } else if (reply) {
      AnswerState(reply->sender, !arguments.empty() || OptionsOf(reply->sender).plain);
    }
  } else if (address == "/dendrix/clamp") {
    if (!reply) {
      why = "there is no one to send to";
    } else if (arguments.size() != 1 || arguments[0].word) {
      why = "takes T, F or a number";
    } else {
      SetClamping(reply->sender, arguments[0].value != 0.0, reply->arrived);
    }
  } else {
    return false;
  }
  if (!why.empty()) ReplyError(reply, address, why);
  return true;
}

// Each message of what source holds (a packet or a bundle's element),
// opened after the checks oscpack leaves out; false when one is no message
// of a bundle's.
template <typename Source>
bool ForEachMessage(const Source& source, const char* contents, int size,
                    const std::function<bool(const osc::ReceivedMessage&)>& take) {
  if (size > 0 && contents[0] == '#') {
    CheckBundleBeforeOpening(contents, size);
    const osc::ReceivedBundle bundle(source);
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
      if (element->IsBundle()) return false;
      if (!ForEachMessage(*element, element->Contents(), element->Size(), take)) return false;
    }
    return true;
  }
  CheckMessageBeforeOpening(contents, size);
  return take(osc::ReceivedMessage(source));
}

}  // namespace

std::span<const DendrixAction> DendrixActions() { return kActions; }

bool IsDendrixAddress(const char* address) {
  return std::strncmp(address, kPrefix.data(), kPrefix.size()) == 0;
}

std::string DendrixValuesSet(const std::vector<char>& packet) {
  std::string key;
  const int size = static_cast<int>(packet.size());
  try {
    const osc::ReceivedPacket received(packet.data(), size);
    const bool onlySets = ForEachMessage(received, packet.data(), size, [&](const osc::ReceivedMessage& message) {
      const TreeValue* value = FindTreeValue(message.AddressPattern());
      if (!value || value->readOnly || message.ArgumentCount() == 0) return false;
      key += (key.empty() ? "" : " ") + value->address;
      return true;
    });
    return onlySets ? key : std::string();
  } catch (const osc::Exception&) {
    return {};
  }
}

void ProcessDendrixMessage(const osc::ReceivedMessage& message, Reply reply) {
  const std::string address = message.AddressPattern();
  if (reply) HeardFrom(reply->sender, reply->arrived);
  std::vector<Argument> arguments;
  std::string why;
  if (!ReadArguments(message, arguments, why)) return ReplyError(reply, address, why);
  if (ProcessSubscription(address, arguments, reply)) return;
  if (why = WordIn(arguments); !why.empty()) return ReplyError(reply, address, why);
  const bool pattern = IsOscPattern(address);
  if (pattern && address.size() > kMaxPatternLength) {
    return ReplyError(reply, address.substr(0, 32) + "...", "a pattern longer than " +
                                                               std::to_string(kMaxPatternLength) + " characters");
  }
  // A message without arguments is a query: it asks, and never acts.
  const bool query = arguments.empty();
  const bool clamp = reply && OptionsOf(reply->sender).clamp;
  bool found = false, actionMatched = false;
  for (const TreeValue& value : TreeValues()) {
    if (!Answers(value.address, address, pattern)) continue;
    found = true;
    if (!Available(value)) {
      ReplyError(reply, value.address, NoHost());
      continue;
    }
    if (query) {
      if (reply) Answer(reply->sender, value);
      continue;
    }
    if (value.readOnly) {
      ReplyError(reply, value.address, "can be read, not set");
      continue;
    }
    Numbers numbers;
    if (!ReadNumbers(arguments, value.count, value.kind, value.low, value.high, clamp, numbers, why)) {
      ReplyError(reply, value.address, why);
      continue;
    }
    if (value.refuses) why = value.refuses(TheDocument(), numbers);
    if (!why.empty()) {
      ReplyError(reply, value.address, why);
      continue;
    }
    SetValue(TheDocument(), value, numbers);
  }
  for (const DendrixAction& action : kActions) {
    if (!Answers(action.address, address, pattern)) continue;
    if (query && pattern) {
      actionMatched = true;
      continue;
    }
    found = true;
    Numbers numbers;
    if (!ReadNumbers(arguments, action.count, ValueKind::kNumber, -DBL_MAX, DBL_MAX, false, numbers, why)) {
      ReplyError(reply, action.address, why);
      continue;
    }
    why = action.run(numbers);
    if (!why.empty()) ReplyError(reply, action.address, why);
  }
  if (found) return;
  if (actionMatched) {
    return ReplyError(reply, address, "matches no value to query; a pattern without arguments runs no action");
  }
  ReplyError(reply, address, pattern ? "matches no address" : "no such address");
}
