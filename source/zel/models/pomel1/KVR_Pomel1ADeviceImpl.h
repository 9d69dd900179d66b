#pragma once

// The bodies shared by the two Pomel1A classes; KVR_Pomel1A.cpp
// instantiates them for each.

#include <cstring>
#include <list>

#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_UsbModel.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1ADevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_Kelto8Block.h"
#include "zel/common/KVR_KeyDataEccCipher.h"
#include "zel/usb/KVR_ZelUsbDeviceLocks.h"

namespace kvr_pomel1a {

// Universe 0: 512 channels, input and output, no RDM.
inline const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

// The I/O modes the transition class offers at power-up, in this order.
inline constexpr KVR_DmxUniverse::KVR_IoMode IoModes[] = {
    KVR_DmxUniverse::IoMode_NotSet, KVR_DmxUniverse::IoMode_Input, KVR_DmxUniverse::IoMode_Output,
    KVR_DmxUniverse::IoMode_SelfTest, KVR_DmxUniverse::IoMode_EventInput};

inline KVR_NamedVariant ioModeChoice(KVR_DmxUniverse::KVR_IoMode mode) {
  return KVR_NamedVariant(KVR_WString(KVR_DmxUniverse::ioModeToString(mode)), KVR_Variant(int(mode)));
}

// The bootloader's progress, handed on as progress of the device updated.
class ProgressRelay : public KVR_BootloaderInterface::CallBackOnProgress {
 public:
  explicit ProgressRelay(KVR_ZelUsbDevice& device) : m_device(device) {}
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    m_device.emitProgress(&m_device, done, total, text);
  }

 private:
  KVR_ZelUsbDevice& m_device;
};

}  // namespace kvr_pomel1a

template <class Model>
KVR_Pomel1ADevice<Model>::KVR_Pomel1ADevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Pomel1ADevice"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel<Model, KVR_BlockSettingsWrites<KVR_Pomel1ADevice, KVR_ModelFirmware<Model, KVR_ZelVarlowNxpDevice>>>(
          transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs),
      m_cipher(std::make_unique<KVR_KeyDataEccCipher>(this, KeyHolder)) {}

template <class Model>
KVR_Pomel1ADevice<Model>::~KVR_Pomel1ADevice() {
  // The items point into this object: gone before it is.
  this->clearSettingItems();
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::pFacetAvailable(KVR_InterfaceType) const {
  auto* self = const_cast<KVR_Pomel1ADevice*>(this);
  return (self->getDeviceFirmwareVersion() & 0xFFFF) >= StandAloneFirmware;
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::initialize(bool full) {
  if (!updateParameters(full)) return false;
  // The current firmware wants the key before the generation's requests;
  // the older one after them.
  if (!Model::Transition && full && !m_cipher->agree()) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  if (Model::Transition && !m_cipher->agree()) return false;
  return this->setDmxIoMode();
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::hasIoModeWord() {
  return !Model::Transition || (this->getDeviceFirmwareVersion() & 0xFFFF) == IoModeFirmware;
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  // Older transition firmware knows the block without its last word.
  if (!hasIoModeWord() && length == BlockSize) length -= 4;
  return KVR_ZelVarlowNxpDevice::writeSettingsBlock(block, length);
}

template <class Model>
void KVR_Pomel1ADevice<Model>::createSettingItems() {
  this->addSettingItem(kvr_common_items::nameItem(this));
  this->addSettingItem(kvr_common_items::startSceneItem(*this, this, SUID_StartScene));
  if (!Model::Transition || (this->getDeviceFirmwareVersion() & 0xFFFF) != IoModeFirmware) return;
  std::list<KVR_Variant> modes;
  for (KVR_DmxUniverse::KVR_IoMode mode : kvr_pomel1a::IoModes) modes.push_back(kvr_pomel1a::ioModeChoice(mode));
  this->addSettingItem(new KVR_SettingItem(SUID_IoMode, this, "Starting parameter", "IO mode", "",
                                     KVR_Variant::NamedVariantType, modes));
}

template <class Model>
void KVR_Pomel1ADevice<Model>::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (Model::Transition && id == SUID_IoMode) {
    const uint8_t* word = m_settingsBlock.data() + IoModeOffset;
    const int32_t mode =
        int32_t(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24);
    value = kvr_pomel1a::ioModeChoice(static_cast<KVR_DmxUniverse::KVR_IoMode>(mode));
    return;
  }
  KVR_PomelSettings::getValue(*this, m_settingsBlock, id, value);
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (Model::Transition && id == SUID_IoMode) {
    kvr_kelto8_block::putLe(m_settingsBlock.data() + IoModeOffset, value.toUint32(), 4);
  } else {
    KVR_PomelSettings::setValue(*this, m_settingsBlock, id, value);
  }
  this->pSetSettingsSynchronized(false);
  return true;
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::updateFirmware(KVR_FirmwareChannel channel) {
  if (channel < 0 || channel >= KVR_FirmwareChannelCount) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "No such firmware channel");
  }
  const unsigned int version = this->getLibraryFirmareVersion(channel);
  if (version < CurrentGeneration) {
    if (!Model::Transition) {
      return KVR_FAIL(KVR_Error_NotSupported, "An image older than 0x90 does not run on this device");
    }
    return KVR_ZelVarlowNxpDevice::updateFirmware(channel);
  }
  if (Model::Transition) return pHandOverUpdate(channel);
  return KVR_ZelVarlowNxpDevice::updateFirmware(channel);
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::pHandOverUpdate(KVR_FirmwareChannel channel) {
  KVR_Device::CallGuard call(*this);
  // One update at a time in the process, as the generation's; the entry
  // mutex comes before the device's.
  KVR_DeviceUnlocked callerHolds(*this);
  KVR_MutexLocker entry(KVR_ZelUsbBootloaderDevice::getBootloaderEntryMutex());
  this->emitProgress(this, 0, 0, KVR_WString("Enter in Bootloader"));
  std::unique_ptr<KVR_Device> bootloader(this->enterBootloaderModeAndGetDevice(true));
  if (!bootloader) return false;
  // A failure below keeps its error while the bootloader device goes.
  auto discard = [&bootloader]() {
    const KVR_ErrorCode error = getLastError();
    bootloader->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    bootloader.reset();
    setErrorD(error, "", false, __FILE__, __LINE__);
    return false;
  };
  if (!bootloader->open(true)) return discard();
  KVR_BootloaderInterface* loader = nullptr;
  if (bootloader->isInterfaceSupported(KVR_InterfaceType_Bootloader)) {
    loader = dynamic_cast<KVR_BootloaderInterface*>(bootloader->getInterface(KVR_InterfaceType_Bootloader));
  }
  if (!loader) {
    KVR_SET_ERROR(KVR_Error_InternalError, "The device that came back is no bootloader");
    return discard();
  }
  {
    kvr_pomel1a::ProgressRelay relay(*this);
    loader->addCallBackOnProgress(&relay);
    const bool written = loader->updateFirmware(channel);
    if (written) this->emitProgress(this, 0, 0, KVR_WString("Exit Bootloader Mode.\n"));
    loader->removeCallBackOnProgress(&relay);
    if (!written) return discard();
  }
  if (!loader->exitBootloaderMode(false)) return discard();
  bootloader->close(KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected);
  bootloader.reset();
  // The device comes back under its new release: the bus builds the class
  // that release selects, this object's work is done.
  this->close(KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected);
  return true;
}

template <class Model>
KVR_DmxUniverse* KVR_Pomel1ADevice<Model>::pCreateDmxUniverse(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new Universe(this);
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::setUniverseTimings(unsigned int index, const unsigned short* timings) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!KVR_PomelSettings::putTimings(m_settingsBlock, index, timings)) return false;
  this->pSetSettingsSynchronized(false);
  return true;
}

template <class Model>
std::string KVR_Pomel1ADevice<Model>::getFunctionName(unsigned int index) {
  return index < FunctionCount ? std::string("Next") : std::string();
}

template <class Model>
bool KVR_Pomel1ADevice<Model>::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

template <class Model>
KVR_Pomel1ADevice<Model>::Universe::Universe(KVR_Pomel1ADevice* owner)
    : KVR_Object(Model::UniverseClassName), KVR_PomelDmxUniverseBase(owner, owner, kvr_pomel1a::UniverseRecord) {}

template <class Model>
KVR_Pomel1ADevice<Model>::Universe::~Universe() = default;
