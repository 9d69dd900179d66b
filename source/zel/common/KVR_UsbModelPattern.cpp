#include "kavrone/zel/common/KVR_UsbModelPattern.h"

#include <utility>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

bool isValidBlockSize(uint32_t size) {
  return size == 0 || size == 33 || size == 128;
}

}  // namespace

unsigned int KVR_Variant_indexOf(std::vector<KVR_Variant> choices, KVR_Variant value) {
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i] == value) return static_cast<unsigned int>(i);
  }
  return 0xFFFFFFFFu;
}

bool KVR_ModelChannelIsValid(KVR_FirmwareChannel channel) {
  if (channel >= 0 && channel < KVR_FirmwareChannelCount) return true;
  return KVR_FAIL(KVR_Error_InvalidArgument, "no firmware channel " + std::to_string(channel));
}

std::string KVR_ModelChannelName(KVR_FirmwareChannel channel) {
  return KVR_ModelChannelIsValid(channel) ? KVR_FirmwareChannelName(channel) : std::string();
}

std::string KVR_ModelReadPicture(const std::string& fileName, const std::string& itemName) {
  return KVR_Ressources::getInstance()->getDeviceSvg(fileName, itemName);
}

bool KVR_ModelFirmwareHolder::registerImages(const KVR_FirmwareHolderFacts& facts) {
  if (!facts.name || facts.images.empty()) return true;
  return registerImages(facts.name, facts.images);
}

bool KVR_ModelFirmwareHolder::registerImages(const std::string& holder, std::span<const Image> table) {
  for (const Image& image : table) {
    if (!isValidBlockSize(image.blockSize) || image.channel < 0 || image.channel >= KVR_FirmwareChannelCount) {
      return KVR_FAIL(KVR_Error_InvalidArgument, "invalid firmware image table of " + holder);
    }
  }
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  for (const Image& image : table) {
    if (!registry.addImageInfo(holder, image.channel, {image.version, image.date, image.imageSize, image.blockSize})) {
      return false;
    }
  }
  return true;
}

KVR_ModelFirmwareHolder::KVR_ModelFirmwareHolder(std::string holder) : m_holder(std::move(holder)) {}

KVR_ModelFirmwareHolder::~KVR_ModelFirmwareHolder() = default;

bool KVR_ModelFirmwareHolder::pInfo(KVR_FirmwareChannel channel, KVR_FirmwareImageRegistry::ImageInfo& info) const {
  if (!KVR_ModelChannelIsValid(channel)) return false;
  return KVR_FirmwareImageRegistry::getInstance().getImageInfo(m_holder, channel, info);
}

const KVR_FirmwareImageRegistry::Image* KVR_ModelFirmwareHolder::pLoaded(KVR_FirmwareChannel channel) {
  if (!KVR_ModelChannelIsValid(channel)) return nullptr;
  KVR_MutexLocker locker(m_mutex);
  auto it = m_loaded.find(channel);
  if (it != m_loaded.end()) return &it->second;
  KVR_FirmwareImageRegistry::Image image;
  if (!KVR_FirmwareImageRegistry::getInstance().loadImage(m_holder, channel, image)) return nullptr;
  // Kept until the holder goes: the pointers handed out stay valid.
  return &m_loaded.emplace(channel, std::move(image)).first->second;
}

const uint8_t* KVR_ModelFirmwareHolder::getImage(KVR_FirmwareChannel channel) {
  const KVR_FirmwareImageRegistry::Image* image = pLoaded(channel);
  return image ? image->image.data() : nullptr;
}

const uint8_t* KVR_ModelFirmwareHolder::getBlock(KVR_FirmwareChannel channel) {
  const KVR_FirmwareImageRegistry::Image* image = pLoaded(channel);
  return image && !image->block.empty() ? image->block.data() : nullptr;
}

uint32_t KVR_ModelFirmwareHolder::getImageSize(KVR_FirmwareChannel channel) const {
  KVR_FirmwareImageRegistry::ImageInfo info;
  return pInfo(channel, info) ? info.imageSize : 0;
}

unsigned int KVR_ModelFirmwareHolder::getVersion(KVR_FirmwareChannel channel) const {
  KVR_FirmwareImageRegistry::ImageInfo info;
  return pInfo(channel, info) ? info.version : 0;
}

unsigned long long KVR_ModelFirmwareHolder::getDate(KVR_FirmwareChannel channel) const {
  KVR_FirmwareImageRegistry::ImageInfo info;
  return pInfo(channel, info) ? info.date : 0;
}

KVR_UsbModelRegistration::KVR_UsbModelRegistration(uint32_t productId, KVR_ZelUsbBus::ModelFactory factory,
                                                   uint32_t minimumRelease)
    : KVR_UsbModelRegistration(productId, factory, minimumRelease, nullptr, 0) {}

KVR_UsbModelRegistration::KVR_UsbModelRegistration(uint32_t productId, KVR_ZelUsbBus::ModelFactory factory,
                                                   uint32_t minimumRelease, const char* drivenModel,
                                                   uint32_t maxDrivenFirmware)
    : m_productId(productId),
      m_factory(factory),
      m_drivenModel(maxDrivenFirmware != 0 ? drivenModel : nullptr),
      m_maxDrivenFirmware(maxDrivenFirmware) {
  KVR_ZelUsbBus::registerUsbModel(productId, factory, minimumRelease);
  if (m_drivenModel) KVR_ZelUsbBootloaderDevice::registerMaxDrivenFirmwareVersion(m_drivenModel, m_maxDrivenFirmware);
}

KVR_UsbModelRegistration::~KVR_UsbModelRegistration() {
  if (m_drivenModel) KVR_ZelUsbBootloaderDevice::unregisterMaxDrivenFirmwareVersion(m_drivenModel, m_maxDrivenFirmware);
  KVR_ZelUsbBus::unregisterUsbModel(m_productId, m_factory);
}
