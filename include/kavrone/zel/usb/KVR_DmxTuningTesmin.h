#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_DmxTuningUsb.h>

#include <cstdint>

// The timing of the first NXP generation: timing 1 in milliseconds, timings
// 2 to 4 in timer ticks of the device, divisor ticks a microsecond (12 or
// 24 by model); a setting below the divisor is 0 us. Every write carries one
// data byte 0. The channel count is fixed.
//
// A divisor of 0 cannot convert anything: the construction records 28 and
// every request of the tuning is then refused with 28 without reaching the
// device.
class KVR_API KVR_DmxTuningTesmin : public KVR_DmxTuningUsb {
 public:
  KVR_DmxTuningTesmin(KVR_ZelUsbDevice* device, unsigned short universeIndex, unsigned short channelsCount,
                      uint32_t divisor);
  ~KVR_DmxTuningTesmin() override;

  uint32_t getDivisor() const { return m_divisor; }

  unsigned int getTiming1Duration(unsigned short setting) override;
  unsigned int getTiming2Duration(unsigned short setting) override;
  unsigned int getTiming3Duration(unsigned short setting) override;
  unsigned int getTiming4Duration(unsigned short setting) override;

 protected:
  // The ticks of a setting in whole microseconds; 0 for a refused divisor.
  unsigned int pTicksToMicroseconds(unsigned short setting) const;

 private:
  const uint32_t m_divisor;
};
