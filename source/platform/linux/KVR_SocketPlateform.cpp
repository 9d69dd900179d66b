#include "net/KVR_SocketPlateform.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/KVR_Seam.h"

// The handle and its users. A use is one atomic increment and decrement of
// `word` (the user count, with the closing bit on top): a send or receive
// takes no lock and wakes no one. Only a user that leaves while a close is
// under way takes the mutex, to wake the closer waiting for the count to
// reach zero.
struct KVR_SocketPlateform::State {
  static constexpr uint32_t Closing = 0x80000000u;
  static constexpr uint32_t UserMask = ~Closing;

  std::mutex mutex;  // serialises create, adopt and close; the closer waits under it
  std::condition_variable idle;
  std::atomic<int> fd{-1};
  std::atomic<uint32_t> word{0};
  // Whether sendBatch cuts runs into segments: 0 not asked yet, 1 yes, -1
  // no (the system lacks it or refused it).
  std::atomic<int> segmentation{0};
};

namespace {

// One registered use of the handle for the length of a system call.
class Use {
 public:
  explicit Use(KVR_SocketPlateform::State& state) : m_state(state) {
    const uint32_t before = state.word.fetch_add(1, std::memory_order_acq_rel);
    const int fd = state.fd.load(std::memory_order_acquire);
    if (fd < 0) {
      m_error = EBADF;
      leave();
    } else if (before & KVR_SocketPlateform::State::Closing) {
      m_error = EINTR;
      leave();
    } else {
      m_fd = fd;
    }
  }
  ~Use() {
    if (m_fd >= 0) leave();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  int fd() const { return m_fd; }
  // 0 when the handle may be used, else the error the operation reports.
  int error() const { return m_error; }
  // Whether a close began while the call ran.
  bool interrupted() const {
    return (m_state.word.load(std::memory_order_acquire) & KVR_SocketPlateform::State::Closing) != 0;
  }
  // The error to report for a call that failed with errno value code.
  int failure(int code) const { return interrupted() ? EINTR : code; }

 private:
  void leave() {
    const uint32_t before = m_state.word.fetch_sub(1, std::memory_order_acq_rel);
    // The last user out while a close waits: the closer checks the count
    // under the mutex, so the wake-up cannot fall between its check and
    // its wait.
    if (before == (KVR_SocketPlateform::State::Closing | 1u)) {
      std::lock_guard<std::mutex> lock(m_state.mutex);
      m_state.idle.notify_all();
    }
  }

  KVR_SocketPlateform::State& m_state;
  int m_fd = -1;
  int m_error = 0;
};

sockaddr_in toSystemAddress(const void* record, uint16_t port) {
  sockaddr_in address{};
  if (record) std::memcpy(&address, record, sizeof address);
  address.sin_family = AF_INET;
  if (!record) address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  std::memset(address.sin_zero, 0, sizeof address.sin_zero);
  return address;
}

int setIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

// What one call of sendBatch carries at most: messages, datagrams, and
// datagrams and bytes of one segmented message (the oldest systems with
// segmentation take 64 segments and a 64 KiB message).
constexpr unsigned int kBatchMessages = 64;
constexpr unsigned int kBatchDatagrams = 256;
constexpr unsigned int kMaxSegments = 64;
constexpr size_t kMaxSegmentedBytes = 65000;

// One sendmmsg over the leading datagrams. With segment, each run of
// datagrams of one length to one destination is one message the system cuts
// into them. Answers 0, or the error of the first message, which then
// failed whole: sent gets the datagrams of the messages that went, failed
// those of the message that failed, segmentedFailure whether that one was
// cut into segments.
int sendMessages(int fd, const KVR_OutgoingDatagram* datagrams, unsigned int count, bool segment, unsigned int& sent,
                 unsigned int& failed, bool& segmentedFailure) {
  mmsghdr messages[kBatchMessages];
  iovec parts[kBatchDatagrams];
  sockaddr_in addresses[kBatchMessages];
  alignas(cmsghdr) char controls[kBatchMessages][CMSG_SPACE(sizeof(uint16_t))];
  unsigned int runs[kBatchMessages];
  unsigned int used = 0;
  unsigned int i = 0;
  while (i < count && i < kBatchDatagrams && used < kBatchMessages) {
    const KVR_OutgoingDatagram& first = datagrams[i];
    unsigned int j = i + 1;
    if (segment) {
      size_t bytes = first.length;
      while (j < count && j < kBatchDatagrams && j - i < kMaxSegments && datagrams[j].length == first.length &&
             datagrams[j].address == first.address && datagrams[j].port == first.port &&
             bytes + first.length <= kMaxSegmentedBytes) {
        bytes += first.length;
        ++j;
      }
    }
    for (unsigned int k = i; k < j; ++k) parts[k] = iovec{const_cast<void*>(datagrams[k].data), datagrams[k].length};
    sockaddr_in& address = addresses[used];
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(first.address);
    address.sin_port = htons(first.port);
    mmsghdr& message = messages[used];
    message = mmsghdr{};
    message.msg_hdr.msg_name = &address;
    message.msg_hdr.msg_namelen = sizeof address;
    message.msg_hdr.msg_iov = &parts[i];
    message.msg_hdr.msg_iovlen = j - i;
    if (j - i > 1) {
      message.msg_hdr.msg_control = controls[used];
      message.msg_hdr.msg_controllen = sizeof controls[used];
      cmsghdr* control = CMSG_FIRSTHDR(&message.msg_hdr);
      control->cmsg_level = SOL_UDP;
      control->cmsg_type = UDP_SEGMENT;
      control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
      const auto size = static_cast<uint16_t>(first.length);
      std::memcpy(CMSG_DATA(control), &size, sizeof size);
    }
    runs[used++] = j - i;
    i = j;
  }
  sent = 0;
  failed = 0;
  segmentedFailure = false;
  const int done = ::sendmmsg(fd, messages, used, MSG_NOSIGNAL);
  if (done < 0) {
    failed = runs[0];
    segmentedFailure = runs[0] > 1;
    return errno;
  }
  for (int m = 0; m < done; ++m) sent += runs[m];
  return 0;
}

}  // namespace

KVR_SocketPlateform::KVR_SocketPlateform(int protocol) : m_protocol(protocol), m_state(new State) {}

KVR_SocketPlateform::~KVR_SocketPlateform() {
  if (isOpen()) close();
  delete m_state;
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] intptr_t KVR_SocketPlateform::handle() const {
  const int fd = m_state->fd.load(std::memory_order_acquire);
  return fd < 0 ? InvalidHandle : fd;
}

namespace {

// A new IPv4 handle of the type, not yet the socket's; -1 with errno set on
// failure.
int newHandle(int type) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Broadcast (including the loopback broadcast) is part of what the library's
  // datagram sockets do; the system refuses it unless asked first.
  if (type == SOCK_DGRAM) {
    int error = setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1);
    if (error != 0) {
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

}  // namespace

int KVR_SocketPlateform::create() {
  int fd = newHandle(m_protocol == 1 ? SOCK_STREAM : SOCK_DGRAM);
  if (fd < 0) return errno;
  adopt(fd);
  return 0;
}

void KVR_SocketPlateform::adopt(intptr_t handle) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->fd.store(static_cast<int>(handle), std::memory_order_release);
}

int KVR_SocketPlateform::close() {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  const int fd = m_state->fd.load(std::memory_order_acquire);
  if (fd < 0) return EBADF;
  // Another close is under way (it waits with the mutex released).
  if (m_state->word.fetch_or(State::Closing, std::memory_order_acq_rel) & State::Closing) return EBADF;
  // Closing alone does not wake a thread blocked in the handle: shut it down
  // first, let every user leave, then release the number.
  ::shutdown(fd, SHUT_RDWR);
  m_state->idle.wait(lock, [this] { return (m_state->word.load(std::memory_order_acquire) & State::UserMask) == 0; });
  int result = ::close(fd) == 0 ? 0 : errno;
  // Users arriving from here see no handle (EBADF), as after the close.
  m_state->fd.store(-1, std::memory_order_release);
  m_state->word.fetch_and(State::UserMask, std::memory_order_acq_rel);
  return result;
}

int KVR_SocketPlateform::setBlocking(bool blocking) {
  Use use(*m_state);
  if (use.error()) return use.error();
  int flags = fcntl(use.fd(), F_GETFL, 0);
  if (flags < 0) return errno;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(use.fd(), F_SETFL, flags) == 0 ? 0 : errno;
}

int KVR_SocketPlateform::setTimeouts(unsigned int ms) {
  Use use(*m_state);
  if (use.error()) return use.error();
  timeval value{};
  value.tv_sec = ms / 1000;
  value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (setsockopt(use.fd(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return errno;
  if (setsockopt(use.fd(), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0) return errno;
  return 0;
}

int KVR_SocketPlateform::setBufferSize(bool receive, unsigned int size) {
  Use use(*m_state);
  if (use.error()) return use.error();
  return setIntOption(use.fd(), SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, static_cast<int>(size));
}

int KVR_SocketPlateform::getBufferSize(bool receive, unsigned int& size) {
  Use use(*m_state);
  if (use.error()) return use.error();
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(use.fd(), SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &value, &length) != 0) return errno;
  size = static_cast<unsigned int>(value);
  return 0;
}

int KVR_SocketPlateform::shutdown(bool receive, bool send) {
  Use use(*m_state);
  if (use.error()) return use.error();
  int how = receive && send ? SHUT_RDWR : (receive ? SHUT_RD : SHUT_WR);
  return ::shutdown(use.fd(), how) == 0 ? 0 : errno;
}

int KVR_SocketPlateform::setNoDelay() {
  Use use(*m_state);
  if (use.error()) return use.error();
  return setIntOption(use.fd(), IPPROTO_TCP, TCP_NODELAY, 1);
}

int KVR_SocketPlateform::setReuseAddress() {
  Use use(*m_state);
  if (use.error()) return use.error();
  return setIntOption(use.fd(), SOL_SOCKET, SO_REUSEADDR, 1);
}

int KVR_SocketPlateform::setBroadcast() {
  Use use(*m_state);
  if (use.error()) return use.error();
  return setIntOption(use.fd(), SOL_SOCKET, SO_BROADCAST, 1);
}

namespace {

// A classic filter program of one instruction answering value: as a
// socket filter 0 drops the datagram, as a port-sharing steering program
// it is the index of the socket that gets it.
int attachAnswer(int fd, int option, uint32_t value) {
  sock_filter answer[] = {BPF_STMT(BPF_RET | BPF_K, value)};
  sock_fprog program{};
  program.len = 1;
  program.filter = answer;
  return setsockopt(fd, SOL_SOCKET, option, &program, sizeof program) == 0 ? 0 : errno;
}

}  // namespace

int KVR_SocketPlateform::shareReceivingPort(bool shared) {
  Use use(*m_state);
  if (use.error()) return use.error();
  return setIntOption(use.fd(), SOL_SOCKET, SO_REUSEPORT, shared ? 1 : 0);
}

int KVR_SocketPlateform::steerToFirst() {
  Use use(*m_state);
  if (use.error()) return use.error();
  return attachAnswer(use.fd(), SO_ATTACH_REUSEPORT_CBPF, 0);
}

int KVR_SocketPlateform::openSendingFrom(uint16_t port) {
  if (isOpen()) return EISCONN;
  // The handle becomes the socket's only once bound: a send from it before
  // would leave from a port of the system's choosing.
  int fd = newHandle(SOCK_DGRAM);
  if (fd < 0) return errno;
  int error = setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (error == 0) error = setIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1);
  // Before the bind: nothing is queued on it from the moment it shares the
  // port.
  if (error == 0) error = attachAnswer(fd, SO_ATTACH_FILTER, 0);
  if (error == 0) {
    sockaddr_in address = toSystemAddress(nullptr, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  adopt(fd);
  return 0;
}

int KVR_SocketPlateform::receive(void* buffer, unsigned int length, unsigned int& received, bool discardExcess) {
  received = 0;
  Use use(*m_state);
  if (use.error()) return use.error();
  // On a datagram socket MSG_TRUNC gives the datagram's real length, so one
  // longer than the buffer is seen rather than cut silently.
  bool datagram = m_protocol == 2;
  ssize_t got = ::recv(use.fd(), buffer, length, datagram ? MSG_TRUNC : 0);
  if (got < 0) return use.failure(errno);
  if (got == 0 && use.interrupted()) return EINTR;
  if (datagram && static_cast<size_t>(got) > length) {
    if (!discardExcess) return EMSGSIZE;
    got = static_cast<ssize_t>(length);
  }
  received = static_cast<unsigned int>(got);
  return 0;
}

int KVR_SocketPlateform::receiveWaiting(void* buffer, unsigned int length, unsigned int& received, bool peek) {
  received = 0;
  Use use(*m_state);
  if (use.error()) return use.error();
  const ssize_t got = ::recv(use.fd(), buffer, length, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
  if (got < 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
  received = static_cast<unsigned int>(got);
  return 0;
}

int KVR_SocketPlateform::receiveFrom(void* buffer, unsigned int length, unsigned int& received, void* fromRecord) {
  received = 0;
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t got = ::recvfrom(use.fd(), buffer, length, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got < 0) return use.failure(errno);
  // A close shuts the handle down, which ends a waiting receive with an empty
  // result; that is an interruption, not an empty datagram.
  if (got == 0 && use.interrupted()) return EINTR;
  if (static_cast<size_t>(got) > length) return EMSGSIZE;
  received = static_cast<unsigned int>(got);
  std::memcpy(fromRecord, &from, sizeof from);
  return 0;
}

int KVR_SocketPlateform::send(const void* buffer, unsigned int length, unsigned int& sent) {
  sent = 0;
  Use use(*m_state);
  if (use.error()) return use.error();
  ssize_t done = ::send(use.fd(), buffer, length, MSG_NOSIGNAL);
  if (done < 0) return use.failure(errno);
  sent = static_cast<unsigned int>(done);
  return 0;
}

int KVR_SocketPlateform::sendTo(const void* buffer, unsigned int length, const void* addressRecord, uint16_t port) {
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in address = toSystemAddress(addressRecord, port);
  ssize_t done =
      ::sendto(use.fd(), buffer, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (done < 0) return use.failure(errno);
  return 0;
}

[[gnu::hot]] int KVR_SocketPlateform::sendToIPv4(const void* buffer, unsigned int length, uint32_t hostOrderAddress,
                                                 uint16_t port) {
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  address.sin_port = htons(port);
  ssize_t done =
      ::sendto(use.fd(), buffer, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (done < 0) return use.failure(errno);
  return 0;
}

unsigned int KVR_SocketPlateform::sendBatch(const KVR_OutgoingDatagram* datagrams, unsigned int count, int* errors) {
  Use use(*m_state);
  if (use.error()) {
    for (unsigned int k = 0; k < count; ++k) errors[k] = use.error();
    return 0;
  }
  BatchCall* standIn = KVR_Seam<BatchCall>::installed();
  bool segment = false;
  if (!standIn && m_protocol == 2) {
    int allowed = m_state->segmentation.load(std::memory_order_relaxed);
    if (allowed == 0) {
      // Asking for the option tells whether the system has it at all.
      int value = 0;
      socklen_t length = sizeof value;
      allowed = getsockopt(use.fd(), SOL_UDP, UDP_SEGMENT, &value, &length) == 0 ? 1 : -1;
      m_state->segmentation.store(allowed, std::memory_order_relaxed);
    }
    segment = allowed > 0;
  }
  unsigned int done = 0;
  unsigned int went = 0;
  while (done < count) {
    const unsigned int left = count - done;
    unsigned int sent = 0;
    unsigned int failed = 0;
    int error = 0;
    if (standIn) {
      error = standIn->send(datagrams + done, left, sent);
      sent = std::min(sent, left);
      failed = error != 0 && sent < left ? 1 : 0;
    } else {
      bool segmentedFailure = false;
      error = sendMessages(use.fd(), datagrams + done, left, segment, sent, failed, segmentedFailure);
      if (segmentedFailure) {
        // The run once more, a datagram a message: where that goes out, the
        // system refused only the segmentation.
        error = sendMessages(use.fd(), datagrams + done, failed, false, sent, failed, segmentedFailure);
        if (sent > 0) {
          m_state->segmentation.store(-1, std::memory_order_relaxed);
          segment = false;
        }
      }
    }
    // A call that moves nothing on counts as a failure of its first datagram.
    if (sent == 0 && failed == 0) {
      error = error != 0 ? error : EIO;
      failed = 1;
    }
    for (unsigned int k = 0; k < sent; ++k) errors[done + k] = 0;
    done += sent;
    went += sent;
    for (unsigned int k = 0; k < failed && done < count; ++k) errors[done++] = use.failure(error);
    if (done < count && use.interrupted()) {
      while (done < count) errors[done++] = EINTR;
    }
  }
  return went;
}

int KVR_SocketPlateform::connect(const void* addressRecord, uint16_t port) {
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in address = toSystemAddress(addressRecord, port);
  if (::connect(use.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  return use.failure(errno);
}

int KVR_SocketPlateform::connectStart(const void* addressRecord, uint16_t port) {
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in address = toSystemAddress(addressRecord, port);
  if (::connect(use.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  return errno == EINPROGRESS ? InProgress : errno;
}

int KVR_SocketPlateform::pendingError(int& error) {
  Use use(*m_state);
  if (use.error()) return use.error();
  socklen_t length = sizeof error;
  error = 0;
  return getsockopt(use.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? 0 : errno;
}

int KVR_SocketPlateform::bind(const void* addressRecord, uint16_t port) {
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in address = toSystemAddress(addressRecord, port);
  return ::bind(use.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

int KVR_SocketPlateform::listen(int backlog) {
  Use use(*m_state);
  if (use.error()) return use.error();
  return ::listen(use.fd(), backlog) == 0 ? 0 : errno;
}

int KVR_SocketPlateform::accept(intptr_t& accepted, void* peerRecord) {
  accepted = InvalidHandle;
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = ::accept4(use.fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return use.failure(errno);
  if (use.interrupted()) {
    ::close(fd);
    return EINTR;
  }
  accepted = fd;
  std::memcpy(peerRecord, &peer, sizeof peer);
  return 0;
}

int KVR_SocketPlateform::localPort(uint16_t& port, bool& isIpv4) {
  port = 0;
  isIpv4 = false;
  Use use(*m_state);
  if (use.error()) return use.error();
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(use.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return errno;
  if (address.ss_family != AF_INET) return 0;
  isIpv4 = true;
  port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  return 0;
}

int KVR_SocketPlateform::wait(std::vector<WaitEntry>& entries, unsigned int timeoutMs, unsigned int& readyCount) {
  readyCount = 0;
  std::vector<std::unique_ptr<Use>> uses;
  std::vector<pollfd> fds;
  uses.reserve(entries.size());
  fds.reserve(entries.size());
  int error = 0;
  for (WaitEntry& entry : entries) {
    uses.push_back(std::make_unique<Use>(*entry.socket->m_state));
    const Use* use = uses.back().get();
    if (use->error()) {
      error = use->error();
      break;
    }
    pollfd fd{};
    fd.fd = use->fd();
    if (entry.read) fd.events |= POLLIN;
    if (entry.write) fd.events |= POLLOUT;
    if (entry.error) fd.events |= POLLPRI;
    fds.push_back(fd);
  }
  if (error == 0) {
    int result = ::poll(fds.data(), fds.size(), timeoutMs == 0 ? -1 : static_cast<int>(timeoutMs));
    if (result < 0) error = errno;
    for (const auto& use : uses) {
      if (use->interrupted()) error = EINTR;
    }
    if (error == 0) {
      for (size_t i = 0; i < entries.size(); ++i) {
        WaitEntry& entry = entries[i];
        short events = fds[i].revents;
        // A closed or failed connection counts as ready, so that the next
        // receive or send reports what happened.
        entry.readyRead = entry.read && (events & (POLLIN | POLLHUP | POLLERR));
        entry.readyWrite = entry.write && (events & (POLLOUT | POLLHUP | POLLERR));
        entry.readyError = entry.error && (events & (POLLPRI | POLLERR));
        if (entry.readyRead || entry.readyWrite || entry.readyError) ++readyCount;
      }
    }
  }
  return error;
}
