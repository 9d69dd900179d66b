#include "kavrone/zeldevice/KVR_ZelDevice.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/runtime/values/KVR_StringOf.h"
#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/KVR_Fail.h"
#include "zeldevice/KVR_ZelDeviceInterCom.h"

namespace {

// The header length field of a firmware file: always this many bytes follow.
constexpr uint32_t FirmwareHeaderLength = 128;

uint32_t readLe32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void writeLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool writeBytes(std::ostream& out, const uint8_t* bytes, size_t length) {
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  return static_cast<bool>(out);
}

// A name or password into its record: with a terminator when shorter than
// the record, else its first bytes only. Bytes past the copied ones keep
// their values.
void copyRecord(uint8_t (&record)[KVR_ZelDevice::RecordLength], const std::string& text) {
  size_t length = std::min<size_t>(text.size(), KVR_ZelDevice::RecordLength);
  std::memcpy(record, text.data(), length);
  if (length < KVR_ZelDevice::RecordLength) record[length] = 0;
}

}  // namespace

KVR_ZelDevice::KVR_ZelDevice() = default;

KVR_ZelDevice::~KVR_ZelDevice() {
  // No job of the device (a network device's alive job, say) may run once it
  // is gone.
  if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) {
    if (KVR_ThreadPool* pool = library->getThreadPool()) pool->removePendingAndWaitRunningJobUsingObject(this);
  }
}

void KVR_ZelDevice::pSettingsChanged() {
  m_settingsSynchronized = false;
}

bool KVR_ZelDevice::areSettingsSynchronized(bool) const {
  return m_settingsSynchronized;
}

bool KVR_ZelDevice::applyConfigurationBlock(const std::vector<unsigned char>&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelDevice::pSetDmxIoMode(int32_t mode) {
  m_dmxIoMode = mode;
  pSettingsChanged();
  return true;
}

bool KVR_ZelDevice::setDmxIoMode(int32_t mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  return pSetDmxIoMode(mode);
}

void KVR_ZelDevice::pForwardUsbError(uint32_t, bool) {}

bool KVR_ZelDevice::waitWhileBusy() {
  return true;
}

bool KVR_ZelDevice::checkCallingThread(bool) {
  return true;
}

bool KVR_ZelDevice::isConfigReady(bool) {
  return true;
}

bool KVR_ZelDevice::isDeviceReady(bool) {
  return true;
}

bool KVR_ZelDevice::readConfigurationBlock(std::vector<unsigned char>& block) {
  if (!isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  uint32_t size = getSettingsBlockSize();
  block.resize(size);
  return readSettingsBlock(block.data(), size);
}

bool KVR_ZelDevice::readSettingsBlockForHandOver(std::vector<unsigned char>& block) {
  if (!readConfigurationBlock(block)) return false;
  pClearSecrets(block);
  return true;
}

void KVR_ZelDevice::pClearSecrets(std::vector<unsigned char>& block) {
  for (size_t i = PasswordOffset; i < PasswordOffset + RecordLength && i < block.size(); ++i) block[i] = 0;
}

void KVR_ZelDevice::pTakeSettingsHeader(const uint8_t* block) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  m_serialNumber = readLe32(block + SerialOffset);
  m_reserved[0] = readLe32(block + ReservedOffset);
  m_reserved[1] = readLe32(block + ReservedOffset + 4);
  std::memcpy(m_name, block + NameOffset, RecordLength);
  std::memcpy(m_password, block + PasswordOffset, RecordLength);
}

void KVR_ZelDevice::pPutSettingsHeader(uint8_t* block) const {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(const_cast<KVR_ZelDevice*>(this)));
  writeLe32(block + SerialOffset, m_serialNumber);
  writeLe32(block + ReservedOffset, m_reserved[0]);
  writeLe32(block + ReservedOffset + 4, m_reserved[1]);
  std::memcpy(block + NameOffset, m_name, RecordLength);
  std::memcpy(block + PasswordOffset, m_password, RecordLength);
}

bool KVR_ZelDevice::writeFirmwareFile(KVR_FirmwareChannel channel, std::ostream& out) {
  // Everything is fetched before the first byte goes out, so a failure
  // leaves the caller's stream as it was.
  const uint8_t* header = getFirmwareHeader(channel);
  if (!header) return KVR_FAIL(KVR_Error_NotSupported, "The model has no firmware header for this channel");
  const uint8_t* image = getFirmwareImage(channel);
  if (!image) return false;
  uint32_t size = getFirmwareImageSize(channel);
  uint8_t length[4];
  writeLe32(length, FirmwareHeaderLength);
  bool written = writeBytes(out, length, sizeof length) && writeBytes(out, header, FirmwareHeaderLength);
  writeLe32(length, size);
  written = written && writeBytes(out, length, sizeof length) && writeBytes(out, image, size);
  if (!written) return KVR_FAIL(KVR_Error_IoError, "The firmware file could not be written");
  return true;
}

bool KVR_ZelDevice::pDecideFirmwareCompatibility(bool force) {
  bool result = true;
  if (m_firmwareStatus != FirmwareUndecided && !force) {
    if (isCommunicationOpen() && isBackEndVersionCheckSupported()) result = pSendBackEndVersion();
    return result;
  }
  const uint32_t version = getDeviceFirmwareVersion() & 0xFFFF;
  const uint32_t library = getLibraryFirmareVersion(KVR_FirmwareChannel_Stable);
  bool answer = false;
  if (version == library || (getMinFirmwareVersion() <= version && version <= getMaxFirmwareVersion())) {
    // The device's own answer does not matter here; asking tells it the
    // back-end version.
    if (isBackEndVersionCheckSupported()) result = checkDeviceFirmwareCompatible(answer);
    m_firmwareStatus = version == library ? FirmwareIsLibraryVersion : FirmwareInRange;
  } else if (version > getMaxFirmwareVersion()) {
    if (!isBackEndVersionCheckSupported()) {
      m_firmwareStatus = FirmwareNewerRefused;
    } else if (checkDeviceFirmwareCompatible(answer)) {
      m_firmwareStatus = answer ? FirmwareNewerAccepted : FirmwareNewerRefused;
    }
  } else {
    m_firmwareStatus = FirmwareOlder;
  }
  return result;
}

bool KVR_ZelDevice::isDeviceFirmwareCompatible(bool& compatible) {
  if (!pDecideFirmwareCompatibility(false)) return false;
  switch (m_firmwareStatus) {
    case FirmwareIsLibraryVersion:
    case FirmwareInRange:
    case FirmwareNewerAccepted:
      compatible = true;
      return true;
    case FirmwareNewerRefused:
    case FirmwareOlder: {
      const bool older = m_firmwareStatus == FirmwareOlder;
      // The state changes first: its listeners must not overwrite the error.
      if (isCommunicationOpen()) {
        changeState(older ? KVR_DeviceState_NeedFirmwareUpgrade : KVR_DeviceState_NeedFirmwareDowngrade);
      }
      KVR_SET_ERROR(older ? KVR_Error_FirmwareTooOld : KVR_Error_SoftwareTooOld, "");
      compatible = false;
      return true;
    }
    default:
      return false;
  }
}

bool KVR_ZelDevice::initialize(bool full) {
  bool compatible = false;
  if (!isDeviceFirmwareCompatible(compatible)) {
    logErrorLine("[KVR_ZelDevice::initialize]checkDeviceFirmwareCompatible returned false");
    return false;
  }
  if (!compatible) return false;
  if (!updateParameters(full)) {
    logErrorLine("[KVR_ZelDevice::initialize]Unable to update parameter");
    return false;
  }
  bool result = KVR_Device::resetAuxiliaryObject(full);
  m_dmxIoMode = -1;
  return result;
}

bool KVR_ZelDevice::initializeBusyDevice() {
  bool compatible = false;
  if (!isDeviceFirmwareCompatible(compatible)) {
    logErrorLine("[KVR_ZelDevice::initializeBusyDevice]checkDeviceFirmwareCompatible returned false");
    return false;
  }
  if (!compatible) {
    logErrorLine("[KVR_ZelDevice::initializeBusyDevice]checkDeviceFirmwareCompatible set device not compatible");
    return false;
  }
  return true;
}

bool KVR_ZelDevice::pInitializeBusyDevice(unsigned long long& applicationId) {
  KVR_ZelDeviceInterCom* link = KVR_ZelDeviceInterComSeam::installed();
  if (!link) return KVR_FAIL(KVR_Error_NotSupported, "No link to the other library instances");
  const std::string uid = getUID();
  std::vector<unsigned char> block;
  unsigned long long answering = 0;
  if (!link->getDeviceConfiguration(uid, answering, block, BusyDeviceTimeoutMs, applicationId)) return false;
  // Anything on the machine can answer on the link: the block must be whole,
  // come from the instance asked and belong to this very device.
  const bool accepted = (applicationId == 0 || answering == applicationId) && block.size() >= getSettingsBlockSize() &&
                        block.size() >= SerialOffset + 4 && readLe32(block.data() + SerialOffset) == getSerialNumber();
  if (!accepted) {
    std::fill(block.begin(), block.end(), 0);
    return KVR_FAIL(KVR_Error_OperationNotPermitted, "The configuration received does not belong to the device");
  }
  applicationId = answering;
  bool applied = applyConfigurationBlock(block);
  std::fill(block.begin(), block.end(), 0);
  if (!applied) return false;
  bool result = initializeBusyDevice();
  pSettingsChanged();
  m_dmxIoMode = -1;
  return result;
}

void KVR_ZelDevice::pOnStateChanged(KVR_DeviceState oldState, KVR_DeviceState newState) {
  KVR_Device::pOnStateChanged(oldState, newState);
  if (newState == KVR_DeviceState_Destroyed) clearSettingItems();
}

bool KVR_ZelDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_FirmwareManagement) return true;
  if (type == KVR_InterfaceType_ZelSettings) return isCommunicationOpen();
  return false;
}

KVR_Interface* KVR_ZelDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_FirmwareManagement) return static_cast<KVR_FirmwareManagementInterface*>(this);
  if (type == KVR_InterfaceType_ZelSettings) return static_cast<KVR_ZelSettingsInterface*>(this);
  return KVR_Device::getInterface(type);
}

KVR_WString KVR_ZelDevice::getDeviceName() {
  return getName();
}

std::string KVR_ZelDevice::pGetUID() const {
  return "ZEL:" + getDeviceTypeNameForTypeId(getDeviceTypeId()) + ":" + KVR_StringOf<unsigned int>(getSerialNumber());
}

KVR_WString KVR_ZelDevice::getName() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  return KVR_WString(KVR_AsciiStringOf(m_name, RecordLength, false));
}

void KVR_ZelDevice::setName(std::string name) {
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    copyRecord(m_name, name);
  }
  pSettingsChanged();
}

std::string KVR_ZelDevice::getPassword() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  const auto* end = std::find(m_password, m_password + RecordLength, 0);
  return std::string(reinterpret_cast<const char*>(m_password), static_cast<size_t>(end - m_password));
}

void KVR_ZelDevice::setPassword(std::string password) {
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    copyRecord(m_password, password);
  }
  std::fill(password.begin(), password.end(), '\0');
  pSettingsChanged();
}

bool KVR_ZelDevice::reloadSettings() {
  return updateParameters(true);
}

bool KVR_ZelDevice::pWriteGuardedSettingsBlock(uint8_t* block, uint32_t length) {
  if (!block || length < SettingsHeaderSize) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (readLe32(block + SerialOffset) != m_serialNumber) {
      return KVR_FAIL(KVR_Error_OperationNotPermitted, "The settings block belongs to another device");
    }
    if (readLe32(block + ReservedOffset) != m_reserved[0]) {
      return KVR_FAIL(KVR_Error_OperationNotPermitted, "The settings block carries another device identity");
    }
    writeLe32(block + ReservedOffset + 4, m_reserved[1]);
    std::memcpy(block + NameOffset, m_name, RecordLength);
    std::memcpy(block + PasswordOffset, m_password, RecordLength);
  }
  return writeSettingsBlock(static_cast<const uint8_t*>(block), length);
}

bool KVR_ZelDevice::pWriteDefaultSettingsBlock(const uint8_t* defaults, uint32_t length) {
  if (!defaults || length < SettingsHeaderSize) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  std::vector<uint8_t> copy(defaults, defaults + length);
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    writeLe32(copy.data() + SerialOffset, m_serialNumber);
    writeLe32(copy.data() + ReservedOffset, m_reserved[0]);
    writeLe32(copy.data() + ReservedOffset + 4, m_reserved[1]);
  }
  return writeSettingsBlock(static_cast<const uint8_t*>(copy.data()), length);
}

bool KVR_ZelDevice::pStoreSettingsBlock(const uint8_t* block, uint32_t length, bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (m_settingsSynchronized) return true;
  std::vector<uint8_t> copy(block, block + length);
  if (!pWriteGuardedSettingsBlock(copy.data(), length)) return false;
  m_settingsSynchronized = true;
  if (noRestart) return true;
  return KVR_Device::restart(false, true);
}

bool KVR_ZelDevice::pRestoreDefaultSettingsBlock(const uint8_t* defaults, uint32_t length, uint8_t* cache,
                                                 bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pWriteDefaultSettingsBlock(defaults, length)) return false;
  if (cache) {
    // Memory shows what the device now holds: the defaults with the device's
    // identity.
    std::memcpy(cache, defaults, length);
    writeLe32(cache + SerialOffset, m_serialNumber);
    writeLe32(cache + ReservedOffset, m_reserved[0]);
    writeLe32(cache + ReservedOffset + 4, m_reserved[1]);
    std::memcpy(m_name, cache + NameOffset, RecordLength);
    std::memcpy(m_password, cache + PasswordOffset, RecordLength);
    m_settingsSynchronized = true;
  }
  if (noRestart) return true;
  if (!KVR_Device::restart(false, true)) return false;
  // Read back what the restarted device runs with.
  pSettingsChanged();
  return reloadSettings();
}

bool KVR_ZelDevice::pAcceptConfigurationBlock(const std::vector<unsigned char>& block, uint8_t* cache,
                                              uint32_t length) {
  if (block.size() < length || length < SettingsHeaderSize) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "The settings block is shorter than the model's");
  }
  pTakeSettingsHeader(block.data());
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (cache) std::memcpy(cache, block.data(), length);
  m_settingsSynchronized = true;
  return true;
}
