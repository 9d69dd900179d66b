#pragma once

#include <cstdint>
#include <string>

#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"

// The control transfers of the USB facets, made on the device's current
// pipe by a caller that holds the device mutex. Without a pipe they fail
// with 15; a transfer that moved another number of bytes than asked fails
// with 18, unless the caller takes the count (transferred) itself.
namespace kvrusbfacet {

// The device's USB error handler takes the calling thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;

inline bool checkCount(uint32_t count, uint32_t length) {
  if (count == length) return true;
  return KVR_FAIL(KVR_Error_InternalUsbError,
                  "[USB] The device moved " + std::to_string(count) + " bytes instead of " + std::to_string(length));
}

inline bool requestOut(KVR_ZelUsbDevice* device, uint8_t request, uint16_t wValue, uint16_t wIndex, const uint8_t* data,
                       uint32_t length, uint32_t timeoutMs) {
  KVR_UsbTransfert* transfer = device->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  // The transports take the data stage as writable; an OUT request only reads it.
  if (!transfer->writeControlTransfert(request, wValue, wIndex, const_cast<uint8_t*>(data), length, &count,
                                       timeoutMs)) {
    return false;
  }
  return checkCount(count, length);
}

inline bool requestIn(KVR_ZelUsbDevice* device, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                      uint32_t length, uint32_t timeoutMs, uint32_t* transferred = nullptr) {
  KVR_UsbTransfert* transfer = device->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  const bool ok = transfer->readVendorRequest(request, wValue, wIndex, data, length, &count, timeoutMs);
  if (transferred) {
    *transferred = ok ? count : 0;
    return ok;
  }
  return ok && checkCount(count, length);
}

inline bool bulkIn(KVR_ZelUsbDevice* device, uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) {
  KVR_UsbTransfert* transfer = device->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t count = 0;
  if (!transfer->bulkTransfer(endpoint, data, length, &count, timeoutMs)) return false;
  return checkCount(count, length);
}

inline void putLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t readLe32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace kvrusbfacet
