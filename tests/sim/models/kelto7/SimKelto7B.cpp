#include "sim/models/kelto7/SimKelto7B.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <mutex>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/models/SimBootloaderModels.h"

namespace {

// The device as its model description gives it: product id 0x531, the
// 112-byte block with the name record at 12 and three universes.
constexpr uint16_t ProductId = 0x531;
constexpr size_t NameOffset = 12;
constexpr uint32_t UniverseCount = 3;

std::mutex g_keyMutex;
std::array<uint8_t, 32> g_key{};
std::array<uint8_t, 16> g_vector{};

}  // namespace

SimKelto7BKeys::SimKelto7BKeys() {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  RAND_bytes(g_key.data(), static_cast<int>(g_key.size()));
  RAND_bytes(g_vector.data(), static_cast<int>(g_vector.size()));
  KVR_ModelKeyData& data = KVR_ModelKeyData::getInstance();
  data.registerItem(KVR_Kelto7BUsb::KeyHolder, KVR_ModelKeyData::AesKey, {g_key.begin(), g_key.end()});
  data.registerItem(KVR_Kelto7BUsb::KeyHolder, KVR_ModelKeyData::AesIv, {g_vector.begin(), g_vector.end()});
}

SimKelto7BKeys::~SimKelto7BKeys() {
  unregister();
}

void SimKelto7BKeys::unregister() {
  KVR_ModelKeyData& data = KVR_ModelKeyData::getInstance();
  data.unregisterItem(KVR_Kelto7BUsb::KeyHolder, KVR_ModelKeyData::AesKey);
  data.unregisterItem(KVR_Kelto7BUsb::KeyHolder, KVR_ModelKeyData::AesIv);
}

void simKelto7BDecipher(uint8_t* packet, uint32_t length) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int out = 0;
  int last = 0;
  std::vector<uint8_t> plain(length + 16);
  EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, g_key.data(), g_vector.data());
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_DecryptUpdate(context, plain.data(), &out, packet, static_cast<int>(length));
  EVP_DecryptFinal_ex(context, plain.data() + out, &last);
  EVP_CIPHER_CTX_free(context);
  std::copy_n(plain.begin(), length, packet);
}

SimKelto7BStandInImage::SimKelto7BStandInImage(uint8_t seed)
    : image(simGeneratedBytes(82060, seed)), block(simGeneratedBytes(128, static_cast<uint8_t>(seed + 1))) {
  ok = KVR_FirmwareImageRegistry::getInstance().registerImageBytes(KVR_Kelto7BUsb::FirmwareHolder,
                                                                   KVR_FirmwareChannel_Stable, image, block);
}

SimKelto7BStandInImage::~SimKelto7BStandInImage() {
  KVR_FirmwareImageRegistry::getInstance().unregisterImageBytes(KVR_Kelto7BUsb::FirmwareHolder,
                                                                KVR_FirmwareChannel_Stable);
}

void SimKelto7BPersonality::install(SimFirmware& firmware, uint32_t serial) {
  std::vector<uint8_t> block(256, 0);
  std::vector<uint8_t> bytes = simLittleEndian(serial, 4);
  std::copy(bytes.begin(), bytes.end(), block.begin());
  std::copy_n("Stage", 5, block.begin() + NameOffset);
  bytes = simLittleEndian(Word36, 4);
  std::copy(bytes.begin(), bytes.end(), block.begin() + 36);
  firmware.settingsBlock = block;
  dmx = SimTesminCapability::install(firmware, UniverseCount, &simKelto7BDecipher);
  timings = simAddTuningRegisters(firmware);
  files->install(firmware);
  clock->install(firmware);
}

SimKelto7BRig::SimKelto7BRig(uint16_t firmwareVersion, uint32_t serial, const std::string& descriptorSerial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", serial);
  sim = std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Kelto7B",
                                       descriptorSerial.empty() ? std::string(text) : descriptorSerial);
  sim->withFirmware([&](SimFirmware& firmware) { device.install(firmware, serial); });
}

SimKelto7BRig::~SimKelto7BRig() {
  tearDown();
}

bool SimKelto7BRig::start(bool open) {
  host.plug(sim);
  if (!host.waitIdle()) return false;
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  if (!pipe) return false;
  model = std::make_unique<KVR_Kelto7BUsb>(pipe, nullptr);
  pipe->releaseReference();
  if (open && !model->open(true)) return false;
  sim->log().clear();
  return true;
}

bool SimKelto7BRig::tearDown() {
  model.reset();
  if (sim && sim->isPresent()) host.unplug(sim);
  return host.waitIdle() && host.livePipes() == 0;
}

std::vector<uint8_t> SimKelto7BRig::deviceBlock() {
  std::vector<uint8_t> block;
  sim->withFirmware([&](SimFirmware& firmware) {
    block.assign(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + SimKelto7BPersonality::BlockSize);
  });
  return block;
}
