#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/net/KVR_ZelNetDmxUniverse.h>

#include <array>
#include <atomic>
#include <cstdint>

class KVR_ZelCryptography;

// A DMX port of a network device that enciphers its stream: each frame
// leaves as one 576-byte opcode-25 datagram whose last 544 bytes (a copy of
// the stamp, 8 random bytes, the slots) are enciphered in place with the
// device's channel cipher. The frames carry a rolling sequence byte (never
// reset). A frame the cipher cannot encipher is not sent at all: it counts
// as dropped and the send fails with the cipher's error, so slots never
// leave in clear.
//
// Frame statistics start from the device's counters as they were at the
// last reset (every mode change does one). A port turning to input first
// subscribes the host's UDP port (up to 5,000 ms).
class KVR_API KVR_ZelNetCryptDmxUniverse : public KVR_ZelNetDmxUniverse {
 public:
  static constexpr uint64_t SubscribeTimeoutMs = 5000;

  // The cipher is not owned and must outlive the universe.
  KVR_ZelNetCryptDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                             const KVR_DmxUniverseConfiguration* configuration, KVR_ZelCryptography* cipher);
  KVR_ZelNetCryptDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                             const KVR_DmxUniverseConfiguration& configuration, KVR_ZelCryptography* cipher);
  ~KVR_ZelNetCryptDmxUniverse() override;

  // frames: the mean of the frames-sent count before and after the device
  // query; dropped: the universe's own count plus what the device received
  // and lost since the baselines. False with the query's error.
  bool getFramesStatistics(unsigned long long& frames, unsigned long long& dropped, float& ratio) override;
  // Locks the owner; 54 without one.
  bool resetFramesStatistics() override;
  // The sequence byte the next frame carries.
  uint8_t getNextSequence() const { return m_sequence; }

 protected:
  // Zeroes the counters, then takes the device's counters as baselines.
  bool pResetFramesStatistics() override;
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  bool pBeforeDirectionChange(KVR_IoMode requested, KVR_IoMode current) override;
  float pGetFrameRatio(unsigned long long frames, unsigned long long dropped);

 private:
  KVR_ZelCryptography* const m_cipher;
  uint8_t m_sequence = 0;  // under the owner's mutex
  std::array<uint8_t, 576> m_frame{};
  // Set by a reset under the owner's mutex and by the statistics, which run
  // without it.
  std::atomic<uint32_t> m_lostBaseline{0};
  std::atomic<uint64_t> m_receivedBaseline{0};
};
