#include "kavrone/zel/usb/KVR_UsbCsaDevice.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/KVR_DeviceFacetHooks.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

using Usb = KVR_ZelUsbConstantes;

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
// Reads go in blocks of one control piece, writes in blocks of 256 bytes.
constexpr uint32_t ReadBlockSize = Usb::ControlPieceSize;
constexpr uint32_t WriteBlockSize = 256;
// wIndex of request 0x20 that reads the show memory size (u32 LE).
constexpr uint16_t MemorySizeIndex = 4;
// The device-wide DMX I/O modes: the host drives DMX, or the device plays its
// stored show.
constexpr int32_t HostDrivenMode = 2;
constexpr int32_t StandAloneMode = 3;
// A write that stalls is tried this many times in all, this far apart.
constexpr int WriteAttempts = 3;
constexpr uint64_t StallRetryPauseMs = 200;
// Stored image versions and where their headers keep the size.
constexpr uint32_t ImageVersion2 = 0x102;
constexpr uint32_t ImageVersion3 = 0x103;
constexpr uint64_t SizeOffset = 4;
constexpr uint64_t Version2PageSize = 1024;

uint16_t lowHalf(uint32_t address) {
  return static_cast<uint16_t>(address & 0xFFFF);
}
uint16_t highHalf(uint32_t address) {
  return static_cast<uint16_t>(address >> 16);
}
uint64_t readLe32(const uint8_t* bytes) {
  return uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 | uint64_t(bytes[3]) << 24;
}

}  // namespace

KVR_UsbCsaDevice::KVR_UsbCsaDevice(KVR_ZelUsbDevice* device)
    : KVR_Object("KVR_UsbCsaDevice"), KVR_CsaForCsaDevices(device), m_usbDevice(device) {}

KVR_UsbCsaDevice::~KVR_UsbCsaDevice() = default;

// Transfers.

bool KVR_UsbCsaDevice::pRead(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length) {
  // Some callers hold no device mutex: the pipe is retained for the transfer.
  KVR_UsbTransfert* transfer = m_usbDevice->pTakeUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  const bool read = transfer->readVendorRequest(request, wValue, wIndex, data, length, &count, Usb::ShortTimeoutMs);
  transfer->releaseReference();
  if (!read) return false;
  if (count != length) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_UsbCsaDevice] The device answered " + std::to_string(count) +
                                                    " bytes instead of " + std::to_string(length));
  }
  return true;
}

bool KVR_UsbCsaDevice::pWriteBlock(uint32_t address, uint8_t* block) {
  KVR_UsbTransfert* transfer = m_usbDevice->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  if (!transfer->writeControlTransfert(Usb::RequestShowMemory, lowHalf(address), highHalf(address), block,
                                       WriteBlockSize, &count, Usb::ShortTimeoutMs)) {
    return false;
  }
  if (count != WriteBlockSize) {
    return KVR_FAIL(KVR_Error_InternalUsbError,
                    "[KVR_UsbCsaDevice] The device took " + std::to_string(count) + " bytes of a show memory block");
  }
  return true;
}

bool KVR_UsbCsaDevice::pReadMemorySize(uint64_t& size) {
  uint8_t bytes[4] = {};
  if (!pRead(Usb::RequestUniverseParameter, 0, MemorySizeIndex, bytes, sizeof bytes)) {
    m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  size = readLe32(bytes);
  return true;
}

uint64_t KVR_UsbCsaDevice::readShowMemorySize() {
  KVR_Device::CallGuard call(*m_usbDevice);
  if (!m_usbDevice->pAskBusForDevice(false)) return 0;
  uint64_t size = 0;
  return pReadMemorySize(size) ? size : 0;
}

bool KVR_UsbCsaDevice::readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) {
  KVR_Device::CallGuard call(*m_usbDevice);
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  // One control transfer carries at most 65535 bytes.
  if (length > 0xFFFF || (length > 0 && !buffer)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  // The device addresses its memory with 32 bits.
  const uint32_t address = static_cast<uint32_t>(offset);
  return pRead(Usb::RequestShowMemory, lowHalf(address), highHalf(address), buffer, length);
}

bool KVR_UsbCsaDevice::readFlash(uint32_t size, uint8_t* data) {
  KVR_Device::CallGuard call(*m_usbDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbDevice));
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  if (size > 0 && !data) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  const KVR_WString text("Reading Flash");
  const uint32_t blocks = size / ReadBlockSize;
  const uint32_t rest = size % ReadBlockSize;
  auto readAt = [&](uint32_t address, uint32_t length) {
    if (pRead(Usb::RequestShowMemory, lowHalf(address), highHalf(address), data + address, length)) return true;
    m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
    return false;
  };
  for (uint32_t block = 0; block < blocks; ++block) {
    pCallProgressListeners2(pDevice(), block, blocks, text);
    if (!readAt(block * ReadBlockSize, ReadBlockSize)) return false;
  }
  pCallProgressListeners2(pDevice(), blocks, blocks, text);
  return rest == 0 || readAt(blocks * ReadBlockSize, rest);
}

bool KVR_UsbCsaDevice::pWriteAttempt(uint32_t size, const uint8_t* data) {
  const KVR_WString text("Writing Flash");
  const uint32_t blocks = size / WriteBlockSize;
  const uint32_t rest = size % WriteBlockSize;
  // The transports take the data stage as writable: each block is sent from
  // a copy, which also pads the tail with zeros.
  uint8_t block[WriteBlockSize];
  for (uint32_t index = 0; index < blocks; ++index) {
    pCallProgressListeners1(pDevice(), index, blocks, text);
    std::memcpy(block, data + index * WriteBlockSize, WriteBlockSize);
    if (!pWriteBlock(index * WriteBlockSize, block)) return false;
  }
  pCallProgressListeners1(pDevice(), blocks, blocks, text);
  if (rest == 0) return true;
  std::memset(block, 0, sizeof block);
  std::memcpy(block, data + blocks * WriteBlockSize, rest);
  return pWriteBlock(blocks * WriteBlockSize, block);
}

bool KVR_UsbCsaDevice::writeFlash(uint32_t size, const uint8_t* data) {
  KVR_Device::CallGuard call(*m_usbDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbDevice));
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  if (size > 0 && !data) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  for (int attempt = 1;; ++attempt) {
    const bool written = pWriteAttempt(size, data);
    // After a stall the whole image is sent again from block 0, up to
    // WriteAttempts times; any other failure is final.
    bool again = false;
    if (!written) {
      if (getLastError() == KVR_Error_InternalUsbPipeError) {
        again = attempt < WriteAttempts;
        if (again) KVR_Clock::current().sleepMilliSeconds(StallRetryPauseMs);
      } else {
        m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
      }
    }
    if (!m_usbDevice->waitWhileBusy()) {
      m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    if (written) return true;
    if (!again) return false;
  }
}

// Shows.

bool KVR_UsbCsaDevice::writeBinaryShow(const std::vector<unsigned char>& image) {
  KVR_Device::CallGuard call(*m_usbDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbDevice));
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  // The device plays from this memory in stand-alone mode (and in a mode not
  // set yet it may): it is written only while the host drives DMX.
  if (m_usbDevice->getDmxIoMode() != HostDrivenMode) return KVR_FAIL(KVR_Error_OperationNotPermitted, "");
  if (image.size() > std::numeric_limits<uint32_t>::max()) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  return writeFlash(static_cast<uint32_t>(image.size()), image.data());
}

bool KVR_UsbCsaDevice::readBinaryShow(std::vector<unsigned char>& image) {
  KVR_Device::CallGuard call(*m_usbDevice);
  // The header and the image are read under one hold, so that no write
  // comes between them.
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbDevice));
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  const uint32_t version = getShowVersionIntoDevice();
  // 0 with another error than 19 is a failed read, not an unknown version.
  if (version == 0 && getLastError() != KVR_Error_NotSupported) {
    m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  uint64_t size = 0;
  if (version == ImageVersion2) {
    uint8_t pages = 0;
    if (!readBinaryShowPart(SizeOffset, &pages, 1)) {
      m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    size = (uint64_t(pages) + 1) * Version2PageSize;
  } else if (version == ImageVersion3) {
    uint8_t bytes[4] = {};
    if (!readBinaryShowPart(SizeOffset, bytes, sizeof bytes)) {
      m_usbDevice->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    size = readLe32(bytes);
    uint64_t memory = 0;
    if (!pReadMemorySize(memory)) return false;
    // A size the memory or the model cannot hold is a damaged header, not a
    // show to read (nor a buffer to allocate).
    if (size > memory || size > getShowMemorySize()) return KVR_FAIL(KVR_Error_UnknownError, "Show seems corrupted");
  } else {
    return KVR_FAIL(KVR_Error_NotSupported, "This show version is currently not supported by this software");
  }
  try {
    image.resize(size);
  } catch (const std::bad_alloc&) {
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  return readFlash(static_cast<uint32_t>(size), image.data());
}

// Stand-alone mode.

bool KVR_UsbCsaDevice::enterStandAloneMode() {
  KVR_Device::CallGuard call(*m_usbDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbDevice));
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  // Saving again in stand-alone mode would keep the "not set" modes and lose
  // the ones to give back.
  if (!isInStandAloneMode()) {
    if (KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*m_usbDevice)) {
      KVR_DeviceFacetHooks::dmxIo().saveIoModes(*dmxIo);
      KVR_DeviceFacetHooks::dmxIo().invalidateIoModes(*dmxIo);
    }
  }
  return m_usbDevice->pSetDmxIoMode(StandAloneMode);
}

bool KVR_UsbCsaDevice::leaveStandAloneMode() {
  KVR_Device::CallGuard call(*m_usbDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_usbDevice));
  if (!m_usbDevice->pAskBusForDevice(false)) return false;
  if (!m_usbDevice->pSetDmxIoMode(HostDrivenMode)) return false;
  if (KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*m_usbDevice)) {
    KVR_DeviceFacetHooks::dmxIo().restoreIoModes(*dmxIo);
  }
  return true;
}

bool KVR_UsbCsaDevice::isInStandAloneMode() {
  return m_usbDevice->getDmxIoMode() == StandAloneMode;
}
