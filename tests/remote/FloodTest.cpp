// A flood on loopback: 100 000 datagrams, valid and malformed mixed, sent as
// fast as the sender can to the remote-control transport, while the thread
// that stands for the user-interface thread handles the transport's wakes
// and events of its own. Every datagram must be processed or counted as
// dropped, drops must be reported, the queue must stay within its bounds,
// and no own event may wait behind more than two packets.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "RemoteFixture.h"
#include "remote/RemoteControl.h"

namespace {

constexpr int kDatagrams = 100000;
constexpr int kOwnEventEvery = 1000;  // datagrams sent between two own events

enum class Kind { ValidNumber, Truncated, ValidEyeRotation, BadBundle };

Kind KindOf(int i) { return static_cast<Kind>(i % 4); }

// Datagram i of the flood. Truncated and BadBundle ones are rejected when
// the listener opens them; the bundle is large, so that a queue without a
// bound in bytes would show.
Packet Datagram(int i) {
  switch (KindOf(i)) {
    case Kind::ValidNumber:
      return Message("/an_int", i);
    case Kind::Truncated:
      return Bytes("/an_int\0,i\0\0");  // its int32 is missing
    case Kind::ValidEyeRotation:
      return Command("eyerotation", 1, -1);
    case Kind::BadBundle: {
      Packet bundle = Bundle({Command("turnoff")});
      bundle.resize(1400, '\x7f');  // the element's size now reaches far past the end
      bundle[16] = '\x7f';
      return bundle;
    }
  }
  return {};
}

// The user-interface thread's event queue. Each event notes how many packets
// had been handed over when it joined the queue, read at the moment it
// joins, so that what was handed over before it is taken is exactly what it
// waited for.
class EventQueue {
 public:
  enum class Type { Deliver, Own, SenderDone };
  struct Event {
    Type type;
    std::size_t deliveredWhenPosted;
  };

  explicit EventQueue(const std::atomic<std::size_t>& delivered) : delivered_(delivered) {}

  void Post(Type type) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({type, delivered_.load()});
    }
    posted_.notify_one();
  }
  // The next event, when there is one.
  Event Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait(lock, [&] { return !events_.empty(); });
    const Event event = events_.front();
    events_.pop_front();
    return event;
  }
  bool Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.empty();
  }

 private:
  const std::atomic<std::size_t>& delivered_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Event> events_;
};

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using FloodTest = RemoteFixture;

TEST_F(FloodTest, EveryDatagramIsProcessedOrCountedAndOwnEventsKeepTheirTurn) {
  std::atomic<std::size_t> delivered{0};
  EventQueue events(delivered);
  testing::internal::CaptureStderr();
  // On a port the system chooses.
  ASSERT_TRUE(StartRemoteControl(kDefaultOscAddress, 0, [&] { events.Post(EventQueue::Type::Deliver); }));
  CUdpReceiver& transport = *listener->transport;
  const int port = transport.Port();
  const long residentBefore = PeakResidentKiB();

  std::atomic<std::size_t> sent{0};
  std::atomic<bool> senderDone{false};
  std::size_t sentOfKind[4] = {};
  const auto accounted = [&] {
    const CUdpReceiver::Counts counts = transport.GetCounts();
    return counts.received + counts.overflowed == sent;
  };
  std::thread sender([&] {
    UdpSender to(port);
    for (int i = 0; i < kDatagrams; ++i) {
      to.Send(Datagram(i));
      ++sent;
      ++sentOfKind[static_cast<int>(KindOf(i))];
      if (sent % kOwnEventEvery == 0) events.Post(EventQueue::Type::Own);
    }
    // The system reports what it discarded with the next datagram it keeps:
    // one more valid number, -1, once the socket is drained.
    ++sent;
    SendFenceWhenDrained(to, port, Message("/an_int", -1));
    PollUntil(accounted);
    senderDone = true;
    events.Post(EventQueue::Type::SenderDone);
  });

  // Held back until the queue has overflowed, so that drops are certain.
  PollUntil([&] { return transport.GetCounts().dropped > 0 || senderDone; });

  std::size_t deliveredOfKind[4] = {}, fenceDelivered = 0, ownHandled = 0, longestWait = 0;
  const Packet eyeRotation = Datagram(2);
  testing::internal::CaptureStdout();
  const auto consume = [&](const CUdpReceiver::Datagram& datagram) {
    ++delivered;
    const Packet& packet = datagram.bytes;
    const int size = static_cast<int>(packet.size());
    if (packet == Message("/an_int", -1)) {
      ++fenceDelivered;
    } else if (packet == eyeRotation) {
      ++deliveredOfKind[static_cast<int>(Kind::ValidEyeRotation)];
    } else if (packet[0] == '#') {
      ++deliveredOfKind[static_cast<int>(Kind::BadBundle)];
    } else {
      ++deliveredOfKind[static_cast<int>(size == 12 ? Kind::Truncated : Kind::ValidNumber)];
    }
    ProcessReceivedPacket(datagram);
  };
  for (;;) {
    const CUdpReceiver::Counts counts = transport.GetCounts();
    if (senderDone && events.Empty() && delivered == counts.received - counts.dropped - counts.stale) break;
    const EventQueue::Event event = events.Take();
    if (event.type == EventQueue::Type::Deliver) {
      transport.Deliver(consume);
    } else if (event.type == EventQueue::Type::Own) {
      ++ownHandled;
      longestWait = std::max(longestWait, delivered - event.deliveredWhenPosted);
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();
  sender.join();
  const CUdpReceiver::Counts counts = transport.GetCounts();
  listener->Close();  // the receiver reports the drops not reported yet
  const std::string err = testing::internal::GetCapturedStderr();

  // Every datagram read was handed over or dropped, and every one sent was
  // read or discarded by the system: nothing is lost uncounted.
  EXPECT_EQ(counts.received + counts.overflowed, sent);
  const std::size_t dropped = counts.dropped + counts.overflowed + counts.stale;
  EXPECT_EQ(delivered, counts.received - counts.dropped - counts.stale);
  std::size_t lost = 1 - fenceDelivered;
  for (int k = 0; k < 4; ++k) lost += sentOfKind[k] - deliveredOfKind[k];
  EXPECT_EQ(lost, dropped);

  // What was handed over was processed, valid numbers in the order sent.
  const std::regex numberLine(R"(received '/an_int' message: (-?\d+)\n)");
  std::size_t numberLines = 0;
  long previous = -1;
  bool ordered = true;
  for (std::sregex_iterator i(out.begin(), out.end(), numberLine), end; i != end; ++i, ++numberLines) {
    const long number = std::stol((*i)[1]);
    if (number == -1) continue;
    ordered = ordered && number > previous;
    previous = number;
  }
  EXPECT_EQ(numberLines, deliveredOfKind[static_cast<int>(Kind::ValidNumber)] + fenceDelivered);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(static_cast<std::size_t>(Repaints()), deliveredOfKind[static_cast<int>(Kind::ValidEyeRotation)]);
  const std::regex rejectedLine(R"(dendrix: OSC packet of (12|1400) bytes dropped: [^\n]*\n)");
  const auto rejected = static_cast<std::size_t>(
      std::distance(std::sregex_iterator(err.begin(), err.end(), rejectedLine), std::sregex_iterator()));
  EXPECT_EQ(rejected, deliveredOfKind[static_cast<int>(Kind::Truncated)] +
                          deliveredOfKind[static_cast<int>(Kind::BadBundle)]);

  // Drops happened, and the reports on standard error add up to them.
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(ParseDropReports(err).sum, static_cast<int>(dropped));

  // The queue kept to its bounds, and the own events kept their turn: each
  // waited at most for the packet being handed over and the one whose wake
  // was already waiting.
  EXPECT_LE(counts.peakQueued, CUdpReceiver::kDefaultMaxPackets);
  EXPECT_LE(counts.peakQueuedBytes, CUdpReceiver::kDefaultMaxBytes);
  EXPECT_EQ(ownHandled, static_cast<std::size_t>(kDatagrams / kOwnEventEvery));
  EXPECT_LE(longestWait, 2u);

  std::cout << "flood: " << sent << " datagrams sent, " << delivered << " processed, "
            << dropped << " dropped (" << counts.dropped << " by the full queue, " << counts.overflowed
            << " by the system, " << counts.stale << " stale); queue peak " << counts.peakQueued << " packets, "
            << counts.peakQueuedBytes << " bytes; peak resident memory " << PeakResidentKiB() / 1024
            << " MiB (" << residentBefore / 1024 << " MiB before)" << std::endl;
}

}  // namespace
