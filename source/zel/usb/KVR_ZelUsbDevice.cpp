#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/KVR_InterComSeam.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/usb/KVR_ZelUsbDeviceLocks.h"

namespace {

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
// Device error codes from this value up are not the library's.
constexpr uint32_t FirstUnknownDeviceError = 155;
// The waits of a restart.
constexpr uint32_t LeaveTimeoutMs = 5000;
constexpr uint32_t AwaitedTimeoutMs = 30000;
constexpr uint64_t ReopenTimeoutMs = 20000;
constexpr uint64_t ReopenPauseMs = 500;
// The one data byte of the requests that have nothing to send.
const uint8_t ZeroByte[1] = {0};

uint32_t readLe(const uint8_t* bytes, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return static_cast<uint32_t>(value);
}

uint64_t readLe64(const uint8_t* bytes) {
  return uint64_t(readLe(bytes + 4, 4)) << 32 | readLe(bytes, 4);
}

// A request the firmware may not know: it then stalls or answers wrongly.
bool isUnknownRequestError(KVR_ErrorCode code) {
  return code == KVR_Error_InternalUsbError || code == KVR_Error_InternalUsbPipeError;
}

// The pipe a string getter reads; without one an error line and 15.
KVR_UsbTransfert* pipeForGetter(const KVR_Object& device, KVR_UsbTransfert* transfer, const char* getter) {
  if (transfer) return transfer;
  device.logErrorLine(std::string(" [error][KVR_ZelUsbDevice::") + getter + "] Try to use a null USB transfer");
  KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
  return nullptr;
}

}  // namespace

KVR_ZelUsbDevice::KVR_ZelUsbDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) : m_bus(bus) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  pSetUsbTransfert(transfer);
}

KVR_ZelUsbDevice::~KVR_ZelUsbDevice() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (KVR_UsbTransfert* transfer = m_transfer.exchange(nullptr)) {
    transfer->removeAsynchronousTransferCallback(this);
    transfer->releaseReference();
  }
}

void KVR_ZelUsbDevice::pAboutToBeDestroyed() {
  if (isCommunicationOpen()) close(KVR_DeviceState_Closed, KVR_Error_NoError);
  KVR_Device::pAboutToBeDestroyed();
}

// Pipe.

KVR_UsbTransfert* KVR_ZelUsbDevice::pTakeUsbTransfert() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (transfer) transfer->addReference();
  return transfer;
}

void KVR_ZelUsbDevice::pSetUsbTransfert(KVR_UsbTransfert* transfer) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  // The new pipe is taken before the old one goes: they may be the same.
  if (transfer) {
    transfer->addReference();
    transfer->addAsynchronousTransferCallback(this);
  }
  KVR_UsbTransfert* old = m_transfer.exchange(transfer);
  if (old) {
    old->removeAsynchronousTransferCallback(this);
    old->releaseReference();
  }
  if (transfer) pSetDeviceFirmwareVersion(static_cast<uint16_t>(transfer->getDeviceRelease()));
}

void KVR_ZelUsbDevice::pLeaveDepartedState() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!m_transfer.load()) return;
  const KVR_DeviceState state = getDeviceState();
  if (state == KVR_DeviceState_ErrorDisconnected || state == KVR_DeviceState_Restarting) {
    setDeviceState(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

void KVR_ZelUsbDevice::pDropUsbTransfert() {
  KVR_UsbTransfert* transfer = m_transfer.exchange(nullptr);
  if (!transfer) return;
  transfer->close();
  transfer->removeAsynchronousTransferCallback(this);
  transfer->releaseReference();
}

std::string KVR_ZelUsbDevice::getUsbDescriptorProductName() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = pipeForGetter(*this, m_transfer.load(), "getUsbDescriptorProductName");
  if (!transfer || !transfer->isOpen()) return std::string();
  return transfer->getUsbDescriptorProductName();
}

std::string KVR_ZelUsbDevice::getPath() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = pipeForGetter(*this, m_transfer.load(), "getPath");
  return transfer ? transfer->getPath() : std::string();
}

std::string KVR_ZelUsbDevice::getSerialNumberText() const {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned int>(getSerialNumber()));
  return std::string("0000") + digits;
}

// Requests.

bool KVR_ZelUsbDevice::pRequestIn(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length,
                                  uint32_t timeoutMs) {
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  if (!transfer->readVendorRequest(request, wValue, wIndex, data, length, &count, timeoutMs)) return false;
  if (count != length) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelUsbDevice] The device answered " + std::to_string(count) +
                                                    " bytes instead of " + std::to_string(length));
  }
  return true;
}

bool KVR_ZelUsbDevice::pRequestOut(uint8_t request, uint16_t wValue, uint16_t wIndex, const uint8_t* data,
                                   uint32_t length, uint32_t timeoutMs) {
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  // The transports take the data stage as writable; an OUT request only reads it.
  if (!transfer->writeControlTransfert(request, wValue, wIndex, const_cast<uint8_t*>(data), length, &count,
                                       timeoutMs)) {
    return false;
  }
  if (count != length) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelUsbDevice] The device took " + std::to_string(count) +
                                                    " bytes instead of " + std::to_string(length));
  }
  return true;
}

bool KVR_ZelUsbDevice::vendorRequestOut(uint8_t request, uint16_t index, uint32_t length, const uint8_t* data,
                                        uint32_t timeoutMs) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return false;
  if (length > 0xFFFF || (length > 0 && !data)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  return pRequestOut(request, 0, index, data, length, timeoutMs);
}

bool KVR_ZelUsbDevice::vendorRequestChunked(uint8_t request, uint16_t index, uint32_t length, uint8_t* buffer) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return false;
  const uint32_t pieces = length / ControlPieceSize;
  const uint32_t rest = length % ControlPieceSize;
  // The piece number travels in wValue.
  if (pieces + (rest > 0 ? 1 : 0) > 0x10000 || (length > 0 && !buffer)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  for (uint32_t piece = 0; piece < pieces; ++piece) {
    if (!pRequestIn(request, static_cast<uint16_t>(piece), index, buffer + piece * ControlPieceSize, ControlPieceSize,
                    ShortTimeoutMs)) {
      return false;
    }
  }
  if (rest == 0) return true;
  return pRequestIn(request, static_cast<uint16_t>(pieces), index, buffer + pieces * ControlPieceSize, rest,
                    ShortTimeoutMs);
}

bool KVR_ZelUsbDevice::getLastDeviceError(uint32_t& code) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  code = LastErrorOfThread;
  if (!pIsCommunicationOpen()) return false;
  uint8_t answer[4] = {};
  if (!pRequestIn(RequestLastError, 0, 0, answer, sizeof answer, ShortTimeoutMs)) return false;
  uint32_t value = readLe(answer, 4);
  code = value < FirstUnknownDeviceError ? value : static_cast<uint32_t>(KVR_Error_UnknownError);
  return true;
}

void KVR_ZelUsbDevice::pHandleUsbError(uint32_t error, bool quiet) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  const KVR_ErrorCode code = error == LastErrorOfThread ? getLastError() : static_cast<KVR_ErrorCode>(error);
  switch (code) {
    case KVR_Error_DeviceDisconnected:
      if (!isClosing()) close(KVR_DeviceState_ErrorDisconnected, code);
      break;
    case KVR_Error_KvrTimeout:
    case KVR_Error_InternalUsbError:
    case KVR_Error_GeneralFailure:
    case KVR_Error_IoError:
      if (!isClosing()) close(KVR_DeviceState_Error, code);
      break;
    case KVR_Error_InternalUsbPipeError: {
      uint32_t deviceError = 0;
      if (getLastDeviceError(deviceError)) {
        if (deviceError != KVR_Error_InternalUsbPipeError) {
          // The device refused the request and says why; it stays open. A
          // device that names no error leaves the stall as the reason, so
          // the failure is never reported as a success.
          KVR_ErrorCode reason = deviceError == KVR_Error_NoError ? code : static_cast<KVR_ErrorCode>(deviceError);
          setErrorD(reason, "[KVR_ZelUsbDevice::pHandleUsbError] The device refused the request", true, __FILE__,
                    __LINE__);
          return;
        }
        if (quiet) {
          KVR_SET_ERROR(KVR_Error_NotSupported, "");
          return;
        }
        close(KVR_DeviceState_Error, code);
      } else {
        if (quiet) {
          KVR_SET_ERROR(KVR_Error_NotSupported, "");
          return;
        }
        if (!isClosing()) close(KVR_DeviceState_Error, code);
      }
      break;
    }
    default:
      return;
  }
  // Closing must not leave another reason behind than the one it handled.
  setErrorD(code, "", false, __FILE__, __LINE__);
}

bool KVR_ZelUsbDevice::checkDeviceFirmwareCompatible(bool& compatible) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  uint8_t answer[4] = {};
  if (!pRequestIn(RequestBackEndVersion, BackEndVersion & 0xFFFF, BackEndVersion >> 16, answer, sizeof answer,
                  ReconfigureTimeoutMs)) {
    compatible = false;
    return false;
  }
  if (!waitWhileBusy()) return false;
  compatible = readLe(answer, 4) != 0;
  return true;
}

bool KVR_ZelUsbDevice::pSendBackEndVersion() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!isBackEndVersionCheckSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  uint8_t answer[4] = {};
  if (!pRequestIn(RequestBackEndVersion, BackEndVersion & 0xFFFF, BackEndVersion >> 16, answer, sizeof answer,
                  ReconfigureTimeoutMs)) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  return waitWhileBusy();
}

bool KVR_ZelUsbDevice::isDeviceReady(bool) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return false;
  uint8_t state = 0;
  if (pRequestIn(RequestDeviceState, 0, 0, &state, 1, ShortTimeoutMs)) return state == DeviceStateReady;
  if (isUnknownRequestError(getLastError())) return KVR_FAIL(KVR_Error_NotSupported, "");
  pHandleUsbError(LastErrorOfThread, false);
  return false;
}

bool KVR_ZelUsbDevice::getDmxIoModeData(int32_t, const uint8_t** data, uint32_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  return true;
}

bool KVR_ZelUsbDevice::pSetDmxIoMode(int32_t mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return false;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (!getDmxIoModeData(mode, &data, &length)) return false;
  if (!pRequestOut(RequestDmxIoMode, static_cast<uint16_t>(mode), 0, data, length, ReconfigureTimeoutMs)) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (!waitWhileBusy()) return false;
  return KVR_ZelDevice::pSetDmxIoMode(mode);
}

bool KVR_ZelUsbDevice::readSettingsBlock(uint8_t* block, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (length > 0xFFFF || (length > 0 && !block)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  return pRequestIn(RequestSettingsBlock, 0, 0, block, length, ShortTimeoutMs);
}

bool KVR_ZelUsbDevice::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  if (length > 0xFFFF || (length > 0 && !block)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  const bool open = pIsCommunicationOpen();
  bool written = false;
  if (open) written = pRequestOut(RequestSettingsBlock, 0, 0, block, length, ShortTimeoutMs);
  if (!open || (!written && getLastError() == KVR_Error_InternalUsbPipeError)) {
    // The device's own reason replaces the stall.
    uint32_t deviceError = 0;
    if (getLastDeviceError(deviceError) && deviceError != KVR_Error_NoError) {
      KVR_SET_ERROR(static_cast<KVR_ErrorCode>(deviceError), "[KVR_ZelUsbDevice::writeSettingsBlock] Refused");
    } else if (!open) {
      KVR_SET_ERROR(KVR_Error_DeviceNotOpened, "");
    }
  }
  if (!waitWhileBusy()) return false;
  return written;
}

bool KVR_ZelUsbDevice::readHardwareUid(uint8_t* uid) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return false;
  if (!uid) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  if (pRequestIn(RequestHardwareUid, 0, 0, uid, 16, ShortTimeoutMs)) return true;
  if (isUnknownRequestError(getLastError())) return KVR_FAIL(KVR_Error_NotSupported, "");
  pHandleUsbError(LastErrorOfThread, false);
  return false;
}

unsigned long long KVR_ZelUsbDevice::getDeviceFirmwareDate() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) {
    KVR_SET_ERROR(KVR_Error_DeviceNotOpened, "");
    return 0;
  }
  uint8_t answer[8] = {};
  if (!pRequestIn(RequestFirmwareDate, 0, 0, answer, sizeof answer, ShortTimeoutMs)) {
    if (getLastError() != KVR_Error_InternalUsbPipeError) pHandleUsbError(LastErrorOfThread, false);
    return 0;
  }
  return readLe64(answer);
}

void KVR_ZelUsbDevice::pResetUniverseIoModes() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  for (unsigned int index = 0; index < getUniversesCount(); ++index) {
    KVR_DmxUniverse* universe = pGetExistingDmxUniverse(index);
    if (universe && universe->getIoMode() == KVR_DmxUniverse::IoMode_Rdm) {
      universe->setIoMode(KVR_DmxUniverse::IoMode_Output);
    }
  }
}

void KVR_ZelUsbDevice::onAsynchronousTransferDone(uint8_t, KVR_ErrorCode, uint32_t) {}

// Device.

bool KVR_ZelUsbDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_Usb) return true;
  return KVR_ZelDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_ZelUsbDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_Usb) return static_cast<KVR_UsbInterface*>(this);
  return KVR_ZelDevice::getInterface(type);
}

bool KVR_ZelUsbDevice::pIsCommunicationOpen() const {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(const_cast<KVR_ZelUsbDevice*>(this)));
  KVR_UsbTransfert* transfer = m_transfer.load();
  return transfer && transfer->isOpen();
}

void KVR_ZelUsbDevice::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  switch (state) {
    case KVR_DeviceState_Closed:
      // The device leaves the host's DMX control before the pipe closes; the
      // pipe stays for the next opening.
      if (getDeviceState() == KVR_DeviceState_Open && pIsCommunicationOpen()) pSetDmxIoMode(3);
      if (KVR_UsbTransfert* transfer = m_transfer.load()) transfer->close();
      break;
    case KVR_DeviceState_Error:
    case KVR_DeviceState_ErrorDisconnected:
    case KVR_DeviceState_Restarting:
    case KVR_DeviceState_BusyByAnotherApp:
      pDropUsbTransfert();
      break;
    default:
      break;
  }
  KVR_Device::setDeviceState(state, error);
}

bool KVR_ZelUsbDevice::pOpenTransport(bool fullOpen) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  const KVR_DeviceState state = getDeviceState();
  if (state == KVR_DeviceState_Destroyed) {
    return KVR_FAIL(KVR_Error_InternalError, "try to open a device that is in Destroyed state");
  }
  if (state == KVR_DeviceState_Error || state == KVR_DeviceState_ErrorDisconnected ||
      state == KVR_DeviceState_Restarting || !m_transfer.load()) {
    pSettingsChanged();
    clearSettingItems();
    KVR_ZelDevice::pSetDmxIoMode(-1);
    if (m_bus) {
      KVR_DeviceUnlocked unlocked(*this);
      m_bus->reattachUsbTransfert(this, nullptr);
    }
  }
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  if (!transfer->open()) return false;
  if (!KVR_ZelDmxDevice::pOpenTransport(fullOpen)) {
    transfer->close();
    return false;
  }
  return true;
}

bool KVR_ZelUsbDevice::initialize(bool full) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  const bool initialised = KVR_ZelDevice::initialize(full);
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (!initialised) {
    // A device that cannot be used yet is still known by its serial number.
    bool read = false;
    uint32_t serial = transfer ? transfer->getSerialNumberValue(&read) : 0;
    if (read) pSetSerialNumber(serial);
    return false;
  }
  if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbDevice::initialize] No USB transfer");
  const uint32_t declaredSerial = getSerialNumber();
  if (declaredSerial < getMinSerialNumber() || declaredSerial > getMaxSerialNumber()) {
    // Another model's device under this product id: it is let go before the
    // host can drive it.
    logErrorLine("[KVR_ZelUsbDevice::initialize]Serial number " + std::to_string(declaredSerial) +
                 " is outside the model's range");
    close(KVR_DeviceState_Closed, KVR_Error_UnsupportedSerialNumber);
    return KVR_FAIL(KVR_Error_UnsupportedSerialNumber, "");
  }
  bool read = false;
  const uint32_t descriptor = transfer->getSerialNumberValue(&read);
  const uint32_t declared = declaredSerial;
  if (!read) {
    logErrorLine("[KVR_ZelUsbDevice::initialize]Cannot read SN from USB decriptor:" + transfer->getSerialNumber());
    m_descriptorSerialProblem = true;
  } else if (descriptor != declared) {
    logErrorLine("[KVR_ZelUsbDevice::initialize]Serial number in usb descriptor (" + std::to_string(descriptor) +
                 ") doesn't fit SN declared by device (" + std::to_string(declared) + ")");
    logErrorLine("[KVR_ZelUsbDevice::initialize]Advanced hotplug feature may not work");
    m_descriptorSerialProblem = true;
  } else {
    m_descriptorSerialProblem = false;
  }
  return true;
}

bool KVR_ZelUsbDevice::pInitializeBusyDevice(unsigned long long& applicationId) {
  return pQueryOtherInstance(&applicationId);
}

bool KVR_ZelUsbDevice::pQueryOtherInstance(unsigned long long* instanceId) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  KVR_InterComSeam* link = KVR_InterComSeam::ofLibrary();
  KVR_InterCom* interCom = link ? link->interCom() : nullptr;
  if (!interCom) return KVR_FAIL(KVR_Error_NotSupported, "No link to the other library instances");
  const unsigned long long expected = instanceId ? *instanceId : 0;
  unsigned long long answering = 0;
  std::vector<unsigned char> block;
  if (!interCom->getDeviceConfigurationLocked(transfer->getPath(), answering, block, BusyDeviceTimeoutMs, expected)) {
    return false;
  }
  // Anything on the machine can answer on the link: the block must be whole,
  // come from the instance asked and carry this device's serial number.
  bool serialRead = false;
  uint32_t serial = getSerialNumber();
  if (serial == 0) serial = transfer->getSerialNumberValue(&serialRead);
  const bool accepted = (expected == 0 || answering == expected) && block.size() >= getSettingsBlockSize() &&
                        block.size() >= SerialOffset + 4 && serial != 0 &&
                        readLe(block.data() + SerialOffset, 4) == serial;
  if (!accepted) {
    std::fill(block.begin(), block.end(), 0);
    return KVR_FAIL(KVR_Error_OperationNotPermitted, "The configuration received does not belong to the device");
  }
  if (instanceId) *instanceId = answering;
  const bool applied = applyConfigurationBlock(block);
  std::fill(block.begin(), block.end(), 0);
  if (!applied) return false;
  const bool result = initializeBusyDevice();
  pSettingsChanged();
  return result;
}

bool KVR_ZelUsbDevice::pAskBusForDevice(bool quiet) {
  if (!isOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (!m_transfer.load()) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  return m_bus ? m_bus->checkCallingThread(this, quiet) : true;
}

// Restarts.

bool KVR_ZelUsbDevice::enterBootloaderMode(bool closeOnRemoval) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_UsbTransfert* transfer = pTakeUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  transfer->setCloseDeviceOnRemoval(closeOnRemoval);
  pSettingsChanged();
  if (!pRequestOut(RequestBootloader, 0, 0, ZeroByte, sizeof ZeroByte, ShortTimeoutMs)) {
    if (!isUnknownRequestError(getLastError())) {
      pHandleUsbError(LastErrorOfThread, false);
      transfer->releaseReference();
      return false;
    }
    // The device may leave before it answers.
    if (!isSwitchErrorExpected()) pHandleUsbError(LastErrorOfThread, false);
  }
  const bool removalReported = m_bus && m_bus->isRemovalReported();
  if (!removalReported || !transfer->waitForLeft(LeaveTimeoutMs)) {
    KVR_Clock::current().sleepMilliSeconds(getRestartDelay());
  }
  if (!removalReported || !closeOnRemoval) close(KVR_DeviceState_Restarting, KVR_Error_NoError);
  transfer->releaseReference();
  return true;
}

bool KVR_ZelUsbDevice::pRestart(bool closeOnRemoval, bool waitForDevice) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_AwaitedUsbDevice* awaited = nullptr;
  if (waitForDevice) {
    if (!m_bus) return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbDevice::pRestart] The device has no bus");
    awaited = m_bus->addAwaitedDevice(getVendorId(), getProductId(), getSerialNumberText());
    if (!awaited) return false;
  }
  // A failure before the wait gives the awaited entry back.
  auto giveUp = [&](KVR_UsbTransfert* old) {
    if (awaited) m_bus->removeAwaitedDevice(awaited);
    if (old) old->releaseReference();
    return false;
  };
  KVR_UsbTransfert* old = nullptr;
  if (!pIsCommunicationOpen() || !(old = pTakeUsbTransfert())) {
    KVR_SET_ERROR(m_transfer.load() ? KVR_Error_DeviceNotOpened : KVR_Error_NoUsbTransferMethod, "");
    return giveUp(nullptr);
  }
  old->setCloseDeviceOnRemoval(closeOnRemoval);
  if (!pRequestOut(RequestRestart, 0, 0, ZeroByte, sizeof ZeroByte, ShortTimeoutMs)) {
    if (getLastError() == KVR_Error_InternalUsbPipeError) {
      KVR_SET_ERROR(KVR_Error_NotSupported, "[KVR_ZelUsbDevice::pRestart] The firmware cannot restart");
    } else {
      pHandleUsbError(LastErrorOfThread, false);
    }
    return giveUp(old);
  }
  // The host sees the device as it was before the restart and, once it is
  // back, as it is then: none of the states between.
  KVR_NotificationsOff quiet(*this);
  const bool removalReported = m_bus && m_bus->isRemovalReported();
  if ((!removalReported || !closeOnRemoval) && !isClosing()) close(KVR_DeviceState_Restarting, KVR_Error_NoError);
  if (waitForDevice) {
    if (!pWaitForUsbTransfert(old)) return giveUp(old);
    // Re-opening takes the bus mutex, which comes before the device's.
    KVR_DeviceUnlocked unlocked(*this);
    bool reloaded = pReloadUsbTransfert(awaited);
    awaited = nullptr;
    if (!reloaded) {
      old->close();
      old->releaseReference();
      return false;
    }
  }
  old->close();
  old->releaseReference();
  return true;
}

bool KVR_ZelUsbDevice::pWaitForUsbTransfert(KVR_UsbTransfert* transfer) {
  if (m_bus && m_bus->isRemovalReported()) {
    KVR_UsbTransfert* leaving = transfer ? transfer : m_transfer.load();
    if (!leaving) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    return leaving->waitForLeft(LeaveTimeoutMs);
  }
  KVR_Clock::current().sleepMilliSeconds(getRestartDelay());
  return true;
}

bool KVR_ZelUsbDevice::pReloadUsbTransfert(KVR_AwaitedUsbDevice* awaited) {
  if (!m_bus) return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbDevice::pReloadUsbTransfert] The device has no bus");
  if (m_descriptorSerialProblem) {
    // The awaited device would be recognised by its serial number.
    if (awaited) m_bus->removeAwaitedDevice(awaited);
    logErrorLine(
        "[KVR_ZelUsbDevice::pReloadUsbTransfert]Device has bug with SN usb descriptor cannot reload USB transfer");
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  if (!awaited) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_UsbTransfert* transfer = m_bus->waitForAwaitedDevice(awaited, AwaitedTimeoutMs);
  if (!transfer)
    return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_ZelUsbDevice::pReloadUsbTransfert] The device did not come back");
  const bool attached = m_bus->reattachUsbTransfert(this, transfer);
  // The list and the device hold their own references now.
  transfer->releaseReference();
  if (!attached) return false;
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    if (open(true)) return true;
    if (getLastError() != KVR_Error_TryAgain || clock.getElapsedMilliSeconds() - start >= ReopenTimeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout,
                      "[KVR_ZelUsbDevice::pReloadUsbTransfert] The device cannot be opened again");
    }
    clock.sleepMilliSeconds(ReopenPauseMs);
  }
}
