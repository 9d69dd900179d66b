#include "kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ErrorKeeper.h"

namespace {

constexpr uint32_t BlockSize = 256;
constexpr int BlockAttempts = 3;
constexpr uint32_t BlockTimeoutMs = 5000;
constexpr uint64_t StallPauseMs = 1000;
// The destroy request must not hold the device while it erases.
constexpr uint32_t DestroyTimeoutMs = 5;
constexpr uint32_t AwaitedTimeoutMs = 30000;
// Device error codes from this value up are not the library's.
constexpr int32_t FirstUnknownDeviceError = 155;
const uint8_t ZeroByte[1] = {0};

// The library's highest driven firmware version per model, filled by the
// model registrations. Never destroyed: registrations end as the library
// unloads.
struct DrivenVersion {
  std::string model;
  uint32_t version;
};
std::mutex& drivenVersionsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<DrivenVersion>& drivenVersions() {
  static auto* table = new std::vector<DrivenVersion>;
  return *table;
}

// The refusals of the exit request that mean the device is leaving.
bool isLeavingError(KVR_ErrorCode code) {
  return code == KVR_Error_NoError || code == KVR_Error_InternalUsbError || code == KVR_Error_InternalUsbPipeError ||
         code == KVR_Error_UsbTransferCanceled;
}

// The refusals of the destroy request that mean the device left or is
// erasing.
bool isDestroyingError(KVR_ErrorCode code) {
  return code == KVR_Error_DeviceDisconnected || code == KVR_Error_KvrTimeout || code == KVR_Error_InternalUsbError ||
         code == KVR_Error_UsbTransferCanceled;
}

}  // namespace

KVR_Mutex& KVR_ZelUsbBootloaderDevice::getBootloaderEntryMutex() {
  // Never destroyed: a device may still restart while the process exits.
  static KVR_Mutex* mutex = new KVR_Mutex(KVR_Mutex::Mode0);
  return *mutex;
}

KVR_Mutex& KVR_ZelUsbBootloaderDevice::getBootloaderSynchronizationMutex() {
  static KVR_Mutex* mutex = new KVR_Mutex(KVR_Mutex::Mode1);
  return *mutex;
}

uint32_t KVR_ZelUsbBootloaderDevice::getMaxDrivenFirmwareVersion(const std::string& model) {
  {
    std::lock_guard<std::mutex> lock(drivenVersionsMutex());
    for (const DrivenVersion& entry : drivenVersions()) {
      if (entry.model == model) return entry.version;
    }
  }
  KVR_SET_ERROR(KVR_Error_InvalidArgument, "No firmware version is known for the model " + model);
  return 0;
}

void KVR_ZelUsbBootloaderDevice::registerMaxDrivenFirmwareVersion(const std::string& model, uint32_t version) {
  std::lock_guard<std::mutex> lock(drivenVersionsMutex());
  drivenVersions().push_back({model, version});
}

void KVR_ZelUsbBootloaderDevice::unregisterMaxDrivenFirmwareVersion(const std::string& model, uint32_t version) {
  std::lock_guard<std::mutex> lock(drivenVersionsMutex());
  auto& table = drivenVersions();
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const DrivenVersion& e) { return e.model == model && e.version == version; });
  if (entry != table.end()) table.erase(entry);
}

KVR_ZelUsbBootloaderDevice::KVR_ZelUsbBootloaderDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) : m_bus(bus) {
  if (transfer) transfer->addReference();
  m_transfer = transfer;
}

KVR_ZelUsbBootloaderDevice::~KVR_ZelUsbBootloaderDevice() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (KVR_UsbTransfert* transfer = m_transfer.exchange(nullptr)) transfer->releaseReference();
}

void KVR_ZelUsbBootloaderDevice::pAboutToBeDestroyed() {
  if (isCommunicationOpen()) close(KVR_DeviceState_Closed, KVR_Error_NoError);
  KVR_Device::pAboutToBeDestroyed();
}

// Device.

bool KVR_ZelUsbBootloaderDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_Usb) return true;
  if (type == KVR_InterfaceType_Bootloader) return isCommunicationOpen();
  return false;
}

KVR_Interface* KVR_ZelUsbBootloaderDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_Usb) return static_cast<KVR_UsbInterface*>(this);
  if (type == KVR_InterfaceType_Bootloader) return static_cast<KVR_BootloaderInterface*>(this);
  return KVR_Device::getInterface(type);
}

std::string KVR_ZelUsbBootloaderDevice::pGetUID() const {
  // Reading an identity text leaves the caller's last error alone.
  KVR_ErrorKeeper kept;
  const unsigned int serial = const_cast<KVR_ZelUsbBootloaderDevice*>(this)->pSerialNumberForUid();
  return "ZEL:" + getDeviceTypeName() + ":" + std::to_string(serial);
}

unsigned int KVR_ZelUsbBootloaderDevice::pSerialNumberForUid() {
  return getSerialNumber();
}

bool KVR_ZelUsbBootloaderDevice::pIsCommunicationOpen() const {
  KVR_UsbTransfert* transfer = m_transfer.load();
  return transfer && transfer->isOpen();
}

void KVR_ZelUsbBootloaderDevice::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (state == KVR_DeviceState_Closed || state == KVR_DeviceState_Error || state == KVR_DeviceState_ErrorDisconnected ||
      state == KVR_DeviceState_BusyByAnotherApp) {
    if (KVR_UsbTransfert* transfer = m_transfer.load()) transfer->close();
  }
  KVR_Device::setDeviceState(state, error);
}

bool KVR_ZelUsbBootloaderDevice::pOpenTransport(bool fullOpen) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  if (!transfer->open()) return false;
  if (!KVR_Device::pOpenTransport(fullOpen)) {
    transfer->close();
    return false;
  }
  return true;
}

// USB facet.

std::string KVR_ZelUsbBootloaderDevice::getUsbDescriptorProductName() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (transfer) return transfer->getUsbDescriptorProductName();
  logErrorLine("[KVR_ZelUsbBootloaderDevice::getUsbDescriptorProductName]try to use a null usb transfer");
  KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
  return std::string();
}

std::string KVR_ZelUsbBootloaderDevice::getPath() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (transfer) return transfer->getPath();
  logErrorLine("[KVR_ZelUsbBootloaderDevice::getPath]try to use a null usb transfer");
  KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
  return std::string();
}

// Pipe.

void KVR_ZelUsbBootloaderDevice::setUsbTransfert(KVR_UsbTransfert* transfer) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  pSetUsbTransfert(transfer);
  pLeaveDepartedState();
}

void KVR_ZelUsbBootloaderDevice::pSetUsbTransfert(KVR_UsbTransfert* transfer) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  // The new pipe is taken before the old one goes: they may be the same.
  if (transfer) transfer->addReference();
  if (KVR_UsbTransfert* old = m_transfer.exchange(transfer)) old->releaseReference();
}

void KVR_ZelUsbBootloaderDevice::pLeaveDepartedState() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (m_transfer.load() && getDeviceState() == KVR_DeviceState_ErrorDisconnected) {
    setDeviceState(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

void KVR_ZelUsbBootloaderDevice::pDropUsbTransfert() {
  KVR_UsbTransfert* transfer = m_transfer.exchange(nullptr);
  if (!transfer) return;
  transfer->close();
  transfer->releaseReference();
}

// Requests.

KVR_UsbTransfert* KVR_ZelUsbBootloaderDevice::pTakeUsbTransfert() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_UsbTransfert* transfer = m_transfer.load();
  if (transfer) transfer->addReference();
  return transfer;
}

bool KVR_ZelUsbBootloaderDevice::pRequestOut(uint8_t request, uint16_t wValue, uint16_t wIndex, const uint8_t* data,
                                             uint32_t length, uint32_t timeoutMs) {
  // Retained for the request: the writers run without the device mutex while
  // the bus may take the pipe away.
  KVR_UsbTransfert* transfer = pTakeUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  // The transports take the data stage as writable; an OUT request only reads it.
  const bool written =
      transfer->writeControlTransfert(request, wValue, wIndex, const_cast<uint8_t*>(data), length, &count, timeoutMs);
  {
    KVR_ErrorKeeper kept;
    transfer->releaseReference();
  }
  if (!written) return false;
  if (count != length) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelUsbBootloaderDevice] The device took " +
                                                    std::to_string(count) + " bytes of " + std::to_string(length));
  }
  return true;
}

bool KVR_ZelUsbBootloaderDevice::pRequestIn(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                            uint32_t length, uint32_t timeoutMs, uint32_t* transferred) {
  KVR_UsbTransfert* transfer = pTakeUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  const bool read = transfer->readVendorRequest(request, wValue, wIndex, data, length, &count, timeoutMs);
  {
    KVR_ErrorKeeper kept;
    transfer->releaseReference();
  }
  if (transferred) {
    *transferred = read ? count : 0;
    return read;
  }
  if (!read) return false;
  if (count != length) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelUsbBootloaderDevice] The device answered " +
                                                    std::to_string(count) + " bytes of " + std::to_string(length));
  }
  return true;
}

bool KVR_ZelUsbBootloaderDevice::pWriteBlock(uint8_t request, uint32_t address, const uint8_t* block,
                                             uint32_t timeoutMs) {
  return pRequestOut(request, static_cast<uint16_t>(address & 0xFFFF), static_cast<uint16_t>(address >> 16), block,
                     BlockSize, timeoutMs);
}

bool KVR_ZelUsbBootloaderDevice::getLastDeviceError(int32_t* code) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  int32_t value = -1;
  uint8_t answer[4] = {};
  const bool read = pIsCommunicationOpen() && pRequestIn(RequestLastError, 0, 0, answer, sizeof answer, ShortTimeoutMs);
  if (read) {
    const uint32_t raw = pReadLe32(answer);
    value = raw < uint32_t(FirstUnknownDeviceError) ? static_cast<int32_t>(raw) : KVR_Error_UnknownError;
  }
  if (code) *code = value;
  return read;
}

bool KVR_ZelUsbBootloaderDevice::pCheckTransfer() {
  if (!isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (!m_transfer.load()) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  return true;
}

void KVR_ZelUsbBootloaderDevice::pHandleTransferError() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  const KVR_ErrorCode code = getLastError();
  if (code == KVR_Error_DeviceDisconnected) {
    close(KVR_DeviceState_ErrorDisconnected, code);
  } else if (code == KVR_Error_InternalUsbError || code == KVR_Error_InternalUsbPipeError) {
    int32_t deviceError = -1;
    if (!getLastDeviceError(&deviceError)) {
      close(KVR_DeviceState_Error, code);
    } else if (deviceError != KVR_Error_NoError) {
      // The device says why it refused; it stays open. A device that names
      // no error leaves the transfer's reason, so the failure never reads as
      // a success.
      KVR_SET_ERROR(deviceError, "[KVR_ZelUsbBootloaderDevice] The device refused the request");
      return;
    }
  } else {
    return;
  }
  // Closing must not leave another reason behind than the one handled.
  setErrorD(code, "", false, __FILE__, __LINE__);
}

// Writing.

bool KVR_ZelUsbBootloaderDevice::writeFlashBuffer(uint8_t request, uint32_t size, const uint8_t* data,
                                                  const KVR_WString& title) {
  KVR_Device::CallGuard call(*this);
  if (!m_transfer.load()) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  if (size > 0 && !data) return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbBootloaderDevice] No image bytes");
  const uint32_t blocks = size / BlockSize;
  for (uint32_t k = 0; k < blocks; ++k) {
    emitProgress(this, static_cast<int>(k), static_cast<int>(blocks), title);
    const uint32_t address = k * BlockSize;
    bool written = false;
    for (int attempt = 0; attempt < BlockAttempts && !written; ++attempt) {
      written = pWriteBlock(request, address, data + address, BlockTimeoutMs);
      if (written) break;
      if (getLastError() != KVR_Error_InternalUsbPipeError) break;
      KVR_Clock::current().sleepMilliSeconds(StallPauseMs);
    }
    if (!written) {
      pHandleTransferError();
      return false;
    }
  }
  const uint32_t rest = size % BlockSize;
  if (rest == 0) return true;
  uint8_t tail[BlockSize] = {};
  std::memcpy(tail, data + blocks * BlockSize, rest);
  if (!pWriteBlock(request, blocks * BlockSize, tail, BlockTimeoutMs)) {
    pHandleTransferError();
    return false;
  }
  return true;
}

bool KVR_ZelUsbBootloaderDevice::updateFirmware(KVR_FirmwareChannel channel) {
  if (!pIsValidChannel(channel)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbBootloaderDevice::updateFirmware] No such channel");
  }
  const uint8_t* image = getFirmwareImage(channel);
  // The model recorded why it has no image.
  if (!image) return false;
  return writeFlashBuffer(RequestFirmwareBlock, getFirmwareImageSize(channel), image, "Updating firmware");
}

bool KVR_ZelUsbBootloaderDevice::test_writeFirmwareFlashBuffer(const std::vector<unsigned char>& image) {
  return writeFlashBuffer(RequestFirmwareBlock, static_cast<uint32_t>(image.size()), image.data(),
                          "KVR_ZelUsbBootloaderDevice::test_writeFlashBuffer");
}

bool KVR_ZelUsbBootloaderDevice::writeFlashProductionBuffer(const uint8_t*, std::vector<uint8_t>) {
  return KVR_FAIL(KVR_Error_NotSupported, "[KVR_ZelUsbBootloaderDevice] A plain bootloader has no production write");
}

// Destroying.

bool KVR_ZelUsbBootloaderDevice::destroyfirmware() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pCheckTransfer()) return false;
  if (pRequestOut(RequestDestroyFirmware, 0, 0, ZeroByte, sizeof ZeroByte, DestroyTimeoutMs)) {
    close(KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected);
    setErrorD(KVR_Error_DeviceDisconnected, "", false, __FILE__, __LINE__);
    return true;
  }
  const KVR_ErrorCode code = getLastError();
  if (code == KVR_Error_InternalUsbPipeError) return pOverwriteFirmware();
  return isDestroyingError(code);
}

bool KVR_ZelUsbBootloaderDevice::pOverwriteFirmware() {
  KVR_RandomGenerator* random = KVR_RandomGenerator::getInstance();
  if (!random) return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbBootloaderDevice] No random generator");
  uint8_t block[BlockSize];
  // wIndex carries the address's upper 16 bits: the address space ends there.
  const uint64_t end = uint64_t(1) << 32;
  uint64_t address = 0;
  for (; address < end; address += BlockSize) {
    if (!random->fillBuffer(block, sizeof block)) break;
    bool written = false;
    for (int attempt = 0; attempt < BlockAttempts && !written; ++attempt) {
      written = pWriteBlock(RequestSunOrProductionBlock, static_cast<uint32_t>(address), block, BlockTimeoutMs);
      if (written) break;
      if (getLastError() != KVR_Error_InternalUsbPipeError) break;
      KVR_Clock::current().sleepMilliSeconds(StallPauseMs);
    }
    if (!written) break;
  }
  std::fill(std::begin(block), std::end(block), 0);
  // Nothing was overwritten when the device refused the first block.
  return address > 0;
}

// Leaving the bootloader.

bool KVR_ZelUsbBootloaderDevice::exitBootloaderMode(bool closeOnRemoval) {
  return pSendExitRequest(closeOnRemoval, ZeroByte, sizeof ZeroByte);
}

bool KVR_ZelUsbBootloaderDevice::pSendExitRequest(bool closeOnRemoval, const uint8_t* data, uint32_t length) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pCheckTransfer()) return false;
  m_transfer.load()->setCloseDeviceOnRemoval(closeOnRemoval);
  if (pRequestOut(RequestBootloader, 0, 0, data, length, ShortTimeoutMs)) return true;
  if (isLeavingError(getLastError())) return true;
  pHandleTransferError();
  return false;
}

KVR_UsbTransfert* KVR_ZelUsbBootloaderDevice::pExitAndWait(bool closeOnRemoval, KVR_AwaitedUsbDevice* awaited) {
  if (!exitBootloaderMode(closeOnRemoval)) {
    if (getLastError() != KVR_Error_InternalUsbPipeError) {
      m_bus->removeAwaitedDevice(awaited);
      return nullptr;
    }
    setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
  }
  {
    // The list keeps its own reference until the removal job lets it go.
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    pDropUsbTransfert();
  }
  return m_bus->waitForAwaitedDevice(awaited, AwaitedTimeoutMs);
}

bool KVR_ZelUsbBootloaderDevice::exitBootloaderModeAndSynchronizeDevice(bool closeOnRemoval, KVR_Device* device) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker synchronised(getBootloaderSynchronizationMutex());
  auto* target = dynamic_cast<KVR_ZelUsbDevice*>(device);
  if (!target) {
    return KVR_FAIL(KVR_Error_InvalidArgument,
                    "[KVR_ZelUsbBootloaderDevice::exitBootloaderModeAndSynchronizeDevice] Not a USB device");
  }
  if (!m_bus) return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbBootloaderDevice] The device has no bus");
  KVR_AwaitedUsbDevice* awaited =
      m_bus->addAwaitedDevice(target->getVendorId(), target->getProductId(), target->getSerialNumberText());
  if (!awaited) return false;
  KVR_UsbTransfert* transfer = pExitAndWait(closeOnRemoval, awaited);
  if (!transfer) return false;
  const bool attached = m_bus->reattachUsbTransfert(target, transfer);
  if (!attached) {
    transfer->releaseReference();
    return false;
  }
  const bool opened = target->open(true);
  {
    KVR_ErrorKeeper kept;
    transfer->releaseReference();
  }
  return opened;
}

bool KVR_ZelUsbBootloaderDevice::exitBootloaderModeAndGetDevice(bool closeOnRemoval, KVR_Device*& device,
                                                                unsigned short productId) {
  KVR_Device::CallGuard call(*this);
  device = nullptr;
  if (!m_bus) return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbBootloaderDevice] The device has no bus");
  KVR_AwaitedUsbDevice* awaited = m_bus->addAwaitedDevice(VendorId, productId, std::string());
  if (!awaited) return false;
  KVR_UsbTransfert* transfer = pExitAndWait(closeOnRemoval, awaited);
  if (!transfer) return false;
  device = m_bus->factoryUsbDevice(transfer);
  // The built device holds its own reference; the wait's goes.
  transfer->releaseReference();
  if (!device) {
    return KVR_FAIL(KVR_Error_NotSupported,
                    "[KVR_ZelUsbBootloaderDevice::exitBootloaderModeAndGetDevice] No class for the device");
  }
  return true;
}

// Identity.

unsigned int KVR_ZelUsbBootloaderDevice::getSerialNumber() {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

bool KVR_ZelUsbBootloaderDevice::getHardwareUID(unsigned int[4]) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

std::string KVR_ZelUsbBootloaderDevice::getUserFirmwareChannelName(KVR_FirmwareChannel channel) {
  if (!pIsValidChannel(channel)) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "[KVR_ZelUsbBootloaderDevice] No such channel");
    return std::string();
  }
  return KVR_FirmwareChannelName(channel);
}
