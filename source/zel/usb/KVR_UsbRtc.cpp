#include "kavrone/zel/usb/KVR_UsbRtc.h"

#include "KVR_UsbFacetRequests.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"

namespace {
constexpr uint32_t ClockBytes = 8;
}  // namespace

KVR_UsbRtc::KVR_UsbRtc(KVR_ZelUsbDevice* device) : KVR_Object("KVR_UsbRtc"), KVR_ZelRtc(device), m_device(device) {}

KVR_UsbRtc::~KVR_UsbRtc() = default;

bool KVR_UsbRtc::pIsOwnerConfigReady(bool force) {
  return m_device->isConfigReady(force);
}

bool KVR_UsbRtc::getRtc(RtcData& time) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->isCommunicationOpen()) return false;
  uint8_t bytes[ClockBytes] = {};
  const bool ok = kvrusbfacet::requestIn(m_device, KVR_ZelUsbConstantes::RequestClock, 0, 0, bytes, ClockBytes,
                                         KVR_ZelUsbConstantes::ShortTimeoutMs);
  time.dayOfYear = 0;
  if (!ok) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  time.second = bytes[0];
  time.minute = bytes[1];
  time.hour = bytes[2];
  time.day = bytes[3];
  time.dayOfWeek = bytes[4];
  time.month = bytes[5];
  time.year = 2000 + static_cast<int8_t>(bytes[6]);
  return true;
}

bool KVR_UsbRtc::setRtc(const RtcData& time) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->isCommunicationOpen()) return false;
  const uint8_t bytes[ClockBytes] = {static_cast<uint8_t>(time.second),      static_cast<uint8_t>(time.minute),
                                     static_cast<uint8_t>(time.hour),        static_cast<uint8_t>(time.day),
                                     static_cast<uint8_t>(time.dayOfWeek),   static_cast<uint8_t>(time.month),
                                     static_cast<uint8_t>(time.year - 2000), 0};
  if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestClock, 0, 0, bytes, ClockBytes,
                               KVR_ZelUsbConstantes::ShortTimeoutMs)) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  return true;
}
