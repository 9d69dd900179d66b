#pragma once

#include "crypto/KVR_Aes256.h"
#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/runtime/KVR_Mutex.h"

// AES-256-CBC with a key and an initialisation vector fixed per model (the
// older models, USB and network). The cipher's mutex serialises key loading
// and enciphering, so a key load never interleaves with a frame.
class KVR_ZelSimpleAesCryptography : public KVR_ZelCryptography, public KVR_ZelCryptographyKeySize<256> {
 public:
  KVR_ZelSimpleAesCryptography();
  ~KVR_ZelSimpleAesCryptography() override;

  using KVR_ZelCryptography::process;
  // Enciphers whole 16-byte blocks in place, the chaining starting from the
  // model's vector for every frame. False with error 24 before loadKey, with
  // 28 for a length that is not a multiple of 16.
  bool process(unsigned char* buffer, unsigned int length) override;

  // Model: its 32-byte key and its 16-byte initialisation vector.
  virtual const unsigned char* getKey() = 0;
  virtual const unsigned char* getInitVector() = 0;

  // Sets the cipher key from getKey; run when the device model opens. False,
  // with the error recorded and no key left, when the key cannot be set.
  bool loadKey();

 private:
  aes256_context m_aes;
  KVR_Mutex m_mutex{KVR_Mutex::Mode1};
  bool m_keyLoaded = false;
};
