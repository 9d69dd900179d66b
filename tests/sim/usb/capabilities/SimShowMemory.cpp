#include "sim/usb/capabilities/SimShowMemory.h"

namespace {

constexpr uint8_t RequestShowMemory = 0x15;
constexpr uint8_t RequestParameter = 0x20;
constexpr uint16_t MemorySizeIndex = 4;

uint64_t addressOf(const SimControl& control) {
  return control.wValue | static_cast<uint64_t>(control.wIndex) << 16;
}

}  // namespace

std::shared_ptr<SimShowMemory> SimShowMemory::install(SimFirmware& firmware, uint32_t size) {
  auto memory = std::make_shared<SimShowMemory>();
  memory->bytes.assign(size, 0xFF);
  memory->reportedSize = size;
  // Each handler holds the memory: it lives as long as the firmware keeps them.
  firmware.onRequest(RequestShowMemory, true,
                     [memory, &firmware](const SimControl& control) { return memory->read(control, firmware); });
  firmware.onRequest(RequestShowMemory, false,
                     [memory, &firmware](const SimControl& control) { return memory->write(control, firmware); });
  firmware.onRequest(RequestParameter, true, [memory, &firmware](const SimControl& control) {
    if (control.wIndex == MemorySizeIndex) return memory->sizeAnswer();
    firmware.lastError = static_cast<uint32_t>(firmware.unknownRequestError);
    return SimAnswer::stall();
  });
  return memory;
}

SimAnswer SimShowMemory::read(const SimControl& control, SimFirmware& firmware) const {
  const uint64_t address = addressOf(control);
  if (address + control.wLength > bytes.size()) {
    firmware.lastError = KVR_Error_OutOfBounds;
    return SimAnswer::stall();
  }
  return SimAnswer::bytes(std::vector<uint8_t>(bytes.begin() + address, bytes.begin() + address + control.wLength));
}

SimAnswer SimShowMemory::write(const SimControl& control, SimFirmware& firmware) {
  const uint64_t address = addressOf(control);
  if (address + control.data.size() > bytes.size()) {
    firmware.lastError = KVR_Error_OutOfBounds;
    return SimAnswer::stall();
  }
  std::copy(control.data.begin(), control.data.end(), bytes.begin() + address);
  ++writes;
  return SimAnswer::ack();
}
