#pragma once

#include <cstdint>

#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/crypto/Issac.h"

// ECDH on P-256 with the device, then XOR of every frame with an Issac<256>
// key stream seeded by the session key (the maker's newer USB devices). The
// transport subclass talks to the device; the model supplies its static key.
//
// No lock of its own: the owner device calls exchangeKeys and process from
// one thread at a time. Every processed frame consumes its words of the
// stream, so frames must reach the device in the order they were processed.
class KVR_ZelEccStreamCryptography : public KVR_ZelCryptography, public KVR_ZelCryptographyKeySize<256> {
 public:
  KVR_ZelEccStreamCryptography();
  ~KVR_ZelEccStreamCryptography() override;

  using KVR_ZelCryptography::process;
  // Waits for the device at most 5000 ms (100 ms pauses), then XORs each whole
  // little-endian 32-bit word with the next stream word; a tail of fewer than
  // 4 bytes stays unchanged. False with error 24 before any agreement
  // succeeded, 17 when the wait runs out, and without an error of its own
  // when the device is stalled within 60 s of the agreement.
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

  // The key agreement, run when the device model opens its DMX session; the
  // key stream restarts from the new key.
  bool exchangeKeys();

 private:
  Issac<256> m_keyStream;
  int m_deviceState = 0;
  uint64_t m_startTime;  // microseconds on the library clock
  bool m_keyAgreed = false;
};
