/*
 * Plays the DMX end of a simulated device: it counts and keeps the output frames that arrive as
 * datagrams, sends input frames to the subscriber, and serves the session frames for universe
 * direction and key exchange. The device's threads enter through onDatagram and onSessionFrame,
 * while tests read, wait and set values from their own thread; m_mutex guards what they share and
 * m_changed wakes the waiters. The session key agreed in onSessionFrame is what onDatagram later
 * deciphers encrypted frames with, so the key exchange has to come before them if they are to be
 * kept in plain form.
 */
#include "sim/zelnet/SimZelNetDmx.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include "unit/crypto/P256Reference.h"

namespace {

using W = SimZelNetWire;

constexpr size_t kPlainSize = W::DmxFrame::Size;
constexpr size_t kCryptSize = W::CryptDmxFrame::Size;
constexpr size_t kCiphered = W::CryptDmxFrame::CipheredOffset;

std::vector<uint8_t> randomScalar() {
  std::vector<uint8_t> scalar(32);
  RAND_bytes(scalar.data(), static_cast<int>(scalar.size()));
  // The scalar is big-endian and the P-256 order begins with 0xFF, so clearing the top bit is
  // enough to stay below it.
  scalar[0] &= 0x7F;  // below the group order
  scalar[31] |= 1;    // not zero
  return scalar;
}

// Deciphers in place with AES-256-CBC, so the key must have 32 bytes. Padding is off and the
// length must be a multiple of 16; the update call then yields the whole output and no final call
// is needed.
void decipher(const std::vector<uint8_t>& key, const std::array<uint8_t, 16>& iv, uint8_t* data, size_t length) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<uint8_t> out(length);
  int written = 0;
  EVP_DecryptUpdate(context, out.data(), &written, data, static_cast<int>(length));
  EVP_CIPHER_CTX_free(context);
  std::copy(out.begin(), out.end(), data);
}

}  // namespace

SimZelNetDmx::SimZelNetDmx(SimZelNetDevice& device, int row, uint32_t frameSize)
    : m_device(device), m_row(row), m_frameSize(frameSize), m_curve(std::make_unique<P256Reference>()) {
  // The fixed scalar lasts as long as the object, unlike the session scalar, which is drawn anew
  // for each key request.
  m_fixedScalar = randomScalar();
  m_fixedCompressed = compressedOf(m_curve->multiply(m_fixedScalar));
  RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size()));
  // Last, because the device's threads may call in as soon as it is set and need the curve, keys
  // and IV ready.
  m_device.setExtension(this);
}

SimZelNetDmx::~SimZelNetDmx() {
  // Waits for a call still running in this object, and keeps new ones out before the members are
  // destroyed.
  m_device.setExtension(nullptr);
}

std::vector<std::vector<uint8_t>> SimZelNetDmx::frames(uint16_t universe) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy, so the caller can look at it while more frames arrive. An unknown universe
  // gives an empty list.
  return m_frames[universe];
}

bool SimZelNetDmx::waitForFrames(uint16_t universe, size_t count, unsigned int limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Waits in real time and returns false at the limit. With frame keeping off the list does not
  // grow; waitForArrived counts in both modes.
  return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                            [&] { return m_frames[universe].size() >= count; });
}

void SimZelNetDmx::setKeepFrames(bool keep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keepFrames = keep;
}

size_t SimZelNetDmx::arrived(uint16_t universe) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_arrived[universe];
}

bool SimZelNetDmx::waitForArrived(uint16_t universe, size_t count, unsigned int limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_arrived[universe] >= count; });
}

void SimZelNetDmx::setLost(uint16_t universe, uint32_t lost) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counters[universe].first = lost;
  pushCounters(universe);
}

void SimZelNetDmx::setReceived(uint16_t universe, uint64_t received) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counters[universe].second = received;
  pushCounters(universe);
}

void SimZelNetDmx::restart() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The entries are zeroed rather than erased so that the zeros reach the device. The arrival
  // counts and kept frames stay as they are.
  for (auto& [universe, counters] : m_counters) {
    counters = {0, 0};
    pushCounters(universe);
  }
}

// The callers hold m_mutex, which keeps the pair consistent while it is handed over.
void SimZelNetDmx::pushCounters(uint16_t universe) {
  m_device.setDmxCounters(universe, m_counters[universe].first, m_counters[universe].second);
}

bool SimZelNetDmx::isSubscribed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_subscribed;
}

bool SimZelNetDmx::sendInput(uint16_t universe, const std::vector<uint8_t>& slots, uint16_t countField, size_t size) {
  uint32_t address = 0;
  uint16_t port = 0;
  {
    // The subscriber is copied out so that the lock is not held while sending.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_subscribed) return false;
    address = m_subscriberAddress;
    port = m_subscriberPort;
  }
  // Size 0 means the plain frame size, or more when the slots need it. The count field is sent as
  // given, so a test can make it disagree with the slots.
  std::vector<uint8_t> datagram(size ? size : std::max(kPlainSize, 16 + slots.size()), 0);
  std::copy_n(simFamilyWord(m_row), 8, datagram.begin());
  W::writeU16(datagram.data() + 8, W::OpDmxInput);
  W::writeU16(datagram.data() + 12, universe);
  W::writeU16(datagram.data() + 14, countField);
  for (size_t i = 0; i < slots.size() && 16 + i < datagram.size(); ++i) datagram[16 + i] = slots[i];
  return m_device.sendTo(datagram, address, port);
}

bool SimZelNetDmx::waitForDirections(size_t count, unsigned int limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_directions.size() >= count; });
}

std::vector<std::pair<uint16_t, uint16_t>> SimZelNetDmx::directions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_directions;
}

void SimZelNetDmx::setStates(std::deque<int32_t> states) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_states = std::move(states);
}

bool SimZelNetDmx::hasSessionKey() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_sessionKey.empty();
}

void SimZelNetDmx::useFixedKey(const std::vector<uint8_t>& key, const std::array<uint8_t, 16>& iv) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessionKey = key;
  m_iv = iv;
}

std::vector<uint8_t> SimZelNetDmx::decipherWithSessionKey(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only whole 16-byte blocks are deciphered: of 40 bytes the first 32 change and the last 8 stay.
  // Without a key the bytes come back as they were.
  if (!m_sessionKey.empty()) decipher(m_sessionKey, m_iv, bytes.data(), bytes.size() / 16 * 16);
  return bytes;
}

void SimZelNetDmx::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t) {
  // Reading the word and opcode without a size check relies on the device passing on only
  // datagrams of at least 10 bytes.
  if (simFamilyOfWord(datagram.data()) != m_row) return;
  const uint16_t opcode = W::readU16(datagram.data() + 8);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (opcode == W::OpSubscribeUdpPort && datagram.size() >= 20) {
    m_subscribed = true;
    m_subscriberAddress = fromAddress;
    m_subscriberPort = W::readU16(datagram.data() + 18);
    return;
  }
  uint16_t universe = 0;
  // The size must match exactly; a frame of another size is neither kept nor counted. The universe
  // sits at byte 12 of a plain frame and at byte 18 of an encrypted one.
  if (opcode == W::OpDmxOutput && datagram.size() == kPlainSize) {
    universe = W::readU16(datagram.data() + 12);
  } else if (opcode == W::OpCryptDmxOutput && datagram.size() == kCryptSize) {
    universe = W::readU16(datagram.data() + 18);
  } else {
    return;
  }
  if (m_keepFrames) {
    std::vector<uint8_t> kept = datagram;
    if (opcode == W::OpCryptDmxOutput && !m_sessionKey.empty()) {
      // The bytes before the ciphered offset are left as they came. Deciphering starts from the
      // same IV for each frame, so a lost frame does not spoil the next.
      decipher(m_sessionKey, m_iv, kept.data() + kCiphered, kCryptSize - kCiphered);
    }
    m_frames[universe].push_back(std::move(kept));
  }
  ++m_arrived[universe];
  // This counter can be preset while the arrival count cannot: after setReceived(1, 100), one
  // frame on universe 1 reports 101 received but adds just one arrival.
  ++m_counters[universe].second;
  pushCounters(universe);
  m_changed.notify_all();
}

// Tells the device how many bytes make up a frame of the opcode; 0 means it is not served here.
size_t SimZelNetDmx::sessionFrameSize(uint16_t opcode) const {
  switch (opcode) {
    case W::OpUniverseDirection:
      return m_frameSize;
    case W::OpHostPublicKey:
      return W::HostPublicKeyRequest::Size;
    case W::OpCryptoState:
    case W::OpCryptoActivate:
      return W::HeaderSize;
    default:
      return 0;
  }
}

std::vector<uint8_t> SimZelNetDmx::replyHeader(const std::vector<uint8_t>& request, size_t size) const {
  std::vector<uint8_t> reply(size, 0);
  std::copy_n(request.begin(), W::HeaderSize, reply.begin());
  return reply;
}

bool SimZelNetDmx::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const uint16_t opcode = W::readU16(frame.data() + 8);
  std::lock_guard<std::mutex> lock(m_mutex);
  switch (opcode) {
    case W::OpUniverseDirection:
      m_directions.emplace_back(W::readU16(frame.data() + 10), W::readU16(frame.data() + 12));
      m_changed.notify_all();
      // The reply stays empty, so a direction frame gets no answer.
      return true;
    case W::OpHostPublicKey: {
      const std::vector<uint8_t> host = fromDevicePoint(frame.data() + 18);
      // Checked before the point is multiplied; a point off the curve closes the session and
      // leaves the earlier key in place.
      if (!m_curve->onCurve(host)) return false;
      const std::vector<uint8_t> sessionScalar = randomScalar();
      const std::vector<uint8_t> session = m_curve->multiply(sessionScalar, host);
      const std::vector<uint8_t> fixed = m_curve->multiply(m_fixedScalar, host);
      m_sessionKey.assign(32, 0);
      // The key is the XOR of two shared secrets in reversed byte order: key byte 0 is byte 31 of
      // one XOR byte 31 of the other. The host can reach the same key from its own scalar and the
      // two public points.
      for (size_t i = 0; i < 32; ++i) m_sessionKey[i] = session[31 - i] ^ fixed[31 - i];
      // The 86 bytes leave 64 after offset 22 for the session's public point.
      reply = replyHeader(frame, 86);
      const std::vector<uint8_t> sessionPublic = toDevicePoint(m_curve->multiply(sessionScalar));
      std::copy(sessionPublic.begin(), sessionPublic.end(), reply.begin() + 22);
      return true;
    }
    case W::OpCryptoState: {
      reply = replyHeader(frame, 22);
      const int32_t state = m_states.empty() ? 4 : m_states.front();
      // The last state is kept and repeats: with 1, 2, 4 queued, the queries give 1, 2, 4, 4 and
      // so on. An empty queue gives 4.
      if (m_states.size() > 1) m_states.pop_front();
      W::writeU32(reply.data() + 18, static_cast<uint32_t>(state));
      return true;
    }
    case W::OpCryptoActivate:
      // Drops what a test had queued, so state queries give 4 from here until setStates is called
      // again.
      m_states = {4};
      reply = replyHeader(frame, 22);
      return true;
    default:
      return false;
  }
}
