#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_DmxTuningUsb.h>

// The timing of the second NXP generation with a settable channel count:
// every timing setting counts 10 us (timing 1 as well). Writes carry no data
// byte and are followed by the device's busy wait.
//
// Channel count: when it may change, it is read from the device (parameter
// 6) on first use and every new count is written there. A universe whose
// count follows its frames calls KVR_DmxUniverse::setChannelsCount with the
// slot count of every frame before sending it: a count unlike the last one
// reaches the device, the same count sends nothing. When the count is fixed,
// only the count given here is accepted, without a request; another one is
// refused with 19.
class KVR_API KVR_DmxTuningLpc15xx : public KVR_DmxTuningUsb {
 public:
  KVR_DmxTuningLpc15xx(KVR_ZelUsbDevice* device, unsigned short universeIndex, bool canModifyChannelCount,
                       unsigned short channelsCount);
  ~KVR_DmxTuningLpc15xx() override;

  unsigned int getTiming1Duration(unsigned short setting) override;
  unsigned int getTiming2Duration(unsigned short setting) override;
  unsigned int getTiming3Duration(unsigned short setting) override;
  unsigned int getTiming4Duration(unsigned short setting) override;

 protected:
  bool pReadChannelsCount(unsigned short& count) override;
  bool pStoreChannelsCount(unsigned short count) override;
};
