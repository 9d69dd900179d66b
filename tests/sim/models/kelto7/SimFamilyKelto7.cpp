#include "sim/models/kelto7/SimFamilyKelto7.h"

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "support/families/Kelto7BTestDefaults.h"

namespace {

SimFamilyUsbTransport::Constants constantsOf(uint16_t productId, KVR_DeviceTypeId typeId) {
  SimFamilyUsbTransport::Constants constants;
  constants.productId = productId;
  constants.typeId = typeId;
  return constants;
}

KVR_Device* kelto7BFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbKelto7B(transfer, bus);
}

KVR_Device* kelto7CFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbKelto7C(transfer, bus);
}

}  // namespace

SimUsbKelto7B::SimUsbKelto7B(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("SimUsbKelto7B"),
      KVR_ZelRtc(this),
      SimFamilyUsbTransport(constantsOf(simkelto7::Kelto7BProductId, 14), transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbRtc(this),
      KVR_UsbEthernetInterface(this) {}

bool SimUsbKelto7B::setSettingsBlock(const uint8_t* block) {
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  pTakeSettingsHeader(block);
  pSetSettingsSynchronized(true);
  return true;
}

bool SimUsbKelto7B::storeSettings(bool noRestart) {
  return pStoreSettings(noRestart);
}

bool SimUsbKelto7B::restoreDefaultSettings(bool noRestart) {
  return pRestoreDefaultSettings(kelto7BTestDefaults().data(), noRestart);
}

void SimUsbKelto7B::takeReadBlock(const std::vector<unsigned char>& block) {
  std::memcpy(m_settingsBlock.data(), block.data(), BlockSize);
}

SimUsbKelto7C::SimUsbKelto7C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("SimUsbKelto7C"),
      KVR_ZelRtc(this),
      KVR_Kelto7C(this),
      SimFamilyUsbTransport(constantsOf(simkelto7::Kelto7CProductId, 43), transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbRtc(this),
      KVR_UsbEthernetInterface(this) {}

void SimUsbKelto7C::takeReadBlock(const std::vector<unsigned char>& block) {
  std::memcpy(m_settingsBlock.data(), block.data(), BlockSize);
}

SimKelto7ModelsRegistered::SimKelto7ModelsRegistered() {
  KVR_ZelUsbBus::registerUsbModel(simkelto7::Kelto7BProductId, &kelto7BFactory);
  KVR_ZelUsbBus::registerUsbModel(simkelto7::Kelto7CProductId, &kelto7CFactory);
}

SimKelto7ModelsRegistered::~SimKelto7ModelsRegistered() {
  KVR_ZelUsbBus::unregisterUsbModel(simkelto7::Kelto7BProductId, &kelto7BFactory);
  KVR_ZelUsbBus::unregisterUsbModel(simkelto7::Kelto7CProductId, &kelto7CFactory);
}
