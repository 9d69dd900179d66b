#include "sim/models/kelto8/SimKelto8.h"

#include <cstdio>
#include <cstring>

#include "kavrone/zel/models/kelto8/KVR_Kelto8.h"

namespace simkelto8 {
const SimKelto8Spec Kelto8A{0x421, 0x420, 250100, 131072};
const SimKelto8Spec Kelto8C{0x431, 0x430, 150100, 0};
}  // namespace simkelto8

namespace {

constexpr uint32_t NameOffset = 12;
constexpr uint8_t RequestPorts = 8;

// The descriptor's serial text: the number in hexadecimal, as the devices
// write it.
std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%012X", serial);
  return text;
}

}  // namespace

SimKelto8::SimKelto8(const SimKelto8Spec& modelSpec, uint16_t firmwareVersion, uint64_t firmwareDate)
    : spec(modelSpec) {
  device = std::make_shared<SimUsbDevice>(0x6244, spec.productId, firmwareVersion, "Sim Kelto8",
                                          serialText(spec.serialNumber));
  bootloader->serial = spec.serialNumber;
  device->setBootloader(bootloader, spec.bootloaderProductId);
  device->withFirmware([&](SimFirmware& firmware) {
    const std::vector<uint8_t> serial = simLittleEndian(spec.serialNumber, 4);
    std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
    std::memcpy(firmware.settingsBlock.data() + NameOffset, "SIM8", 4);
    firmware.firmwareDate = firmwareDate;
    SimDmxCapability::Options options;
    options.universes = 2;
    dmx = SimDmxCapability::install(firmware, options);
    peer.install(firmware);
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
    if (spec.showMemorySize != 0) {
      shows = SimShowMemory::install(firmware, spec.showMemorySize);
      clock.install(firmware);
    }
  });
  peer.registerKeyData(KVR_Kelto8::KeyHolder);
}

SimKelto8::~SimKelto8() {
  peer.unregisterKeyData(KVR_Kelto8::KeyHolder);
}

std::vector<uint8_t> SimKelto8::settingsBlock() {
  return device->withFirmware([](SimFirmware& firmware) {
    return std::vector<uint8_t>(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + BlockSize);
  });
}

uint32_t SimKelto8::settingsWord(uint32_t offset) {
  const std::vector<uint8_t> block = settingsBlock();
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | block[offset + i];
  return value;
}

void SimKelto8::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}
