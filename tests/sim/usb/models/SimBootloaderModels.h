#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h"

// What sets one stub bootloader model apart from another: its product id,
// its type and the image holder its images are registered under.
struct SimBootloaderSpec {
  uint16_t productId = 0;
  KVR_DeviceTypeId typeId = 0;
  const char* holder = "";
};

namespace simbootloaders {
// 0x480: a plain bootloader (type 11), the bootloader of the stub model 0x481.
extern const SimBootloaderSpec Plain;
// 0x470: a cipher bootloader of key blocks of 128 bytes (type 13).
extern const SimBootloaderSpec Cipher;
// 0x460 and 0x450: asynchronous cipher bootloaders of key blocks of 128
// (type 24) and 33 bytes (type 55).
extern const SimBootloaderSpec Async0;
extern const SimBootloaderSpec Async1;
}  // namespace simbootloaders

// A stub bootloader model on one of the bootloader bases. Its images (and
// key blocks) are those registered in the process-wide image registry under
// its holder, loaded on first use and kept by the object until the
// registry's record of the image changes.
template <class Base>
class SimBootloaderModel : public Base {
 public:
  SimBootloaderModel(const SimBootloaderSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_Object("SimBootloaderModel"), Base(transfer, bus), m_spec(spec) {}

  const SimBootloaderSpec& spec() const { return m_spec; }

  uint32_t getProductId() override { return m_spec.productId; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return m_spec.typeId; }
  int getBootloaderModelNumber() override { return -1; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override {
    const KVR_FirmwareImageRegistry::Image* image = pLoaded(channel);
    return image ? image->image.data() : nullptr;
  }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel channel) override {
    const KVR_FirmwareImageRegistry::Image* image = pLoaded(channel);
    return image ? static_cast<uint32_t>(image->image.size()) : 0;
  }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override {
    KVR_FirmwareImageRegistry::ImageInfo info;
    return KVR_FirmwareImageRegistry::getInstance().getImageInfo(m_spec.holder, channel, info) ? info.version : 0;
  }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override {
    KVR_FirmwareImageRegistry::ImageInfo info;
    return KVR_FirmwareImageRegistry::getInstance().getImageInfo(m_spec.holder, channel, info) ? info.date : 0;
  }

  using Base::pHandleTransferError;
  using Base::pOverwriteFirmware;

 protected:
  // The channel's image and key block, or null with the registry's error.
  const KVR_FirmwareImageRegistry::Image* pLoaded(KVR_FirmwareChannel channel) {
    std::lock_guard<std::mutex> lock(m_imagesMutex);
    KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
    KVR_FirmwareImageRegistry::ImageInfo info;
    if (!registry.getImageInfo(m_spec.holder, channel, info)) return nullptr;
    auto found = m_images.find(channel);
    if (found != m_images.end() && found->second.first == info) return &found->second.second;
    KVR_FirmwareImageRegistry::Image image;
    if (!registry.loadImage(m_spec.holder, channel, image)) return nullptr;
    m_images[channel] = {info, std::move(image)};
    return &m_images[channel].second;
  }

 private:
  const SimBootloaderSpec m_spec;
  std::mutex m_imagesMutex;
  std::map<KVR_FirmwareChannel, std::pair<KVR_FirmwareImageRegistry::ImageInfo, KVR_FirmwareImageRegistry::Image>>
      m_images;
};

// The same on a cipher base: the key block is the one registered with the
// image.
template <class Base>
class SimCipherBootloaderModel : public SimBootloaderModel<Base> {
 public:
  SimCipherBootloaderModel(const SimBootloaderSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_Object("SimCipherBootloaderModel"), SimBootloaderModel<Base>(spec, transfer, bus) {}

  int getBootloaderModelNumber() override { return 0; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) override {
    const KVR_FirmwareImageRegistry::Image* image = this->pLoaded(channel);
    return image ? image->block.data() : nullptr;
  }
};

using SimPlainBootloaderModel = SimBootloaderModel<KVR_ZelUsbBootloaderDevice>;
using SimCipherModel = SimCipherBootloaderModel<KVR_ZelUsbCipherBootloaderDevice<0>>;
using SimAsync0Model = SimCipherBootloaderModel<KVR_ZelUsbAsyncCipherBootloaderDevice<0>>;
using SimAsync1Model = SimCipherBootloaderModel<KVR_ZelUsbAsyncCipherBootloaderDevice<1>>;

// Registers the stub bootloaders with the bus for its lifetime, by product
// id; made after SimUsbModelsRegistered, the plain one takes 0x480 over from
// the stub model's placeholder.
class SimBootloaderModelsRegistered {
 public:
  SimBootloaderModelsRegistered();
  ~SimBootloaderModelsRegistered();
  SimBootloaderModelsRegistered(const SimBootloaderModelsRegistered&) = delete;
  SimBootloaderModelsRegistered& operator=(const SimBootloaderModelsRegistered&) = delete;
};

// Generated bytes for an image or a key block: a pattern of the seed, never
// a real image.
std::vector<uint8_t> simGeneratedBytes(size_t size, uint8_t seed);

// Registers an image and its key block under a holder for its lifetime.
class SimRegisteredImage {
 public:
  SimRegisteredImage(const std::string& holder, KVR_FirmwareChannel channel, std::vector<uint8_t> image,
                     std::vector<uint8_t> block, uint16_t version = 0x100);
  ~SimRegisteredImage();
  SimRegisteredImage(const SimRegisteredImage&) = delete;
  SimRegisteredImage& operator=(const SimRegisteredImage&) = delete;

  bool ok() const { return m_ok; }
  const std::vector<uint8_t>& image() const { return m_image; }
  const std::vector<uint8_t>& block() const { return m_block; }

 private:
  std::string m_holder;
  KVR_FirmwareChannel m_channel;
  std::vector<uint8_t> m_image;
  std::vector<uint8_t> m_block;
  bool m_ok = false;
};

// The progress a bootloader device reported, in order.
class SimBootloaderProgressLog : public KVR_BootloaderInterface::CallBackOnProgress {
 public:
  struct Step {
    int done;
    int total;
    std::string text;
    bool operator==(const Step&) const = default;
  };

  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back({done, total, text.toString()});
  }
  std::vector<Step> steps() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steps;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.clear();
  }
  // The steps with that text.
  std::vector<Step> steps(const std::string& text) {
    std::vector<Step> found;
    for (const Step& step : steps()) {
      if (step.text == text) found.push_back(step);
    }
    return found;
  }

 private:
  std::mutex m_mutex;
  std::vector<Step> m_steps;
};
