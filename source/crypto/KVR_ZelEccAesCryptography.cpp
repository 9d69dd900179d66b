#include "crypto/KVR_ZelEccAesCryptography.h"

#include <cstring>

#include "crypto/KVR_ZelEccAgreement.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

using namespace KVR_ZelEccAgreement;

KVR_ZelEccAesCryptography::KVR_ZelEccAesCryptography()
    : KVR_Object("KVR_ZelEccAesCryptography"), m_startTime(nowMicroSeconds()) {
  std::memset(&m_aes, 0, sizeof(m_aes));
}

KVR_ZelEccAesCryptography::~KVR_ZelEccAesCryptography() {
  KVR_SecureWipe(&m_aes, sizeof(m_aes));
}

bool KVR_ZelEccAesCryptography::exchangeKeys() {
  uint8_t sessionKey[32];
  if (!agree(*this, sessionKey)) return false;
  aes256_set_key(&m_aes, sessionKey);
  KVR_SecureWipe(sessionKey, sizeof(sessionKey));
  m_keyAgreed = true;
  m_startTime = nowMicroSeconds();
  m_deviceState = getDeviceCryptoState();
  return true;
}

bool KVR_ZelEccAesCryptography::process(unsigned char* buffer, unsigned int length) {
  // Enciphering before an agreement would use the all-zero initial key.
  if (!m_keyAgreed) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  if (length % 16 != 0 || (!buffer && length)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  const unsigned char* iv = getInitVector();
  if (!iv) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  for (;;) {
    Readiness readiness = check(*this, m_deviceState, m_startTime);
    if (readiness == Readiness::Ready) break;
    if (readiness == Readiness::Stalled) return false;
    pauseBetweenChecks();
  }
  return aes256_cbc_encrypt(&m_aes, buffer, length, iv);
}
