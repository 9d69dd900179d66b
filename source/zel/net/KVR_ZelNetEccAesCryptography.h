#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/KVR_ZelEccAesCryptography.h"
#include "kavrone/zel/net/KVR_ZelNetConstant.h"

class KVR_ZelNetDevice;

// The device half of the ECDH-with-AES channel cipher of a network device,
// over its TCP session: the public keys (opcode 15: 82 bytes out, 86 back),
// the device's key-agreement state (opcode 16: 18 out, 22 back) and the
// confirmation of the new key (opcode 17: 18 out, 22 back). The model
// supplies its fixed public key and its initialisation vector.
//
// Each exchange holds the device's communication mutex from its send to the
// end of its reply, so other requests interleave between exchanges, never
// inside one. A reply must carry the family word, the opcode and the stamp
// of its request, else 34.
//
// Known weaknesses kept because the devices speak no other way: the frames
// are enciphered with AES-CBC under the model's fixed initialisation vector,
// and a frame sent while the device has not yet confirmed the key may hold
// the sending thread (and the device mutex it holds) up to 60 s after the
// agreement.
class KVR_ZelNetEccAesCryptography : public KVR_ZelEccAesCryptography, public KVR_ZelNetConstant {
 public:
  static constexpr size_t PublicKeyReplySize = 86;
  static constexpr size_t StateReplySize = 22;

  // The device carries the exchanges; not owned (in a model it is the same
  // object).
  explicit KVR_ZelNetEccAesCryptography(KVR_ZelNetDevice* device);
  ~KVR_ZelNetEccAesCryptography() override;

  // A send or receive failure goes to the device's communication-error
  // handling (which may close it).
  bool exchangePublicKeys(const unsigned char* hostPublicKey, unsigned char* devicePublicKey) override;
  // 0 to 4; -1 on any failure and for any other value. Failures are not
  // handed to the device: the cipher asks again.
  int getDeviceCryptoState() override;
  // Status 0 gives true; another becomes the thread's error (above 154: 1).
  bool confirmDeviceKey() override;

  // Reply parsers over the received bytes (false, and error 34, for a reply
  // that is not the request's).
  static bool parsePublicKeyReply(const uint8_t* data, size_t length, int row, uint64_t stamp, uint8_t* key64);
  static bool parseStateReply(const uint8_t* data, size_t length, int row, uint64_t stamp, int& state);
  static bool parseConfirmReply(const uint8_t* data, size_t length, int row, uint64_t stamp, uint32_t& status);

 private:
  // One request and its reply of exactly replyLength bytes under the
  // communication mutex.
  bool pTransact(const uint8_t* request, size_t requestLength, uint8_t* reply, size_t replyLength, bool handleFailure);

  KVR_ZelNetDevice* const m_device;
};
