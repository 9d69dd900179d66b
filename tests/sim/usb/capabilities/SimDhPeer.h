#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/SimFirmware.h"

// The device half of the maker's Diffie-Hellman channel cipher, on OpenSSL:
// a test RSA key pair (its public modulus is what the model declares), the
// group numbers p and g (the 1024-bit group of RFC 2409, or a 512-bit prime
// OpenSSL made for the process, g = 2) and a secret y.
//
// Request 0x21 wIndex 0 gives (IN, wValue = 64-byte piece) B = g^y mod p and
// takes (OUT) the host's wrapped value C (stalls one it cannot unwrap): the peer unwraps A = C^d mod n with
// OpenSSL's raw RSA private operation, derives K' = A^y mod p with OpenSSL's
// big numbers (the wire is little endian; the conversion is the peer's own)
// and seeds its key stream with K'. The key stream is the peer's own ISAAC,
// written from the published algorithm, so the host's exponentiations and
// its generator are both checked against independent code. wIndex 1 gives
// (IN) the crypto state and takes (OUT, one byte 0) the switch from state 3
// to 4. The state stays as the test set it otherwise.
//
// Install it on a device's firmware; it must outlive the handlers. Its own
// mutex guards it (the handlers never call the simulator back).
class SimDhPeer {
 public:
  explicit SimDhPeer(int keyBits);
  ~SimDhPeer();
  SimDhPeer(const SimDhPeer&) = delete;
  SimDhPeer& operator=(const SimDhPeer&) = delete;

  void install(SimFirmware& firmware);

  // Little-endian numbers of the key size, as the key data holds them.
  std::vector<uint8_t> prime() const;
  std::vector<uint8_t> generator() const;
  std::vector<uint8_t> exponent() const;
  std::vector<uint8_t> modulus() const;
  // Registers p, g and e under "KVR_ZelDh<bits>" and n under modelHolder.
  void registerKeyData(const std::string& modelHolder) const;
  // Forgets what registerKeyData registered.
  void unregisterKeyData(const std::string& modelHolder) const;

  void setState(uint8_t state);
  uint8_t state() const;
  // The device's value answered instead of g^y mod p (nullopt: the real one).
  void setDeviceValue(std::optional<std::vector<uint8_t>> value);
  // p - 1, little endian.
  std::vector<uint8_t> primeMinusOne() const;

  // Host values taken, and the last K' (empty before any).
  int agreements() const;
  std::vector<uint8_t> sharedKey() const;
  // The host's value A the last wrapped value unwrapped to.
  std::vector<uint8_t> hostValue() const;

  // Undoes the host's cipher on a received frame: XOR of each whole 4-byte
  // word with the next key-stream word. False, frame unchanged, before an
  // agreement.
  bool decipher(uint8_t* frame, uint32_t length);
  bool decipher(std::vector<uint8_t>& frame) { return decipher(frame.data(), uint32_t(frame.size())); }

 private:
  struct Numbers;
  struct Stream;
  SimAnswer answerValue(const SimControl& control);
  SimAnswer takeHostValue(const SimControl& control);

  const uint32_t m_bytes;
  mutable std::mutex m_mutex;
  std::unique_ptr<Numbers> m_numbers;
  std::unique_ptr<Stream> m_stream;
  uint8_t m_state = 1;
  std::optional<std::vector<uint8_t>> m_deviceValue;
  std::vector<uint8_t> m_sharedKey;
  std::vector<uint8_t> m_hostValue;
  int m_agreements = 0;
};
