#include "kavrone/zel/usb/KVR_ZelTesminNxpDevice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/usb/KVR_ZelUsbDeviceLocks.h"

namespace {

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
constexpr uint8_t DmxIoModeHost = 2;
constexpr uint64_t MinFrameIntervalMs = 25;
constexpr uint32_t DmxWriteTimeoutMs = 5000;
constexpr uint64_t PendingOutWaitMs = 5000;
constexpr uint32_t ReadSliceMs = 1000;
constexpr uint32_t SettingsPiece = 64;
constexpr uint32_t SettingsArea = 4 * SettingsPiece;
constexpr uint64_t SettingsPauseMs = 10;
// Identity word 1 follows the serial number; the device's word follows the
// model-specific bytes after the password record.
constexpr uint32_t IdentityWord1Offset = 4;
constexpr uint32_t IdentityWord2Offset = 8;
constexpr uint32_t Word36Offset = 36;
constexpr uint32_t SunBlockSize = 24;
// Slots carried by packets 0 to 7; packet 8 carries the 56 left.
constexpr unsigned int SlotsPerPacket = 57;
constexpr unsigned int RandomPerPacket = 3;
// The one data byte of the generation's OUT requests.
constexpr uint8_t ZeroByte[1] = {0};

bool sendZeroByteRequest(KVR_UsbTransfert* transfer, uint8_t request, uint16_t wValue) {
  uint8_t data[1] = {0};
  return transfer->writeControlTransfert(request, wValue, 0, data, sizeof data, nullptr,
                                         KVR_ZelUsbConstantes::ShortTimeoutMs);
}

// The first bytes of a field read as erased flash; a record counts as
// erased by its first eight.
bool isErased(const uint8_t* field, uint32_t length = 8) {
  return std::all_of(field, field + length, [](uint8_t byte) { return byte == 0xFF; });
}

}  // namespace

using Universe = KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse;
using Kelto7Universe = KVR_ZelTesminNxpDevice::KVR_Kelto7UsbDmxUniverse;

// Device.

KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_ZelTesminNxpDevice"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_UsbRtc(static_cast<KVR_ZelUsbDevice*>(this)) {}

KVR_ZelTesminNxpDevice::~KVR_ZelTesminNxpDevice() = default;

bool KVR_ZelTesminNxpDevice::restart(bool closeOnRemoval, bool waitForReturn) {
  if (KVR_Device::restart(closeOnRemoval, waitForReturn)) return true;
  if (getLastError() != KVR_Error_NotSupported) return false;
  return pRestart(closeOnRemoval, waitForReturn);
}

bool KVR_ZelTesminNxpDevice::canRestart() {
  return isCommunicationOpen();
}

bool KVR_ZelTesminNxpDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  return type == KVR_InterfaceType_Rtc || KVR_ZelUsbDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_ZelTesminNxpDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_Rtc) return static_cast<KVR_RtcInterface*>(this);
  return KVR_ZelUsbDevice::getInterface(type);
}

bool KVR_ZelTesminNxpDevice::getDmxIoModeData(int32_t, const uint8_t** data, uint32_t* length) {
  if (data) *data = ZeroByte;
  if (length) *length = sizeof ZeroByte;
  return true;
}

bool KVR_ZelTesminNxpDevice::pRestart(bool closeOnRemoval, bool waitForReturn) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (hasDescriptorSerialProblem()) {
    logErrorLine("[KVR_ZelTesminNxpDevice::pRestart]Device has bug with SN usb descriptor cannot reload Usb transfer");
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  std::unique_ptr<KVR_Device> bootloader(enterBootloaderModeAndGetDevice(closeOnRemoval));
  if (!bootloader) return false;
  if (!bootloader->open(true)) return false;
  auto* loader = bootloader->isInterfaceSupported(KVR_InterfaceType_Bootloader)
                     ? dynamic_cast<KVR_BootloaderInterface*>(bootloader->getInterface(KVR_InterfaceType_Bootloader))
                     : nullptr;
  auto discard = [&bootloader] { bootloader->close(KVR_DeviceState_Closed, KVR_Error_NoError); };
  if (!loader) {
    discard();
    return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelTesminNxpDevice::pRestart] The bootloader has no facet");
  }
  KVR_AwaitedUsbDevice* awaited = nullptr;
  if (waitForReturn) {
    KVR_ZelUsbBus* bus = getUsbBus();
    if (!bus) {
      discard();
      return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelTesminNxpDevice::pRestart] The device has no bus");
    }
    KVR_DeviceUnlocked unlocked(*this);
    awaited = bus->addAwaitedDevice(getVendorId(), getProductId(), getSerialNumberText());
    if (!awaited) {
      discard();
      return false;
    }
  }
  if (!loader->exitBootloaderMode(false)) {
    if (getLastError() != KVR_Error_InternalUsbPipeError) {
      if (awaited) getUsbBus()->removeAwaitedDevice(awaited);
      discard();
      return false;
    }
    // The device left the bus before it answered.
    KVR_SET_ERROR(KVR_Error_NoError, "");
  }
  close(KVR_DeviceState_Closed, KVR_Error_NoError);
  discard();
  bootloader.reset();
  if (!waitForReturn) return true;
  // Re-opening takes the bus mutex, which comes before the device's.
  KVR_DeviceUnlocked unlocked(*this);
  return pReloadUsbTransfert(awaited);
}

bool KVR_ZelTesminNxpDevice::readSettingsBlock(uint8_t* block, uint32_t length) {
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  const uint32_t pieces = length / SettingsPiece;
  for (uint32_t piece = 0; piece <= pieces; ++piece) {
    const uint32_t size = piece < pieces ? SettingsPiece : length % SettingsPiece;
    if (size == 0) break;
    if (!transfer->readVendorRequest(RequestSettingsBlock, static_cast<uint16_t>(piece), 0,
                                     block + piece * SettingsPiece, size, nullptr, ShortTimeoutMs)) {
      pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    if (size == SettingsPiece) KVR_Clock::current().sleepMilliSeconds(SettingsPauseMs);
  }
  return true;
}

bool KVR_ZelTesminNxpDevice::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint8_t area[SettingsArea] = {};
  if (block) std::memcpy(area, block, std::min(length, SettingsArea));
  for (uint32_t offset = 0; offset < SettingsArea; offset += SettingsPiece) {
    if (!transfer->writeControlTransfert(RequestSettingsBlock, static_cast<uint16_t>(offset), 0, area + offset,
                                         SettingsPiece, nullptr, ShortTimeoutMs)) {
      return false;
    }
  }
  return true;
}

bool KVR_ZelTesminNxpDevice::pWriteOwnSettingsBlock(uint8_t* copy, uint32_t length, uint64_t word36) {
  uint8_t own[SettingsHeaderSize] = {};
  pPutSettingsHeader(own);
  // A copy taken from another device (or another identity) would overwrite
  // this device's block with that one's.
  if (std::memcmp(copy + SerialOffset, own + SerialOffset, 4) != 0 ||
      std::memcmp(copy + IdentityWord1Offset, own + IdentityWord1Offset, 4) != 0) {
    return KVR_FAIL(KVR_Error_OperationNotPermitted, "");
  }
  std::memcpy(copy + IdentityWord2Offset, own + IdentityWord2Offset, SettingsHeaderSize - IdentityWord2Offset);
  const auto low = static_cast<uint32_t>(word36);
  for (uint32_t i = 0; i < 4; ++i) copy[Word36Offset + i] = static_cast<uint8_t>(low >> (8 * i));
  const bool written = writeSettingsBlock(copy, length);
  // The copy holds the password record.
  std::memset(copy, 0, length);
  return written;
}

void KVR_ZelTesminNxpDevice::pClearErasedSettings() {
  uint8_t header[SettingsHeaderSize] = {};
  pPutSettingsHeader(header);
  bool changed = false;
  if (isErased(header + IdentityWord2Offset, 4)) {
    std::memset(header + IdentityWord2Offset, 0, 4);
    changed = true;
  }
  for (uint32_t offset : {NameOffset, PasswordOffset}) {
    if (!isErased(header + offset)) continue;
    std::memset(header + offset, 0, RecordLength);
    changed = true;
  }
  if (changed) pTakeSettingsHeader(header);
}

bool KVR_ZelTesminNxpDevice::getSunriseSunsetParam_SpecificVR(int32_t& timeZone, double& latitude, double& longitude) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  uint8_t block[SunBlockSize] = {};
  uint32_t read = 0;
  if (!transfer ||
      !transfer->readVendorRequest(RequestSunOrProductionBlock, 0, 0, block, sizeof block, &read, ShortTimeoutMs)) {
    logErrorLine("[KVR_ZelTesminNxpDevice::getSunriseSunsetParam_SpecificVR]readControlTransfert failed");
    if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (read != sizeof block) return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelTesminNxpDevice] Short sun block");
  // The host is little-endian, as the block.
  std::memcpy(&timeZone, block, 4);
  std::memcpy(&latitude, block + 8, 8);
  std::memcpy(&longitude, block + 16, 8);
  return true;
}

bool KVR_ZelTesminNxpDevice::setSunriseSunsetParam_SpecificVR(const int32_t& timeZone, const double& latitude,
                                                              const double& longitude) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  uint8_t block[SunBlockSize] = {};
  std::memcpy(block, &timeZone, 4);
  std::memcpy(block + 8, &latitude, 8);
  std::memcpy(block + 16, &longitude, 8);
  if (!transfer || !transfer->writeControlTransfert(RequestSunOrProductionBlock, 0, 0, block, sizeof block, nullptr,
                                                    ShortTimeoutMs)) {
    logErrorLine("[KVR_ZelTesminNxpDevice::setSunriseSunsetParam_SpecificVR]writeControlTransfert failed");
    if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  return true;
}

// Universe.

Universe::KVR_ZelTesminNxpDmxUniverse(uint16_t index, KVR_ZelTesminNxpDevice* owner,
                                      const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse"),
      KVR_DmxUniverse(configuration, owner, index, false),
      m_owner(owner),
      m_cipher(dynamic_cast<KVR_ZelCryptography*>(owner)) {}

Universe::~KVR_ZelTesminNxpDmxUniverse() = default;

bool Universe::pEnsureFrameBuffer() {
  if (m_frameBuffer) return true;
  m_frameBuffer.reset(new (std::nothrow) uint8_t[FrameSize]());
  if (!m_frameBuffer) return KVR_FAIL(KVR_Error_OutOfMemory, "");
  return true;
}

bool Universe::pCheckDmxPath(KVR_IoMode required) {
  if (!m_owner->pAskBusForDevice(false)) return false;
  if (m_owner->getDmxIoMode() != DmxIoModeHost) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_ZelTesminNxpDevice] The device is not in its DMX mode");
  }
  if (required != IoMode_NotSet && getIoMode() != required) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_ZelTesminNxpDevice] The universe is in another I/O mode");
  }
  return true;
}

bool KVR_ZelTesminNxpDevice::pReopenAfterNetworkCheck() {
  const bool reopened = open(true);
  const KVR_ErrorCode openError = getLastError();
  if (!reopened) {
    // The listeners heard nothing of the close: the failed reopening
    // reaches them as the move of the device into its error state.
    if (getDeviceState() == KVR_DeviceState_Error) changeState(KVR_DeviceState_Closed);
    setStateChangeNotification(true);
    changeState(KVR_DeviceState_Error);
    return KVR_FAIL(openError, "[KVR_ZelTesminNxpDevice::pReopenAfterNetworkCheck] The device did not open again");
  }
  setStateChangeNotification(true);
  return true;
}

bool Universe::encryptDmxBuffer(uint8_t* buffer, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  return !m_cipher || m_cipher->process(buffer, length);
}

bool Universe::pCanCarryDmx() {
  return m_owner->pAskBusForDevice(false);
}

bool Universe::pSkipForPacing() {
  const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
  if (m_paced && now - m_lastFrameMs < MinFrameIntervalMs) {
    ++m_droppedFramesCount;
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    return true;
  }
  m_paced = true;
  m_lastFrameMs = now;
  return false;
}

bool Universe::pSendsOverlapped() {
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  return transfer && m_owner->getDmxOutTransferMode() != 0 && transfer->isAsynchronousTransferSupported();
}

bool Universe::pCheckSendPath() {
  if (!pCheckDmxPath(IoMode_Output)) return false;
  if (!pEnsureFrameBuffer()) return false;
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  // A pending write still reads the packet buffer: it is waited for (mode 1)
  // or the new frame is dropped (pIsPreviousFramePending) before the buffer
  // is touched.
  return !pSendsOverlapped() || m_owner->getDmxOutTransferMode() != 1 ||
         transfer->waitForPendingTransfers(PendingOutWaitMs, false, true);
}

bool Universe::pIsPreviousFramePending() {
  return pSendsOverlapped() && m_owner->getUsbTransfert()->isEndpointBusy(getOutEndpoint());
}

bool Universe::pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  uint8_t random[PacketCount * RandomPerPacket];
  if (!KVR_RandomGenerator::getInstance()->fillBuffer(random, sizeof random)) {
    return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelTesminNxpDevice] No random bytes for the frame");
  }
  uint8_t* slots = m_frameBuffer.get();
  std::memset(slots, 0, FrameSize);
  frame.copyTo(slots, std::min(count, FrameSize));
  std::memset(m_packets, 0, sizeof m_packets);
  bool enciphered = true;
  for (unsigned int k = 0; k < PacketCount; ++k) {
    uint8_t* packet = m_packets + k * PacketSize;
    const unsigned int first = k * SlotsPerPacket;
    packet[0] = static_cast<uint8_t>(k);
    std::memcpy(packet + 1, random + k * RandomPerPacket, RandomPerPacket);
    std::memcpy(packet + 4, slots + first, std::min(SlotsPerPacket, FrameSize - first));
    if (k == PacketCount - 1) packet[PacketSize - 1] = 0xFF;
    enciphered = enciphered && encryptDmxBuffer(packet, PacketSize);
  }
  std::memset(slots, 0, FrameSize);
  std::memset(random, 0, sizeof random);
  if (!enciphered) {
    // A packet the cipher left as it was would reach the device in the clear.
    std::memset(m_packets, 0, sizeof m_packets);
    logErrorLine("[KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse::sendDmx]encryptDmxBuffer failed");
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return true;
}

bool Universe::pWriteDmx(const KVR_DmxSecuredBuffer&, unsigned int) {
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  const uint32_t length = PacketCount * PacketSize;
  bool sent;
  if (pSendsOverlapped()) {
    sent = transfer->startAsynchronousTransfer(getOutEndpoint(), m_packets, length, DmxWriteTimeoutMs);
  } else {
    uint32_t written = 0;
    sent = transfer->bulkTransfer(getOutEndpoint(), m_packets, length, &written, DmxWriteTimeoutMs);
  }
  if (!sent) {
    logErrorLine("[KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse::sendDmx]bulkTransfert failed");
    m_owner->pHandleUsbError(LastErrorOfThread, false);
  }
  return sent;
}

bool Universe::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!pCheckDmxPath(IoMode_Input)) return false;
  if (!pEnsureFrameBuffer()) return false;
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t read = 0;
  if (!sendZeroByteRequest(transfer, RequestArmDmxIn, static_cast<uint16_t>(getUniverseNumber() + 1))) {
    m_owner->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (!transfer->bulkTransfer(getInEndpoint(), m_frameBuffer.get(), FrameSize, &read, ReadSliceMs)) {
    // No frame within the time is no fault of the device: it stays open.
    if (getLastError() != KVR_Error_KvrTimeout) m_owner->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  frame.copyFrom(m_frameBuffer.get(), std::min(frame.getSize(), FrameSize));
  return true;
}

bool Universe::isIoModeSupported(KVR_IoMode mode) const {
  return mode != IoMode_EventInput && KVR_DmxUniverse::isIoModeSupported(mode);
}

bool Universe::setIoMode(KVR_IoMode mode) {
  if (mode == IoMode_NotSet) return true;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!pCheckDmxPath(IoMode_NotSet)) return false;
  if (getIoMode() == mode) return true;
  // The firmware has codes for Input and Output only.
  if (!isIoModeSupported(mode) || (mode != IoMode_Input && mode != IoMode_Output)) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  const uint16_t code = static_cast<uint16_t>(2 * getUniverseNumber() + 2 - mode);
  if (!sendZeroByteRequest(transfer, RequestUniverseIoCode, code)) {
    m_owner->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  return KVR_DmxUniverse::setIoMode(mode);
}

Kelto7Universe::KVR_Kelto7UsbDmxUniverse(uint16_t index, KVR_ZelTesminNxpDevice* owner,
                                         const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_ZelTesminNxpDevice::KVR_Kelto7UsbDmxUniverse"),
      KVR_ZelTesminNxpDmxUniverse(index, owner, configuration) {}

bool Kelto7Universe::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  KVR_Mutex& deviceMutex = *static_cast<KVR_Mutex*>(m_owner);
  KVR_MutexLocker locker(deviceMutex);
  uint32_t read = 0;
  for (;;) {
    // The device may have closed while the mutex was free.
    if (!m_owner->pAskBusForDevice(false) || !pEnsureFrameBuffer()) return false;
    KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
    if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    if (transfer->bulkTransfer(getInEndpoint(), m_frameBuffer.get(), FrameSize, &read, ReadSliceMs)) break;
    if (getLastError() != KVR_Error_KvrTimeout) {
      m_owner->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    KVR_DeviceUnlocked others(deviceMutex);
    std::this_thread::yield();
  }
  frame.copyFrom(m_frameBuffer.get(), std::min({read, FrameSize, frame.getSize()}));
  return true;
}
