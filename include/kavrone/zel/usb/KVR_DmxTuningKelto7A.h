#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_DmxTuningTesmin.h>

// The Kelto7A's timing: the first NXP generation's at 12 ticks a
// microsecond, whose break and mark after break the device lengthens by a
// fixed 5 us and 4 us. The Kelto7A model exposes this class as its nested
// Kelto7ADmxTuning.
class KVR_API KVR_DmxTuningKelto7A : public KVR_DmxTuningTesmin {
 public:
  static constexpr uint32_t Divisor = 12;

  KVR_DmxTuningKelto7A(KVR_ZelUsbDevice* device, unsigned short universeIndex, unsigned short channelsCount);
  ~KVR_DmxTuningKelto7A() override;

  unsigned int getTiming2Duration(unsigned short setting) override;
  unsigned int getTiming3Duration(unsigned short setting) override;
};
