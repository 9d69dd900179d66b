#include "crypto/KVR_ZelEccAesCryptography.h"

#include "crypto/KVR_ZelEccAgreement.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

using namespace KVR_ZelEccAgreement;

KVR_ZelEccAesCryptography::KVR_ZelEccAesCryptography()
    : KVR_Object("KVR_ZelEccAesCryptography"), m_startTime(nowMicroSeconds()) {}

// The AES context clears its key schedule when it goes.
KVR_ZelEccAesCryptography::~KVR_ZelEccAesCryptography() = default;

bool KVR_ZelEccAesCryptography::exchangeKeys() {
  uint8_t sessionKey[32];
  if (!agree(*this, sessionKey)) return false;
  // A key that cannot be set leaves the context without one: no frame goes
  // out under the previous key either.
  m_keyAgreed = aes256_set_key(&m_aes, sessionKey);
  KVR_SecureWipe(sessionKey, sizeof(sessionKey));
  if (!m_keyAgreed) return false;
  m_startTime = nowMicroSeconds();
  m_deviceState = getDeviceCryptoState();
  return true;
}

bool KVR_ZelEccAesCryptography::process(unsigned char* buffer, unsigned int length) {
  // Before an agreement there is no key to encipher with.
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
