#pragma once

// The bodies of KVR_ZelNetWifiModel, included by the .cpp of each model that
// instantiates it (its network class), where the explicit instantiation is.

#include <algorithm>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_NetModel.h"
#include "kavrone/zel/common/KVR_ZelNetWifiModel.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetEccAesCryptography.h"

// The channel cipher with the model's static key and vector from the key
// data, loaded afresh before each agreement and wiped with the cipher.
template <class Family>
class KVR_ZelNetWifiModel<Family>::Cipher : public KVR_ZelNetEccAesCryptography {
 public:
  Cipher(KVR_ZelNetDevice* device, const char* holder)
      : KVR_Object("KVR_ZelNetWifiModel::Cipher"), KVR_ZelNetEccAesCryptography(device), m_holder(holder) {}
  ~Cipher() override {
    KVR_SecureWipe(m_key.data(), m_key.size());
    KVR_SecureWipe(m_iv.data(), m_iv.size());
  }

  // The key data first: a missing item keeps the registry's 19 (which names
  // it); a device key the registry refuses as no point of the curve is 54.
  bool agree() {
    if (!pLoad(KVR_ModelKeyData::EccDeviceKey, m_key.data(), m_key.size(), KVR_Error_InternalError)) return false;
    if (!pLoad(KVR_ModelKeyData::AesIv, m_iv.data(), m_iv.size(), KVR_Error_InvalidArgument)) return false;
    return exchangeKeys();
  }
  const unsigned char* getDeviceStaticPublicKey() override { return m_key.data(); }
  const unsigned char* getInitVector() override { return m_iv.data(); }

 private:
  bool pLoad(KVR_ModelKeyData::Item item, uint8_t* into, size_t size, KVR_ErrorCode refused) {
    std::vector<uint8_t> bytes;
    if (!KVR_ModelKeyData::getInstance().loadItem(m_holder, item, static_cast<uint32_t>(size), bytes)) {
      if (getLastError() == KVR_Error_NotSupported) return false;
      return KVR_FAIL(refused, "[" + std::string(m_holder) + "] No valid " + KVR_ModelKeyData::getItemName(item));
    }
    std::copy(bytes.begin(), bytes.end(), into);
    KVR_SecureWipe(bytes.data(), bytes.size());
    return true;
  }

  const char* const m_holder;
  std::array<uint8_t, KVR_ModelKeyData::EccDeviceKeySize> m_key{};
  std::array<uint8_t, KVR_ModelKeyData::AesIvSize> m_iv{};
};

template <class Family>
KVR_ZelNetWifiModel<Family>::KVR_ZelNetWifiModel(const char* keyHolder, const KVR_ZelNetManualDeviceReference& reference,
                                                 KVR_ZelNetBus* bus)
    : KVR_ZelNetDevice(reference, bus),
      KVR_ZelNetRtc(this),
      KVR_ZelNetAt(this),
      KVR_ZelNetEsp82xx(this, this, this),
      KVR_ZelNetRemoteControl(this),
      KVR_ZelNetCsaDevice(this),
      KVR_ZelNetFlashFirmware(this),
      m_cipher(std::make_unique<Cipher>(this, keyHolder)) {}

template <class Family>
KVR_ZelNetWifiModel<Family>::KVR_ZelNetWifiModel(const char* keyHolder, const KVR_HostAddress& sender, const KVR_HostAddress& networkMask,
                                                 KVR_ZelNetBus* bus, const Record& record)
    : KVR_ZelNetDevice(sender, networkMask,
                       KVR_ZelNetDevice::readU16(record.data() + KVR_ZelNetDevice::RecordField::Port), bus),
      KVR_ZelNetRtc(this),
      KVR_ZelNetAt(this),
      KVR_ZelNetEsp82xx(this, this, this),
      KVR_ZelNetRemoteControl(this),
      KVR_ZelNetCsaDevice(this),
      KVR_ZelNetFlashFirmware(this),
      m_cipher(std::make_unique<Cipher>(this, keyHolder)) {}

template <class Family>
KVR_ZelNetWifiModel<Family>::~KVR_ZelNetWifiModel() {
  // The Internet facet's items point into this object: gone before it is.
  this->clearSettingItems();
  if (!this->isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

template <class Family>
void KVR_ZelNetWifiModel<Family>::pAboutToBeDestroyed() {
  KVR_ZelNetRemoteControl::stopIfStarted();
  KVR_ZelNetDevice::pAboutToBeDestroyed();
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::isInterfaceSupported(KVR_InterfaceType type) const {
  return KVR_NetFacetLookup<KVR_ZelNetWifiModel, KVR_ZelNetDevice>::supported(*this, Facets, type);
}

template <class Family>
KVR_Interface* KVR_ZelNetWifiModel<Family>::getInterface(KVR_InterfaceType type) {
  return KVR_NetFacetLookup<KVR_ZelNetWifiModel, KVR_ZelNetDevice>::get(*this, Facets, type);
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::readHardwareUid(uint8_t*) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::readSettingsBlockBytes(std::vector<unsigned char>&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::resetModuleHardware() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::getNetworkStatus(NetworkStatus& status) {
  status = NetworkStatus_Ready;
  return true;
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::pModuleHasExtensions() {
  if (this->getDeviceFirmwareVersion() < NetworkFirmware) return false;
  ModuleVersion version;
  if (!this->getModuleVersion(version) || !version.known) return false;
  return version.custom.getValue() >= UpnpModuleVersion;
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::setSettingValue(uint32_t id, const KVR_Variant& value) {
  const bool stored = Family::setSettingValue(id, value);
  if (KVR_FamilyNetworkSettings::isInternetSetting(id)) m_cacheValid = false;
  return stored;
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::reloadSettings() {
  m_cacheValid = false;
  return Family::reloadSettings();
}

template <class Family>
void KVR_ZelNetWifiModel<Family>::applyDeviceRecord(const Record& record) {
  setFromDeviceRecord(record);
  KVR_ZelNetDevice::applyDeviceRecord(record);
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::initialize(bool full) {
  if (full) m_cacheValid = false;
  // The DMX session start (full), the compatibility decision and the
  // settings cache.
  if (!KVR_ZelNetDevice::initialize(full)) return false;
  if (full && (!pSetModeDuringOpen(OutputMode) || !m_cipher->agree())) {
    // Not left half open: closed with the failure, whose text (naming a
    // missing key item) is kept.
    const KVR_ErrorCode error = getLastError();
    const std::string text = getLastErrorDescription();
    this->close(KVR_DeviceState_Error, error);
    setErrorD(error, text, false, __FILE__, __LINE__);
    return false;
  }
  if (this->getDeviceFirmwareVersion() >= NetworkFirmware) (void)this->initWifi();
  return true;
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::loadSettingsCache(bool full) {
  if (m_cacheValid.load()) return true;
  if (!full && !isManual()) {
    KVR_TcpSocket* socket = lockTcpSocket();
    unlockTcpSocket();
    if (!socket) {
      // No session to read from: the record the device answers to the probes
      // is the whole cache. The records are taken meanwhile without the
      // device lock, which the caller may hold (an open of a device another
      // program held).
      if (!pProbeForRecord(ParameterWaitMs)) return false;
      m_cacheValid = true;
      return true;
    }
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (m_cacheValid.load()) return true;
  KVR_TcpSocket* socket = lockTcpSocket();
  if (!socket) {
    unlockTcpSocket();
    return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  }
  Record record{};
  const bool answered = requestDeviceRecordOverTcp(socket, getFamilyIndex(), record);
  const KVR_ErrorCode error = getLastError();
  // A close the failure asks for is carried out as the socket is let go.
  if (!answered) pHandleCommunicationError(error);
  unlockTcpSocket();
  if (!answered) return KVR_FAIL(error, "");
  std::array<uint8_t, Family::BlockSize> block{};
  if (!readSettingsBlock(block.data(), Family::BlockSize)) return false;
  this->pTakeSettingsHeader(block.data());
  this->m_settingsBlock = block;
  KVR_SecureWipe(block.data(), block.size());
  this->m_networkSettings.requestItemRefresh();
  // The record after the block: its name and password are the device's.
  pForgetRecordNames();
  applyDeviceRecord(record);
  this->pSetSettingsSynchronized(true);
  m_cacheValid = true;
  return true;
}

template <class Family>
void KVR_ZelNetWifiModel<Family>::onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  if (!data || size < 9 || sender.toIPv4Address() != getCurrentAddress().toIPv4Address()) return;
  if (data[8] == OpZone) {
    KVR_ZelNetRemoteControl::onRemoteDatagram(std::vector<unsigned char>(data, data + size), sender);
    return;
  }
  KVR_ZelNetDevice::onDatagram(data, size, sender);
}

template <class Family>
const KVR_DmxUniverseConfiguration* KVR_ZelNetWifiModel<Family>::getUniverseConfiguration(unsigned int index) const {
  if (index >= UniverseCount) return nullptr;
  return &m_configurations[index];
}

template <class Family>
KVR_ZelCryptography* KVR_ZelNetWifiModel<Family>::getDmxCipher() {
  return m_cipher.get();
}

template <class Family>
KVR_DmxUniverse* KVR_ZelNetWifiModel<Family>::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return nullptr;
  }
  auto* universe = new CryptUniverse(pUniverseClassName(), static_cast<uint16_t>(index), this, &m_configurations[index],
                                     getDmxCipher());
  if (pUniverseStartsAsOutput()) universe->startAsOutput();
  return universe;
}

// The universes.

template <class Family>
bool KVR_ZelNetWifiModel<Family>::CryptUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Input && !m_model->pInputSupported()) return false;
  if (mode == IoMode_Rdm && m_model->getDeviceFirmwareVersion() < NetworkFirmware) return false;
  return KVR_ZelNetCryptDmxUniverse::isIoModeSupported(mode);
}

template <class Family>
void KVR_ZelNetWifiModel<Family>::CryptUniverse::startAsOutput() {
  m_quietStart = true;
  KVR_DmxUniverse::setIoMode(IoMode_Output);
  m_quietStart = false;
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::CryptUniverse::pResetFramesStatistics() {
  // The start mode of old firmware asks the device nothing.
  if (m_quietStart) return KVR_DmxUniverse::pResetFramesStatistics();
  return KVR_ZelNetCryptDmxUniverse::pResetFramesStatistics();
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::CryptUniverse::setIoMode(KVR_IoMode mode) {
  if (m_model->pUniverseStartsAsOutput() && mode != IoMode_Output) return false;
  return KVR_ZelNetCryptDmxUniverse::setIoMode(mode);
}

template <class Family>
bool KVR_ZelNetWifiModel<Family>::CryptUniverse::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  if (!m_model->pInputReadable()) return KVR_FAIL(KVR_Error_UsageError, "");
  return KVR_ZelNetCryptDmxUniverse::receiveDmx(frame);
}
