#include "kavrone/zel/usb/KVR_ZelUsbEsp82xx.h"

#include <string>

#include "kavrone/facets/KVR_AtInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

// Takes the calling thread's last error.
constexpr uint32_t LastUsbError = 0xFFFFFFFFu;
constexpr int32_t ResultPending = -1;

uint32_t littleEndian(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

KVR_ZelUsbEsp82xx::KVR_ZelUsbEsp82xx(KVR_ZelUsbDevice* owner, KVR_AtInterface* channel,
                                     KVR_FirmwareManagementInterface* progress)
    : KVR_Object("KVR_ZelUsbEsp82xx"),
      KVR_WifiInterface(owner),
      KVR_WifiEsp82xx(owner, channel, progress),
      m_usbOwner(owner) {}

KVR_ZelUsbEsp82xx::~KVR_ZelUsbEsp82xx() = default;

bool KVR_ZelUsbEsp82xx::pReadRequest(uint8_t request, uint16_t index, uint8_t* data, uint32_t length) {
  KVR_UsbTransfert* transfer = m_usbOwner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  if (!transfer->readVendorRequest(request, 0, index, data, length, &count, RequestTimeoutMs)) return false;
  if (count != length) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelUsbEsp82xx] The device answered " + std::to_string(count) +
                                                    " bytes instead of " + std::to_string(length));
  }
  return true;
}

uint32_t KVR_ZelUsbEsp82xx::getModuleState() {
  if (!m_usbOwner->getUsbTransfert()) return 0;
  uint8_t state = 0;
  if (!pReadRequest(KVR_ZelUsbConstantes::RequestWifiModule, ModuleStateIndex, &state, 1)) {
    m_usbOwner->pHandleUsbError(LastUsbError, false);
    return 0;
  }
  return state < 3 ? state : 0;
}

bool KVR_ZelUsbEsp82xx::pReadStatusWord(NetworkStatus& status) {
  uint8_t bytes[4] = {};
  if (!pReadRequest(KVR_ZelUsbConstantes::RequestNetworkStatus, 0, bytes, sizeof(bytes))) {
    m_usbOwner->pHandleUsbError(LastUsbError, false);
    return false;
  }
  status = static_cast<NetworkStatus>(littleEndian(bytes));
  return true;
}

bool KVR_ZelUsbEsp82xx::getNetworkStatus(NetworkStatus& status) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbOwner));
  if (!m_usbOwner->pAskBusForDevice(false)) return false;
  if (!pReadStatusWord(status)) return false;
  if (status == NetworkStatus_Booting && isModuleDefective()) status = NetworkStatus_PeripheralInitFailed;
  return true;
}

bool KVR_ZelUsbEsp82xx::pReadModuleStatus(NetworkStatus& status) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbOwner));
  if (!m_usbOwner->isCommunicationOpen()) {
    return KVR_FAIL(KVR_Error_DeviceNotOpened, "Device must be at least partially opened");
  }
  return pReadStatusWord(status);
}

bool KVR_ZelUsbEsp82xx::pReadRestoreResult(int32_t& result) {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    uint8_t bytes[4] = {};
    if (!pReadRequest(KVR_ZelUsbConstantes::RequestWifiModule, ModuleDefaults, bytes, sizeof(bytes))) {
      m_usbOwner->pHandleUsbError(LastUsbError, false);
      return false;
    }
    result = static_cast<int32_t>(littleEndian(bytes));
    if (result != ResultPending) return true;
    // A device that never finishes must not hold the device for ever.
    if (clock.getElapsedMilliSeconds() - start >= RestoreLimitMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_ZelUsbEsp82xx] The module defaults restoration did not finish");
    }
    clock.sleepMilliSeconds(RestorePollMs);
  }
}

bool KVR_ZelUsbEsp82xx::resetModuleHardware() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbOwner));
  if (!m_usbOwner->pAskBusForDevice(false)) return false;
  KVR_AtInterface* channel = getChannel();
  if (channel && channel->isAtStarted()) channel->stopAt();
  if (!m_usbOwner->vendorRequestOut(KVR_ZelUsbConstantes::RequestWifiModule, ModuleDefaults, 0, nullptr,
                                    RequestTimeoutMs)) {
    m_usbOwner->pHandleUsbError(LastUsbError, false);
    return false;
  }
  int32_t result = 0;
  if (!pReadRestoreResult(result)) return false;
  KVR_ErrorCode recorded = KVR_Error_NoError;
  if (result >= KVR_ErrorCodeCount) {
    KVR_StaticWarningStream("KVR_ZelUsbEsp82xx")
        << "Trying to set error " << result << " that is unknown. Set KVR_Error_UnknownError instead" << std::endl;
    recorded = KVR_Error_UnknownError;
  } else if (result < 0) {
    // No code of the library is negative.
    recorded = KVR_Error_UnknownError;
  } else if (result != 0) {
    recorded = static_cast<KVR_ErrorCode>(result);
  }
  if (recorded != KVR_Error_NoError) setErrorD(recorded, "", true, __FILE__, __LINE__);
  KVR_ErrorCode kept = getLastError();
  invalidateCaches();
  // The module restarted whatever the result: it is set up again.
  const bool initialised = reInitWifi();
  if (recorded == KVR_Error_NoError) return initialised;
  setErrorD(kept, "", false, __FILE__, __LINE__);
  return false;
}
