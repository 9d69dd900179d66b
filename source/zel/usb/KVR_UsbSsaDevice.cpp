#include "kavrone/zel/usb/KVR_UsbSsaDevice.h"

#include "KVR_UsbFacetRequests.h"
#include "core/KVR_DeviceFacetHooks.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"

namespace {

constexpr uint32_t EraseShowTimeoutMs = 28800;
constexpr uint32_t FormatTimeoutMs = 30000;
constexpr int32_t HostDrivenMode = 2;
constexpr int32_t StandAloneMode = 3;

// The universes' modes of the device's DMX facet, through the hooks the
// device's own operations use; a device without the facet has none.
template <class Step>
void withIoModes(KVR_ZelUsbDevice* device, Step step) {
  if (KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*device)) step(KVR_DeviceFacetHooks::dmxIo(), *dmxIo);
}

}  // namespace

KVR_UsbSsaDevice::KVR_UsbSsaDevice(KVR_ZelUsbDevice* device)
    : KVR_Object("KVR_UsbSsaDevice"), KVR_SSAForFileManagerDevices(device), m_device(device) {}

KVR_UsbSsaDevice::~KVR_UsbSsaDevice() = default;

bool KVR_UsbSsaDevice::pZeroByteRequest(uint8_t request, uint32_t timeoutMs) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  const uint8_t zero = 0;
  if (!kvrusbfacet::requestOut(m_device, request, 0, 0, &zero, 1, timeoutMs)) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  return true;
}

bool KVR_UsbSsaDevice::eraseShow() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  KVR_FileManagerInterface* files = m_device->fileManagerInterface();
  if (files && files->isBasedOnFatFs()) KVR_SSAForFileManagerDevices::eraseShow();
  return pZeroByteRequest(KVR_ZelUsbConstantes::RequestEraseSampledShow, EraseShowTimeoutMs);
}

bool KVR_UsbSsaDevice::formatShowMemory() {
  return pZeroByteRequest(KVR_ZelUsbConstantes::RequestFormat, FormatTimeoutMs);
}

bool KVR_UsbSsaDevice::getFormatResult() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  uint8_t answer[4] = {};
  if (!kvrusbfacet::requestIn(m_device, KVR_ZelUsbConstantes::RequestFormat, 0, 0, answer, sizeof answer,
                              FormatTimeoutMs)) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  const uint32_t code = kvrusbfacet::readLe32(answer);
  if (code == KVR_Error_NoError) return true;
  // Codes past the library's last one are not the library's.
  return KVR_FAIL(code > KVR_Error_InvalidNetworkAddress ? KVR_Error_UnknownError : static_cast<KVR_ErrorCode>(code),
                  "");
}

bool KVR_UsbSsaDevice::enterStandAloneMode() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  withIoModes(m_device, [](auto& hooks, KVR_DmxIoInterface& dmxIo) {
    hooks.saveIoModes(dmxIo);
    hooks.invalidateIoModes(dmxIo);
  });
  return m_device->pSetDmxIoMode(StandAloneMode);
}

bool KVR_UsbSsaDevice::leaveStandAloneMode() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  if (!m_device->pSetDmxIoMode(HostDrivenMode)) return false;
  withIoModes(m_device, [](auto& hooks, KVR_DmxIoInterface& dmxIo) { hooks.restoreIoModes(dmxIo); });
  return true;
}

bool KVR_UsbSsaDevice::isInStandAloneMode() {
  return m_device->getDmxIoMode() == StandAloneMode;
}
