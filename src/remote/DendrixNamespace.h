#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/TreeValues.h"
#include "remote/DendrixPeers.h"
#include "remote/UdpReceiver.h"

namespace osc {
class ReceivedMessage;
}  // namespace osc

// The "/dendrix" address space: the values of the table of values
// (TreeValues), which a controller sets by sending them and queries by
// sending the address alone, actions, and the state of the whole tree, with
// replies to the sender. Numbers may come as any of OSC's number types (i, h,
// f, d) and switches as T/F or as a number (0 is false), as controller apps
// send them; a value out of its range is not stored, unless the sender asked
// for clamping ("/dendrix/clamp"), when it is brought into the range. Every
// set is an edit of the current document; a value the desktop program holds
// (the rotation) is answered with an error elsewhere.
//
// A message without arguments queries: a pattern queries the values it
// matches and nothing else, and an action runs without arguments only when
// the address names it exactly. The peers, their answers and the
// subscribers' feedback: DendrixPeers.h.

// Whether address belongs to this address space.
bool IsDendrixAddress(const char* address);

// Carries out message of this address space, which came in received (null
// when it came from elsewhere). Replies (a query's value, an error) go to
// received's sender, through the listener's transport; an error is also
// written to standard error.
void ProcessDendrixMessage(const osc::ReceivedMessage& message, const CUdpReceiver::Datagram* received);

// The key of a packet that only sets values of this space, for the
// transport (CUdpReceiver::LatestWins): the addresses it sets, each named
// exactly, with numbers; empty for any other packet, and for one that does
// not open.
std::string DendrixValuesSet(const std::vector<char>& packet);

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
