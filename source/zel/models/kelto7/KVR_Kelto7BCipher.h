#pragma once

#include <cstring>
#include <vector>

#include "crypto/KVR_ZelSimpleAesCryptography.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "runtime/KVR_CryptoWipe.h"

// The frame cipher of the Kelto7B: AES-256-CBC under the one key and vector
// every Kelto7B device shares (key data items AES_KEY and AES_IV of the
// holder named at construction), the chaining restarting from the vector on
// every frame. That is the device's protocol and it is weak: equal frames
// encipher alike but for the stamp and random bytes the frame carries, and
// whoever knows one device's key knows every device's.
class KVR_Kelto7BCipher : public KVR_ZelSimpleAesCryptography {
 public:
  explicit KVR_Kelto7BCipher(const char* holder) : KVR_Object("KVR_Kelto7BCipher"), m_holder(holder) {}
  ~KVR_Kelto7BCipher() override { pWipe(); }

  // Takes the key and vector from the key data and sets the key up; false
  // with the key data's error (19 naming the missing item), no key left.
  bool load() {
    pWipe();
    std::vector<uint8_t> key;
    std::vector<uint8_t> vector;
    KVR_ModelKeyData& data = KVR_ModelKeyData::getInstance();
    const bool found = data.loadItem(m_holder, KVR_ModelKeyData::AesKey, KVR_ModelKeyData::AesKeySize, key) &&
                       data.loadItem(m_holder, KVR_ModelKeyData::AesIv, KVR_ModelKeyData::AesIvSize, vector);
    if (found) {
      std::memcpy(m_key, key.data(), sizeof m_key);
      std::memcpy(m_vector, vector.data(), sizeof m_vector);
    }
    KVR_SecureWipe(key.data(), key.size());
    KVR_SecureWipe(vector.data(), vector.size());
    return found && loadKey();
  }
  const unsigned char* getKey() override { return m_key; }
  const unsigned char* getInitVector() override { return m_vector; }

 private:
  void pWipe() {
    KVR_SecureWipe(m_key, sizeof m_key);
    KVR_SecureWipe(m_vector, sizeof m_vector);
  }

  const char* const m_holder;
  unsigned char m_key[KVR_ModelKeyData::AesKeySize] = {};
  unsigned char m_vector[KVR_ModelKeyData::AesIvSize] = {};
};
