#include "crypto/KVR_ZelSimpleAesCryptography.h"

#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

KVR_ZelSimpleAesCryptography::KVR_ZelSimpleAesCryptography() : KVR_Object("KVR_ZelSimpleAesCryptography") {
  std::memset(&m_aes, 0, sizeof(m_aes));
}

KVR_ZelSimpleAesCryptography::~KVR_ZelSimpleAesCryptography() {
  KVR_SecureWipe(&m_aes, sizeof(m_aes));
}

bool KVR_ZelSimpleAesCryptography::loadKey() {
  KVR_MutexLocker locker(m_mutex);
  const unsigned char* key = getKey();
  if (!key) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  aes256_set_key(&m_aes, key);
  m_keyLoaded = true;
  return true;
}

bool KVR_ZelSimpleAesCryptography::process(unsigned char* buffer, unsigned int length) {
  KVR_MutexLocker locker(m_mutex);
  // Enciphering before the key is loaded would use the all-zero initial key.
  if (!m_keyLoaded) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  if (length % 16 != 0 || (!buffer && length)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  const unsigned char* iv = getInitVector();
  if (!iv) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return aes256_cbc_encrypt(&m_aes, buffer, length, iv);
}
