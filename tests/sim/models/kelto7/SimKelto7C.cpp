#include "sim/models/kelto7/SimKelto7C.h"

#include <cstdio>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// The device as its model description gives it: product id 0x551, the
// name record at 12, the storage size in KiB at 106, three universes and
// the port-state bytes of request 8.
constexpr uint16_t ProductId = 0x551;
constexpr size_t NameOffset = 12;
constexpr size_t StorageSizeOffset = 106;
constexpr unsigned int UniverseCount = 3;
constexpr uint8_t RequestPorts = 8;

}  // namespace

SimKelto7CRig::SimKelto7CRig(uint16_t firmwareVersion, uint32_t serialNumber, uint32_t storageKiB) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serialNumber);
  sim = std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Kelto7C", text);
  KVR_ModelKeyData::getInstance().registerItem(KVR_Kelto7CUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey,
                                               ecc.staticCompressedKey());
  sim->withFirmware([&](SimFirmware& firmware) {
    std::vector<uint8_t> block(256, 0);
    std::vector<uint8_t> bytes = simLittleEndian(serialNumber, 4);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    std::copy_n("Stage", 5, block.begin() + NameOffset);
    bytes = simLittleEndian(storageKiB, 4);
    std::copy(bytes.begin(), bytes.end(), block.begin() + StorageSizeOffset);
    firmware.settingsBlock = block;
    ecc.install(firmware);
    files.install(firmware);
    deviceClock.install(firmware);
    SimDmxCapability::Options options;
    options.universes = UniverseCount;
    dmx = SimDmxCapability::install(firmware, options);
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
  });
}

SimKelto7CRig::~SimKelto7CRig() {
  tearDown();
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7CUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
}

bool SimKelto7CRig::start(bool open) {
  host.plug(sim);
  if (!host.waitIdle()) return false;
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  if (!pipe) return false;
  model = std::make_unique<KVR_Kelto7CUsb>(pipe, nullptr);
  pipe->releaseReference();
  if (open && !model->open(true)) return false;
  sim->log().clear();
  return true;
}

bool SimKelto7CRig::tearDown() {
  model.reset();
  if (sim && sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

void SimKelto7CRig::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}
