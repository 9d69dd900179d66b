// The remote-control side of the simulated ZelNet device.
#include "sim/zelnet/SimZelNetRemote.h"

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

#include "sim/zelnet/SimZelNetSockets.h"

namespace {

using W = SimZelNetWire;

// Bounds an idle poll, so run() looks at m_stopping again after about 20 ms.
constexpr int kPollMs = 20;
constexpr uint32_t kBackEndVersion = 15;
constexpr size_t kFileFrame = 560;
constexpr size_t kPartData = 512;
constexpr uint16_t kLastZone = 0xFFFF;

}  // namespace

SimZelNetRemote::SimZelNetRemote(SimZelNetDevice& device, Identity identity)
    : m_device(device), m_identity(std::move(identity)) {
  m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_server >= 0) {
    const int on = 1;
    ::setsockopt(m_server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the system pick a free port; getsockname() below reads it back for port().
    const sockaddr_in where = zelNetSimSocketAddress(device.address(), 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::bind(m_server, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(m_server, 5) != 0 ||
        ::getsockname(m_server, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      ::close(m_server);
      // From here on isUp() is false and no thread starts, but the extension is still registered,
      // so zone requests by UDP are answered all the same.
      m_server = -1;
    } else {
      m_port = ntohs(bound.sin_port);
    }
  }
  m_device.setExtension(this);
  if (m_server >= 0) m_thread = std::thread([this] { run(); });
}

SimZelNetRemote::~SimZelNetRemote() {
  // The order matters: the device lets go of this object first, then the thread ends, and only
  // then are the sockets closed that run() works with.
  m_device.setExtension(nullptr);
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
  closeConnection();
  if (m_server >= 0) ::close(m_server);
}

// One round takes either a new connection or one read of the current one. While the thread runs,
// it alone changes m_connection, so the copy taken at the top of a round holds until this round
// replaces or closes it.
void SimZelNetRemote::run() {
  std::vector<uint8_t> buffer(4096);
  while (!m_stopping) {
    int connection = -1;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      connection = m_connection;
    }
    // poll() ignores a negative descriptor, so the same call works without a connection.
    pollfd waiting[2] = {{m_server, POLLIN, 0}, {connection, POLLIN, 0}};
    if (::poll(waiting, 2, kPollMs) <= 0) continue;
    if (waiting[0].revents & POLLIN) {
      const int accepted = ::accept4(m_server, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        // The newer connection wins at once; whatever the older one sent and was not yet read is
        // dropped.
        closeConnection();
        const int on = 1;
        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length);
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_connection = accepted;
          m_peer = "tcp:" + zelNetSimPeerText(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
          m_stream.clear();
        }
        ++m_accepted;
        m_changed.notify_all();
        // The local copy may name the descriptor just closed, so the round must not go on to read
        // from it.
        continue;
      }
    }
    // A hang-up or error also goes to recv(), whose result of 0 or less then closes the
    // connection.
    if (connection >= 0 && (waiting[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        closeConnection();
        continue;
      }
      m_stream.insert(m_stream.end(), buffer.begin(), buffer.begin() + got);
      if (!handleFrames()) closeConnection();
    }
  }
}

bool SimZelNetRemote::waitForConnection(bool up, unsigned int limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return (m_connection >= 0) == up; });
}

// Does nothing without a connection. The descriptor is closed and set to -1 under one lock, so
// send() on another thread can't write to a closed one.
void SimZelNetRemote::closeConnection() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connection < 0) return;
    ::close(m_connection);
    m_connection = -1;
    m_stream.clear();
  }
  m_changed.notify_all();
}

// Takes m_mutex itself, so a caller must not hold it. The frame is logged before it leaves, which
// puts it ahead of the host's reaction to it. A partly written frame counts as failed.
bool SimZelNetRemote::send(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_connection < 0) return false;
  m_log.add(SimZelNetLog::Direction::FromDevice, m_peer, bytes);
  return ::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool SimZelNetRemote::sendUnasked(const std::vector<uint8_t>& bytes) {
  return send(bytes);
}

void SimZelNetRemote::silence(uint16_t opcode, int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_silences[opcode] = times;
}

bool SimZelNetRemote::takeSilence(uint16_t opcode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_silences.find(opcode);
  // A positive count runs down and then stays at 0: with 2, two requests go unanswered and the
  // third is served. A negative count is never used up.
  if (found == m_silences.end() || found->second == 0) return false;
  if (found->second > 0) --found->second;
  return true;
}

void SimZelNetRemote::setFile(const std::string& name, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[name] = std::move(bytes);
}

std::string SimZelNetRemote::lastLoginUser() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastUser;
}

// The size must be at least 10, the room for the word and the opcode.
std::vector<uint8_t> SimZelNetRemote::frame(uint16_t opcode, size_t size, uint8_t filler) const {
  std::vector<uint8_t> bytes(size, filler);
  std::copy_n(simFamilyWord(m_identity.row), 8, bytes.begin());
  W::writeU16(bytes.data() + 8, opcode);
  return bytes;
}

std::vector<uint8_t> SimZelNetRemote::zoneRecord(uint64_t stamp, uint16_t zone) const {
  std::vector<uint8_t> bytes = frame(W::OpZone, 40);
  W::writeU64(bytes.data() + 10, stamp);
  W::writeU16(bytes.data() + 18, zone);
  // The data byte wraps at 256: zone 4 gives bytes of 5, the end record 0xFFFF gives bytes of 0.
  std::fill(bytes.begin() + 20, bytes.end(), static_cast<uint8_t>(zone + 1));
  return bytes;
}

// TCP keeps no frame borders, so each frame is cut off by the size its opcode implies. Several
// frames from one read are handled in order, and an incomplete one waits in the stream for the
// next read.
bool SimZelNetRemote::handleFrames() {
  while (m_stream.size() >= 10) {
    const uint16_t opcode = W::readU16(m_stream.data() + 8);
    size_t size = 0;
    switch (opcode) {
      case W::OpBackEndVersion:
        size = 14;
        break;
      case W::OpRemoteAlive:
      case W::OpSalt:
        size = W::HeaderSize;
        break;
      case W::OpZone:
        size = 20;
        break;
      case W::OpLogin:
        size = W::LoginRequest::Size;
        break;
      case W::OpFileBlockRead:
        // The size depends on the flag at byte 42, so the smaller form must have arrived before it
        // can be told. With a frameSize of 600, flag 0 means 560 bytes and flag 1 means 600.
        if (m_stream.size() < kFileFrame) return true;
        size = m_stream[42] == 1 ? std::max(m_identity.frameSize, kFileFrame) : kFileFrame;
        break;
      case W::OpEvent:
        size = eventFrameSize.load();
        if (size != 0) break;
        [[fallthrough]];
      default: {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without a size no border can be found, so all the bytes left are logged as one entry.
        m_log.add(SimZelNetLog::Direction::ToDevice, m_peer, m_stream);
        return false;
      }
    }
    if (m_stream.size() < size) return true;
    const std::vector<uint8_t> request(m_stream.begin(), m_stream.begin() + static_cast<long>(size));
    m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<long>(size));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_log.add(SimZelNetLog::Direction::ToDevice, m_peer, request);
    }
    if (!handleFrame(request)) return false;
  }
  return true;
}

bool SimZelNetRemote::handleFrame(const std::vector<uint8_t>& request) {
  const uint16_t opcode = W::readU16(request.data() + 8);
  // A silenced request was logged but changes nothing else: a silenced salt request keeps the old
  // salt, a silenced login keeps the last user.
  if (takeSilence(opcode)) return true;
  std::vector<uint8_t> reply;
  switch (opcode) {
    case W::OpBackEndVersion:
      reply = frame(opcode, 14);
      W::writeU32(reply.data() + 10, kBackEndVersion);
      break;
    case W::OpRemoteAlive:
      reply = request;
      break;
    case W::OpZone: {
      const uint16_t asked = W::readU16(request.data() + 18);
      // With 3 zones, requests for 0 to 2 get their own record and 3 gets the end record.
      reply = zoneRecord(W::readU64(request.data() + 10), asked < zones.load() ? asked : kLastZone);
      break;
    }
    case W::OpSalt: {
      reply = frame(opcode, 54);
      std::array<uint8_t, 32> salt{};
      RAND_bytes(salt.data(), static_cast<int>(salt.size()));
      std::copy(salt.begin(), salt.end(), reply.begin() + 22);
      W::writeU64(reply.data() + 10, W::readU64(request.data() + 10) - (staleSaltStamp ? 1 : 0));
      // Lives until the end of this case only; send() below takes the same mutex and would block
      // forever if it were still held.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_salt = salt;
      break;
    }
    case W::OpLogin: {
      const std::string key = m_identity.loginKeyPrefix + m_identity.password;
      uint8_t mac[EVP_MAX_MD_SIZE];
      unsigned int macLength = 0;
      // The HMAC covers the first 82 bytes, which hold the user (18 to 49) and the salt (50 to
      // 81); the host's own value follows at 82.
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), request.data(), 82, mac, &macLength);
      std::lock_guard<std::mutex> lock(m_mutex);
      // macLength stays 0 if HMAC() fails, which makes the login invalid.
      const bool valid = macLength == 32 && std::memcmp(mac, request.data() + 82, 32) == 0 &&
                         std::equal(m_salt.begin(), m_salt.end(), request.begin() + 50);
      m_lastUser.assign(request.begin() + 18, std::find(request.begin() + 18, request.begin() + 50, 0));
      m_lastLoginValid = valid;
      reply = frame(opcode, 22, 0);
      W::writeU64(reply.data() + 10, W::readU64(request.data() + 10));
      const int64_t forced = loginStatus.load();
      // A forced status changes only the answer; lastLoginValid() still tells what the check
      // found.
      W::writeU32(reply.data() + 18, forced >= 0 ? static_cast<uint32_t>(forced) : (valid ? 0 : 10));
      break;
    }
    case W::OpFileBlockRead: {
      // Starts with flag 0 at byte 42, so leaving the case early reports the file as missing.
      reply = frame(W::OpFileBlockReply, kFileFrame, 0);
      const auto nameEnd = std::find(request.begin() + 10, request.begin() + 42, 0);
      const std::string name(request.begin() + 10, nameEnd);
      std::lock_guard<std::mutex> lock(m_mutex);
      const bool first = request[42] == 0;
      if (first) {
        m_readName = name;
        m_readOffset = 0;
      }
      const auto found = m_files.find(name);
      // A further request must name the file the last first request named; another name gets flag
      // 0 even if that file exists.
      if (found == m_files.end() || name != m_readName || (first && firstPartMissing)) break;
      // A file of 1300 bytes goes out as 512, 512 and 276 bytes, then as parts of length 0.
      const size_t count = std::min(kPartData, found->second.size() - std::min(m_readOffset, found->second.size()));
      reply[42] = 1;
      const uint16_t length = partLengthOverride.load();
      // The override changes the length field alone; the data and the read offset follow the real
      // count.
      W::writeU16(reply.data() + 44, length ? length : static_cast<uint16_t>(count));
      std::copy_n(found->second.begin() + static_cast<long>(m_readOffset), count, reply.begin() + 48);
      m_readOffset += count;
      break;
    }
    case W::OpEvent:
      // Taken without an answer (logged above).
      return true;
    default:
      return false;
  }
  // Taken and cleared in one step, so the stray bytes go out once, as a send and a log entry of
  // their own.
  const size_t stray = strayBytes.exchange(0);
  if (stray > 0 && !send(std::vector<uint8_t>(stray, 0x5A))) return false;
  return send(reply);
}

void SimZelNetRemote::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  if (datagram.size() < 20 || simFamilyOfWord(datagram.data()) != m_identity.row) return;
  // The opcode is tested first, so that other datagrams don't use up a silence. The count is
  // shared with the zone requests on the connection.
  if (W::readU16(datagram.data() + 8) != W::OpZone || takeSilence(W::OpZone)) return;
  const uint16_t asked = W::readU16(datagram.data() + 18);
  m_device.sendTo(zoneRecord(W::readU64(datagram.data() + 10), asked < zones.load() ? asked : kLastZone), fromAddress,
                  fromPort);
}
