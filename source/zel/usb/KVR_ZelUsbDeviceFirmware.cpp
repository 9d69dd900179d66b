// The firmware facet of the USB device base: the way through the device's
// bootloader (update, destruction) and the touch-key controller's
// programming.

#include <algorithm>
#include <cstring>
#include <vector>

#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ErrorKeeper.h"
#include "zel/usb/KVR_ZelUsbDeviceLocks.h"

namespace {

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
// How long the bootloader device has to come back.
constexpr uint32_t BootloaderTimeoutMs = 15000;

// The touch-key programming: phases in wIndex, blocks of 64 bytes.
enum TouchKeyPhase : uint16_t {
  PhaseHeader = 0,
  PhaseImage = 1,
  PhaseSecurity = 2,
  PhaseChecksum = 3,
  PhaseStatus = 4
};
constexpr uint32_t TouchKeyBlockSize = 64;
constexpr uint32_t TouchKeyBlockTimeoutMs = 1000;
constexpr uint32_t TouchKeySecurityTimeoutMs = 5000;
constexpr uint32_t TouchKeyLongTimeoutMs = 50000;
constexpr uint64_t TouchKeyBlockPauseMs = 100;

// A bootloader device nobody else knows of (the bus hands an awaited pipe
// to its waiter, it lists no device for it): closed and deleted here. The
// failure that led here stays the last error.
void discardDevice(KVR_Device* device) {
  if (!device) return;
  KVR_ErrorKeeper kept;
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  delete device;
}

// The bootloader facet of a device, or null with 54.
KVR_BootloaderInterface* bootloaderOf(KVR_Device* device) {
  KVR_BootloaderInterface* loader = nullptr;
  if (device->isInterfaceSupported(KVR_InterfaceType_Bootloader)) {
    loader = dynamic_cast<KVR_BootloaderInterface*>(device->getInterface(KVR_InterfaceType_Bootloader));
  }
  if (!loader) KVR_SET_ERROR(KVR_Error_InternalError, "The device that came back is no bootloader");
  return loader;
}

// Opens the bootloader device the switch gave and returns its facet; on
// failure the device is discarded and null returned.
KVR_BootloaderInterface* openBootloader(KVR_Device* device) {
  KVR_BootloaderInterface* loader = device->open(true) ? bootloaderOf(device) : nullptr;
  if (!loader) discardDevice(device);
  return loader;
}

// Hands each progress report of the bootloader on, unchanged, as progress
// of the device being updated.
class ProgressRelay : public KVR_BootloaderInterface::CallBackOnProgress {
 public:
  explicit ProgressRelay(KVR_ZelUsbDevice& device) : m_device(device) {}
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    m_device.emitProgress(&m_device, done, total, text);
  }

 private:
  KVR_ZelUsbDevice& m_device;
};

// The relay registered on a bootloader for its scope.
class RelayRegistered {
 public:
  RelayRegistered(KVR_BootloaderInterface& loader, ProgressRelay& relay) : m_loader(loader), m_relay(relay) {
    m_loader.addCallBackOnProgress(&m_relay);
  }
  ~RelayRegistered() { m_loader.removeCallBackOnProgress(&m_relay); }
  RelayRegistered(const RelayRegistered&) = delete;
  RelayRegistered& operator=(const RelayRegistered&) = delete;

 private:
  KVR_BootloaderInterface& m_loader;
  ProgressRelay& m_relay;
};

void putLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

KVR_Device* KVR_ZelUsbDevice::enterBootloaderModeAndGetDevice(bool closeOnRemoval) {
  KVR_Device::CallGuard call(*this);
  // One device of the process at a time switches, waits included, so that
  // an awaited bootloader cannot reach the wrong waiter.
  // The entry mutex comes before the device's: a caller's holds of the
  // device (a restart runs under it) are let go of until the end.
  KVR_DeviceUnlocked callerHolds(*this);
  KVR_MutexLocker entry(KVR_ZelUsbBootloaderDevice::getBootloaderEntryMutex());
  if (!m_bus) {
    KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_ZelUsbDevice::enterBootloaderModeAndGetDevice] The device has no bus");
    return nullptr;
  }
  const uint16_t bootloaderProductId = getBootloaderProductId();
  {
    // The bootloader is awaited by product id alone: one of another device
    // already there would be taken for this device's, and written to.
    KVR_DeviceUnlocked unlocked(*this);
    if (KVR_UsbTransfert* present = m_bus->findUsbTransfert(VendorId, bootloaderProductId, std::string())) {
      present->releaseReference();
      KVR_SET_ERROR(KVR_Error_OperationInProgress,
                    "[KVR_ZelUsbDevice::enterBootloaderModeAndGetDevice] Another device of the model is in its "
                    "bootloader: its bootloader could not be told from this device's");
      return nullptr;
    }
  }
  KVR_AwaitedUsbDevice* awaited = m_bus->addAwaitedDevice(VendorId, bootloaderProductId, std::string());
  if (!awaited) return nullptr;
  uint32_t serial = 0;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    clearSettingItems();
    pSettingsChanged();
    KVR_ZelDevice::pSetDmxIoMode(-1);
    serial = getSerialNumber();
    if (!enterBootloaderMode(closeOnRemoval)) {
      m_bus->removeAwaitedDevice(awaited);
      return nullptr;
    }
  }
  emitProgress(this, 0, 0, KVR_WString("Waiting for device to be restarted in Bootloader mode."));
  return pWaitForBootloaderDevice(serial, awaited);
}

KVR_Device* KVR_ZelUsbDevice::pWaitForBootloaderDevice(uint32_t serialNumber, KVR_AwaitedUsbDevice* awaited) {
  if (!m_bus) {
    KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_ZelUsbDevice::pWaitForBootloaderDevice] The device has no bus");
    return nullptr;
  }
  // The wait and the new device take the bus mutex, which comes before this
  // device's.
  KVR_DeviceUnlocked unlocked(*this);
  KVR_UsbTransfert* transfer = m_bus->waitForAwaitedDevice(awaited, BootloaderTimeoutMs);
  if (!transfer) return nullptr;
  KVR_Device* device = m_bus->factoryUsbDevice(transfer);
  auto giveUp = [transfer](KVR_Device* built) -> KVR_Device* {
    discardDevice(built);
    transfer->releaseReference();
    return nullptr;
  };
  if (!device || !device->open(true)) return giveUp(device);
  KVR_BootloaderInterface* loader = bootloaderOf(device);
  if (!loader) return giveUp(device);
  if (serialNumber != 0) {
    setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    const uint32_t serial = loader->getSerialNumber();
    const bool serialUnknown = serial == 0 && getLastError() == KVR_Error_NotSupported;
    if (serial != serialNumber && !serialUnknown) {
      KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_ZelUsbDevice::pWaitForBootloaderDevice] The bootloader of serial " +
                                                 std::to_string(serial) + " came back for the device of serial " +
                                                 std::to_string(serialNumber));
      return giveUp(device);
    }
  }
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  transfer->releaseReference();
  return device;
}

bool KVR_ZelUsbDevice::updateFirmware(KVR_FirmwareChannel channel) {
  KVR_Device::CallGuard call(*this);
  // The host sees the device as it was before the update and as it is once
  // it is back, none of the states between.
  KVR_NotificationsOff quiet(*this);
  if (channel < 0 || channel >= KVR_FirmwareChannelCount) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbDevice::updateFirmware] No such firmware channel");
  }
  // Held until the device is back in normal mode: the next device's
  // bootloader is awaited only once this one's has gone.
  // The entry mutex comes before the device's: a caller's holds of the
  // device (a restart runs under it) are let go of until the end.
  KVR_DeviceUnlocked callerHolds(*this);
  KVR_MutexLocker entry(KVR_ZelUsbBootloaderDevice::getBootloaderEntryMutex());
  emitProgress(this, 0, 0, KVR_WString("Enter in Bootloader"));
  KVR_Device* bootloader = enterBootloaderModeAndGetDevice(false);
  if (!bootloader) return false;
  KVR_BootloaderInterface* loader = openBootloader(bootloader);
  if (!loader) return false;
  bool written = false;
  {
    // The relay goes before the bootloader device does.
    ProgressRelay relay(*this);
    RelayRegistered registered(*loader, relay);
    written = loader->updateFirmware(channel);
    if (written) emitProgress(this, 0, 0, KVR_WString("Waiting for device to be restarted in normal mode."));
  }
  if (!written || !loader->exitBootloaderModeAndSynchronizeDevice(false, this)) {
    discardDevice(bootloader);
    return false;
  }
  discardDevice(bootloader);
  if (KVR_UsbTransfert* transfer = pTakeUsbTransfert()) {
    transfer->setCloseDeviceOnRemoval(true);
    transfer->releaseReference();
  }
  pDecideFirmwareCompatibility(true);
  return true;
}

bool KVR_ZelUsbDevice::destroyFirmware() {
  KVR_Device::CallGuard call(*this);
  // The entry mutex comes before the device's: a caller's holds of the
  // device (a restart runs under it) are let go of until the end.
  KVR_DeviceUnlocked callerHolds(*this);
  KVR_MutexLocker entry(KVR_ZelUsbBootloaderDevice::getBootloaderEntryMutex());
  KVR_Device* bootloader = enterBootloaderModeAndGetDevice(false);
  if (!bootloader) return false;
  KVR_BootloaderInterface* loader = openBootloader(bootloader);
  if (!loader) return false;
  const bool destroyed = loader->destroyfirmware();
  discardDevice(bootloader);
  return destroyed;
}

bool KVR_ZelUsbDevice::pUpdateCapSensFirmware() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  // A holder that cannot load its image leaves its own error.
  setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
  const CapSensFirmware firmware = getCapSensFirmware();
  if (!pAskBusForDevice(false)) return false;
  if (!firmware.image || firmware.imageLength == 0) {
    if (getLastError() == KVR_Error_NoError) {
      KVR_SET_ERROR(KVR_Error_NotSupported, "[KVR_ZelUsbDevice::pUpdateCapSensFirmware] No touch-key controller");
    }
    return false;
  }
  if (!firmware.security || firmware.securityLength == 0 || firmware.securityLength > 0xFFFF || !firmware.checksum ||
      firmware.checksumLength == 0 || firmware.checksumLength > 0xFFFF) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbDevice::pUpdateCapSensFirmware] Incomplete firmware");
  }
  // One OUT of the phase, the pause, then the wait for the device; a
  // refusal goes to the USB error handler.
  const KVR_Clock& clock = KVR_Clock::current();
  auto send = [&](uint16_t phase, const uint8_t* data, uint32_t length, uint32_t timeoutMs, uint64_t pauseMs = 0) {
    if (!pRequestOut(RequestTouchKey, 0, phase, data, length, timeoutMs)) {
      pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    if (pauseMs != 0) clock.sleepMilliSeconds(pauseMs);
    return waitWhileBusy();
  };
  uint8_t header[12];
  putLe32(header, firmware.imageLength);
  putLe32(header + 4, firmware.securityLength);
  putLe32(header + 8, firmware.checksumLength);
  if (!send(PhaseHeader, header, sizeof header, TouchKeyLongTimeoutMs)) return false;

  const uint32_t blocks = firmware.imageLength / TouchKeyBlockSize;
  const uint32_t rest = firmware.imageLength % TouchKeyBlockSize;
  const int total = static_cast<int>(blocks + 2);
  for (uint32_t k = 0; k < blocks; ++k) {
    emitProgress(this, static_cast<int>(k), total, KVR_WString("Updating Capsens Firmware ..."));
    if (!send(PhaseImage, firmware.image + k * TouchKeyBlockSize, TouchKeyBlockSize, TouchKeyBlockTimeoutMs,
              TouchKeyBlockPauseMs)) {
      return false;
    }
  }
  if (rest != 0) {
    uint8_t last[TouchKeyBlockSize] = {};
    std::memcpy(last, firmware.image + blocks * TouchKeyBlockSize, rest);
    if (!send(PhaseImage, last, sizeof last, TouchKeyLongTimeoutMs)) return false;
  }

  emitProgress(this, static_cast<int>(blocks), total, KVR_WString("Configuring Capsens Security"));
  if (!send(PhaseSecurity, firmware.security, firmware.securityLength, TouchKeySecurityTimeoutMs)) return false;
  emitProgress(this, static_cast<int>(blocks + 1), total, KVR_WString("Checking Capsens Checksum"));
  if (!send(PhaseChecksum, firmware.checksum, firmware.checksumLength, TouchKeyLongTimeoutMs)) return false;

  uint8_t status = 0xFF;
  if (!pRequestIn(RequestTouchKey, 0, PhaseStatus, &status, 1, TouchKeyLongTimeoutMs)) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (status != 0) {
    // The error store reads a code it does not know as 1.
    return KVR_FAIL(static_cast<KVR_ErrorCode>(status),
                    "[KVR_ZelUsbDevice::pUpdateCapSensFirmware] The touch-key controller reports a failure");
  }
  emitProgress(this, total, total, KVR_WString("Update CapSens DONE"));
  return true;
}
