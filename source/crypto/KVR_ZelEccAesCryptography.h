#pragma once

#include <cstdint>

#include "crypto/KVR_Aes256.h"
#include "crypto/KVR_ZelCryptography.h"

// ECDH on P-256 with the device, then AES-256-CBC of every frame with the
// model's fixed initialisation vector (the maker's network devices). The
// transport subclass talks to the device; the model supplies its keys.
//
// No lock of its own: the owner device calls exchangeKeys and process from
// one thread at a time. process may block that thread up to 60 s after an
// agreement while the device confirms the key (100 ms pauses).
class KVR_ZelEccAesCryptography : public KVR_ZelCryptography, public KVR_ZelCryptographyKeySize<256> {
 public:
  KVR_ZelEccAesCryptography();
  ~KVR_ZelEccAesCryptography() override;

  using KVR_ZelCryptography::process;
  // Enciphers whole 16-byte blocks in place once the device is ready. False
  // with error 24 before any agreement succeeded, with 28 for a length that
  // is not a multiple of 16, and without an error of its own when the device
  // is stalled within 60 s of the agreement.
  bool process(unsigned char* buffer, unsigned int length) override;

  // Transport: sends the host's 64-byte public key, receives the device's.
  // On false the transport has recorded its error.
  virtual bool exchangePublicKeys(const unsigned char* hostPublicKey, unsigned char* devicePublicKey) = 0;
  // Transport: the device's crypto state (-1 when it cannot be read).
  virtual int getDeviceCryptoState() = 0;
  // Transport: tells the device to take the new key into use.
  virtual bool confirmDeviceKey() = 0;
  // Model: its fixed 33-byte compressed public key.
  virtual const unsigned char* getDeviceStaticPublicKey() = 0;
  // Model: its 16-byte initialisation vector.
  virtual const unsigned char* getInitVector() = 0;

  // The key agreement, run when the device model opens its DMX session. A
  // session key that cannot be set fails it and leaves no key.
  bool exchangeKeys();

 private:
  aes256_context m_aes;
  int m_deviceState = 0;
  uint64_t m_startTime;  // microseconds on the library clock
  bool m_keyAgreed = false;
};
