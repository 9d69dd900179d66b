/*
 * Plays the device's side of a Diffie-Hellman agreement and then undoes the host's cipher with the
 * agreed key. Key material is made once per process and shared by the peers of one size, while the
 * secret, the state and the key stream belong to each peer. The host reads the device's value in
 * pieces and writes its own value wrapped with RSA; that write derives the shared key and seeds
 * the stream. From then on decipher consumes the stream word by word, so frames must reach it in
 * the order the host enciphered them.
 */
#include "sim/usb/capabilities/SimDhPeer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <stdexcept>

#include "kavrone/facets/KVR_ModelKeyData.h"

namespace {

constexpr uint8_t RequestDh = 0x21;
constexpr uint16_t IndexValue = 0;
constexpr uint16_t IndexState = 1;
// A 512-bit value fits in one piece, a 1024-bit value takes two.
constexpr uint32_t PieceSize = 64;
constexpr uint8_t StateToSwitch = 3;
constexpr uint8_t StateEnciphered = 4;

// The free function is a template argument, so the owning pointers below store no function
// pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using Context = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// Turns a failed OpenSSL call into an exception, so that a test stops there and does not go on
// with a wrong number.
void require(bool ok) {
  if (!ok) throw std::runtime_error("OpenSSL operation failed");
}

// Big number to the wire's little-endian form of `size` bytes.
std::vector<uint8_t> toWire(const BIGNUM* number, size_t size) {
  std::vector<uint8_t> bytes(size);
  // Pads with leading zeros and fails if the number needs more than size bytes. After the reversal
  // the padding is at the end: 2 in 64 bytes is 02 followed by 63 zeros.
  require(BN_bn2binpad(number, bytes.data(), int(size)) == int(size));
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// The test key of one size, made once per process: the RSA pair and the
// group numbers.
struct KeyMaterial {
  Key rsa;
  BigNumber n, e, p, g;
};

// The first call makes both sizes, whichever was asked for. Initialisation of the static locals is
// thread-safe, and the material is const afterwards, so peers can share it by reference.
const KeyMaterial& keyMaterial(int bits) {
  auto make = [](int keyBits) {
    KeyMaterial material;
    material.rsa.reset(EVP_RSA_gen(unsigned(keyBits)));
    require(material.rsa != nullptr);
    // A null pointer makes OpenSSL allocate the number. The caller then owns it, hence the reset
    // right after each successful call.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    require(EVP_PKEY_get_bn_param(material.rsa.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1);
    material.n.reset(n);
    require(EVP_PKEY_get_bn_param(material.rsa.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1);
    material.e.reset(e);
    if (keyBits == 1024) {
      material.p.reset(BN_get_rfc2409_prime_1024(nullptr));
    } else {
      material.p.reset(BN_new());
      // Asks for an ordinary prime of exactly keyBits bits, not a safe prime, which would take
      // longer to find.
      require(material.p && BN_generate_prime_ex(material.p.get(), keyBits, 0, nullptr, nullptr, nullptr) == 1);
    }
    material.g.reset(BN_new());
    require(material.p && material.g && BN_set_word(material.g.get(), 2) == 1);
    return material;
  };
  static const KeyMaterial small = make(512);
  static const KeyMaterial large = make(1024);
  return bits == 512 ? small : large;
}

}  // namespace

// What the exponentiations need: the shared key material, this peer's own secret y and a scratch
// context. The context is not thread-safe, so it is used only with m_mutex held.
struct SimDhPeer::Numbers {
  const KeyMaterial& key;
  BigNumber y;
  Context context{BN_CTX_new()};
};

// ISAAC as published (rand.c), with RANDSIZ words: 16 for 512-bit keys, 32
// for 1024.
struct SimDhPeer::Stream {
  explicit Stream(uint32_t words) : size(words), log(words == 16 ? 4 : 5), rsl(words), mem(words) {}

  // Each line works on values the lines before it changed, so their order is part of the
  // algorithm.
  static void mix(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t& f, uint32_t& g,
                  uint32_t& h) {
    a ^= b << 11, d += a, b += c;
    b ^= c >> 2, e += b, c += d;
    c ^= d << 8, f += c, d += e;
    d ^= e >> 16, g += d, e += f;
    e ^= f << 10, h += e, f += g;
    f ^= g >> 4, a += f, g += h;
    g ^= h << 8, b += g, h += a;
    h ^= a >> 9, c += h, a += b;
  }

  // Drops the two low bits of x and wraps the rest into the table, which works because size is a
  // power of two. With 16 words, x = 0x4C gives 19 & 15, so word 3.
  uint32_t ind(uint32_t x) const { return mem[(x >> 2) & (size - 1)]; }

  // Makes the next batch of size words in rsl and carries aa, bb and cc over to the following
  // batch.
  void isaac() {
    uint32_t a = aa, b = bb + (++cc);
    const uint32_t half = size / 2;
    for (uint32_t i = 0; i < size; ++i) {
      const uint32_t x = mem[i];
      switch (i & 3) {
        case 0:
          a ^= a << 13;
          break;
        case 1:
          a ^= a >> 6;
          break;
        case 2:
          a ^= a << 2;
          break;
        default:
          a ^= a >> 16;
          break;
      }
      // Adds the word half a table away: with 16 words, step 3 uses word 11 and step 11 uses word
      // 3, which this pass has already rewritten.
      a += mem[i < half ? i + half : i - half];
      const uint32_t y = ind(x) + a + b;
      mem[i] = y;
      // The shift by log and the one inside ind make this lookup use higher bits of y than a plain
      // ind(y) would.
      b = ind(y >> log) + x;
      rsl[i] = b;
    }
    aa = a;
    bb = b;
  }

  // Needs 4 * size key bytes, which is the key size in bytes: 64 for 16 words, 128 for 32.
  // Everything is reset, so a new agreement starts a fresh stream.
  void seed(const std::vector<uint8_t>& key) {
    for (uint32_t i = 0; i < size; ++i) {
      rsl[i] = uint32_t(key[4 * i]) | uint32_t(key[4 * i + 1]) << 8 | uint32_t(key[4 * i + 2]) << 16 |
               uint32_t(key[4 * i + 3]) << 24;
    }
    aa = bb = cc = 0;
    uint32_t v[8];
    std::fill(v, v + 8, 0x9e3779b9u);
    for (int i = 0; i < 4; ++i) mix(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    // The first pass spreads the key from rsl into mem. The second runs over mem itself, so that
    // the last key words also affect the first table words.
    for (const std::vector<uint32_t>* source : {&rsl, &mem}) {
      for (uint32_t i = 0; i < size; i += 8) {
        for (int j = 0; j < 8; ++j) v[j] += (*source)[i + j];
        mix(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        std::copy(v, v + 8, mem.begin() + i);
      }
    }
    // The first batch is made here, so next can hand out words straight away.
    isaac();
    count = size;
    keyed = true;
  }

  // Hands out a batch from its last word down to word 0. When none is left, the decrement wraps
  // count, but it is set again after the new batch is made.
  uint32_t next() {
    if (count-- == 0) {
      isaac();
      count = size - 1;
    }
    return rsl[count];
  }

  const uint32_t size;
  const uint32_t log;
  std::vector<uint32_t> rsl, mem;
  uint32_t aa = 0, bb = 0, cc = 0, count = 0;
  bool keyed = false;
};

// m_bytes is declared before the stream and so is ready to size it: 1024 bits give 128 bytes and
// 32 words.
SimDhPeer::SimDhPeer(int keyBits)
    : m_bytes(uint32_t(keyBits) / 8),
      m_numbers(std::make_unique<Numbers>(Numbers{keyMaterial(keyBits), BigNumber(BN_new())})),
      m_stream(std::make_unique<Stream>(m_bytes / 4)) {
  if (keyBits != 512 && keyBits != 1024) throw std::invalid_argument("SimDhPeer: 512 or 1024 bits");
  require(m_numbers->y && m_numbers->context);
  // 1 < y < p - 1.
  BigNumber range(BN_dup(m_numbers->key.p.get()));
  // The draw lies in 0 to p - 4, so adding 2 gives a y from 2 to p - 2.
  require(range && BN_sub_word(range.get(), 3) == 1 && BN_rand_range(m_numbers->y.get(), range.get()) == 1 &&
          BN_add_word(m_numbers->y.get(), 2) == 1);
}

// Defined here because the owning pointers need the complete Numbers and Stream types to delete
// them.
SimDhPeer::~SimDhPeer() = default;

void SimDhPeer::install(SimFirmware& firmware) {
  firmware.onRequest(RequestDh, true, [this](const SimControl& control) {
    // The value handlers lock the mutex themselves, so it must not be held at this call.
    if (control.wIndex == IndexValue) return answerValue(control);
    if (control.wIndex != IndexState) return SimAnswer::stall();
    std::lock_guard<std::mutex> lock(m_mutex);
    return SimAnswer::bytes({m_state});
  });
  firmware.onRequest(RequestDh, false, [this](const SimControl& control) {
    if (control.wIndex == IndexValue) return takeHostValue(control);
    if (control.wIndex != IndexState || control.data.size() != 1 || control.data[0] != 0) return SimAnswer::stall();
    std::lock_guard<std::mutex> lock(m_mutex);
    // In a state other than 3 the request is still acknowledged, but the state does not change.
    if (m_state == StateToSwitch) m_state = StateEnciphered;
    return SimAnswer::ack();
  });
}

SimAnswer SimDhPeer::answerValue(const SimControl& control) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // With 128-byte values, wValue 0 starts at byte 0 and 1 at byte 64; 2 gives offset 128 and
  // stalls.
  const uint32_t offset = uint32_t(control.wValue) * PieceSize;
  if (offset >= m_bytes) return SimAnswer::stall();
  std::vector<uint8_t> value;
  // A value set by the test is cut at the same offsets, so it must hold m_bytes bytes.
  if (m_deviceValue) {
    value = *m_deviceValue;
  } else {
    BigNumber b(BN_new());
    // Computed anew for each piece; g, y and p are fixed, so the pieces still belong to one
    // number.
    require(b && BN_mod_exp(b.get(), m_numbers->key.g.get(), m_numbers->y.get(), m_numbers->key.p.get(),
                            m_numbers->context.get()) == 1);
    value = toWire(b.get(), m_bytes);
  }
  return SimAnswer::bytes(std::vector<uint8_t>(value.begin() + offset, value.begin() + offset + PieceSize));
}

SimAnswer SimDhPeer::takeHostValue(const SimControl& control) {
  if (control.data.size() != m_bytes) return SimAnswer::stall();
  std::lock_guard<std::mutex> lock(m_mutex);
  // A = C^d mod n by the raw private operation (big-endian in and out).
  std::vector<uint8_t> wrapped(control.data.rbegin(), control.data.rend());
  KeyContext context(EVP_PKEY_CTX_new(m_numbers->key.rsa.get(), nullptr));
  std::vector<uint8_t> unwrapped(m_bytes);
  size_t length = unwrapped.size();
  // Without padding the result is the full m_bytes number, leading zeros included, which the
  // length check below relies on.
  require(context && EVP_PKEY_decrypt_init(context.get()) == 1 &&
          EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) == 1);
  // A wrapped value not below n fails here. The stall leaves the earlier key, stream and count
  // untouched.
  if (EVP_PKEY_decrypt(context.get(), unwrapped.data(), &length, wrapped.data(), wrapped.size()) != 1 ||
      length != m_bytes) {
    return SimAnswer::stall();
  }
  BigNumber a(BN_bin2bn(unwrapped.data(), int(length), nullptr));
  BigNumber k(BN_new());
  require(a && k &&
          BN_mod_exp(k.get(), a.get(), m_numbers->y.get(), m_numbers->key.p.get(), m_numbers->context.get()) == 1);
  m_hostValue = toWire(a.get(), m_bytes);
  m_sharedKey = toWire(k.get(), m_bytes);
  // Seeds with the little-endian form of K', the same bytes that sharedKey returns.
  m_stream->seed(m_sharedKey);
  ++m_agreements;
  return SimAnswer::ack();
}

// This and the other number getters take no lock, because the numbers do not change after
// construction.
std::vector<uint8_t> SimDhPeer::prime() const {
  return toWire(m_numbers->key.p.get(), m_bytes);
}
std::vector<uint8_t> SimDhPeer::generator() const {
  return toWire(m_numbers->key.g.get(), m_bytes);
}
std::vector<uint8_t> SimDhPeer::exponent() const {
  return toWire(m_numbers->key.e.get(), m_bytes);
}
std::vector<uint8_t> SimDhPeer::modulus() const {
  return toWire(m_numbers->key.n.get(), m_bytes);
}

std::vector<uint8_t> SimDhPeer::primeMinusOne() const {
  // Works on a copy, since the prime is shared with other peers.
  BigNumber value(BN_dup(m_numbers->key.p.get()));
  require(value && BN_sub_word(value.get(), 1) == 1);
  return toWire(value.get(), m_bytes);
}

void SimDhPeer::registerKeyData(const std::string& modelHolder) const {
  KVR_ModelKeyData& registry = KVR_ModelKeyData::getInstance();
  // The group name depends on the size alone, such as KVR_ZelDh1024, so peers of one size use the
  // same entries; the modulus goes under the model's own name.
  const std::string group = "KVR_ZelDh" + std::to_string(m_bytes * 8);
  require(registry.registerItem(group, KVR_ModelKeyData::DhPrime, prime()) &&
          registry.registerItem(group, KVR_ModelKeyData::DhGenerator, generator()) &&
          registry.registerItem(group, KVR_ModelKeyData::RsaExponent, exponent()) &&
          registry.registerItem(modelHolder, KVR_ModelKeyData::RsaModulus, modulus()));
}

void SimDhPeer::unregisterKeyData(const std::string& modelHolder) const {
  KVR_ModelKeyData& registry = KVR_ModelKeyData::getInstance();
  const std::string group = "KVR_ZelDh" + std::to_string(m_bytes * 8);
  for (KVR_ModelKeyData::Item item :
       {KVR_ModelKeyData::DhPrime, KVR_ModelKeyData::DhGenerator, KVR_ModelKeyData::RsaExponent}) {
    registry.unregisterItem(group, item);
  }
  registry.unregisterItem(modelHolder, KVR_ModelKeyData::RsaModulus);
}

void SimDhPeer::setState(uint8_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = state;
}

uint8_t SimDhPeer::state() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

// Replaces only what the host reads. The peer still computes K' with its real y.
void SimDhPeer::setDeviceValue(std::optional<std::vector<uint8_t>> value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceValue = std::move(value);
}

int SimDhPeer::agreements() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_agreements;
}

std::vector<uint8_t> SimDhPeer::hostValue() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hostValue;
}

std::vector<uint8_t> SimDhPeer::sharedKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sharedKey;
}

bool SimDhPeer::decipher(uint8_t* frame, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_stream->keyed) return false;
  // A 10-byte frame uses two stream words and leaves its last 2 bytes as they came.
  for (uint32_t offset = 0; offset + 4 <= length; offset += 4) {
    const uint32_t word = m_stream->next();
    // The low byte of the word goes with the first byte of the group.
    for (int i = 0; i < 4; ++i) frame[offset + i] ^= uint8_t(word >> (8 * i));
  }
  return true;
}
