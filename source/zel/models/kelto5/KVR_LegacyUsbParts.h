#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"

class KVR_ZelUsbDevice;

// The legacy generations carry their firmware version as a decimal number:
// its hundreds, tens and units become three hexadecimal digits (136 gives
// 0x136); higher digits are dropped.
inline unsigned int kvrLegacyDecimalToBcd(unsigned int value) {
  return (value / 100 % 10) << 8 | (value / 10 % 10) << 4 | (value % 10);
}

// The self-sent frames of the legacy USB generations: at most one frame per
// 25 ms of the library clock (a faster frame is skipped: true with 29, not
// counted), only in device mode 2 and the universe's Output (24), the
// frame's first slots zero-padded to the frame size in one blocking bulk
// OUT of 5000 ms. A failed transfer is logged under logLine and handed to
// the USB error handler; every frame sent is counted.
class KVR_LegacyFrameSender {
 public:
  static constexpr uint64_t FramePeriodMs = 25;
  static constexpr uint32_t SendTimeoutMs = 5000;

  explicit KVR_LegacyFrameSender(unsigned int frameSize) : m_frameSize(frameSize) {}

  // With the device mutex held and the device checked for this thread.
  // clearAfter zeroes the packet again once sent.
  bool send(KVR_ZelUsbDevice& device, KVR_DmxUniverse& universe, const KVR_DmxSecuredBuffer& frame, uint8_t endpoint,
            const char* logLine, bool clearAfter, std::atomic<unsigned long long>& framesCount);

 private:
  const unsigned int m_frameSize;
  bool m_sentOnce = false;
  uint64_t m_lastSendMs = 0;
  // Made by the first frame, reused for the universe's lifetime.
  std::unique_ptr<uint8_t[]> m_packet;
};
