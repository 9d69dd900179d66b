#include "sim/models/kelto7/SimKelto7A.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// The device as its model description gives it: product id 0x411, the
// 96-byte block (name record at 12, device word 36 at 36, universe 0's four
// timings at 72), the block read of request 0x02, three universes and the
// port-state bytes of request 8.
constexpr uint16_t ProductId = 0x411;
constexpr size_t NameOffset = 12;
constexpr uint32_t Word36Offset = 36;
constexpr uint32_t TimingsOffset = 72;
constexpr uint8_t RequestSettingsBlock = 0x02;
constexpr uint32_t UniverseCount = 3;
constexpr uint8_t RequestPorts = 8;

std::vector<uint8_t> randomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  if (RAND_bytes(bytes.data(), static_cast<int>(size)) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

}  // namespace

const std::vector<uint8_t>& simKelto7AKey() {
  static const std::vector<uint8_t> key = randomBytes(KVR_ModelKeyData::AesKeySize);
  return key;
}

const std::vector<uint8_t>& simKelto7AIv() {
  static const std::vector<uint8_t> iv = randomBytes(KVR_ModelKeyData::AesIvSize);
  return iv;
}

void simKelto7ADecipher(uint8_t* packet, uint32_t length) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, simKelto7AKey().data(), simKelto7AIv().data());
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<uint8_t> plain(length + 16);
  int written = 0;
  if (EVP_DecryptUpdate(context, plain.data(), &written, packet, static_cast<int>(length)) == 1 &&
      written == static_cast<int>(length)) {
    std::copy_n(plain.begin(), length, packet);
  }
  EVP_CIPHER_CTX_free(context);
}

std::vector<uint8_t> simKelto7ABlock(uint32_t serial) {
  std::vector<uint8_t> block(SimKelto7ARig::BlockSize, 0);
  KVR_FamilyBlock::putU32(block.data(), 0, serial);
  std::copy_n("Stage", 5, block.begin() + NameOffset);
  KVR_FamilyBlock::putU32(block.data(), Word36Offset, 0x11223344);
  KVR_FamilyBlock::putU32(block.data(), 48, 60);
  const uint16_t timings[4] = {1, 2052, 96, 48};
  for (uint32_t k = 0; k < 4; ++k) KVR_FamilyBlock::putU16(block.data(), TimingsOffset + 2 * k, timings[k]);
  return block;
}

SimKelto7ARig::SimKelto7ARig(uint16_t firmwareVersion, uint32_t serialNumber, bool keyData)
    : sim(std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Kelto7A", serialText(serialNumber))),
      m_keyData(keyData) {
  if (m_keyData) {
    KVR_ModelKeyData::getInstance().registerItem(KVR_Kelto7A::KeyHolder, KVR_ModelKeyData::AesKey, simKelto7AKey());
    KVR_ModelKeyData::getInstance().registerItem(KVR_Kelto7A::KeyHolder, KVR_ModelKeyData::AesIv, simKelto7AIv());
  }
  sim->withFirmware([&](SimFirmware& firmware) { install(firmware, serialNumber); });
}

SimKelto7ARig::~SimKelto7ARig() {
  tearDown();
  if (m_keyData) {
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7A::KeyHolder, KVR_ModelKeyData::AesKey);
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7A::KeyHolder, KVR_ModelKeyData::AesIv);
  }
}

void SimKelto7ARig::install(SimFirmware& firmware, uint32_t serialNumber) {
  std::vector<uint8_t> block = simKelto7ABlock(serialNumber);
  block.resize(firmware.settingsBlock.size(), 0);
  firmware.settingsBlock = block;
  // The pieces of the block are asked by their byte offset.
  SimFirmware* device = &firmware;
  firmware.onRequest(RequestSettingsBlock, true, [device](const SimControl& control) {
    const std::vector<uint8_t>& stored = device->settingsBlock;
    if (control.wValue >= stored.size()) return SimAnswer::stall();
    const size_t end = std::min(stored.size(), size_t(control.wValue) + control.wLength);
    return SimAnswer::bytes(std::vector<uint8_t>(stored.begin() + control.wValue, stored.begin() + end));
  });
  dmx = SimTesminCapability::install(firmware, UniverseCount, &simKelto7ADecipher);
  tuning = simAddTuningRegisters(firmware);
  files.install(firmware);
  deviceClock.install(firmware);
  firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SimAnswer::bytes(m_ports);
  });
}

bool SimKelto7ARig::start(bool open, bool full) {
  host.plug(sim);
  if (!host.waitIdle()) return false;
  SimUsbTransfert* created = host.createTransfert(sim->path());
  if (!created) return false;
  model = std::make_unique<KVR_Kelto7A>(created, nullptr);
  created->releaseReference();
  if (open && !model->open(full)) return false;
  sim->log().clear();
  return true;
}

bool SimKelto7ARig::tearDown() {
  if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  host.waitIdle();
  model.reset();
  if (sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

void SimKelto7ARig::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

std::vector<uint8_t> SimKelto7ARig::deviceBlock() {
  return sim->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
}
