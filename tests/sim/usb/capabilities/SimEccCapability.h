#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/crypto/Issac.h"
#include "sim/usb/SimFirmware.h"

// The device half of the maker's P-256 key agreement, on OpenSSL: a static
// key pair (its public half is what the model declares as the device's
// static key) and a session key pair made anew each time the host reads the
// device's key. Request 0x21 wIndex 0 gives (IN) the device's session public
// key and takes (OUT) the host's, 64 bytes each (x then y, each a 32-byte
// little-endian number); wIndex 1 gives (IN) the crypto state byte and takes
// (OUT, one byte 0) the host's confirmation, which moves state 3 to 4.
//
// Taking the host's key derives the session key as the device does:
// x(host * session private) XOR x(host * static private), little-endian,
// seeds the ISAAC key stream with it and moves to state 3; a host key that
// is not a point of the curve stalls. decipher then
// undoes what the host's cipher did to the frames, in the order sent.
//
// Install it on a device's firmware; the capability must outlive the
// handlers. Its own mutex guards it, so tests may use it while the
// simulator runs (the handlers never call the simulator back).
class SimEccCapability {
 public:
  SimEccCapability();
  ~SimEccCapability();
  SimEccCapability(const SimEccCapability&) = delete;
  SimEccCapability& operator=(const SimEccCapability&) = delete;

  // Answers request 0x21 on this firmware.
  void install(SimFirmware& firmware);

  // The static public key in the models' form: 0x02 or 0x03 by the parity
  // of y, then x big-endian (33 bytes).
  std::vector<uint8_t> staticCompressedKey() const;

  // The crypto state that 0x21 IN wIndex 1 answers (0 to 255).
  void setState(uint8_t state);
  uint8_t state() const;
  // The device's key block then leaves the curve (y changed by one bit).
  void setKeyOffCurve(bool offCurve);

  // XORs each whole 4-byte word of the frame with the next key-stream word,
  // as the device does on receipt. False, frame unchanged, before a host key
  // was taken.
  bool decipher(uint8_t* frame, uint32_t length);
  bool decipher(std::vector<uint8_t>& frame) { return decipher(frame.data(), uint32_t(frame.size())); }

 private:
  struct Curve;
  SimAnswer answerKeyRead(const SimControl& control);
  SimAnswer takeHostKey(const SimControl& control);

  mutable std::mutex m_mutex;
  std::unique_ptr<Curve> m_curve;
  uint8_t m_state = 1;
  bool m_offCurve = false;
  bool m_keyed = false;
  Issac<256> m_stream{};
};
