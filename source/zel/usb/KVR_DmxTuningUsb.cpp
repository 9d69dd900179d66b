#include "kavrone/zel/usb/KVR_DmxTuningUsb.h"

#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
// The universe index travels in the high byte of wIndex.
constexpr unsigned short MaxUniverseIndex = 0xFF;
// The one data byte of a first-generation write.
const uint8_t ZeroByte[1] = {0};

uint16_t parameterIndex(unsigned short universeIndex, uint8_t parameter) {
  return static_cast<uint16_t>(universeIndex << 8 | parameter);
}

}  // namespace

KVR_DmxTuningUsb::KVR_DmxTuningUsb(KVR_ZelUsbDevice* device, unsigned short universeIndex, bool canModifyChannelCount,
                                   unsigned short channelsCount, WriteForm form)
    : KVR_Object("KVR_DmxTuningUsb"),
      KVR_DmxTuning(canModifyChannelCount, channelsCount),
      m_device(device),
      m_universeIndex(universeIndex),
      m_form(form) {
  if (!device || universeIndex > MaxUniverseIndex) {
    m_refused = true;
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "[KVR_DmxTuningUsb] No device, or a universe index above 255");
  }
}

KVR_DmxTuningUsb::~KVR_DmxTuningUsb() = default;

bool KVR_DmxTuningUsb::pReadParameter(uint8_t parameter, unsigned short& value) {
  if (m_refused) return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_DmxTuningUsb] Refused tuning");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = m_device->getUsbTransfert();
  uint8_t answer[2] = {};
  uint32_t count = 0;
  bool read = transfer->readVendorRequest(KVR_ZelUsbConstantes::RequestUniverseParameter, 0,
                                          parameterIndex(m_universeIndex, parameter), answer, sizeof answer, &count,
                                          KVR_ZelUsbConstantes::ShortTimeoutMs);
  if (read && count != sizeof answer) {
    read = KVR_FAIL(KVR_Error_InternalUsbError,
                    "[KVR_DmxTuningUsb] The device answered " + std::to_string(count) + " bytes instead of 2");
  }
  if (!read) {
    m_device->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  value = static_cast<unsigned short>(answer[0] | answer[1] << 8);
  return true;
}

bool KVR_DmxTuningUsb::pWriteParameter(uint8_t parameter, unsigned short value) {
  if (m_refused) return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_DmxTuningUsb] Refused tuning");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = m_device->getUsbTransfert();
  const bool withData = m_form == WriteForm::WithDataByte;
  const uint32_t length = withData ? sizeof ZeroByte : 0;
  uint32_t count = 0;
  // The transports take the data stage as writable; an OUT request only reads it.
  bool written = transfer->writeControlTransfert(
      KVR_ZelUsbConstantes::RequestUniverseParameter, value, parameterIndex(m_universeIndex, parameter),
      withData ? const_cast<uint8_t*>(ZeroByte) : nullptr, length, &count, KVR_ZelUsbConstantes::ShortTimeoutMs);
  if (written && count != length) {
    written = KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_DmxTuningUsb] The device took " + std::to_string(count) +
                                                       " bytes instead of " + std::to_string(length));
  }
  if (!written) {
    m_device->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  return withData || m_device->waitWhileBusy();
}

bool KVR_DmxTuningUsb::pReadTiming1(unsigned short& setting) {
  return pReadParameter(ParameterTiming1, setting);
}
bool KVR_DmxTuningUsb::pReadTiming2(unsigned short& setting) {
  return pReadParameter(ParameterTiming1 + 1, setting);
}
bool KVR_DmxTuningUsb::pReadTiming3(unsigned short& setting) {
  return pReadParameter(ParameterTiming1 + 2, setting);
}
bool KVR_DmxTuningUsb::pReadTiming4(unsigned short& setting) {
  return pReadParameter(ParameterTiming1 + 3, setting);
}

bool KVR_DmxTuningUsb::pStoreTiming1(unsigned short setting) {
  return pWriteParameter(ParameterTiming1, setting) && KVR_DmxTuning::pStoreTiming1(setting);
}
bool KVR_DmxTuningUsb::pStoreTiming2(unsigned short setting) {
  return pWriteParameter(ParameterTiming1 + 1, setting) && KVR_DmxTuning::pStoreTiming2(setting);
}
bool KVR_DmxTuningUsb::pStoreTiming3(unsigned short setting) {
  return pWriteParameter(ParameterTiming1 + 2, setting) && KVR_DmxTuning::pStoreTiming3(setting);
}
bool KVR_DmxTuningUsb::pStoreTiming4(unsigned short setting) {
  return pWriteParameter(ParameterTiming1 + 3, setting) && KVR_DmxTuning::pStoreTiming4(setting);
}
