#include "sim/models/kelto9/SimKelto9.h"

#include <cstdio>

namespace simkelto9 {
const SimKelto9Spec Kelto9A{0x441, 0x440, 1024, nullptr, 350100};
const SimKelto9Spec Kelto9B{0x511, 0x510, 512, nullptr, 350100};
const SimKelto9Spec Kelto9C{0x451, 0x450, 1024, nullptr, 750100};
}  // namespace simkelto9

namespace {
constexpr uint8_t RequestPorts = 8;
constexpr uint32_t KeyBlockLength = 128;
}  // namespace

SimKelto9Device::SimKelto9Device(const SimKelto9Spec& kelto9, uint16_t firmwareVersion, uint64_t firmwareDate)
    : spec(kelto9), peer(kelto9.keyBits), boot(std::make_shared<SimBootloader>(KeyBlockLength)) {
  peer.registerKeyData(spec.keyHolder);
  boot->serial = spec.serial;
  // The descriptor tells the block's serial number in hexadecimal.
  char descriptorSerial[9];
  std::snprintf(descriptorSerial, sizeof descriptorSerial, "%08X", unsigned(spec.serial));
  sim = std::make_shared<SimUsbDevice>(0x6244, spec.productId, firmwareVersion, "Sim Kelto9", descriptorSerial);
  sim->withFirmware([&](SimFirmware& firmware) {
    const std::vector<uint8_t> serial = simLittleEndian(spec.serial, 4);
    std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
    firmware.firmwareDate = firmwareDate;
    dmx = SimDmxCapability::install(firmware, {});
    peer.install(firmware);
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
  });
  sim->setBootloader(boot, spec.bootloaderProductId);
}

SimKelto9Device::~SimKelto9Device() {
  peer.unregisterKeyData(spec.keyHolder);
}

void SimKelto9Device::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

std::vector<std::vector<uint8_t>> SimKelto9Device::deciphered() {
  const std::vector<std::vector<uint8_t>> frames = dmx->frames(0);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each frame takes its words of the stream once, in the order received.
  for (size_t i = m_deciphered.size(); i < frames.size(); ++i) {
    std::vector<uint8_t> frame = frames[i];
    if (!peer.decipher(frame)) frame.clear();
    m_deciphered.push_back(std::move(frame));
  }
  return m_deciphered;
}
