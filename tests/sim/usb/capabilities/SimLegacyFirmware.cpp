#include "sim/usb/capabilities/SimLegacyFirmware.h"

#include <algorithm>
#include <cstdio>

#include "runtime/KVR_Clock.h"

namespace {

constexpr uint8_t RequestPort0 = 0x17;
constexpr uint8_t RequestPort1 = 0x19;
constexpr uint8_t RequestDeviceIoMode = 0x22;
constexpr uint8_t RequestParameterArea = 0x23;
constexpr uint8_t RequestMemory = 0x24;
constexpr uint8_t RequestInfoBlock = 0x3F;
constexpr uint8_t RequestFlashErase = 0xFF;
constexpr uint16_t MemoryIndex = 1;

}  // namespace

SimLegacyFirmware::SimLegacyFirmware(bool kelto6Layout) : kelto6(kelto6Layout) {
  for (uint8_t endpoint : {uint8_t{0x02}, uint8_t{0x06}}) {
    onBulk(endpoint, [this](uint8_t ep, const uint8_t* data, uint32_t length) {
      std::vector<uint8_t> bytes(data, data + length);
      if (this->kelto6 && ep == 0x02 && flashOffset) {
        // A show packet after an erase.
        const uint32_t at = *flashOffset;
        for (uint32_t i = 0; i < length && at + i < FlashSize; ++i) flash[at + i] = bytes[i];
        *flashOffset = std::min<uint32_t>(at + length, FlashSize);
        if (*flashOffset >= FlashSize) flashOffset.reset();
      }
      std::lock_guard<std::mutex> lock(m_framesLock);
      m_frames.push_back({ep, KVR_Clock::current().getElapsedMilliSeconds(), std::move(bytes)});
      return SimAnswer::ack();
    });
  }
  for (uint8_t endpoint : {uint8_t{0x82}, uint8_t{0x86}}) {
    onBulk(endpoint, [this](uint8_t ep, const uint8_t*, uint32_t) {
      auto line = lines.find(ep);
      if (line == lines.end()) return SimAnswer::stall();
      return SimAnswer::bytes(line->second);
    });
  }
  onRequest(RequestMemory, true, [this](const SimControl& control) {
    if (control.wIndex != MemoryIndex) return SimAnswer::stall();
    return SimAnswer::bytes(readMemory(uint32_t{control.wValue} * 2, control.wLength));
  });
  onRequest(RequestMemory, false, [this](const SimControl& control) {
    if (control.wIndex != MemoryIndex) return SimAnswer::stall();
    writeMemory(uint32_t{control.wValue} * 2, control.data);
    return SimAnswer::ack();
  });
  onRequest(RequestParameterArea, true, [this](const SimControl& control) {
    if (this->kelto6) return SimAnswer::bytes(std::vector<uint8_t>(flash.begin(), flash.begin() + control.wLength));
    return SimAnswer::bytes({static_cast<uint8_t>(parameterArea >> 8), static_cast<uint8_t>(parameterArea)});
  });
  onRequest(RequestPort0, true, [this](const SimControl&) { return SimAnswer::bytes({ports[0]}); });
  onRequest(RequestPort1, true, [this](const SimControl&) { return SimAnswer::bytes({ports[1]}); });
  onRequest(RequestDeviceIoMode, false, [this](const SimControl& control) {
    deviceIoMode = control.wValue;
    return SimAnswer::ack();
  });
  onRequest(RequestInfoBlock, true, [this](const SimControl&) { return SimAnswer::bytes(infoBlock); });
  onRequest(RequestFlashErase, false, [this](const SimControl&) {
    ++erases;
    std::fill(flash.begin(), flash.end(), 0xFF);
    flashOffset = 0;
    return SimAnswer::ack();
  });
}

void SimLegacyFirmware::writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) memory[memoryAddress(address + static_cast<uint32_t>(i))] = bytes[i];
}

std::vector<uint8_t> SimLegacyFirmware::readMemory(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = memory[memoryAddress(address + i)];
  return bytes;
}

std::vector<SimLegacyFrame> SimLegacyFirmware::sentFrames() const {
  std::lock_guard<std::mutex> lock(m_framesLock);
  return m_frames;
}

std::shared_ptr<SimUsbDevice> simLegacyDevice(const SimLegacyModel& model, uint16_t release, uint32_t serial) {
  auto firmware = std::make_shared<SimLegacyFirmware>(model.kelto6);
  if (model.kelto6) {
    for (int i = 0; i < 4; ++i) firmware->infoBlock[32 + i] = uint8_t(serial >> (24 - 8 * i));
  } else {
    firmware->mirrored = true;
    firmware->parameterArea = 0x0190;
    firmware->writeMemory(firmware->parameterArea + 32,
                          {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)});
  }
  char text[13];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return std::make_shared<SimUsbDevice>(0x6244, model.productId, release, model.kelto6 ? "Kelto6" : "Kelto5", text,
                                        firmware);
}

void simSilenceLine(SimUsbDevice& device, uint8_t endpoint) {
  device.addFault(SimFault::endpoint(endpoint).timeout().always());
}
