#pragma once

// The bodies of the Kelto9M and Kelto9S implementation; each model's source
// instantiates them for its class.

#include <cstring>
#include <iterator>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_Kelto9Ecc.h"
#include "kavrone/zel/common/KVR_UsbModel.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_KeyDataEccCipher.h"

namespace kvr_kelto9ecc {

// Universe 0: 512 channels, input, output and RDM.
inline const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, true);

// Where the maker's web site lets the name be changed; no address is shown.
inline constexpr const char* NameHint = "The name of this device can be changed on its page of the maker's web site";

}  // namespace kvr_kelto9ecc

template <class Model, uint32_t StateBytes>
KVR_Kelto9Ecc<Model, StateBytes>::KVR_Kelto9Ecc(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9Ecc"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel<Model, KVR_BlockSettingsWrites<KVR_Kelto9Ecc, KVR_ModelFirmware<Model, KVR_ZelVarlowNxpDevice>>>(
          transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbIoPortDevice<StateBytes>(this, IoRefreshPeriodMs),
      m_cipher(std::make_unique<KVR_KeyDataEccCipher>(this, Model::KeyHolder)) {}

template <class Model, uint32_t StateBytes>
KVR_Kelto9Ecc<Model, StateBytes>::~KVR_Kelto9Ecc() {
  // The items point into this object: gone before it is.
  this->clearSettingItems();
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there: a completion must not reach it half destroyed.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

template <class Model, uint32_t StateBytes>
void KVR_Kelto9Ecc<Model, StateBytes>::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  switch (state) {
    case KVR_DeviceState_Closed:
    case KVR_DeviceState_OpenNotInitialised:
    case KVR_DeviceState_Error:
    case KVR_DeviceState_ErrorDisconnected:
    case KVR_DeviceState_Restarting:
      this->pResetUniverseIoModes();
      break;
    default:
      break;
  }
  KVR_ZelVarlowNxpDevice::setDeviceState(state, error);
}

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::pRestart(bool closeOnRemoval, bool waitForDevice) {
  // Only a restart that can go ahead: one that would wait without a bus is
  // refused with the device untouched.
  if (!waitForDevice || this->getUsbBus()) this->pResetUniverseIoModes();
  return KVR_ZelVarlowNxpDevice::pRestart(closeOnRemoval, waitForDevice);
}

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (full && !m_cipher->agree()) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  return !full || this->setDmxIoMode();
}

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::importSettingsBlock(const std::vector<unsigned char>& block) {
  if (block.size() < BlockSize) return false;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  // Identity word 2 is the device object's, not the imported block's.
  KVR_PomelSettings::Block header{};
  this->pPutSettingsHeader(header.data());
  std::vector<unsigned char> copy(block.begin(), block.begin() + BlockSize);
  std::memcpy(copy.data() + KVR_ZelDevice::ReservedOffset + 4, header.data() + KVR_ZelDevice::ReservedOffset + 4, 4);
  setSettingsBlock(copy.data());
  return true;
}

template <class Model, uint32_t StateBytes>
void KVR_Kelto9Ecc<Model, StateBytes>::createSettingItems() {
  KVR_SettingItem* name = kvr_common_items::nameItem(this);
  name->setEnabled(false);
  name->setHint(kvr_kelto9ecc::NameHint);
  this->addSettingItem(name);
  this->addSettingItem(kvr_common_items::startSceneItem(*this, this, SUID_StartScene));
}

template <class Model, uint32_t StateBytes>
void KVR_Kelto9Ecc<Model, StateBytes>::getSettingValue(uint32_t id, KVR_Variant& value) {
  KVR_PomelSettings::getValue(*this, m_settingsBlock, id, value);
}

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::setSettingValue(uint32_t id, const KVR_Variant& value) {
  KVR_PomelSettings::setValue(*this, m_settingsBlock, id, value);
  this->pSetSettingsSynchronized(false);
  return true;
}

template <class Model, uint32_t StateBytes>
KVR_DmxUniverse* KVR_Kelto9Ecc<Model, StateBytes>::pCreateDmxUniverse(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new Universe(this);
}

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::setUniverseTimings(unsigned int index, const unsigned short* timings) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!KVR_PomelSettings::putTimings(m_settingsBlock, index, timings)) return false;
  this->pSetSettingsSynchronized(false);
  return true;
}

template <class Model, uint32_t StateBytes>
std::string KVR_Kelto9Ecc<Model, StateBytes>::getFunctionName(unsigned int index) {
  return index < std::size(Model::FunctionNames) ? Model::FunctionNames[index] : std::string();
}

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

template <class Model, uint32_t StateBytes>
KVR_Kelto9Ecc<Model, StateBytes>::Universe::Universe(KVR_Kelto9Ecc* owner)
    : KVR_Object(Model::UniverseClassName),
      KVR_PomelDmxUniverseBase(owner, owner, kvr_kelto9ecc::UniverseRecord),
      m_device(owner) {}

template <class Model, uint32_t StateBytes>
KVR_Kelto9Ecc<Model, StateBytes>::Universe::~Universe() = default;

template <class Model, uint32_t StateBytes>
bool KVR_Kelto9Ecc<Model, StateBytes>::Universe::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Rdm && m_device->getDeviceFirmwareVersion() < RdmFirmware) return false;
  return KVR_PomelDmxUniverseBase::isIoModeSupported(mode);
}
