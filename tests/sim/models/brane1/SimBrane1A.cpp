#include "sim/models/brane1/SimBrane1A.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

#include "kavrone/facets/KVR_ModelKeyData.h"

namespace {

constexpr uint8_t RequestSunBlock = 0x16;
constexpr uint32_t SunBlockSize = 24;
constexpr uint32_t NameOffset = 12;
constexpr uint32_t IdentityWord1Offset = 4;
constexpr uint32_t Word36Offset = 36;

// Each packet deciphered on its own, its chaining from the vector.
void decipherPacket(uint8_t* packet, uint32_t length) {
  const SimBrane1Keys& keys = simBrane1Keys();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> plain(length + 16);
  int written = 0;
  int last = 0;
  EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keys.key.data(), keys.iv.data());
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_DecryptUpdate(context, plain.data(), &written, packet, static_cast<int>(length));
  EVP_DecryptFinal_ex(context, plain.data() + written, &last);
  EVP_CIPHER_CTX_free(context);
  std::copy(plain.begin(), plain.begin() + length, packet);
}

void putLittleEndian(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

const SimBrane1Keys& simBrane1Keys() {
  static const SimBrane1Keys keys = [] {
    SimBrane1Keys made{std::vector<uint8_t>(32), std::vector<uint8_t>(16)};
    RAND_bytes(made.key.data(), static_cast<int>(made.key.size()));
    RAND_bytes(made.iv.data(), static_cast<int>(made.iv.size()));
    return made;
  }();
  return keys;
}

SimBrane1KeysRegistered::SimBrane1KeysRegistered(std::string holder) : m_holder(std::move(holder)) {
  KVR_ModelKeyData& data = KVR_ModelKeyData::getInstance();
  data.registerItem(m_holder, KVR_ModelKeyData::AesKey, simBrane1Keys().key);
  data.registerItem(m_holder, KVR_ModelKeyData::AesIv, simBrane1Keys().iv);
}

SimBrane1KeysRegistered::~SimBrane1KeysRegistered() {
  KVR_ModelKeyData& data = KVR_ModelKeyData::getInstance();
  data.unregisterItem(m_holder, KVR_ModelKeyData::AesKey);
  data.unregisterItem(m_holder, KVR_ModelKeyData::AesIv);
}

std::vector<uint8_t> SimBrane1Device::settingsBlock() const {
  return device->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
}

std::vector<uint8_t> SimBrane1Device::sunBlockBytes() const {
  return device->withFirmware([this](SimFirmware&) { return *sunBlock; });
}

SimBrane1Device simBrane1Device(const SimBrane1Device::Identity& identity) {
  SimBrane1Device made;
  auto firmware = std::make_shared<SimFirmware>();
  std::vector<uint8_t>& block = firmware->settingsBlock;
  putLittleEndian(block, 0, identity.serial);
  putLittleEndian(block, IdentityWord1Offset, identity.identityWord1);
  putLittleEndian(block, Word36Offset, identity.word36);
  const char name[] = "Sim1";
  std::copy(name, name + sizeof name - 1, block.begin() + NameOffset);
  made.dmx = SimTesminCapability::install(*firmware, 2, &decipherPacket);
  made.files = std::make_shared<SimFileStore>();
  made.files->install(*firmware);
  made.network = simAddNetworkRegisters(*firmware);
  simAddNetworkStatusRegister(*firmware, made.network);
  made.tuning = simAddTuningRegisters(*firmware);
  made.sunBlock = std::make_shared<std::vector<uint8_t>>(SunBlockSize, 0);
  auto sun = made.sunBlock;
  firmware->onRequest(RequestSunBlock, true, [sun](const SimControl&) { return SimAnswer::bytes(*sun); });
  firmware->onRequest(RequestSunBlock, false, [sun](const SimControl& control) {
    if (control.data.size() != SunBlockSize) return SimAnswer::stall();
    *sun = control.data;
    return SimAnswer::ack();
  });
  std::string serial = identity.descriptorSerial;
  if (serial.empty()) {
    char text[24];
    std::snprintf(text, sizeof text, "0000%08X", identity.serial);
    serial = text;
  }
  made.device =
      std::make_shared<SimUsbDevice>(0x6244, identity.productId, identity.firmware, "Brane1 Sim", serial, firmware);
  made.bootloader = std::make_shared<SimBootloader>(identity.keyBlockLength);
  made.bootloader->serial = identity.serial;
  made.device->setBootloader(made.bootloader, identity.bootloaderProductId);
  return made;
}

SimBrane1Device simBrane1ADevice(uint16_t firmware, uint32_t serial) {
  SimBrane1Device::Identity identity;
  identity.firmware = firmware;
  identity.serial = serial;
  return simBrane1Device(identity);
}
