#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/zel/common/KVR_BlockSettingsWrites.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9Facts.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <cstdint>
#include <string>

// Base of the Kelto9 models (one DMX universe on the second NXP
// generation): the universe class, its event-input rule, the opening step
// and the update through the bootloader. Each model adds its firmware
// images (KVR_ModelFirmware, from its row's holder), its own cipher, ports
// and settings, and runs its settings load and key agreement before this
// class's initialize.
class KVR_API KVR_Kelto9 : public KVR_ZelVarlowNxpDevice {
 public:
  class KVR_Kelto9DmxUniverse;

  // Firmware dated from this time on (2013-08-20 22:00:00 UTC, Unix seconds)
  // knows event input.
  static constexpr unsigned long long EventInputFirmwareDate = 1377036000ULL;

  ~KVR_Kelto9() override;

  // The line's facets (kvr_kelto9_facts::LineFacets): DMX I/O (3) while
  // Open; the rest as the generation.
  bool isInterfaceSupported(KVR_InterfaceType type) const override;

  // The update through the bootloader, once the channel's image and key
  // block are at hand: without them (33 for a missing image file, 28 for an
  // unknown channel) the device is not switched.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  bool pCanUpdatefirmware() const override { return true; }

 protected:
  KVR_Kelto9(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The generation's initialisation; when full, the device's DMX mode 2.
  bool initialize(bool full) override;

  // Writes the four timing words of universe index into a settings block
  // of the Kelto8 layout (the caller checks the index).
  static void pPutUniverseTimings(uint8_t* block, unsigned int index, const unsigned short* timings);
};

// The single universe of a Kelto9: number 0 on bulk endpoints 0x02 / 0x82,
// 512-slot frames, a female connector. The model derives its universe class
// from it and enciphers the frames there.
class KVR_API KVR_Kelto9::KVR_Kelto9DmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  static constexpr uint8_t OutEndpoint = 0x02;
  static constexpr uint8_t InEndpoint = 0x82;
  static constexpr unsigned int FrameSize = 512;

  ~KVR_Kelto9DmxUniverse() override;

  // Event input (3) only on firmware dated EventInputFirmwareDate or later;
  // every mode also as the generation universe and the record allow.
  bool isIoModeSupported(KVR_IoMode mode) const override;
  int getPortGender() override { return 1; }
  unsigned int getFrameSize() override { return FrameSize; }

 protected:
  // configuration is the model's static record; it outlives the universe.
  KVR_Kelto9DmxUniverse(KVR_Kelto9* owner, const KVR_DmxUniverseConfiguration* configuration);

  KVR_Kelto9* owner() const { return m_owner; }

 private:
  KVR_Kelto9* const m_owner;
};

// What the enciphered Kelto9 models (Kelto9A, Kelto9B, Kelto9C) answer
// alike, between the line base and the model: the ids of the model's row
// (Row), the images of its firmware holder, the settings block copy (Row's
// block size, read as Policy says; the Kelto8 layout, with the timings of
// universes 0 to 2) and its store and restore (KVR_BlockSettingsWrites: the
// copy written whole, the defaults written raw and read back; never a
// restart), the opening (the settings read, the channel cipher's
// key agreement when full, then the line base's) and the one universe,
// universe 0 (Model::Universe; 24 and null for another index). Model gives
// Universe and the cipher (performHandshake).
template <class Model, const KVR_UsbModelFacts& Row, KVR_SettingsReadPolicy Policy = KVR_SettingsReadPolicy{}>
class KVR_Kelto9EncipheredModel : public KVR_BlockSettingsWrites<Model, KVR_ModelFirmware<Model, KVR_Kelto9>>,
                                  public KVR_SettingsBlockCopy<Model, Row.settingsBlockSize, Policy> {
  using Layer = KVR_BlockSettingsWrites<Model, KVR_ModelFirmware<Model, KVR_Kelto9>>;

 public:
  static constexpr const KVR_UsbModelFacts& Facts = Row;
  static constexpr uint16_t ProductId = Facts.productId;
  static constexpr uint16_t BootloaderProductId = Facts.bootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = Facts.typeId;
  static constexpr uint32_t BlockSize = Facts.settingsBlockSize;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  static constexpr const char* DefaultName = "DEFAULT";
  static constexpr const char* FirmwareHolder = Facts.firmwareHolder.name;

  using Layer::Layer;

  // The block from the device unless the copy is current; 15 without a
  // pipe.
  bool updateParameters(bool) override { return this->pReadSettingsBlockOnce(); }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    if (index != 0) {
      KVR_SET_ERROR(KVR_Error_UsageError, "");
      return nullptr;
    }
    return new typename Model::Universe(static_cast<Model*>(this));
  }
  unsigned int getUniversesCount() override { return 1; }
  // The timings of universes 0 to 2 into the copy (28 for another index or
  // no timings); the copy is then not synchronised.
  bool setUniverseTimings(unsigned int index, const unsigned short* timings) override {
    if (index >= TimingUniverses || !timings) {
      KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
      return false;
    }
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    KVR_Kelto9::pPutUniverseTimings(this->m_settingsBlock.data(), index, timings);
    this->pSetSettingsSynchronized(false);
    return true;
  }

 protected:
  bool initialize(bool full) override {
    if (!this->updateParameters(full)) return false;
    if (full && !static_cast<Model&>(*this).performHandshake()) return false;
    return KVR_Kelto9::initialize(full);
  }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
};

// The universe of an enciphered Kelto9 model: its frames go through the
// model's channel cipher (Model::process). Model is the model class; the
// universe class built on it names itself and gives its record.
template <class Model>
class KVR_Kelto9CipherUniverse : public KVR_Kelto9::KVR_Kelto9DmxUniverse {
 public:
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_model->process(buffer, length); }

 protected:
  KVR_Kelto9CipherUniverse(Model* owner, const KVR_DmxUniverseConfiguration* configuration)
      : KVR_Object("KVR_Kelto9CipherUniverse"), KVR_Kelto9DmxUniverse(owner, configuration), m_model(owner) {}

  Model* model() const { return m_model; }

 private:
  Model* const m_model;
};
