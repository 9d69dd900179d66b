#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_DmxTuningLpc15xx.h>

// The timing of the second NXP generation whose channel count is the frame
// size and never changes: the default tuning of that generation's universes
// (created with false and the frame size, 512 or 128). As KVR_DmxTuningLpc15xx,
// except timing 4, the mark between slots: bit 0 adds 4 us, the rest counts
// 10 us a step (5 gives 4 + 2 x 10 = 24 us).
//
// A universe with this tuning does not let its channel count follow the
// frames (channelCountByTuning false): the count stays the frame size, and
// KVR_DmxUniverse::setChannelsCount changes nothing.
class KVR_API KVR_DmxTuningV1 : public KVR_DmxTuningLpc15xx {
 public:
  // The flag is ignored: the count is fixed.
  KVR_DmxTuningV1(KVR_ZelUsbDevice* device, unsigned short universeIndex, bool canModifyChannelCount,
                  unsigned short channelsCount);
  ~KVR_DmxTuningV1() override;

  unsigned int getTiming4Duration(unsigned short setting) override;
};
