#include "kavrone/zel/usb/KVR_ZelDhRsaCryptography.h"

#include <cstring>

#include "crypto/KVR_ModExp.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr int32_t StateUnreadable = -1;
constexpr int32_t StateBusy = 0;
constexpr int32_t StateBusyAgain = 2;
constexpr int32_t StateToSwitch = 3;
constexpr int32_t StateEnciphered = 4;

void toDigits(const uint8_t* bytes, uint32_t* digits, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) {
    digits[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                uint32_t(bytes[4 * i + 3]) << 24;
  }
}

void toBytes(const uint32_t* digits, uint8_t* bytes, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) {
    for (int j = 0; j < 4; ++j) bytes[4 * i + j] = uint8_t(digits[i] >> (8 * j));
  }
}

// -1, 0, 1 as a is below, equal to or above b.
int compare(const uint32_t* a, const uint32_t* b, unsigned int count) {
  for (unsigned int i = count; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

bool isAtMostOne(const uint32_t* a, unsigned int count) {
  for (unsigned int i = 1; i < count; ++i) {
    if (a[i]) return false;
  }
  return a[0] <= 1;
}

bool loadNumber(const std::string& holder, KVR_ModelKeyData::Item item, unsigned int bytes, uint32_t* digits) {
  std::vector<uint8_t> value;
  if (!KVR_ModelKeyData::getInstance().loadItem(holder, item, bytes, value)) return false;
  toDigits(value.data(), digits, bytes / 4);
  KVR_SecureWipe(value.data(), value.size());
  return true;
}

}  // namespace

template <int KEY_SIZE>
KVR_ZelDhRsaCryptography<KEY_SIZE>::KVR_ZelDhRsaCryptography()
    : KVR_Object("KVR_ZelDhRsaCryptography"), m_agreementSeconds(pNowSeconds()) {
  std::memset(static_cast<void*>(&m_keyStream), 0, sizeof(m_keyStream));
}

template <int KEY_SIZE>
KVR_ZelDhRsaCryptography<KEY_SIZE>::~KVR_ZelDhRsaCryptography() {
  KVR_SecureWipe(static_cast<void*>(&m_keyStream), sizeof(m_keyStream));
}

template <int KEY_SIZE>
int64_t KVR_ZelDhRsaCryptography<KEY_SIZE>::pNowSeconds() {
  return int64_t(KVR_Clock::current().getElapsedMicroSeconds() / 1000000);
}

template <int KEY_SIZE>
bool KVR_ZelDhRsaCryptography<KEY_SIZE>::pPlainWindowOver() const {
  return pNowSeconds() - m_agreementSeconds > PlainWindowSeconds;
}

template <int KEY_SIZE>
const unsigned char* KVR_ZelDhRsaCryptography<KEY_SIZE>::pLoadPublicModulus(const std::string& holder) {
  if (m_publicModulus.empty() &&
      !KVR_ModelKeyData::getInstance().loadItem(holder, KVR_ModelKeyData::RsaModulus, KeyBytes, m_publicModulus)) {
    m_publicModulus.clear();
    return nullptr;
  }
  return m_publicModulus.data();
}

template <int KEY_SIZE>
bool KVR_ZelDhRsaCryptography<KEY_SIZE>::pDrawSecret(unsigned char* secret, unsigned int length) {
  return KVR_RandomGenerator::getInstance()->fillBuffer(secret, length);
}

template <int KEY_SIZE>
bool KVR_ZelDhRsaCryptography<KEY_SIZE>::performHandshake() {
  constexpr unsigned int D = KeyDigits;
  const std::string holder = "KVR_ZelDh" + std::to_string(KEY_SIZE);
  uint32_t p[D], g[D], e[D], n[D];
  // The numbers first: without them the device is not asked anything.
  if (!loadNumber(holder, KVR_ModelKeyData::DhPrime, KeyBytes, p) ||
      !loadNumber(holder, KVR_ModelKeyData::DhGenerator, KeyBytes, g) ||
      !loadNumber(holder, KVR_ModelKeyData::RsaExponent, KeyBytes, e)) {
    return false;
  }
  const unsigned char* modulus = getPublicModulus();
  if (!modulus) return false;
  toDigits(modulus, n, D);

  const int32_t state = getDeviceCryptoState();
  if (state == StateUnreadable) return false;
  if (state == StateBusy || state == StateBusyAgain) return KVR_FAIL(KVR_Error_TryAgain, "");

  uint32_t x[D], a[D], c[D], b[D], k[D];
  uint8_t bytes[KeyBytes];
  bool agreed = false;
  // A at or above n would reach the device as A mod n, another key: such an
  // x is drawn again.
  bool drawn = false;
  bool failed = false;
  for (int draw = 0; draw < MaxDraws && !drawn && !failed; ++draw) {
    if (!pDrawSecret(bytes, sizeof bytes)) {
      KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_ZelDhRsaCryptography] no random bytes");
      failed = true;
      break;
    }
    toDigits(bytes, x, D);
    failed = !mpModExp(a, g, x, p, D);
    drawn = !failed && compare(a, n, D) < 0;
  }
  if (!drawn) {
    if (!failed) KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_ZelDhRsaCryptography] no host value below the modulus");
  } else if (mpModExp(c, a, e, n, D)) {
    uint8_t hostValue[KeyBytes], deviceValue[KeyBytes] = {};
    toBytes(c, hostValue, D);
    if (exchangePublicValues(hostValue, deviceValue)) {
      toDigits(deviceValue, b, D);
      uint32_t pMinusOne[D];
      std::memcpy(pMinusOne, p, sizeof p);
      pMinusOne[0] -= 1;  // p is odd: no borrow
      if (isAtMostOne(b, D) || compare(b, pMinusOne, D) >= 0) {
        KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_ZelDhRsaCryptography] the device's value is out of range");
      } else if (mpModExp(k, b, x, p, D)) {
        toBytes(k, bytes, D);
        m_keyStream.init(1, bytes);
        agreed = true;
      }
    }
  }
  KVR_SecureWipe(x, sizeof x);
  KVR_SecureWipe(k, sizeof k);
  KVR_SecureWipe(bytes, sizeof bytes);
  if (!agreed) return false;
  m_keyed = true;
  m_agreementSeconds = pNowSeconds();
  m_deviceState = getDeviceCryptoState();
  return true;
}

template <int KEY_SIZE>
bool KVR_ZelDhRsaCryptography<KEY_SIZE>::isKeyStreamReady(bool& encipher) {
  if (m_deviceState == StateEnciphered) {
    encipher = true;
    return true;
  }
  m_deviceState = getDeviceCryptoState();
  if (m_deviceState == StateToSwitch) {
    askDeviceState3toState4();
    m_deviceState = getDeviceCryptoState();
    encipher = m_deviceState == StateEnciphered;
    return true;
  }
  if (m_deviceState == StateEnciphered) {
    encipher = true;
    return true;
  }
  encipher = pPlainWindowOver();
  return m_deviceState >= StateBusy && m_deviceState < StateToSwitch;
}

template <int KEY_SIZE>
bool KVR_ZelDhRsaCryptography<KEY_SIZE>::process(unsigned char* buffer, unsigned int length) {
  if (!buffer && length) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  bool encipher = false;
  const bool ready = isKeyStreamReady(encipher);
  // Without an agreed key the stream would be one every observer knows; a
  // frame that is not sent must not use the stream either, or host and
  // device lose step.
  if (!ready || !encipher || !m_keyed) return ready;
  for (unsigned int offset = 0; offset + 4 <= length; offset += 4) {
    const uint32_t word = m_keyStream.rgn();
    for (int i = 0; i < 4; ++i) buffer[offset + i] ^= uint8_t(word >> (8 * i));
  }
  return true;
}

template <int KEY_SIZE>
bool KVR_ZelDhRsaCryptography<KEY_SIZE>::process(std::vector<unsigned char>& buffer) {
  return process(buffer.data(), static_cast<unsigned int>(buffer.size()));
}

template class KVR_ZelDhRsaCryptography<512>;
template class KVR_ZelDhRsaCryptography<1024>;
