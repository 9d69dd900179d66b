#pragma once

#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>

#include <cstdint>
#include <string>
#include <type_traits>

// The firmware accessors of every class that carries a model's images,
// written once. The holder is the one the row of Model names
// (Model::Facts.firmwareHolder): a model and its bootloader, and a network
// model and its USB twin, answer from the same holder name, each object
// loading the images it is asked for on first use and keeping them. A
// channel outside 0 to 2 records 28 and answers null, 0 or ""; an image
// without its file records 33 (KVR_ModelFirmwareHolder).
//
// Base is the class the accessors sit on; the layer inherits its
// constructors. Model must be complete where the layer's constructor is
// instantiated (the model's or bootloader's own constructor).

// Whether the device class hands out key blocks: application-mode devices
// and cipher bootloaders do, a plain bootloader has no such accessor.
template <class Base>
concept KVR_HasFirmwareKeyBlocks = requires(Base& device, KVR_FirmwareChannel channel) {
  device.getFirmwareHeader(channel);
};

// The images, their sizes, versions and dates.
template <class Model, class Base>
class KVR_ModelFirmwareImages : public Base {
 public:
  using Base::Base;

  // What a bootloader class built on this one looks for (KVR_UsbModel.h).
  static constexpr bool CarriesModelImages = true;

  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override { return m_firmware.getImage(channel); }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel channel) override { return m_firmware.getImageSize(channel); }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override {
    return m_firmware.getVersion(channel);
  }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override {
    return m_firmware.getDate(channel);
  }

 protected:
  KVR_ModelFirmwareHolder m_firmware{Model::Facts.firmwareHolder.name};
};

// The images and the key block stored with each (null for plain images).
template <class Model, class Base>
class KVR_ModelFirmwareKeyBlocks : public KVR_ModelFirmwareImages<Model, Base> {
  using Layer = KVR_ModelFirmwareImages<Model, Base>;

 public:
  using Layer::Layer;

  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) override { return this->m_firmware.getBlock(channel); }
};

// A bootloader's accessors: the images, with their key blocks when Base
// takes them. The channel names stay the bootloader base's.
template <class Model, class Base>
using KVR_BootloaderFirmware = std::conditional_t<KVR_HasFirmwareKeyBlocks<Base>, KVR_ModelFirmwareKeyBlocks<Model, Base>,
                                                  KVR_ModelFirmwareImages<Model, Base>>;

// An application-mode model's accessors (USB or network): the images, the
// key blocks unless the row says only the bootloader hands them out (then
// null, no error recorded), and the names "STABLE", "BETA", "TESTING".
template <class Model, class Base>
class KVR_ModelFirmware : public KVR_ModelFirmwareImages<Model, Base> {
  using Layer = KVR_ModelFirmwareImages<Model, Base>;

 public:
  using Layer::Layer;

  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) override {
    if constexpr (Model::Facts.firmwareHolder.keyBlocksFromBootloaderOnly) {
      return nullptr;
    } else {
      return this->m_firmware.getBlock(channel);
    }
  }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override { return KVR_ModelChannelName(channel); }
};
