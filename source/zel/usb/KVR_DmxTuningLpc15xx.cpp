#include "kavrone/zel/usb/KVR_DmxTuningLpc15xx.h"

#include "kavrone/zel/usb/KVR_DmxTuningV1.h"
#include "runtime/KVR_Fail.h"

namespace {

// Microseconds of one step of a second-generation setting.
constexpr unsigned int StepMicroseconds = 10;
// What bit 0 of the V1 timing 4 adds.
constexpr unsigned int V1HalfStepMicroseconds = 4;

}  // namespace

KVR_DmxTuningLpc15xx::KVR_DmxTuningLpc15xx(KVR_ZelUsbDevice* device, unsigned short universeIndex,
                                           bool canModifyChannelCount, unsigned short channelsCount)
    : KVR_Object("KVR_DmxTuningLpc15xx"),
      KVR_DmxTuningUsb(device, universeIndex, canModifyChannelCount, channelsCount, WriteForm::ThenWaitWhileBusy) {}

KVR_DmxTuningLpc15xx::~KVR_DmxTuningLpc15xx() = default;

unsigned int KVR_DmxTuningLpc15xx::getTiming1Duration(unsigned short setting) {
  return setting * StepMicroseconds;
}
unsigned int KVR_DmxTuningLpc15xx::getTiming2Duration(unsigned short setting) {
  return setting * StepMicroseconds;
}
unsigned int KVR_DmxTuningLpc15xx::getTiming3Duration(unsigned short setting) {
  return setting * StepMicroseconds;
}
unsigned int KVR_DmxTuningLpc15xx::getTiming4Duration(unsigned short setting) {
  return setting * StepMicroseconds;
}

bool KVR_DmxTuningLpc15xx::pReadChannelsCount(unsigned short& count) {
  if (!canModifyChannelCount()) return KVR_DmxTuning::pReadChannelsCount(count);
  return pReadParameter(ParameterChannelsCount, count);
}

bool KVR_DmxTuningLpc15xx::pStoreChannelsCount(unsigned short count) {
  if (!canModifyChannelCount()) {
    if (KVR_DmxTuning::pStoreChannelsCount(count)) return true;
    return KVR_FAIL(KVR_Error_NotSupported, "[KVR_DmxTuningLpc15xx] The channel count of this universe is fixed");
  }
  return pWriteParameter(ParameterChannelsCount, count) && KVR_DmxTuning::pStoreChannelsCount(count);
}

KVR_DmxTuningV1::KVR_DmxTuningV1(KVR_ZelUsbDevice* device, unsigned short universeIndex, bool,
                                 unsigned short channelsCount)
    : KVR_Object("KVR_DmxTuningV1"), KVR_DmxTuningLpc15xx(device, universeIndex, false, channelsCount) {}

KVR_DmxTuningV1::~KVR_DmxTuningV1() = default;

unsigned int KVR_DmxTuningV1::getTiming4Duration(unsigned short setting) {
  return (setting & 1u) * V1HalfStepMicroseconds + (setting >> 1) * StepMicroseconds;
}
