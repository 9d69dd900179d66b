#include "sim/models/kelto10/SimKelto10A.h"

#include <cstdio>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// The device as its model description gives it: product id 0x611, the
// 200-byte block with the name record at 12, the port-state bytes of
// request 8 and the AT pipe on 0x03/0x83.
constexpr uint16_t ProductId = 0x611;
constexpr uint32_t BlockSize = 200;
constexpr size_t NameOffset = 12;
constexpr uint8_t RequestPorts = 8;
constexpr uint8_t AtOutEndpoint = 0x03;
constexpr uint8_t AtInEndpoint = 0x83;

std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

}  // namespace

SimKelto10ARig::SimKelto10ARig(uint16_t firmwareVersion, uint32_t serialNumber)
    : sim(std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Kelto10A", serialText(serialNumber))) {
  KVR_ModelKeyData::getInstance().registerItem(KVR_Kelto10AUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey,
                                               ecc.staticCompressedKey());
  sim->withFirmware([&](SimFirmware& firmware) {
    std::vector<uint8_t> block(BlockSize, 0);
    std::vector<uint8_t> serial = simLittleEndian(serialNumber, 4);
    std::copy(serial.begin(), serial.end(), block.begin());
    std::copy_n("Stage", 5, block.begin() + NameOffset);
    firmware.settingsBlock = block;
    // The STABLE image's date: recent enough for a restart.
    firmware.firmwareDate = 1576681228;
    ecc.install(firmware);
    deviceClock.install(firmware);
    for (uint8_t endpoint : {uint8_t(0x01), uint8_t(0x02)}) {
      firmware.onBulk(endpoint, [this](uint8_t ep, const uint8_t* data, uint32_t length) {
        std::vector<uint8_t> frame(data, data + length);
        if (!ecc.decipher(frame)) return SimAnswer::stall();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames[ep - 1].push_back(frame);
        return SimAnswer::ack();
      });
    }
    // Erased show memory: no show stored.
    firmware.onRequest(0x15, true, [](const SimControl& control) {
      return SimAnswer::bytes(std::vector<uint8_t>(control.wLength, 0xFF));
    });
    firmware.onRequest(0x30, false, [this](const SimControl& control) {
      if (control.wValue == 0xFFFF) return SimAnswer::ack();
      if (control.wValue > 1) return SimAnswer::stall();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ioModes[control.wValue] = static_cast<int16_t>(control.wIndex);
      return SimAnswer::ack();
    });
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
  });
  module = std::make_unique<SimAtModule>(host, sim, AtOutEndpoint, AtInEndpoint);
}

SimKelto10ARig::~SimKelto10ARig() {
  tearDown();
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto10AUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
}

bool SimKelto10ARig::start(bool open) {
  host.plug(sim);
  if (!host.waitIdle()) return false;
  SimUsbTransfert* created = host.createTransfert(sim->path());
  if (!created) return false;
  model = std::make_unique<KVR_Kelto10AUsb>(created, nullptr);
  created->releaseReference();
  if (open && !model->open(true)) return false;
  sim->log().clear();
  return true;
}

bool SimKelto10ARig::tearDown() {
  if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  host.waitIdle();
  model.reset();
  module.reset();
  if (sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

void SimKelto10ARig::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

std::vector<std::vector<uint8_t>> SimKelto10ARig::frames(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames[endpoint - 1];
}

int32_t SimKelto10ARig::ioMode(unsigned int universe) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ioModes[universe];
}
