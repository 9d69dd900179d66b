#include "sim/models/brane4/SimBrane4A.h"

#include <cstdio>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// The name record of the block header.
constexpr size_t NameOffset = 12;

constexpr const char* KeyHolder = "KVR_Brane4A";
constexpr uint8_t RequestSettingsBlock = 0x02;
constexpr uint8_t RequestPorts = 8;
constexpr uint8_t RequestBusy = 0x26;
constexpr uint8_t RequestShowMemory = 0x15;
constexpr uint8_t RequestUniverseMode = 0x30;
constexpr uint8_t DmxOutEndpoint = 0x02;
constexpr uint32_t PortBytes = 6;

std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

}  // namespace

SimBrane4ARig::SimBrane4ARig(uint16_t firmwareVersion, uint32_t serialNumber, SimUsbHost* external)
    : ownHost(external ? nullptr : std::make_unique<SimUsbHost>()),
      host(external ? *external : *ownHost),
      sim(std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Brane4A", serialText(serialNumber))),
      m_ports(PortBytes, 0xFF) {
  KVR_ModelKeyData::getInstance().registerItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey, ecc.staticCompressedKey());
  const size_t blockSize = firmwareVersion < 0x90 ? 618 : 96;
  sim->withFirmware([&](SimFirmware& firmware) {
    std::vector<uint8_t> block(blockSize, 0);
    std::vector<uint8_t> serial = simLittleEndian(serialNumber, 4);
    std::copy(serial.begin(), serial.end(), block.begin());
    std::copy_n("Wall", 4, block.begin() + NameOffset);
    firmware.settingsBlock = block;
    firmware.firmwareDate = 1534761583;
    ecc.install(firmware);
    SimFirmware* self = &firmware;
    firmware.onRequest(RequestSettingsBlock, false, [this, self](const SimControl& control) {
      if (control.wValue != 0 || control.data.size() != self->settingsBlock.size()) {
        self->lastError = KVR_Error_InvalidArgument;
        return SimAnswer::stall();
      }
      self->settingsBlock = control.data;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_written.push_back(control.data);
      m_restartPending = true;
      return SimAnswer::ack();
    });
    // Done with the block once the host sees it idle: it restarts to apply it.
    firmware.onRequest(RequestBusy, true, [this](const SimControl&) {
      SimAnswer answer = SimAnswer::bytes({0});
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_restartPending) answer.reenumerate = SimReenumerate::Restart;
      m_restartPending = false;
      return answer;
    });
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
    firmware.onRequest(RequestUniverseMode, false, [](const SimControl& control) {
      return control.wValue == 0 || control.wValue == 0xFFFF ? SimAnswer::ack() : SimAnswer::stall();
    });
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
  });
}

SimBrane4ARig::~SimBrane4ARig() {
  tearDown();
  KVR_ModelKeyData::getInstance().unregisterItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey);
}

SimUsbTransfert* SimBrane4ARig::pipe() {
  if (!sim->isPresent()) {
    host.plug(sim);
    if (!host.waitIdle()) return nullptr;
  }
  return host.createTransfert(sim->path());
}

bool SimBrane4ARig::tearDown() {
  host.waitIdle();
  if (sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

void SimBrane4ARig::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

std::vector<std::vector<uint8_t>> SimBrane4ARig::frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

std::vector<uint8_t> SimBrane4ARig::block() {
  return sim->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
}

std::vector<std::vector<uint8_t>> SimBrane4ARig::writtenBlocks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_written;
}
