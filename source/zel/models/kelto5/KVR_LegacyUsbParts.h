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

// The send steps of the legacy USB generations' universes: at most one
// frame per 25 ms of the library clock (a faster frame is skipped: true with
// 29, not counted as dropped), only in device mode 2 and the universe's
// Output (24), the frame's first slots zero-padded to the frame size in one
// blocking bulk OUT of 5000 ms. A failed transfer is logged under logLine
// and handed to the USB error handler; every frame handed over is counted
// (by the universe's send), whether its transfer succeeded or not.
// Each call: with the device mutex held and the device checked for this
// thread.
class KVR_LegacyFrameSender {
 public:
  static constexpr uint64_t FramePeriodMs = 25;
  static constexpr uint32_t SendTimeoutMs = 5000;

  explicit KVR_LegacyFrameSender(unsigned int frameSize) : m_frameSize(frameSize) {}

  // True (with 29 recorded) for a frame that comes too soon; otherwise the
  // spacing restarts from now, even for a frame the later steps refuse.
  bool skipForPacing();
  // Device mode 2, then the universe's Output (24).
  bool checkPath(KVR_ZelUsbDevice& device, KVR_DmxUniverse& universe);
  // The packet: the first count slots (at most the frame size), zero after;
  // 11 without memory.
  bool build(const KVR_DmxSecuredBuffer& frame, unsigned int count);
  // The bulk OUT of the packet; clearAfter zeroes the packet again once sent.
  bool write(KVR_ZelUsbDevice& device, uint8_t endpoint, const char* logLine, bool clearAfter);

 private:
  const unsigned int m_frameSize;
  bool m_sentOnce = false;
  uint64_t m_lastSendMs = 0;
  // Made by the first frame, reused for the universe's lifetime.
  std::unique_ptr<uint8_t[]> m_packet;
};
