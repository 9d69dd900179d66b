#include "sim/usb/models/SimBootloaderModels.h"

namespace simbootloaders {
const SimBootloaderSpec Plain{0x480, 11, "SimPlainBootloader"};
const SimBootloaderSpec Cipher{0x470, 13, "SimCipherBootloader"};
const SimBootloaderSpec Async0{0x460, 24, "SimAsync0Bootloader"};
const SimBootloaderSpec Async1{0x450, 55, "SimAsync1Bootloader"};
}  // namespace simbootloaders

namespace {

template <class Model>
KVR_Device* build(const SimBootloaderSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new Model(spec, transfer, bus);
}

KVR_Device* plainFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return build<SimPlainBootloaderModel>(simbootloaders::Plain, transfer, bus);
}
KVR_Device* cipherFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return build<SimCipherModel>(simbootloaders::Cipher, transfer, bus);
}
KVR_Device* async0Factory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return build<SimAsync0Model>(simbootloaders::Async0, transfer, bus);
}
KVR_Device* async1Factory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return build<SimAsync1Model>(simbootloaders::Async1, transfer, bus);
}

struct Factory {
  uint16_t productId;
  KVR_ZelUsbBus::ModelFactory factory;
};
const Factory Factories[] = {
    {simbootloaders::Plain.productId, &plainFactory},
    {simbootloaders::Cipher.productId, &cipherFactory},
    {simbootloaders::Async0.productId, &async0Factory},
    {simbootloaders::Async1.productId, &async1Factory},
};

}  // namespace

SimBootloaderModelsRegistered::SimBootloaderModelsRegistered() {
  for (const Factory& entry : Factories) KVR_ZelUsbBus::registerUsbModel(entry.productId, entry.factory);
}

SimBootloaderModelsRegistered::~SimBootloaderModelsRegistered() {
  for (const Factory& entry : Factories) KVR_ZelUsbBus::unregisterUsbModel(entry.productId, entry.factory);
}

std::vector<uint8_t> simGeneratedBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 0x9E3779B9u ^ seed;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

SimRegisteredImage::SimRegisteredImage(const std::string& holder, KVR_FirmwareChannel channel,
                                       std::vector<uint8_t> image, std::vector<uint8_t> block, uint16_t version)
    : m_holder(holder), m_channel(channel), m_image(std::move(image)), m_block(std::move(block)) {
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  KVR_FirmwareImageRegistry::ImageInfo info;
  info.version = version;
  info.imageSize = static_cast<uint32_t>(m_image.size());
  info.blockSize = static_cast<uint32_t>(m_block.size());
  m_ok = registry.addImageInfo(holder, channel, info) && registry.registerImageBytes(holder, channel, m_image, m_block);
}

SimRegisteredImage::~SimRegisteredImage() {
  KVR_FirmwareImageRegistry::getInstance().unregisterImageBytes(m_holder, m_channel);
}
