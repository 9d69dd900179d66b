#include "sim/usb/capabilities/SimBootloader.h"

namespace {
constexpr uint32_t BlockSize = 256;
constexpr bool In = true;
constexpr bool Out = false;
}  // namespace

SimBootloader::SimBootloader(uint32_t keyLength) : SimFirmware(true), keyBlockLength(keyLength) {
  onRequest(0x10, Out, [this](const SimControl& control) { return pTakeBlock(control); });
  onRequest(0x16, Out, [this](const SimControl& control) { return pTakeBlock(control); });
  onRequest(0x27, Out, [this](const SimControl&) {
    if (destroyRefusal) {
      lastError = static_cast<uint32_t>(*destroyRefusal);
      return SimAnswer::stall();
    }
    destroyed = true;
    flash.clear();
    return SimAnswer::ack();
  });
  if (keyBlockLength == 0) return;
  onRequest(0x22, Out, [this](const SimControl& control) {
    if (control.data.size() != keyBlockLength) {
      lastError = KVR_Error_InvalidArgument;
      return SimAnswer::stall();
    }
    keyBlocks.push_back(control.data);
    return SimAnswer::ack();
  });
  onRequest(0x24, In, [this](const SimControl&) { return SimAnswer::bytes(simLittleEndian(serial, 4)); });
  onRequest(0x26, In, [this](const SimControl&) {
    ++busyReads;
    std::optional<uint8_t> state = idleState;
    if (!busyScript.empty()) {
      state = busyScript.front();
      busyScript.pop_front();
    }
    return state ? SimAnswer::bytes({*state}) : SimAnswer::bytes({});
  });
}

SimAnswer SimBootloader::pTakeBlock(const SimControl& control) {
  const uint32_t address = control.wValue | static_cast<uint32_t>(control.wIndex) << 16;
  KVR_ErrorCode refusal = KVR_Error_NoError;
  if (control.data.size() != BlockSize) {
    refusal = KVR_Error_InvalidArgument;
  } else if (keyBlockLength != 0 && keyBlocks.empty()) {
    refusal = KVR_Error_DeviceNotOpened;
  } else if (blockLimit && address >= *blockLimit) {
    refusal = KVR_Error_OutOfBounds;
  }
  if (refusal != KVR_Error_NoError) {
    lastError = static_cast<uint32_t>(refusal);
    return SimAnswer::stall();
  }
  flash[address] = control.data;
  return SimAnswer::ack();
}

std::vector<uint8_t> SimBootloader::flashed(uint32_t size) const {
  std::vector<uint8_t> bytes(size, 0xFF);
  for (const auto& [address, block] : flash) {
    for (uint32_t i = 0; i < block.size() && address + i < size; ++i) bytes[address + i] = block[i];
  }
  return bytes;
}

std::vector<SimUsbLogEntry> simRequestsOf(const SimUsbLog& log, uint8_t request) {
  std::vector<SimUsbLogEntry> found;
  for (const SimUsbLogEntry& entry : log.controls()) {
    if (entry.request() == request) found.push_back(entry);
  }
  return found;
}
