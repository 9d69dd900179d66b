#include "crypto/KVR_ZelEccStreamCryptography.h"

#include <cstring>

#include "crypto/KVR_ZelEccAgreement.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

using namespace KVR_ZelEccAgreement;

namespace {

// Longest wait of one frame for the device's readiness.
constexpr uint64_t kFrameWaitMicroSeconds = 5'000'000;

}  // namespace

KVR_ZelEccStreamCryptography::KVR_ZelEccStreamCryptography()
    : KVR_Object("KVR_ZelEccStreamCryptography"), m_startTime(nowMicroSeconds()) {
  std::memset(static_cast<void*>(&m_keyStream), 0, sizeof(m_keyStream));
}

KVR_ZelEccStreamCryptography::~KVR_ZelEccStreamCryptography() {
  KVR_SecureWipe(static_cast<void*>(&m_keyStream), sizeof(m_keyStream));
}

bool KVR_ZelEccStreamCryptography::exchangeKeys() {
  uint8_t sessionKey[32];
  if (!agree(*this, sessionKey)) return false;
  m_keyStream.init(1, sessionKey);
  KVR_SecureWipe(sessionKey, sizeof(sessionKey));
  m_keyAgreed = true;
  m_startTime = nowMicroSeconds();
  m_deviceState = getDeviceCryptoState();
  return true;
}

bool KVR_ZelEccStreamCryptography::process(unsigned char* buffer, unsigned int length) {
  // Enciphering before an agreement would use a stream every observer knows.
  if (!m_keyAgreed) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  if (!buffer && length) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  const uint64_t waitStart = nowMicroSeconds();
  for (;;) {
    Readiness readiness = check(*this, m_deviceState, m_startTime);
    if (readiness == Readiness::Ready) break;
    if (readiness == Readiness::Stalled) return false;
    if (nowMicroSeconds() - waitStart >= kFrameWaitMicroSeconds) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
    pauseBetweenChecks();
  }
  for (unsigned int offset = 0; offset + 4 <= length; offset += 4) {
    uint32_t word = m_keyStream.rgn();
    for (int i = 0; i < 4; ++i) buffer[offset + i] ^= uint8_t(word >> (8 * i));
  }
  return true;
}
