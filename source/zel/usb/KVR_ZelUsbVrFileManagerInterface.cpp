#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"

#include <algorithm>

#include "KVR_UsbFacetRequests.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"

namespace {

constexpr uint16_t OpenFrame = 0;
constexpr uint16_t DataFrame = 1;
constexpr uint16_t CloseFrame = 0xFFFF;
constexpr uint32_t WriteTimeoutMs = 10000;
constexpr uint32_t CloseTimeoutMs = 5000;
constexpr uint32_t ReadOpenTimeoutMs = 5000;
constexpr uint32_t ReadFrameTimeoutMs = 10000;
constexpr uint32_t EraseTimeoutMs = 5000;
constexpr uint32_t FormatTimeoutMs = 30000;
const char* const NameTooLong = "file name size is limited to 32 characters";

// The name's bytes in a zero-filled field; false when it leaves no room for
// the final zero.
bool nameField(const std::string& name, std::vector<uint8_t>& field, uint32_t size) {
  if (name.size() >= size) return false;
  field.assign(size, 0);
  std::copy(name.begin(), name.end(), field.begin());
  return true;
}

}  // namespace

KVR_ZelUsbVrFileManagerInterface::KVR_ZelUsbVrFileManagerInterface(bool eraseSupported, KVR_ZelUsbDevice* device)
    : KVR_Object("KVR_ZelUsbVrFileManagerInterface"),
      KVR_FileManagerInterface(eraseSupported, Type_UsbVendorRequests),
      m_device(device) {}

KVR_ZelUsbVrFileManagerInterface::~KVR_ZelUsbVrFileManagerInterface() = default;

uint16_t KVR_ZelUsbVrFileManagerInterface::crc16(const uint8_t* data, size_t length, uint16_t crc) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

KVR_ErrorCode KVR_ZelUsbVrFileManagerInterface::pReportDeviceError() {
  const KVR_ErrorCode transferError = KVR_Object::getLastError();
  uint32_t code = 0;
  if (!m_device->getLastDeviceError(code)) {
    KVR_SET_ERROR(KVR_Error_InternalUsbPipeError, "");
  } else if (code != KVR_Error_NoError) {
    KVR_SET_ERROR(static_cast<KVR_ErrorCode>(code), "");
  } else {
    // A device without an error of its own leaves the transfer's: a failed
    // call never reads as no error.
    KVR_SET_ERROR(transferError, "");
  }
  return transferError;
}

uint64_t KVR_ZelUsbVrFileManagerInterface::getMemorySize() {
  if (!m_device->updateParameters(true)) return 0;
  const auto* storage = dynamic_cast<const KVR_UsbStorageSize*>(m_device);
  const uint64_t size = storage ? storage->getStorageMemorySize() : 0;
  if (size == 0) {
    KVR_SET_ERROR(KVR_Error_DeviceMemorySizeNull, "[KVR] Returned memory size by device is null, check SD card");
  }
  return size;
}

bool KVR_ZelUsbVrFileManagerInterface::pSendOpenFrame(const uint8_t* field) {
  for (int attempt = 1;; ++attempt) {
    if (kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestFileWrite, OpenFrame, 0, field, NameField,
                                WriteTimeoutMs)) {
      return true;
    }
    if (KVR_Object::getLastError() != KVR_Error_InternalUsbPipeError || attempt == OpenAttempts) return false;
    KVR_Clock::current().sleepMilliSeconds(OpenRetryMs);
  }
}

bool KVR_ZelUsbVrFileManagerInterface::writeFile(const std::string& name, std::istream& data, unsigned long long size) {
  if (getMemorySize() == 0) return false;
  std::vector<uint8_t> field;
  if (!nameField(name, field, NameField)) return KVR_FAIL(KVR_Error_UsageError, NameTooLong);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  emitOpeningFile(m_device);
  if (!pSendOpenFrame(field.data())) {
    // The handler judges the transfer's failure (a time-out closes the
    // device), not the device's own code.
    m_device->pHandleUsbError(pReportDeviceError(), false);
    return false;
  }
  uint16_t crc = 0xFFFF;
  uint64_t total = 0;
  uint8_t frame[WriteFrameBytes];
  while (data.good() && data.peek() != std::istream::traits_type::eof()) {
    data.read(reinterpret_cast<char*>(frame), sizeof frame);
    const auto count = static_cast<uint32_t>(data.gcount());
    total += count;
    crc = crc16(frame, count, crc);
    emitBytesWritten(m_device, static_cast<unsigned int>(total), static_cast<unsigned int>(size));
    if (count == 0) break;
    if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestFileWrite, DataFrame, 0, frame, count,
                                 WriteTimeoutMs)) {
      pReportDeviceError();
      return false;
    }
  }
  emitClosingFile(m_device);
  if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestFileWrite, CloseFrame, crc, field.data(),
                               NameField, CloseTimeoutMs)) {
    pReportDeviceError();
    return false;
  }
  return true;
}

bool KVR_ZelUsbVrFileManagerInterface::readFile(const std::string& name, std::vector<unsigned char>& data,
                                                bool reportProgress) {
  const uint64_t memorySize = getMemorySize();
  if (memorySize == 0) return KVR_FAIL(KVR_Error_DeviceMemorySizeNull, "");
  std::vector<uint8_t> field;
  if (!nameField(name, field, NameField)) return KVR_FAIL(KVR_Error_UsageError, NameTooLong);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  if (reportProgress) emitReadProgress(m_device, 0, 0, "Opening file " + name + " for reading");
  if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestFileRead, OpenFrame, 0, field.data(), NameField,
                               ReadOpenTimeoutMs)) {
    if (KVR_Object::getLastError() == KVR_Error_InternalUsbPipeError) {
      return KVR_FAIL(KVR_Error_FileNotFound,
                      "[Generic] An attempt has been made to access a file which does not exist");
    }
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  data.clear();
  for (uint64_t j = 1;; ++j) {
    data.resize(j * ReadFrameBytes);
    uint32_t count = 0;
    const bool ok =
        kvrusbfacet::requestIn(m_device, KVR_ZelUsbConstantes::RequestFileRead, DataFrame, 0,
                               data.data() + (j - 1) * ReadFrameBytes, ReadFrameBytes, ReadFrameTimeoutMs, &count);
    if (reportProgress) {
      emitReadProgress(m_device, static_cast<unsigned int>((j + 1) * ReadFrameBytes), 0, "Reading file " + name);
    }
    if (ok && count == ReadFrameBytes) {
      // A file never holds more than the card: a device that keeps sending
      // full frames is not followed past it.
      if (j * ReadFrameBytes <= memorySize) continue;
      data.clear();
      return KVR_FAIL(KVR_Error_OutOfMemory, "[USB] The device sends more than its storage holds");
    }
    data.resize((j - 1) * ReadFrameBytes + count);
    if (ok || KVR_Object::getLastError() == KVR_Error_InternalUsbPipeError) return true;
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
}

bool KVR_ZelUsbVrFileManagerInterface::eraseFile(const std::string& name) {
  if (!isEraseFileSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (getMemorySize() == 0) return KVR_FAIL(KVR_Error_DeviceMemorySizeNull, "");
  std::vector<uint8_t> field;
  if (!nameField(name, field, EraseNameField)) return KVR_FAIL(KVR_Error_UsageError, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestEraseFile, 0, 0, field.data(), EraseNameField,
                               EraseTimeoutMs)) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  return true;
}

bool KVR_ZelUsbVrFileManagerInterface::formatMemory() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  const uint8_t zero = 0;
  if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestFormat, 0, 0, &zero, 1, FormatTimeoutMs)) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return false;
  }
  return true;
}

uint64_t KVR_ZelUsbVrFileManagerInterface::getFreeBytesCount(bool* ok) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  if (ok) *ok = false;
  return 0;
}
