#include "kavrone/zel/usb/KVR_DmxTuningTesmin.h"

#include "kavrone/zel/usb/KVR_DmxTuningKelto7A.h"
#include "runtime/KVR_Fail.h"

namespace {

// Timing 1 of the first generation counts milliseconds.
constexpr unsigned int Timing1StepMicroseconds = 1000;
// What the Kelto7A adds to the break and to the mark after break.
constexpr unsigned int Kelto7ABreakOffset = 5;
constexpr unsigned int Kelto7AMarkOffset = 4;

}  // namespace

KVR_DmxTuningTesmin::KVR_DmxTuningTesmin(KVR_ZelUsbDevice* device, unsigned short universeIndex,
                                         unsigned short channelsCount, uint32_t divisor)
    : KVR_Object("KVR_DmxTuningTesmin"),
      KVR_DmxTuningUsb(device, universeIndex, false, channelsCount, WriteForm::WithDataByte),
      m_divisor(divisor) {
  if (divisor == 0) {
    pRefuse();
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "[KVR_DmxTuningTesmin] A divisor of 0 cannot convert timer ticks");
  }
}

KVR_DmxTuningTesmin::~KVR_DmxTuningTesmin() = default;

unsigned int KVR_DmxTuningTesmin::pTicksToMicroseconds(unsigned short setting) const {
  return m_divisor == 0 ? 0 : setting / m_divisor;
}

unsigned int KVR_DmxTuningTesmin::getTiming1Duration(unsigned short setting) {
  return setting * Timing1StepMicroseconds;
}
unsigned int KVR_DmxTuningTesmin::getTiming2Duration(unsigned short setting) {
  return pTicksToMicroseconds(setting);
}
unsigned int KVR_DmxTuningTesmin::getTiming3Duration(unsigned short setting) {
  return pTicksToMicroseconds(setting);
}
unsigned int KVR_DmxTuningTesmin::getTiming4Duration(unsigned short setting) {
  return pTicksToMicroseconds(setting);
}

KVR_DmxTuningKelto7A::KVR_DmxTuningKelto7A(KVR_ZelUsbDevice* device, unsigned short universeIndex,
                                           unsigned short channelsCount)
    : KVR_Object("KVR_Kelto7A::Kelto7ADmxTuning"), KVR_DmxTuningTesmin(device, universeIndex, channelsCount, Divisor) {}

KVR_DmxTuningKelto7A::~KVR_DmxTuningKelto7A() = default;

unsigned int KVR_DmxTuningKelto7A::getTiming2Duration(unsigned short setting) {
  return pTicksToMicroseconds(setting) + Kelto7ABreakOffset;
}
unsigned int KVR_DmxTuningKelto7A::getTiming3Duration(unsigned short setting) {
  return pTicksToMicroseconds(setting) + Kelto7AMarkOffset;
}
