#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "Loopback.h"
#include "remote/UdpReceiver.h"

namespace {

using Datagram = std::vector<char>;

// A datagram of size bytes that says which one it is.
Datagram Numbered(int number, std::size_t size = 16) {
  Datagram d(size, static_cast<char>(number));
  if (size >= 4) std::copy_n(reinterpret_cast<const char*>(&number), 4, d.begin());
  return d;
}

class UdpReceiverTest : public ::testing::Test {
 protected:
  // Opens receiver on a port of the system's choosing and aims the sender at it.
  void Open(CUdpReceiver& r) {
    ASSERT_TRUE(r.Open("127.0.0.1", 0)) << r.Error();
    sender = std::make_unique<UdpSender>(r.Port());
  }
  // Sends each datagram once the one before it has been read, so that the
  // socket's own buffer never overflows.
  void SendAll(const CUdpReceiver& r, const std::vector<Datagram>& datagrams) {
    const std::size_t before = r.GetCounts().received;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      sender->Send(datagrams[i]);
      WaitForReceived(r, before + i + 1);
    }
  }
  // Takes what one Deliver hands over; more says whether it left some.
  std::vector<Datagram> DeliverOnce(CUdpReceiver& r, bool* more = nullptr) {
    std::vector<Datagram> got;
    const bool left = r.Deliver([&](const CUdpReceiver::Datagram& d) { got.push_back(d.bytes); });
    if (more) *more = left;
    return got;
  }
  // Takes everything waiting, one Deliver after the other.
  std::vector<Datagram> DeliverAll(CUdpReceiver& r) {
    std::vector<Datagram> got;
    while (r.Deliver([&](const CUdpReceiver::Datagram& d) { got.push_back(d.bytes); })) {
    }
    return got;
  }

  std::atomic<int> wakes{0};
  CUdpReceiver receiver{[this] { ++wakes; }};
  std::unique_ptr<UdpSender> sender;
};

TEST_F(UdpReceiverTest, DatagramsArriveWholeAndInOrderOneDeliverEach) {
  Open(receiver);
  const std::vector<Datagram> datagrams = {Numbered(1, 4), Datagram(), Numbered(2, 1001),
                                           Numbered(3, CUdpReceiver::kMaxDatagram)};
  SendAll(receiver, datagrams);
  EXPECT_EQ(wakes, 1);  // one wake until the consumer answers it
  // Each Deliver hands over one datagram and, while more wait (as Waiting
  // says too), wakes again.
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(receiver.Waiting());
    bool more = false;
    EXPECT_EQ(DeliverOnce(receiver, &more), std::vector<Datagram>{datagrams[i]});
    EXPECT_EQ(more, i + 1 < datagrams.size());
    EXPECT_EQ(receiver.Waiting(), more);
    EXPECT_EQ(wakes, static_cast<int>(std::min(i + 2, datagrams.size())));
  }
  bool more = true;
  EXPECT_TRUE(DeliverOnce(receiver, &more).empty());
  EXPECT_FALSE(more);

  SendAll(receiver, {Numbered(4)});  // answered: the next datagram wakes again
  EXPECT_EQ(wakes, static_cast<int>(datagrams.size()) + 1);
  EXPECT_EQ(receiver.GetCounts().received, 5u);
  EXPECT_EQ(receiver.GetCounts().dropped, 0u);
}

// Replies go from the bound port to the sender's, each host getting at most
// its budget of bytes a second, however many datagrams it seems to send.
TEST_F(UdpReceiverTest, RepliesGoToTheSenderWithinAByteBudgetPerHost) {
  auto now = std::chrono::steady_clock::time_point();
  CUdpReceiver timed([] {}, CUdpReceiver::kDefaultMaxPackets, CUdpReceiver::kDefaultMaxBytes, [&] { return now; });
  Open(timed);
  SendAll(timed, {Numbered(1)});
  std::optional<CUdpReceiver::Peer> sender;
  timed.Deliver([&](const CUdpReceiver::Datagram& d) { sender = d.sender; });
  ASSERT_TRUE(sender);
  const std::vector<char> reply(1024, 'r');  // the budget is a whole number of them
  std::size_t sent = 0;
  while (timed.SendTo(*sender, reply.data(), reply.size())) ++sent;
  EXPECT_EQ(sent, CUdpReceiver::kBytesPerHostPerSecond / reply.size());
  EXPECT_FALSE(timed.SendTo(sender->WithPort(sender->WithPort(1) == *sender ? 2 : 1), "x", 1))
      << "another port of the same host";
  for (std::size_t i = 0; i < sent; ++i) EXPECT_EQ(this->sender->Receive(), reply);
  EXPECT_FALSE(this->sender->Waiting());
  now += std::chrono::seconds(1);  // a new second
  EXPECT_TRUE(timed.SendTo(*sender, reply.data(), reply.size()));
  EXPECT_EQ(this->sender->Receive(), reply);
}

TEST_F(UdpReceiverTest, AFullQueueDropsCountsAndReportsDatagrams) {
  CUdpReceiver small([this] { ++wakes; }, 4);
  Open(small);
  std::vector<Datagram> datagrams;
  for (int i = 0; i < 10; ++i) datagrams.push_back(Numbered(i));
  testing::internal::CaptureStderr();
  SendAll(small, datagrams);
  const CUdpReceiver::Counts counts = small.GetCounts();
  EXPECT_EQ(counts.received, 10u);
  EXPECT_EQ(counts.dropped, 6u);
  EXPECT_EQ(DeliverAll(small), std::vector<Datagram>(datagrams.begin(), datagrams.begin() + 4));
  small.Close();  // reports the drops not yet reported
  const std::string reported = testing::internal::GetCapturedStderr();
  const DropReports reports = ParseDropReports(reported);
  EXPECT_EQ(reports.sum, 6) << reported;
  EXPECT_EQ(reports.lastTotal, 6) << reported;
}

// Live control keeps the latest values: with packets named by a key ("a1"
// sets value a, "#1" is anything else), a later set replaces one still
// waiting unless something else waits between them, and a full queue drops
// the oldest sets that a later one supersedes, then, for a set, the oldest
// other packets, and only then what comes.
TEST_F(UdpReceiverTest, AFullQueueKeepsTheLatestSetsOfValues) {
  const auto datagram = [](const std::string& name) { return Datagram(name.begin(), name.end()); };
  const auto name = [](const Datagram& d) { return std::string(d.begin(), d.end()); };
  struct Case {
    const char* what;
    std::vector<std::string> sent;
    std::vector<std::string> delivered;
    std::size_t replaced, dropped;
  };
  const Case cases[] = {
      {"a later set replaces one waiting", {"a1", "b1", "a2"}, {"b1", "a2"}, 1, 0},
      {"not across another packet", {"a1", "#1", "a2"}, {"a1", "#1", "a2"}, 0, 0},
      {"the superseded set makes room", {"a1", "#1", "a2", "#2", "b1"}, {"#1", "a2", "#2", "b1"}, 0, 1},
      {"the set that comes supersedes one", {"a1", "#1", "b1", "#2", "a2"}, {"#1", "b1", "#2", "a2"}, 0, 1},
      {"a set goes before any other packet", {"#1", "a1", "#2", "b1", "c1"}, {"a1", "#2", "b1", "c1"}, 0, 1},
      {"what is no set finds no room", {"a1", "#1", "b1", "#2", "#3"}, {"a1", "#1", "b1", "#2"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CUdpReceiver small([] {}, 4);
    small.SetLatestWins(
        [](const Datagram& d) { return d.empty() || d[0] == '#' ? std::string() : std::string(1, d[0]); });
    Open(small);
    testing::internal::CaptureStderr();
    std::vector<Datagram> sent;
    for (const std::string& n : c.sent) sent.push_back(datagram(n));
    SendAll(small, sent);
    std::vector<std::string> delivered;
    for (const Datagram& d : DeliverAll(small)) delivered.push_back(name(d));
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(small.GetCounts().replaced, c.replaced);
    EXPECT_EQ(small.GetCounts().dropped, c.dropped);
    small.Close();
    EXPECT_EQ(ParseDropReports(testing::internal::GetCapturedStderr()).sum, static_cast<int>(c.dropped));
  }
}

// A send the limit refuses is counted, reported once a second, and the
// receiver says when the host may be sent more.
TEST_F(UdpReceiverTest, SendsTheLimitRefusesAreCountedAndReported) {
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  CUdpReceiver timed([] {}, CUdpReceiver::kDefaultMaxPackets, CUdpReceiver::kDefaultMaxBytes, [&] { return now; });
  timed.LimitSends(100);
  Open(timed);
  SendAll(timed, {Numbered(1)});
  std::optional<CUdpReceiver::Peer> sender;
  timed.Deliver([&](const CUdpReceiver::Datagram& d) { sender = d.sender; });
  ASSERT_TRUE(sender);
  testing::internal::CaptureStderr();
  const std::vector<char> reply(60, 'r');
  EXPECT_LE(timed.SendsAllowedFrom(*sender), now);
  EXPECT_TRUE(timed.SendTo(*sender, reply.data(), reply.size()));
  EXPECT_FALSE(timed.SendTo(*sender, reply.data(), reply.size()));
  EXPECT_FALSE(timed.SendTo(*sender, reply.data(), reply.size()));
  EXPECT_EQ(timed.GetCounts().refused, 2u);
  EXPECT_EQ(timed.SendsAllowedFrom(*sender), now + std::chrono::seconds(1));
  now += std::chrono::seconds(1);
  EXPECT_TRUE(timed.SendTo(*sender, reply.data(), reply.size()));
  timed.Close();  // reports what is not reported yet
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dendrix: OSC: 1 send held back, over the limit of 100 bytes a second to one host; values and answers "
            "go out as it allows (1 held back in all)\n"
            "dendrix: OSC: 1 send held back, over the limit of 100 bytes a second to one host; values and answers "
            "go out as it allows (2 held back in all)\n");
}

// Holds a thread until it is opened.
struct Gate {
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex);
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void WaitUntilHolding() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, open = false;
};

TEST_F(UdpReceiverTest, DatagramsTheSystemDiscardsAreCountedToo) {
  // The wake holds the receiving thread, so that the socket's own buffer
  // fills up and the system discards what does not fit.
  Gate gate;
  CUdpReceiver held([&] { gate.Hold(); });
  struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.Open(); }  // before held's Close waits for its thread
  } openOnExit{gate};
  Open(held);
  testing::internal::CaptureStderr();
  sender->Send(Numbered(0));
  gate.WaitUntilHolding();
  std::size_t sent = 1;
  for (; sent <= 3000; ++sent) sender->Send(Numbered(static_cast<int>(sent), 1000));
  gate.Open();
  ++sent;
  SendFenceWhenDrained(*sender, held.Port(), Numbered(-1));
  PollUntil([&] {
    const CUdpReceiver::Counts counts = held.GetCounts();
    return counts.received + counts.overflowed == sent;
  });
  const CUdpReceiver::Counts counts = held.GetCounts();
  EXPECT_GT(counts.overflowed, 0u);
  held.Close();
  const DropReports reports = ParseDropReports(testing::internal::GetCapturedStderr());
  EXPECT_EQ(reports.sum, static_cast<int>(counts.dropped + counts.overflowed));
}

TEST_F(UdpReceiverTest, TheQueueIsBoundedInBytesToo) {
  CUdpReceiver small([this] { ++wakes; }, 100, 100);
  Open(small);
  testing::internal::CaptureStderr();
  SendAll(small, {Numbered(1, 40), Numbered(2, 40), Numbered(3, 40), Numbered(4, 20)});
  EXPECT_EQ(small.GetCounts().dropped, 1u);
  EXPECT_EQ(DeliverAll(small), (std::vector<Datagram>{Numbered(1, 40), Numbered(2, 40), Numbered(4, 20)}));
  small.Close();
  EXPECT_EQ(ParseDropReports(testing::internal::GetCapturedStderr()).sum, 1);
}

TEST_F(UdpReceiverTest, PacketsThatWaitedTooLongAreDroppedCountedAndReported) {
  // Time as the receiver sees it, moved on by the test.
  std::atomic<std::chrono::steady_clock::duration> offset{};
  CUdpReceiver aging([this] { ++wakes; }, CUdpReceiver::kDefaultMaxPackets, CUdpReceiver::kDefaultMaxBytes,
                     [&offset] { return std::chrono::steady_clock::now() + offset.load(); });
  Open(aging);
  testing::internal::CaptureStderr();
  SendAll(aging, {Numbered(1), Numbered(2)});
  offset = CUdpReceiver::kMaxAge / 2;
  SendAll(aging, {Numbered(3)});
  // The first two have waited longer than the bound, the third not yet.
  offset = CUdpReceiver::kMaxAge + std::chrono::seconds(1);
  bool more = true;
  EXPECT_EQ(DeliverOnce(aging, &more), std::vector<Datagram>{Numbered(3)});
  EXPECT_FALSE(more);
  const CUdpReceiver::Counts counts = aging.GetCounts();
  EXPECT_EQ(counts.received, 3u);
  EXPECT_EQ(counts.stale, 2u);
  EXPECT_EQ(counts.dropped, 0u);

  // A queue that went stale whole hands over nothing.
  SendAll(aging, {Numbered(4)});
  offset = 3 * CUdpReceiver::kMaxAge;
  EXPECT_TRUE(DeliverOnce(aging, &more).empty());
  EXPECT_FALSE(more);
  EXPECT_EQ(aging.GetCounts().stale, 3u);
  aging.Close();  // reports the drops not yet reported
  const std::string reported = testing::internal::GetCapturedStderr();
  const DropReports reports = ParseDropReports(reported);
  EXPECT_EQ(reports.sum, 3) << reported;
  EXPECT_EQ(reports.lastTotal, 3) << reported;
}

TEST_F(UdpReceiverTest, OpenFailsWithAReasonWhenItCannotBind) {
  Open(receiver);
  const int taken = receiver.Port();
  struct FailCase {
    const char* address;
    int port;
    std::string error;
  };
  const std::vector<FailCase> cases = {
      {"127.0.0.1", taken, "cannot bind UDP 127.0.0.1 port " + std::to_string(taken) + ": Address already in use"},
      {"192.0.2.1", 0, "cannot bind UDP 192.0.2.1 port 0: Cannot assign requested address"},
      {"127.0.0.1", 65536, "invalid UDP port 65536"},
      {"127.0.0.1", -1, "invalid UDP port -1"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.error);
    CUdpReceiver other(nullptr);
    EXPECT_FALSE(other.Open(c.address, c.port));
    EXPECT_EQ(other.Error(), c.error);
    ASSERT_TRUE(other.Open("127.0.0.1", 0)) << other.Error();  // and it can still open elsewhere
    EXPECT_EQ(other.Error(), "");
  }
}

TEST_F(UdpReceiverTest, KnowsWhetherItIsReachableOnlyFromThisMachine) {
  struct AddressCase {
    const char* address;
    bool loopback;
  };
  for (const AddressCase& c : {AddressCase{"127.0.0.1", true}, AddressCase{"localhost", true},
                               AddressCase{"127.0.0.2", true}, AddressCase{"0.0.0.0", false}}) {
    SCOPED_TRACE(c.address);
    CUdpReceiver r(nullptr);
    ASSERT_TRUE(r.Open(c.address, 0)) << r.Error();
    EXPECT_EQ(r.IsLoopback(), c.loopback);
    EXPECT_GT(r.Port(), 0);
  }
}

TEST_F(UdpReceiverTest, CloseStopsReceivingAndReleasesThePort) {
  Open(receiver);
  const int port = receiver.Port();
  const std::optional<UdpSocketEntry> bound = FindUdpSocket(port);
  ASSERT_TRUE(bound);
  SendAll(receiver, {Numbered(1)});
  receiver.Close();
  receiver.Close();  // closing twice is harmless
  EXPECT_TRUE(DeliverOnce(receiver).empty());  // waiting packets are discarded
  // Its socket is gone (another may have taken the port since).
  const std::optional<UdpSocketEntry> now = FindUdpSocket(port);
  EXPECT_TRUE(!now || now->inode != bound->inode);

  CUdpReceiver neverOpened(nullptr);
  neverOpened.Close();
}

}  // namespace
