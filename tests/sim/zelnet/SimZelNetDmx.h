#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/zelnet/SimZelNetDevice.h"

class P256Reference;

// The DMX side of a simulated network device, added to a SimZelNetDevice:
//
// - a sink per universe: every opcode-23 datagram is kept as it came, every
//   opcode-25 one with bytes 32 to 575 deciphered (AES-256-CBC with the
//   session key this side derived itself and the test initialisation
//   vector);
// - counters per universe: the frames received (23 and 25) and the frames
//   lost (a test sets them), which the device reports over opcode 26; a
//   restart sets both to zero;
// - a DMX source: opcode-21 frames to the port of the last opcode-48
//   subscription;
// - the direction commands (opcode 24) it was sent;
// - the key-agreement peer (opcodes 15, 16 and 17): a fresh P-256 session
//   pair on every exchange, a fixed test pair whose compressed public key the
//   model hands to the cipher, and the states opcode 16 answers, scripted
//   (any value). A confirmation (opcode 17) moves the device to state 4.
//
// All of it through OpenSSL, never through the library's own cryptography.
class SimZelNetDmx : public SimZelNetDevice::Extension {
 public:
  // frameSize: the model's fixed frame size (that of the opcode-24 command).
  SimZelNetDmx(SimZelNetDevice& device, int row, uint32_t frameSize);
  ~SimZelNetDmx() override;
  SimZelNetDmx(const SimZelNetDmx&) = delete;
  SimZelNetDmx& operator=(const SimZelNetDmx&) = delete;

  // Sink: the datagrams of a universe, in order (opcode 25 deciphered).
  std::vector<std::vector<uint8_t>> frames(uint16_t universe);
  // Waits (real time, bounded) until the universe has count frames.
  bool waitForFrames(uint16_t universe, size_t count, unsigned int limitMs = 5000);
  // Off: the sink only counts the frames that arrive (a long run keeps
  // nothing); frames() then stays as it was.
  void setKeepFrames(bool keep);
  // The frames that arrived for the universe, kept or not.
  size_t arrived(uint16_t universe);
  bool waitForArrived(uint16_t universe, size_t count, unsigned int limitMs = 5000);

  // Counters.
  void setLost(uint16_t universe, uint32_t lost);
  void setReceived(uint16_t universe, uint64_t received);
  void restart();

  // Source: false before any subscription. countField is the u16 written at
  // 14, whatever the slots given; the datagram is 16 bytes plus room for
  // max(528 - 16, slots) bytes unless size says otherwise (0: that default).
  bool sendInput(uint16_t universe, const std::vector<uint8_t>& slots, uint16_t countField, size_t size = 0);
  bool isSubscribed();

  // Direction commands: (universe, direction) in order.
  std::vector<std::pair<uint16_t, uint16_t>> directions();
  // Waits (real time, bounded) until count direction commands were taken;
  // the log has a frame before this side took it.
  bool waitForDirections(size_t count, unsigned int limitMs = 5000);

  // Key agreement.
  // Answers of opcode 16 in order; the last one stays.
  void setStates(std::deque<int32_t> states);
  const std::vector<uint8_t>& fixedPublicKeyCompressed() const { return m_fixedCompressed; }
  const std::array<uint8_t, 16>& initVector() const { return m_iv; }
  bool hasSessionKey();
  // Deciphers opcode-25 frames with this key and vector from now on, as a
  // model with one fixed key for all its devices does (no key agreement).
  void useFixedKey(const std::vector<uint8_t>& key, const std::array<uint8_t, 16>& iv);
  // Bytes deciphered with the session key (whole 16-byte blocks).
  std::vector<uint8_t> decipherWithSessionKey(std::vector<uint8_t> bytes);

  // Extension.
  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

 private:
  void pushCounters(uint16_t universe);  // under m_mutex
  std::vector<uint8_t> replyHeader(const std::vector<uint8_t>& request, size_t size) const;

  SimZelNetDevice& m_device;
  const int m_row;
  const uint32_t m_frameSize;
  std::unique_ptr<P256Reference> m_curve;
  std::vector<uint8_t> m_fixedScalar;
  std::vector<uint8_t> m_fixedCompressed;
  std::array<uint8_t, 16> m_iv{};

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<uint16_t, std::vector<std::vector<uint8_t>>> m_frames;
  std::map<uint16_t, size_t> m_arrived;
  bool m_keepFrames = true;
  std::map<uint16_t, std::pair<uint32_t, uint64_t>> m_counters;  // lost, received
  std::vector<std::pair<uint16_t, uint16_t>> m_directions;
  bool m_subscribed = false;
  uint32_t m_subscriberAddress = 0;
  uint16_t m_subscriberPort = 0;
  std::deque<int32_t> m_states{1};
  std::vector<uint8_t> m_sessionKey;
};
