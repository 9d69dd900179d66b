// The session side of the simulated ZelNet device: its TCP server, the
// reverse connection and the requests of a session.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sim/zelnet/SimZelNetDevice.h"
#include "sim/zelnet/SimZelNetSockets.h"

namespace {

using W = SimZelNetWire;

constexpr int kPollMs = 20;
// The settings travel in blocks of this size; a block's index times this is its offset.
constexpr size_t kBlock = 512;
constexpr uint32_t kBackEndVersion = 15;

std::string tcpPeerText(const sockaddr_in& peer) {
  return "tcp:" + zelNetSimPeerText(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
}

}  // namespace

// What the session thread keeps of the current session.
struct SimZelNetDevice::Session {
  // Minus 1 without a session. Other threads go by the copy in m_session, under m_sessionMutex.
  int socket = -1;
  // Bytes received that don't make up a whole frame yet.
  std::vector<uint8_t> stream;
  // True from the start for a reverse connection, otherwise set by each login.
  bool loggedIn = false;
  // Accepted but never read from.
  bool silent = false;
  std::string peer;
};

// On failure m_server is -1 again and nothing stays open. The port is read back from the socket,
// so a model port of 0 ends up as the one the system picked.
bool SimZelNetDevice::openServer() {
  m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_server < 0) return false;
  const int on = 1;
  ::setsockopt(m_server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in where = zelNetSimSocketAddress(m_address, m_identity.model.sessionPort);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::bind(m_server, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(m_server, 5) != 0 ||
      ::getsockname(m_server, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    ::close(m_server);
    m_server = -1;
    return false;
  }
  m_sessionPort = ntohs(bound.sin_port);
  return true;
}

// The loop of the session thread: each round first makes a reverse connection if one was asked
// for, then polls, then either accepts or reads. One session exists at a time and starting another
// closes it.
void SimZelNetDevice::runSessions() {
  Session session;
  std::vector<uint8_t> buffer(4096);
  while (!m_stopping) {
    bool reverse = false;
    uint32_t host = 0;
    uint16_t port = 0;
    {
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      // Takes the request and clears it in one step. m_connecting is set under the same lock, so
      // another thread never finds the request gone and the connecting not yet begun.
      std::swap(reverse, m_reverseAsked);
      m_connecting = reverse;
      host = m_reverseHost;
      port = m_reversePort;
    }
    if (reverse) {
      const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Bound to the device's own address, so the host sees the connection come from the device;
      // port 0 leaves the port to the system.
      const sockaddr_in own = zelNetSimSocketAddress(m_address, 0);
      const sockaddr_in target = zelNetSimSocketAddress(host, port);
      if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&own), sizeof own) == 0 &&
          ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        ++m_reversed;
        // A connection the device made itself counts as logged in.
        startSession(session, socket, true, false);
      } else if (socket >= 0) {
        ::close(socket);
      }
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      m_connecting = false;
    }
    // A silent session is left out of the poll, so even the host closing it goes unnoticed; it
    // lasts until another session replaces it or the thread stops.
    pollfd waiting[2] = {{m_server, POLLIN, 0}, {session.silent ? -1 : session.socket, POLLIN, 0}};
    if (::poll(waiting, 2, kPollMs) <= 0) continue;
    // What the older connection sent comes first (a restart request right
    // before the host connects again, for instance): a newer connection is
    // taken once the older one has nothing more to read.
    const bool sessionReadable =
        session.socket >= 0 && !session.silent && (waiting[1].revents & (POLLIN | POLLHUP | POLLERR));
    if ((waiting[0].revents & POLLIN) && !sessionReadable) {
      const int socket = ::accept4(m_server, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket >= 0) {
        // Counts refused connections too.
        ++m_accepted;
        bool close = false;
        Fault fault;
        const bool faulty = takeFault(AcceptKey, fault);
        close = faulty && fault.kind == FaultKind::ClosedConnection;
        {
          // Held while the extension is used. It is not asked when the fault already closes the
          // connection.
          std::shared_lock<std::shared_mutex> use(m_extensionMutex);
          if (Extension* extension = m_extension.load()) close = close || extension->refusesSession();
        }
        if (close) {
          ::close(socket);
        } else {
          // Reached only for a connection that is kept, so a refused one leaves the older session
          // as it was.
          startSession(session, socket, false, faulty && fault.kind == FaultKind::SilentAccept);
        }
      }
    }
    if (sessionReadable) {
      // Set before the bytes leave the socket and cleared once they are answered or the session is
      // closed, so input is never both off the socket and unmarked.
      m_sessionInput = true;
      const ssize_t got = ::recv(session.socket, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        closeSession(session);
      } else {
        session.stream.insert(session.stream.end(), buffer.begin(), buffer.begin() + got);
        // False covers a refused frame, a wanted close and a failed send alike; each ends the
        // session.
        if (!handleFrames(session)) closeSession(session);
      }
      m_sessionInput = false;
    }
  }
  closeSession(session);
}

void SimZelNetDevice::startSession(Session& session, int socket, bool loggedIn, bool silent) {
  // Must come first: the fields below still describe the older session, and its socket would be
  // lost if they were overwritten.
  closeSession(session);
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length);
  session.socket = socket;
  session.stream.clear();
  session.loggedIn = loggedIn;
  session.silent = silent;
  session.peer = tcpPeerText(peer);
  {
    // Socket, silent flag and peer change together, so sendOnSession() never logs a frame under
    // the older session's peer.
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_session = socket;
    m_sessionSilent = silent;
    m_sessionPeer = session.peer;
  }
  m_sessionChanged.notify_all();
}

// Does nothing without a session, so it can be called again.
void SimZelNetDevice::closeSession(Session& session) {
  if (session.socket < 0) return;
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Cleared before the socket is closed: a sendOnSession() on another thread then finds no
    // session and can't write to a descriptor number that may already be reused.
    m_session = -1;
  }
  ::close(session.socket);
  session.socket = -1;
  session.stream.clear();
  m_sessionChanged.notify_all();
}

// After the session thread has stopped: nothing is left open.
void SimZelNetDevice::closeSession() {
  // Finds nothing to do when runSessions() closed its session on the way out.
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  if (m_session >= 0) ::close(m_session);
  m_session = -1;
}

// For frames sent outside the answering of a request. It shares the mutex with sendFrame(), so two
// frames never mix on the connection. False without a session or when not all bytes were taken.
bool SimZelNetDevice::sendOnSession(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  if (m_session < 0) return false;
  // Logged before it leaves, as the datagrams are.
  m_log.add(SimZelNetLog::Direction::FromDevice, m_sessionPeer, bytes);
  return ::send(m_session, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool SimZelNetDevice::waitForSession(bool up, unsigned int limitMs) {
  std::unique_lock<std::mutex> lock(m_sessionMutex);
  // The state is checked before waiting, so a session that is already up or down returns at once.
  return m_sessionChanged.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return (m_session >= 0) == up; });
}

bool SimZelNetDevice::sendFrame(Session& session, const std::vector<uint8_t>& bytes) {
  // Logging and sending under one lock keeps the log in the order the frames leave.
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  m_log.add(SimZelNetLog::Direction::FromDevice, session.peer, bytes);
  return ::send(session.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The caller must hold m_extensionMutex and keep it for as long as it uses the returned pointer.
SimZelNetDevice::Extension* SimZelNetDevice::claimingExtension(uint16_t opcode) const {
  Extension* extension = m_extension.load();
  return extension && extension->claimsOpcode(opcode) ? extension : nullptr;
}

// Zero means the frame can't be sized, which closes the session. The order is a claiming
// extension, the device's own opcodes, liveness, then the extension for what is left.
size_t SimZelNetDevice::frameSizeOf(uint16_t opcode) const {
  {
    std::shared_lock<std::shared_mutex> use(m_extensionMutex);
    // A claim is final: a size of 0 from here is not looked up further.
    if (const Extension* extension = claimingExtension(opcode)) return extension->sessionFrameSize(opcode);
  }
  switch (opcode) {
    case W::OpProbe:
    case W::OpBackEndVersion:
      // For opcode 0 this holds only for a probe; handleFrames() corrects it for an alive request.
      return W::ProbeSize;
    case W::OpSettingsWrite:
      return W::SettingsWriteRequest::Size;
    case W::OpSettingsRead:
    case W::OpDmxInfo:
      return W::ValueRequest::Size;
    case W::OpDataChunk:
      return W::DataChunkRequest::Size;
    case W::OpUsbTransfert:
      return W::UsbTransfertRequest::Size;
    case W::OpCloseNotice:
      return m_identity.model.frameSize;
    case W::OpSalt:
    case W::OpDmxInfoTcp:
      return W::HeaderSize;
    case W::OpLogin:
      return W::LoginRequest::Size;
    default: {
      if (const size_t size = livenessFrameSize(opcode)) return size;
      std::shared_lock<std::shared_mutex> use(m_extensionMutex);
      const Extension* extension = m_extension.load();
      return extension ? extension->sessionFrameSize(opcode) : 0;
    }
  }
}

// Cuts whole frames off the start of the stream and handles them in order. True keeps the session,
// with an incomplete frame left for the next read; false closes it.
bool SimZelNetDevice::handleFrames(Session& session) {
  while (session.stream.size() >= 10) {
    size_t size = frameSizeOf(W::readU16(session.stream.data() + 8));
    // Opcode 0 is a probe (u32 15 after the opcode) or an alive request.
    bool probeClaimed = false;
    {
      std::shared_lock<std::shared_mutex> use(m_extensionMutex);
      // Only the fact is kept, not the pointer, as the lock ends here.
      probeClaimed = claimingExtension(W::OpProbe) != nullptr;
    }
    if (W::readU16(session.stream.data() + 8) == W::OpProbe && !probeClaimed) {
      // The value that tells the two kinds apart ends at byte 13, so nothing is decided before a
      // probe's length has arrived.
      if (session.stream.size() < W::ProbeSize) return true;
      if (W::readU32(session.stream.data() + 10) != 15) {
        size = m_identity.model.wholeFrameRequests ? m_identity.model.frameSize : kAliveRequestSize;
      }
    }
    if (size == 0) {
      // Everything left is logged as one entry, since the end of the unknown frame can't be told.
      m_log.add(SimZelNetLog::Direction::ToDevice, session.peer, session.stream);
      return false;
    }
    if (session.stream.size() < size) return true;
    const std::vector<uint8_t> frame(session.stream.begin(), session.stream.begin() + size);
    session.stream.erase(session.stream.begin(), session.stream.begin() + size);
    m_log.add(SimZelNetLog::Direction::ToDevice, session.peer, frame);
    if (!handleFrame(session, frame)) return false;
  }
  return true;
}

// Starts a zeroed reply with the family word and the opcode. The 8 bytes at 10 go back to the host
// unchanged when both frames have room for a header; the callers fill in the rest.
std::vector<uint8_t> SimZelNetDevice::replyHeader(uint16_t opcode, const std::vector<uint8_t>& request,
                                                  size_t size) const {
  std::vector<uint8_t> reply(size, 0);
  std::copy_n(simFamilyWord(m_identity.model.row), 8, reply.begin());
  W::writeU16(reply.data() + 8, opcode);
  if (request.size() >= W::HeaderSize && size >= W::HeaderSize)
    std::copy_n(request.begin() + 10, 8, reply.begin() + 10);
  return reply;
}

bool SimZelNetDevice::handleFrame(Session& session, const std::vector<uint8_t>& frame) {
  const uint16_t opcode = W::readU16(frame.data() + 8);
  const bool open =
      opcode == W::OpProbe || opcode == W::OpBackEndVersion || opcode == W::OpSalt || opcode == W::OpLogin;
  // A session the device accepted serves nothing before its login.
  if (!session.loggedIn && !open) return false;
  std::vector<uint8_t> reply;
  // An opcode the extension claims is its own, whatever the device knows.
  constexpr uint32_t kClaimed = 0x10000;
  // Held while a claiming extension answers.
  std::shared_lock<std::shared_mutex> claimUse(m_extensionMutex);
  Extension* claimed = claimingExtension(opcode);
  // Must be released here: livenessReply() and the default case lock this mutex again, and a
  // thread may not lock a shared_mutex it already holds.
  if (!claimed) claimUse.unlock();
  // kClaimed is one above the largest 16-bit opcode, so it can't meet any other case.
  switch (claimed ? kClaimed : uint32_t{opcode}) {
    case kClaimed:
      if (!claimed->onSessionFrame(frame, reply)) return false;
      // Taken without an answer; the session goes on.
      if (reply.empty()) return true;
      break;
    case W::OpProbe: {
      // Any size but a probe's marks an alive request, as handleFrames() cut it.
      if (frame.size() != W::ProbeSize) {
        livenessReply(opcode, frame, reply);
        break;
      }
      // A probe is answered for the common word (row 0) and the device's own; one for another
      // family is ignored and the session stays open.
      if (simFamilyOfWord(frame.data()) != 0 && simFamilyOfWord(frame.data()) != m_identity.model.row) return true;
      reply = discoveryReply(RecordForm::Full48);
      break;
    }
    case W::OpBackEndVersion:
      reply = replyHeader(opcode, frame, 14);
      W::writeU32(reply.data() + 10, kBackEndVersion);
      break;
    case W::OpSalt: {
      reply = replyHeader(opcode, frame, 54);
      std::array<uint8_t, 32> salt{};
      RAND_bytes(salt.data(), static_cast<int>(salt.size()));
      std::copy(salt.begin(), salt.end(), reply.begin() + 22);
      // Ends with this case, before anything is sent. The salt is kept for the login, which must
      // bring it back.
      std::lock_guard<std::mutex> lock(m_stateMutex);
      m_salt = salt;
      break;
    }
    case W::OpLogin: {
      const std::string key = m_identity.loginKeyPrefix + m_identity.password;
      uint8_t mac[EVP_MAX_MD_SIZE];
      unsigned int macLength = 0;
      // Covers the first 82 bytes, with the user at 18 to 49 and the salt at 50 to 81; the host's
      // own value follows at 82.
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), frame.data(), 82, mac, &macLength);
      std::lock_guard<std::mutex> lock(m_stateMutex);
      // All three must hold: HMAC() gave 32 bytes, they equal the host's, and the salt is the last
      // one handed out.
      const bool valid = macLength == 32 && std::memcmp(mac, frame.data() + 82, 32) == 0 &&
                         std::equal(m_salt.begin(), m_salt.end(), frame.begin() + 50);
      // The name ends at its first zero byte, or after 32 bytes without one.
      const auto userEnd = std::find(frame.begin() + 18, frame.begin() + 50, 0);
      m_lastUser.assign(frame.begin() + 18, userEnd);
      m_lastLoginValid = valid;
      // A failed login also takes back an earlier one, even on a reverse connection; the next
      // frame that needs a login then closes the session.
      session.loggedIn = valid;
      reply = replyHeader(opcode, frame, 22);
      W::writeU32(reply.data() + 18, valid ? 0 : 10);
      break;
    }
    case W::OpSettingsWrite: {
      const size_t index = W::readU16(frame.data() + 18);
      // Capped at one block, so a larger count in the frame can't spill into the next block.
      const size_t count = std::min<size_t>(W::readU16(frame.data() + 20), kBlock);
      {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Grows but never shrinks, with zeros in any gap: block 2 with 100 bytes lands at 1024 and
        // makes the settings at least 1124 bytes long.
        if (m_settings.size() < index * kBlock + count) m_settings.resize(index * kBlock + count, 0);
        std::copy_n(frame.begin() + 22, count, m_settings.begin() + static_cast<long>(index * kBlock));
      }
      reply = replyHeader(opcode, frame, 22);
      break;
    }
    case W::OpSettingsRead: {
      const size_t index = W::readU16(frame.data() + 18);
      reply = replyHeader(opcode, frame, 538);
      std::lock_guard<std::mutex> lock(m_stateMutex);
      // Stops at the end of the settings and leaves the rest zero: of 700 bytes, block 1 brings
      // 188. A block past the end is all zeros.
      for (size_t i = 0; i < kBlock && index * kBlock + i < m_settings.size(); ++i) {
        reply[26 + i] = m_settings[index * kBlock + i];
      }
      break;
    }
    case W::OpDmxInfo: {
      // At least 42 bytes, because the 8-byte counter written below ends at byte 41.
      reply = replyHeader(opcode, frame, std::max<size_t>(m_identity.model.dmxInfoReplySize, 42));
      std::lock_guard<std::mutex> lock(m_stateMutex);
      const auto found = m_dmxCounters.find(W::readU16(frame.data() + 18));
      // A universe without counters is answered with zeros.
      if (found != m_dmxCounters.end()) {
        W::writeU32(reply.data() + 22 + 8, found->second.first);
        W::writeU64(reply.data() + 22 + 12, found->second.second);
      }
      break;
    }
    case W::OpDmxInfoTcp: {
      // The 16 bytes of info after the first 22 make 38.
      reply = replyHeader(opcode, frame, 38);
      std::lock_guard<std::mutex> lock(m_stateMutex);
      std::copy(m_dmxInfoTcp.begin(), m_dmxInfoTcp.end(), reply.begin() + 22);
      break;
    }
    case W::OpUsbTransfert: {
      reply = replyHeader(opcode, frame, 279);
      std::lock_guard<std::mutex> lock(m_stateMutex);
      // The count goes into the single byte at 278, so at most 255 bytes of the answer are sent.
      const size_t count = std::min<size_t>(m_usbAnswer.size(), 255);
      std::copy_n(m_usbAnswer.begin(), count, reply.begin() + 22);
      reply[278] = static_cast<uint8_t>(count);
      break;
    }
    case W::OpDataChunk:
      // Logged by handleFrames() and not answered.
      return true;
    case W::OpCloseNotice:
      return false;
    default: {
      // Liveness first (SimZelNetLiveness.cpp), then the extension.
      if (opcode == W::OpProbe || livenessFrameSize(opcode) != 0) {
        if (!livenessReply(opcode, frame, reply)) return false;
      } else {
        std::shared_lock<std::shared_mutex> use(m_extensionMutex);
        Extension* extension = m_extension.load();
        if (!extension || !extension->onSessionFrame(frame, reply)) return false;
      }
      if (reply.empty()) return true;
      break;
    }
  }
  bool close = false;
  // faulted() turns the answer into the frames to send and may ask for a close, which takes effect
  // only after they have all been sent.
  for (const std::vector<uint8_t>& bytes : faulted(opcode, std::move(reply), close)) {
    if (!sendFrame(session, bytes)) return false;
  }
  return !close;
}

// Replaces the whole settings, so unlike a write frame it can also shorten them.
void SimZelNetDevice::setSettingsBlock(std::vector<uint8_t> block) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_settings = std::move(block);
}

std::vector<uint8_t> SimZelNetDevice::settingsBlock() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_settings;
}

// Sets the two totals for the universe; it doesn't add to earlier ones.
void SimZelNetDevice::setDmxCounters(uint16_t universe, uint32_t lost, uint64_t received) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_dmxCounters[universe] = {lost, received};
}

void SimZelNetDevice::setDmxInfoTcp(const std::array<uint8_t, 16>& info) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_dmxInfoTcp = info;
}

void SimZelNetDevice::setUsbAnswer(std::vector<uint8_t> answer) {
  // Kept whole, though a reply carries only its first 255 bytes.
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_usbAnswer = std::move(answer);
}

// A failed login sets the name too.
std::string SimZelNetDevice::lastLoginUser() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_lastUser;
}

// A copy of the salt the next login is checked against.
std::array<uint8_t, 32> SimZelNetDevice::lastSalt() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_salt;
}
