#include "sim/models/brane5/SimBrane5AUsbRig.h"

#include <cstdio>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// The device as its model description gives it: product id 0x581, the
// 208-byte block with the name record at 12, the port-state bytes of
// request 8 and the AT pipe on the third endpoint pair.
constexpr uint16_t ProductId = 0x581;
constexpr uint32_t BlockSize = 208;
constexpr size_t NameOffset = 12;
constexpr uint8_t RequestPorts = 8;
constexpr uint8_t AtOutEndpoint = 0x08;
constexpr uint8_t AtInEndpoint = 0x88;

std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

constexpr uint8_t OutEndpoints[] = {0x02, 0x05};

}  // namespace

SimBrane5AUsbRig::SimBrane5AUsbRig(uint16_t firmwareVersion, uint32_t serialNumber)
    : sim(std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Brane5A", serialText(serialNumber))) {
  KVR_ModelKeyData::getInstance().registerItem(KVR_Brane5AUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey,
                                               ecc.staticCompressedKey());
  sim->withFirmware([&](SimFirmware& firmware) {
    std::vector<uint8_t> block(BlockSize, 0);
    std::vector<uint8_t> serial = simLittleEndian(serialNumber, 4);
    std::copy(serial.begin(), serial.end(), block.begin());
    std::copy_n("Wall", 4, block.begin() + NameOffset);
    firmware.settingsBlock = block;
    // The STABLE image's date.
    firmware.firmwareDate = 1548079620;
    ecc.install(firmware);
    deviceClock.install(firmware);
    for (unsigned int universe = 0; universe < 2; ++universe) {
      firmware.onBulk(OutEndpoints[universe], [this, universe](uint8_t, const uint8_t* data, uint32_t length) {
        std::vector<uint8_t> frame(data, data + length);
        if (!ecc.decipher(frame)) return SimAnswer::stall();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames[universe].push_back(frame);
        return SimAnswer::ack();
      });
    }
    firmware.onRequest(0x15, true, [](const SimControl& control) {
      return SimAnswer::bytes(std::vector<uint8_t>(control.wLength, 0xFF));
    });
    firmware.onRequest(0x30, false, [](const SimControl& control) {
      return control.wValue == 0xFFFF || control.wValue < 2 ? SimAnswer::ack() : SimAnswer::stall();
    });
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
    firmware.onRequest(0x55, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes({m_ready});
    });
  });
  module = std::make_unique<SimAtModule>(host, sim, AtOutEndpoint, AtInEndpoint);
}

SimBrane5AUsbRig::~SimBrane5AUsbRig() {
  tearDown();
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Brane5AUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
}

bool SimBrane5AUsbRig::start(bool open, bool asynchronous) {
  host.plug(sim);
  if (!host.waitIdle()) return false;
  SimUsbTransfert* created = host.createTransfert(sim->path());
  if (!created) return false;
  created->setAsynchronous(asynchronous);
  model = makeModel(created);
  created->releaseReference();
  if (open && !model->open(true)) return false;
  sim->log().clear();
  return true;
}

bool SimBrane5AUsbRig::tearDown() {
  if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  host.waitIdle();
  model.reset();
  module.reset();
  if (sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

void SimBrane5AUsbRig::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

void SimBrane5AUsbRig::setReadyState(uint8_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ready = state;
}

std::vector<std::vector<uint8_t>> SimBrane5AUsbRig::frames(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames[endpoint == OutEndpoints[0] ? 0 : 1];
}
