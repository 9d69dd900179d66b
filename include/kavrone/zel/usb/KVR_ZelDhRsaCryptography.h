#pragma once

#include <kavrone/crypto/Issac.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <string>
#include <vector>

// The Diffie-Hellman channel cipher of the maker's older enciphered USB
// models: at each full open the host agrees a key with the device, then XORs
// every DMX frame with an ISAAC key stream seeded by that key.
//
// The agreement, over numbers of KEY_SIZE bits (N = KEY_SIZE / 8 bytes, D =
// N / 4 little-endian 32-bit digits, which is also their wire order):
//   x random, A = g^x mod p, C = A^e mod n (textbook RSA under the model's
//   public modulus n), C goes to the device, B comes from it, K = B^x mod p.
// The device unwraps C with its private key and computes K from A and its
// own secret. 512- and 1024-bit Diffie-Hellman and unpadded RSA are what the
// devices speak; they are weak by today's measures and only keep a casual
// observer of the USB line from reading the frames.
//
// p, g and e come from KVR_ModelKeyData, holder "KVR_ZelDh512" or
// "KVR_ZelDh1024"; n is the model's (getPublicModulus). None ships with the
// library: without them the agreement fails with 19 before the device is
// asked anything.
//
// The key stream is Issac<1024> (32 words) for 1024 bits and Issac<512> (16
// words) for 512. Host and device stay in step only while every enciphered
// frame reaches the device: a frame this class refuses is left plain and
// takes no word of the stream.
//
// No lock of its own: the owner device calls performHandshake (from its open)
// and process (from a universe's send) with its device mutex held.
template <int KEY_SIZE>
class KVR_API KVR_ZelDhRsaCryptography : public virtual KVR_Object {
 public:
  static_assert(KEY_SIZE == 512 || KEY_SIZE == 1024, "the devices agree 512- or 1024-bit keys");
  static constexpr unsigned int KeyBytes = KEY_SIZE / 8;
  static constexpr unsigned int KeyDigits = KeyBytes / 4;
  // A device state 0, 1 or 2 after an agreement lets frames go plain this
  // many seconds; from the next second on they are enciphered anyway.
  static constexpr int64_t PlainWindowSeconds = 60;
  // How often a host value that reaches or passes n is drawn again. A
  // modulus of the key size lies above half of p, so each draw falls below
  // it at least every second time: 64 draws all missing is a chance below
  // 2^-64, where 8 would fail one agreement in 256 with such a modulus.
  static constexpr int MaxDraws = 64;

  KVR_ZelDhRsaCryptography();
  ~KVR_ZelDhRsaCryptography() override;
  KVR_ZelDhRsaCryptography(const KVR_ZelDhRsaCryptography&) = delete;
  KVR_ZelDhRsaCryptography& operator=(const KVR_ZelDhRsaCryptography&) = delete;

  // Enciphers the whole 32-bit words of the buffer in place when the device
  // takes enciphered frames (isKeyStreamReady); the last length % 4 bytes
  // stay plain. False when the frame must not be sent: it is then left
  // plain and uses no key stream.
  virtual bool process(unsigned char* buffer, unsigned int length);
  virtual bool process(std::vector<unsigned char>& buffer);

  // Transport: reads the device's N-byte value into deviceValue, then sends
  // the host's N-byte wrapped value. On false it has recorded its error.
  virtual bool exchangePublicValues(const unsigned char* hostValue, unsigned char* deviceValue) = 0;
  // Transport: the device's crypto state, 0 to 255, or -1 when unreadable.
  virtual int32_t getDeviceCryptoState() = 0;
  // Transport: asks a device in state 3 to take enciphered frames.
  virtual void askDeviceState3toState4() = 0;
  // Model: its N-byte RSA public modulus, little endian; null (with the
  // error recorded) when the model has none.
  virtual const unsigned char* getPublicModulus() = 0;

  // The key agreement. False, key stream and state unchanged:
  //   the device state unreadable (the read's error); state 0 or 2 (29);
  //   p, g, e or n missing (19) or malformed (28), before any request;
  //   no host value below n in MaxDraws draws (54);
  //   the exchange failed (its error, 18 for a short answer);
  //   B <= 1 or B >= p - 1 from the device (54).
  bool performHandshake();
  // The check before a frame: encipher tells whether to encipher it, the
  // result whether it may be sent (false for an unreadable state or one
  // above 4). A device in state 3 is asked to move to 4 and read again.
  bool isKeyStreamReady(bool& encipher);

  // The state read last (0 before any).
  int32_t getCachedDeviceCryptoState() const { return m_deviceState; }

 protected:
  // For a model's getPublicModulus: the RSA modulus of the key data's
  // holder (the model class name), read once and kept; null with 19 or 28
  // when it is missing or malformed.
  const unsigned char* pLoadPublicModulus(const std::string& holder);
  // Draws the host's secret x, N bytes (the process's random source).
  virtual bool pDrawSecret(unsigned char* secret, unsigned int length);

 private:
  bool pPlainWindowOver() const;
  static int64_t pNowSeconds();

  Issac<KEY_SIZE> m_keyStream;
  bool m_keyed = false;
  int32_t m_deviceState = 0;
  int64_t m_agreementSeconds;
  std::vector<uint8_t> m_publicModulus;
};

extern template class KVR_ZelDhRsaCryptography<512>;
extern template class KVR_ZelDhRsaCryptography<1024>;
