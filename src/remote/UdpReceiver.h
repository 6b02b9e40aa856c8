#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Receives UDP datagrams on a thread of its own and keeps each one, whole,
// with its sender and its time of arrival, in a bounded queue until the
// consuming thread takes it with Deliver. The
// receiving thread never waits for the consumer: a datagram that finds the
// queue full is dropped and counted, as are the datagrams the system
// discards while the socket's buffer is full and those that waited in the
// queue longer than kMaxAge; while datagrams are being dropped their count is
// written to standard error once a second. The peers that the system reports
// unreachable (an ICMP error for a datagram sent to them) are kept for the
// consuming thread to take.
//
// Live control wants the latest value, not every value. A packet that only
// sets values (as a LatestWins key says) and is still waiting when a later
// one of the same key comes is replaced by it, unless other packets wait
// between the two (they keep their order, and see the values set before
// them). When the queue is full, the first to go are the oldest sets that a
// later set of the same values supersedes; a set that finds no such one
// makes room by the oldest other packets; any other packet that finds none
// is dropped. So the last values sent are never dropped.
class CUdpReceiver {
 public:
  // The largest payload of a UDP datagram over IPv4.
  static constexpr std::size_t kMaxDatagram = 65507;
  static constexpr std::size_t kDefaultMaxPackets = 1024;
  static constexpr std::size_t kDefaultMaxBytes = 4 << 20;
  // Remote control is live control: a packet that has waited this long is
  // stale, and dropped rather than carried out late. Long enough that with
  // light trees the queue's size is the bound that counts.
  static constexpr std::chrono::seconds kMaxAge{30};

  // Called on the receiving thread when packets are waiting, or peers were
  // reported unreachable, and no earlier call is still unanswered by a
  // Deliver; it should only arrange for Deliver (and TakeUnreachable) to run
  // on the consuming thread (post an event, signal).
  using Wake = std::function<void()>;
  // A source or destination address and port.
  struct Peer {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool operator==(const Peer& other) const;
    // The same host, whatever the port.
    bool SameHost(const Peer& other) const;
    // The address with another port.
    Peer WithPort(int port) const;
    // The numeric address and port, "127.0.0.1:9000" or "[::1]:9000".
    std::string Text() const;
  };
  // A datagram as it was received.
  struct Datagram {
    std::vector<char> bytes;
    Peer sender;
    std::chrono::steady_clock::time_point arrived;  // by the receiver's clock
  };
  // What the program sends to one host (replies and feedback together) in a
  // second at most: a sender's address can be forged, and the program must
  // never flood a host that did not ask.
  static constexpr std::size_t kBytesPerHostPerSecond = 32 * 1024;
  using Consumer = std::function<void(const Datagram& datagram)>;
  // For a packet that only sets values, a key that names what it sets (the
  // same key for the same values); empty for any other packet. Called on the
  // receiving thread, for every datagram.
  using LatestWins = std::function<std::string(const std::vector<char>& bytes)>;
  // The receiver's time: packets are stamped and aged, and drops reported,
  // by it (tests set their own).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Counts {
    std::size_t received = 0;    // datagrams read from the socket
    std::size_t dropped = 0;     // of those, dropped because the queue was full
    std::size_t stale = 0;       // of those, dropped because they waited longer than kMaxAge
    std::size_t overflowed = 0;  // datagrams the system discarded, the socket's buffer full
    std::size_t replaced = 0;    // of those received, replaced while waiting by a later set of the same values
    std::size_t peakQueued = 0;       // the most packets waiting at once
    std::size_t peakQueuedBytes = 0;  // the most bytes of packets waiting at once
    std::size_t refused = 0;  // sends refused: their host had had its bytes for the second
  };

  // The queue holds at most maxPackets packets and maxBytes bytes of them.
  explicit CUdpReceiver(Wake wake, std::size_t maxPackets = kDefaultMaxPackets,
                        std::size_t maxBytes = kDefaultMaxBytes,
                        Clock clock = std::chrono::steady_clock::now);
  ~CUdpReceiver();
  CUdpReceiver(const CUdpReceiver&) = delete;
  CUdpReceiver& operator=(const CUdpReceiver&) = delete;

  // Before Open: which packets only set values (none without it).
  void SetLatestWins(LatestWins key) { latestWins_ = std::move(key); }
  // On the consuming thread: what one host may be sent in a second, instead
  // of kBytesPerHostPerSecond (tests lower it).
  void LimitSends(std::size_t bytesPerHostPerSecond) { sendLimit_ = bytesPerHostPerSecond; }

  // Binds to a numeric address or host name and a port (0: one the system
  // chooses) and starts receiving. False, with Error() saying why, when the
  // address does not resolve, no socket binds or the thread cannot start.
  bool Open(const std::string& address, int port);
  // Stops the receiving thread, then closes the socket and frees the receive
  // buffer. Packets still waiting are discarded.
  void Close();

  // On the consuming thread: drops the waiting packets that have gone stale,
  // then hands the oldest of the others to consume, one after the other, in
  // the order they came, until none is left or budget has passed since the
  // call (by the receiver's clock; at least one packet is handed over), so
  // that the consumer's own events get their turn between two calls.
  // Returns whether more are waiting; if so, it has also woken the consumer
  // again.
  bool Deliver(const Consumer& consume, std::chrono::steady_clock::duration budget = {});
  // Whether packets wait for Deliver (stale ones too, until it drops them).
  bool Waiting() const;

  // On the consuming thread: sends a datagram from the bound socket to a
  // peer (the sender of a datagram received), unless the peer's host has
  // had its bytes for the second (kBytesPerHostPerSecond); false when it is
  // not sent. Refusals are counted, and while sends are being refused their
  // count is written to standard error once a second.
  bool SendTo(const Peer& peer, const char* data, std::size_t size);
  // On the consuming thread: when the peer's host may be sent more, by the
  // receiver's clock (its second over); a time already past when it may now.
  std::chrono::steady_clock::time_point SendsAllowedFrom(const Peer& peer) const;
  // On the consuming thread: the peers the system reported unreachable since
  // the last call, each once.
  std::vector<Peer> TakeUnreachable();

  const std::string& Error() const { return error_; }
  // The address and port bound, once Open succeeded.
  const std::string& BoundAddress() const { return boundAddress_; }
  int Port() const { return port_; }
  // Whether the bound address is reachable only from this machine.
  bool IsLoopback() const { return loopback_; }
  Counts GetCounts() const;

 private:
  bool Fail(const std::string& why);
  bool Bind(const std::string& address, int port);
  void Receive();
  // Reads one datagram; false when receiving must stop.
  bool ReadDatagram();
  // Reads the errors the system queued for datagrams sent, and keeps the
  // peers they name unreachable.
  void ReadErrors();
  // Queues datagram, or drops and counts it; wakes the consumer when needed.
  void Enqueue(Datagram datagram);
  // Takes the oldest packet that has not gone stale, if there is one; wakes
  // the consumer again when more are waiting.
  std::optional<Datagram> TakeOldest(bool& more);
  // Counts the datagrams the system discarded since the last one read.
  void NoteOverflow(msghdr& message);
  // Adds to the drops (or the refused sends) to report (with mutex_ held);
  // true when a second has passed since the last report, so that they are
  // due now.
  bool NoteDrops(std::size_t count);
  bool NoteRefusal();
  // Writes the drops and the refused sends since the last report, if there
  // were any.
  void ReportDrops();
  // Has the drops or refusals just noted reported now, or by the receiving
  // thread when their second is up.
  void Report(bool now);
  // How long the receiving thread may wait before drops are due; -1 when
  // none wait to be reported.
  int MillisecondsUntilReport();
  // Has the receiving thread look again at what it must do.
  void WakeReceivingThread();

  const Wake wake_;
  const std::size_t maxPackets_;
  const std::size_t maxBytes_;
  const Clock clock_;
  LatestWins latestWins_;
  std::atomic<std::size_t> sendLimit_{kBytesPerHostPerSecond};  // the reports read it too

  int socket_ = -1;
  // Written to wake the receiving thread: to stop it, or to report drops.
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::unique_ptr<char[]> buffer_;
  std::string boundAddress_;
  int port_ = 0;
  bool loopback_ = false;
  std::string error_;

  mutable std::mutex mutex_;  // guards the queue, the counts and the reports
  // A datagram in the queue, with its LatestWins key.
  struct Queued {
    Datagram datagram;
    std::string key;
  };
  std::deque<Queued> queue_;
  // With mutex_ held: whether a packet of size bytes fits in the queue; a
  // queued packet erased, the next one's place left in queued; the waiting
  // set of key (after which only sets wait) replaced; room made for a packet
  // of key and size (LatestWins), and how many packets that dropped, the one
  // that came among them when it still does not fit.
  bool Fits(std::size_t size) const;
  void Erase(std::deque<Queued>::iterator& queued);
  void ReplaceWaitingSet(const std::string& key);
  std::size_t MakeRoom(const std::string& key, std::size_t size);
  std::size_t queuedBytes_ = 0;
  std::vector<Peer> unreachable_;
  bool wakePending_ = false;
  Counts counts_;
  std::size_t droppedSinceReport_ = 0;
  std::size_t refusedSinceReport_ = 0;
  std::chrono::steady_clock::time_point lastReport_;
  // Receiving thread only.
  std::uint32_t systemDropsSeen_ = 0;
  // Consuming thread only: the bytes sent to each host in its second.
  struct Sent {
    Peer host;
    std::chrono::steady_clock::time_point since;
    std::size_t bytes = 0;
  };
  std::vector<Sent> sent_;
};

// Writes line and a newline to standard error in one piece, so that the
// lines of the receiving thread and of the consuming thread never mix.
void WriteErrorLine(const std::string& line);
