#pragma once

#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/facets/KVR_FirmwareImageRegistry.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/usb/KVR_ZelUsbBus.h>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// The pieces every USB model class of the maker is made of: the choice-list
// lookup of its setting values, the per-channel answers of its firmware
// accessors, its picture, its firmware-image table and its product-id
// registration with the bus.

// The position (from 0) of the first choice equal to value, or 0xFFFFFFFF
// when none is.
KVR_API unsigned int KVR_Variant_indexOf(std::vector<KVR_Variant> choices, KVR_Variant value);

// Whether channel is one of the three release channels; another records
// error 28.
KVR_API bool KVR_ModelChannelIsValid(KVR_FirmwareChannel channel);

// The per-channel answer of a model accessor: the table's entry for channels
// 0 to 2; another channel records error 28 and answers T{} (null, 0, "").
template <class T>
T KVR_ModelChannelAnswer(const std::array<T, KVR_FirmwareChannelCount>& table, KVR_FirmwareChannel channel) {
  if (!KVR_ModelChannelIsValid(channel)) return T{};
  return table[static_cast<size_t>(channel)];
}

// "STABLE", "BETA", "TESTING"; another channel records error 28 and answers "".
KVR_API std::string KVR_ModelChannelName(KVR_FirmwareChannel channel);

// The picture of a model class: the item of the resource file, read the first
// time any object of Model asks (once, even when threads ask together) and
// kept for the process. Each class, bootloader classes included, has its own.
KVR_API std::string KVR_ModelReadPicture(const std::string& fileName, const std::string& itemName);
template <class Model>
std::string KVR_ModelPicture(const char* fileName, const char* itemName) {
  static const std::string picture = KVR_ModelReadPicture(fileName, itemName);
  return picture;
}

// The firmware images a model carries, under the name of its firmware
// holder ("KVR_Kelto9A_Firmware"): the table of the model's row (version,
// date, image size and the length of the key block, 0, 33 or 128) goes to
// KVR_FirmwareImageRegistry when the library loads, and every accessor
// answers from the registry. The image bytes are loaded on first use and
// kept by the holder object.
class KVR_API KVR_ModelFirmwareHolder {
 public:
  using Image = KVR_FirmwareImageFacts;

  // Registers the table with the process-wide registry. False with error 28
  // (nothing registered) for a bad holder name, channel or block length.
  static bool registerImages(const std::string& holder, std::span<const Image> table);
  static bool registerImages(const std::string& holder, const std::vector<Image>& table) {
    return registerImages(holder, std::span<const Image>(table));
  }
  // The table of a row's holder; true at once for a row without one.
  static bool registerImages(const KVR_FirmwareHolderFacts& facts);

  explicit KVR_ModelFirmwareHolder(std::string holder);
  ~KVR_ModelFirmwareHolder();
  KVR_ModelFirmwareHolder(const KVR_ModelFirmwareHolder&) = delete;
  KVR_ModelFirmwareHolder& operator=(const KVR_ModelFirmwareHolder&) = delete;

  const std::string& getHolderName() const { return m_holder; }
  // Error 28 and null or 0 for a channel above 2 or one the table lacks;
  // the image and block also fail as KVR_FirmwareImageRegistry::loadImage does
  // (33 for a missing file). A model with plain images has no block (null).
  const uint8_t* getImage(KVR_FirmwareChannel channel);
  const uint8_t* getBlock(KVR_FirmwareChannel channel);
  uint32_t getImageSize(KVR_FirmwareChannel channel) const;
  unsigned int getVersion(KVR_FirmwareChannel channel) const;
  unsigned long long getDate(KVR_FirmwareChannel channel) const;

 private:
  bool pInfo(KVR_FirmwareChannel channel, KVR_FirmwareImageRegistry::ImageInfo& info) const;
  const KVR_FirmwareImageRegistry::Image* pLoaded(KVR_FirmwareChannel channel);

  const std::string m_holder;
  KVR_Mutex m_mutex{KVR_Mutex::Mode0};
  std::map<KVR_FirmwareChannel, KVR_FirmwareImageRegistry::Image> m_loaded;
};

// Builds model class Model around a pipe, for the bus factory.
template <class Model>
KVR_Device* KVR_BuildUsbModel(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new Model(transfer, bus);
}

// A model class's registration of its product id with the bus factory for
// the life of the object (one static object per class, so the factory knows
// it once the library loaded). Only the ids of classes the library has are
// registered: any other id, a bootloader id without a class among them, builds
// nothing (54 "unknown PID:VID").
class KVR_API KVR_UsbModelRegistration {
 public:
  KVR_UsbModelRegistration(uint32_t productId, KVR_ZelUsbBus::ModelFactory factory, uint32_t minimumRelease = 0);

  // The registration of Model under the product id of its facts row
  // (Model::Facts), built by KVR_BuildUsbModel<Model>; it also registers the
  // row's highest driven firmware under the row's name, when it has one, and
  // first the row's firmware images: the one place every model's table is
  // registered.
  template <class Model>
  static KVR_UsbModelRegistration of(uint32_t minimumRelease = 0) {
    KVR_ModelFirmwareHolder::registerImages(Model::Facts.firmwareHolder);
    return KVR_UsbModelRegistration(Model::Facts.productId, &KVR_BuildUsbModel<Model>, minimumRelease,
                                    Model::Facts.name, Model::Facts.maxDrivenFirmware);
  }
  // The registration of a bootloader class under the bootloader product id
  // of its model's row.
  template <class Bootloader>
  static KVR_UsbModelRegistration bootloaderOf(const KVR_UsbModelFacts& modelFacts) {
    return KVR_UsbModelRegistration(modelFacts.bootloaderProductId, &KVR_BuildUsbModel<Bootloader>);
  }

  ~KVR_UsbModelRegistration();
  KVR_UsbModelRegistration(const KVR_UsbModelRegistration&) = delete;
  KVR_UsbModelRegistration& operator=(const KVR_UsbModelRegistration&) = delete;

 private:
  KVR_UsbModelRegistration(uint32_t productId, KVR_ZelUsbBus::ModelFactory factory, uint32_t minimumRelease,
                           const char* drivenModel, uint32_t maxDrivenFirmware);

  const uint32_t m_productId;
  const KVR_ZelUsbBus::ModelFactory m_factory;
  // The driven-version entry this registration made (null: none).
  const char* const m_drivenModel;
  const uint32_t m_maxDrivenFirmware;
};
