#include "sim/models/kelto9/SimKelto9M.h"

#include <cstdio>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// The name record of the block header.
constexpr size_t NameOffset = 12;

constexpr uint32_t BlockSize = 90;
constexpr uint8_t RequestPorts = 8;
constexpr uint8_t RequestShowMemory = 0x15;
constexpr uint8_t RequestUniverseMode = 0x30;
constexpr uint8_t DmxOutEndpoint = 0x02;

std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

}  // namespace

SimKelto9EccRig::SimKelto9EccRig(uint16_t productId, const char* keyHolder, uint32_t portBytes,
                                 uint16_t firmwareVersion, uint32_t serialNumber)
    : sim(std::make_shared<SimUsbDevice>(0x6244, productId, firmwareVersion, "Kelto9", serialText(serialNumber))),
      m_keyHolder(keyHolder),
      m_ports(portBytes, 0xFF) {
  KVR_ModelKeyData::getInstance().registerItem(m_keyHolder, KVR_ModelKeyData::EccDeviceKey, ecc.staticCompressedKey());
  sim->withFirmware([&](SimFirmware& firmware) {
    std::vector<uint8_t> block(BlockSize, 0);
    std::vector<uint8_t> serial = simLittleEndian(serialNumber, 4);
    std::copy(serial.begin(), serial.end(), block.begin());
    std::copy_n("Stage", 5, block.begin() + NameOffset);
    block[84] = 1;
    firmware.settingsBlock = block;
    // Recent enough for the back-end check and a restart.
    firmware.firmwareDate = 1542981822;
    ecc.install(firmware);
    firmware.onBulk(DmxOutEndpoint, [this](uint8_t, const uint8_t* data, uint32_t length) {
      std::vector<uint8_t> frame(data, data + length);
      if (!ecc.decipher(frame)) return SimAnswer::stall();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_frames.push_back(frame);
      return SimAnswer::ack();
    });
    firmware.onRequest(RequestShowMemory, true, [](const SimControl& control) {
      return SimAnswer::bytes(std::vector<uint8_t>(control.wLength, 0xFF));
    });
    firmware.onRequest(RequestUniverseMode, false, [this](const SimControl& control) {
      if (control.wValue == 0xFFFF) return SimAnswer::ack();
      if (control.wValue != 0) return SimAnswer::stall();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ioMode = static_cast<int16_t>(control.wIndex);
      return SimAnswer::ack();
    });
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
  });
}

SimKelto9EccRig::~SimKelto9EccRig() {
  tearDown();
  KVR_ModelKeyData::getInstance().unregisterItem(m_keyHolder, KVR_ModelKeyData::EccDeviceKey);
}

SimUsbTransfert* SimKelto9EccRig::pipe() {
  if (!sim->isPresent()) {
    host.plug(sim);
    if (!host.waitIdle()) return nullptr;
  }
  return host.createTransfert(sim->path());
}

bool SimKelto9EccRig::tearDown() {
  host.waitIdle();
  if (sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

void SimKelto9EccRig::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

std::vector<std::vector<uint8_t>> SimKelto9EccRig::frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

int32_t SimKelto9EccRig::ioMode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ioMode;
}

std::vector<uint8_t> SimKelto9EccRig::block() {
  return sim->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
}
