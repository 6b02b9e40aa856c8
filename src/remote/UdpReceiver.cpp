#include "remote/UdpReceiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace {

// What the socket asks the kernel to hold while the receiving thread is busy.
constexpr int kSocketBufferBytes = 1 << 20;
constexpr auto kReportInterval = std::chrono::seconds(1);
// The most unreachable peers kept between two takes: far more than there
// are subscribers, whose are the ones that count.
constexpr std::size_t kMaxUnreachable = 256;

std::string SystemError() { return std::strerror(errno); }

bool IsLoopbackAddress(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

// The numeric host and port of address.
void NumericHostAndPort(const sockaddr_storage& address, socklen_t length, std::string& host, int& port) {
  char hostText[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, hostText, sizeof hostText, service,
              sizeof service, NI_NUMERICHOST | NI_NUMERICSERV | NI_DGRAM);
  host = hostText;
  port = std::atoi(service);
}

// Whether an error the system queued for a datagram sent says that its
// destination cannot be reached: an ICMP or ICMPv6 "unreachable" (of the
// port, the host or the network).
bool ReportsUnreachable(const sock_extended_err& error) {
  const bool icmp = error.ee_origin == SO_EE_ORIGIN_ICMP || error.ee_origin == SO_EE_ORIGIN_ICMP6;
  return icmp && (error.ee_errno == ECONNREFUSED || error.ee_errno == EHOSTUNREACH ||
                  error.ee_errno == ENETUNREACH);
}

}  // namespace

void WriteErrorLine(const std::string& line) { std::cerr << line + '\n' << std::flush; }

CUdpReceiver::CUdpReceiver(Wake wake, std::size_t maxPackets, std::size_t maxBytes, Clock clock)
    : wake_(std::move(wake)), maxPackets_(maxPackets), maxBytes_(maxBytes), clock_(std::move(clock)) {}

CUdpReceiver::~CUdpReceiver() { Close(); }

bool CUdpReceiver::Fail(const std::string& why) {
  Close();
  error_ = why;
  return false;
}

bool CUdpReceiver::Open(const std::string& address, int port) {
  Close();
  error_.clear();
  if (port < 0 || port > 65535) return Fail("invalid UDP port " + std::to_string(port));
  if (!Bind(address, port)) {
    return Fail("cannot bind UDP " + address + " port " + std::to_string(port) + ": " + error_);
  }
  int wakePipe[2];
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("cannot create a pipe: " + SystemError());
  wakeRead_ = wakePipe[0];
  wakeWrite_ = wakePipe[1];
  stopping_ = false;
  buffer_ = std::make_unique<char[]>(kMaxDatagram);
  try {
    thread_ = std::thread(&CUdpReceiver::Receive, this);
  } catch (const std::system_error& e) {
    return Fail(std::string("cannot start the receiving thread: ") + e.what());
  }
  return true;
}

// Binds socket_ to the first address that address and port resolve to and
// that accepts the bind; error_ holds the reason when none does.
bool CUdpReceiver::Bind(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    error_ = gai_strerror(status);
    return false;
  }
  for (addrinfo* a = found; a && socket_ < 0; a = a->ai_next) {
    socket_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (socket_ < 0 || bind(socket_, a->ai_addr, a->ai_addrlen) != 0) {
      error_ = SystemError();
      if (socket_ >= 0) close(socket_);
      socket_ = -1;
    }
  }
  freeaddrinfo(found);
  if (socket_ < 0) return false;

  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  // Datagrams the system discards while the socket's buffer is full are
  // counted too: each datagram read then carries the running count.
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
  // The ICMP errors for datagrams sent to peers that cannot be reached are
  // queued on the socket, so that such peers are known (an IPv6 socket also
  // sends to IPv4 peers, by their mapped addresses).
  setsockopt(socket_, SOL_IP, IP_RECVERR, &on, sizeof on);
  if (bound.ss_family == AF_INET6) setsockopt(socket_, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
  NumericHostAndPort(bound, length, boundAddress_, port_);
  loopback_ = IsLoopbackAddress(bound);
  return true;
}

void CUdpReceiver::Close() {
  if (thread_.joinable()) {
    stopping_ = true;
    WakeReceivingThread();
    thread_.join();
  }
  if (socket_ != -1) close(socket_);
  socket_ = -1;
  buffer_.reset();
  for (int* fd : {&wakeRead_, &wakeWrite_}) {
    if (*fd != -1) close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  queuedBytes_ = 0;
  wakePending_ = false;
}

namespace {

// The host's address bytes and the port of a peer.
std::pair<std::string, int> HostAndPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return {std::string(reinterpret_cast<const char*>(&v4.sin_addr), sizeof v4.sin_addr), ntohs(v4.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return {std::string(reinterpret_cast<const char*>(&v6.sin6_addr), sizeof v6.sin6_addr), ntohs(v6.sin6_port)};
  }
  return {};
}

}  // namespace

bool CUdpReceiver::Peer::operator==(const Peer& other) const {
  return address.ss_family == other.address.ss_family && HostAndPort(address) == HostAndPort(other.address);
}

bool CUdpReceiver::Peer::SameHost(const Peer& other) const {
  return address.ss_family == other.address.ss_family &&
         HostAndPort(address).first == HostAndPort(other.address).first;
}

std::string CUdpReceiver::Peer::Text() const {
  std::string host;
  int port = 0;
  NumericHostAndPort(address, length, host, port);
  return (address.ss_family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

CUdpReceiver::Peer CUdpReceiver::Peer::WithPort(int port) const {
  Peer peer = *this;
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(peer.address).sin_port = htons(static_cast<std::uint16_t>(port));
  } else if (address.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(peer.address).sin6_port = htons(static_cast<std::uint16_t>(port));
  }
  return peer;
}

bool CUdpReceiver::SendTo(const Peer& peer, const char* data, std::size_t size) {
  if (socket_ == -1) return false;
  const auto now = clock_();
  // Hosts whose second is over start again.
  std::erase_if(sent_, [&](const Sent& s) { return now - s.since >= std::chrono::seconds(1); });
  auto host = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.host.SameHost(peer); });
  if (host == sent_.end()) host = sent_.insert(sent_.end(), {peer, now, 0});
  if (host->bytes + size > sendLimit_) {
    bool reportNow = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_.refused;
      reportNow = NoteRefusal();
    }
    Report(reportNow);
    return false;
  }
  host->bytes += size;
  // An unreachable peer's error is also left pending on the socket, and the
  // next send, to whomever, fails with it and clears it: that send is made
  // once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sendto(socket_, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer.address),
               peer.length) == static_cast<ssize_t>(size)) {
      return true;
    }
    if (errno != ECONNREFUSED && errno != EHOSTUNREACH && errno != ENETUNREACH) return false;
  }
  return false;
}

std::chrono::steady_clock::time_point CUdpReceiver::SendsAllowedFrom(const Peer& peer) const {
  const auto host = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.host.SameHost(peer); });
  return host == sent_.end() ? std::chrono::steady_clock::time_point() : host->since + std::chrono::seconds(1);
}

std::vector<CUdpReceiver::Peer> CUdpReceiver::TakeUnreachable() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(unreachable_, {});
}

CUdpReceiver::Counts CUdpReceiver::GetCounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

bool CUdpReceiver::Deliver(const Consumer& consume, std::chrono::steady_clock::duration budget) {
  const auto start = clock_();
  bool more = false;
  do {
    std::optional<Datagram> datagram = TakeOldest(more);
    if (datagram) consume(*datagram);
  } while (more && clock_() - start < budget);
  return more;
}

bool CUdpReceiver::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty();
}

std::optional<CUdpReceiver::Datagram> CUdpReceiver::TakeOldest(bool& more) {
  std::optional<Datagram> oldest;
  bool reportNow = false;
  std::size_t stale = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = clock_();
    while (!queue_.empty() && now - queue_.front().datagram.arrived > kMaxAge) {
      queuedBytes_ -= queue_.front().datagram.bytes.size();
      queue_.pop_front();
      ++stale;
    }
    if (!queue_.empty()) {
      queuedBytes_ -= queue_.front().datagram.bytes.size();
      oldest = std::move(queue_.front().datagram);
      queue_.pop_front();
    }
    more = !queue_.empty();
    wakePending_ = more;
    counts_.stale += stale;
    reportNow = stale > 0 && NoteDrops(stale);
  }
  // Asked for before consuming, so that a consumer that throws cannot leave
  // the rest of the queue waiting for a wake that never comes.
  if (more && wake_) wake_();
  if (stale > 0) Report(reportNow);
  return oldest;
}

void CUdpReceiver::Report(bool now) {
  if (now) {
    ReportDrops();
  } else {
    WakeReceivingThread();  // it reports them when their second is up
  }
}

void CUdpReceiver::Enqueue(Datagram datagram) {
  const std::string key = latestWins_ ? latestWins_(datagram.bytes) : std::string();
  bool wake = false;
  bool reportNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.received;
    if (!key.empty()) ReplaceWaitingSet(key);
    const std::size_t dropped = MakeRoom(key, datagram.bytes.size());
    if (Fits(datagram.bytes.size())) {
      queuedBytes_ += datagram.bytes.size();
      datagram.arrived = clock_();
      queue_.push_back({std::move(datagram), key});
      counts_.peakQueued = std::max(counts_.peakQueued, queue_.size());
      counts_.peakQueuedBytes = std::max(counts_.peakQueuedBytes, queuedBytes_);
      wake = !wakePending_;
      wakePending_ = true;
    }
    counts_.dropped += dropped;
    reportNow = dropped > 0 && NoteDrops(dropped);
  }
  if (wake && wake_) wake_();
  if (reportNow) ReportDrops();
}

bool CUdpReceiver::Fits(std::size_t size) const {
  return queue_.size() < maxPackets_ && queuedBytes_ + size <= maxBytes_;
}

void CUdpReceiver::Erase(std::deque<Queued>::iterator& queued) {
  queuedBytes_ -= queued->datagram.bytes.size();
  queued = queue_.erase(queued);
}

void CUdpReceiver::ReplaceWaitingSet(const std::string& key) {
  // From the newest back, as long as only sets of values wait.
  for (auto waiting = queue_.end(); waiting != queue_.begin() && !std::prev(waiting)->key.empty();) {
    if ((--waiting)->key == key) {
      Erase(waiting);
      ++counts_.replaced;
      return;
    }
  }
}

std::size_t CUdpReceiver::MakeRoom(const std::string& key, std::size_t size) {
  if (Fits(size)) return 0;
  // The sets that a later set of the same values (the one to come too)
  // supersedes, found from the newest back.
  std::vector<bool> superseded(queue_.size(), false);
  std::unordered_set<std::string> later;
  if (!key.empty()) later.insert(key);
  for (std::size_t i = queue_.size(); i-- > 0;) {
    if (!queue_[i].key.empty()) superseded[i] = !later.insert(queue_[i].key).second;
  }
  std::size_t dropped = 0;
  std::size_t position = 0;
  for (auto queued = queue_.begin(); !Fits(size) && queued != queue_.end(); ++position) {
    if (superseded[position]) {
      Erase(queued);
      ++dropped;
    } else {
      ++queued;
    }
  }
  // A set goes before any other packet.
  for (auto queued = queue_.begin(); !key.empty() && !Fits(size) && queued != queue_.end();) {
    if (queued->key.empty()) {
      Erase(queued);
      ++dropped;
    } else {
      ++queued;
    }
  }
  // Else the packet that came is the one dropped.
  return Fits(size) ? dropped : dropped + 1;
}

void CUdpReceiver::NoteOverflow(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL) continue;
    std::uint32_t total = 0;
    std::memcpy(&total, CMSG_DATA(c), sizeof total);
    const std::uint32_t fresh = total - systemDropsSeen_;  // the count wraps around
    systemDropsSeen_ = total;
    if (fresh == 0) continue;
    bool reportNow = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      counts_.overflowed += fresh;
      reportNow = NoteDrops(fresh);
    }
    if (reportNow) ReportDrops();
  }
}

bool CUdpReceiver::NoteDrops(std::size_t count) {
  droppedSinceReport_ += count;
  return clock_() - lastReport_ >= kReportInterval;
}

bool CUdpReceiver::NoteRefusal() {
  ++refusedSinceReport_;
  return clock_() - lastReport_ >= kReportInterval;
}

void CUdpReceiver::ReportDrops() {
  std::size_t dropped = 0, droppedInAll = 0, refused = 0, refusedInAll = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastReport_ = clock_();
    dropped = std::exchange(droppedSinceReport_, 0);
    refused = std::exchange(refusedSinceReport_, 0);
    droppedInAll = counts_.dropped + counts_.overflowed + counts_.stale;
    refusedInAll = counts_.refused;
  }
  if (dropped > 0) {
    WriteErrorLine("dendrix: OSC: " + std::to_string(dropped) + (dropped == 1 ? " datagram" : " datagrams") +
                   " dropped, arriving faster than they are processed (" + std::to_string(droppedInAll) +
                   " dropped in all)");
  }
  if (refused > 0) {
    WriteErrorLine("dendrix: OSC: " + std::to_string(refused) + (refused == 1 ? " send" : " sends") +
                   " held back, over the limit of " + std::to_string(sendLimit_.load()) +
                   " bytes a second to one host; values and answers go out as it allows (" +
                   std::to_string(refusedInAll) + " held back in all)");
  }
}

int CUdpReceiver::MillisecondsUntilReport() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (droppedSinceReport_ == 0 && refusedSinceReport_ == 0) return -1;
  const auto left = kReportInterval - (clock_() - lastReport_);
  return std::max<int>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void CUdpReceiver::WakeReceivingThread() {
  const char wake = 1;
  // A full pipe already holds a wake.
  while (wakeWrite_ != -1 && write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
  }
}

void CUdpReceiver::Receive() {
  pollfd watched[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  for (;;) {
    // While drops wait to be reported, wake up in time to report them.
    const int ready = poll(watched, 2, MillisecondsUntilReport());
    if (ready < 0 && errno != EINTR) {
      WriteErrorLine("dendrix: OSC receiver stopped: " + SystemError());
      break;
    }
    if (ready == 0) ReportDrops();
    if (ready <= 0) continue;
    if (watched[1].revents != 0) {
      char wakes[64];
      while (read(wakeRead_, wakes, sizeof wakes) > 0) {
      }
      if (stopping_) break;
    }
    if (watched[0].revents & POLLERR) ReadErrors();
    if ((watched[0].revents & POLLIN) && !ReadDatagram()) break;
  }
  ReportDrops();
}

bool CUdpReceiver::ReadDatagram() {
  iovec data{buffer_.get(), kMaxDatagram};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
  Datagram datagram;
  msghdr message{};
  message.msg_name = &datagram.sender.address;
  message.msg_namelen = sizeof datagram.sender.address;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_TRUNC makes recvmsg return the datagram's real length, so that one
  // that did not fit is recognised rather than handed over cut short.
  const ssize_t length = recvmsg(socket_, &message, MSG_TRUNC | MSG_DONTWAIT);
  if (length < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) return true;
    WriteErrorLine("dendrix: OSC receiver stopped: " + SystemError());
    return false;
  }
  NoteOverflow(message);
  if (static_cast<std::size_t>(length) > kMaxDatagram) {
    WriteErrorLine("dendrix: OSC datagram of " + std::to_string(length) + " bytes dropped: larger than " +
                   std::to_string(kMaxDatagram) + " bytes");
    return true;
  }
  datagram.sender.length = message.msg_namelen;
  datagram.bytes.assign(buffer_.get(), buffer_.get() + length);
  Enqueue(std::move(datagram));
  return true;
}

void CUdpReceiver::ReadErrors() {
  bool wake = false;
  for (;;) {
    char data[64];
    iovec dataVector{data, sizeof data};
    alignas(cmsghdr) char control[512];
    // The destination of the datagram the error is for.
    Peer peer;
    msghdr message{};
    message.msg_name = &peer.address;
    message.msg_namelen = sizeof peer.address;
    message.msg_iov = &dataVector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      break;  // none left
    }
    peer.length = message.msg_namelen;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      const bool error = (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                         (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR);
      if (!error) continue;
      sock_extended_err extended;
      std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
      if (!ReportsUnreachable(extended)) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (unreachable_.size() < kMaxUnreachable &&
          std::find(unreachable_.begin(), unreachable_.end(), peer) == unreachable_.end()) {
        unreachable_.push_back(peer);
      }
      wake = wake || !wakePending_;
      wakePending_ = true;
    }
  }
  // An error the queue had no room for is still pending on the socket, where
  // it would keep waking the thread; it names no peer, and is dropped.
  int pending = 0;
  socklen_t size = sizeof pending;
  getsockopt(socket_, SOL_SOCKET, SO_ERROR, &pending, &size);
  if (wake && wake_) wake_();
}
