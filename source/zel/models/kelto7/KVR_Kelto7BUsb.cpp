#include "kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h"

#include <cstring>
#include <new>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto7/KVR_Kelto7BCipher.h"
#include "zel/models/kelto7/KVR_Kelto7Fields.h"

using block = KVR_FamilyBlock;

namespace {

constexpr uint32_t Word32Offset = 32;
constexpr uint32_t Word36Offset = 36;

// Every universe receives and sends 512 slots, without RDM.
const KVR_DmxUniverseConfiguration UniverseRecords[KVR_Kelto7BUsb::UniverseCount] = {
    {512, true, true, false}, {512, true, true, false}, {512, true, true, false}};

const auto g_model = KVR_UsbModelRegistration::of<KVR_Kelto7BUsb>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto7B_BL>(KVR_Kelto7BUsb::Facts);

}  // namespace

// AES-256-CBC over each frame packet with the model's key and vector, taken
// from the key data at each full open; the network variant's cipher.
class KVR_Kelto7BUsb::Cipher : public KVR_Kelto7BCipher {
 public:
  Cipher() : KVR_Object("KVR_Kelto7BUsb::Cipher"), KVR_Kelto7BCipher(KeyHolder) {}
};

KVR_Kelto7BUsb::KVR_Kelto7BUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto7BUsb"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_FamilyVariant(transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbNamedFunctionPort(this, IoRefreshPeriodMs),
      KVR_UsbEthernetInterface(this),
      m_cipher(std::make_unique<Cipher>()) {}

KVR_Kelto7BUsb::~KVR_Kelto7BUsb() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

std::array<uint8_t, KVR_Kelto7BUsb::BlockSize> KVR_Kelto7BUsb::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> bytes{};
  uint8_t* data = bytes.data();
  std::memcpy(data + KVR_ZelDevice::NameOffset, "Kelto_7B", 8);
  const uint8_t dates[4] = {25, 3, 30, 10};
  std::memcpy(data + Clock.summer, dates, sizeof dates);
  block::putU32(data, Clock.timeZone, static_cast<uint32_t>(-300));
  block::putDouble(data, Clock.latitude, 40.75);
  block::putDouble(data, Clock.longitude, -73.95);
  const unsigned short timings[4] = {1, 4224, 384, 0};
  KVR_Kelto7Fields::putEveryUniverseTimings(data, TimingsOffset, UniverseCount, timings);
  const uint8_t network[14] = {1, 1, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
  std::memcpy(data + EthernetOffset, network, sizeof network);
  return bytes;
}

bool KVR_Kelto7BUsb::isBackEndVersionCheckSupported() {
  return (getDeviceFirmwareVersion() & 0xFFFF) >= FirmwareVersion;
}

bool KVR_Kelto7BUsb::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelUsbDevice::initialize(full)) return false;
  if (!full) return true;
  if (!m_cipher->load()) return false;
  return setDmxIoMode();
}

KVR_FileManagerInterface* KVR_Kelto7BUsb::pCreateFileManager() {
  return new (std::nothrow) KVR_ZelUsbVrFileManagerInterface(true, this);
}

uint64_t KVR_Kelto7BUsb::getStorageMemorySize() const {
  return getShowMemorySize();
}

bool KVR_Kelto7BUsb::setSettingsBlock(const uint8_t* bytes) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  // Erased name and password bytes stay as they are: the device has them so.
  pTakeSettingsHeader(bytes);
  m_word32 = block::getU16(bytes, Word32Offset);
  m_word36 = block::getU32(bytes, Word36Offset);
  std::memcpy(m_settingsBlock.data(), bytes, BlockSize);
  pSetSettingsSynchronized(true);
  return true;
}

bool KVR_Kelto7BUsb::writeSettingsBlock(const uint8_t* data, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (length > RawBlockLength) {
    return KVR_FAIL(KVR_Error_InternalError, "[KVR_Kelto7BUsb] The settings block is longer than the device's area");
  }
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint8_t area[RawBlockLength] = {};
  if (data) std::memcpy(area, data, length);
  const bool written =
      transfer->writeControlTransfert(RequestSettingsBlock, 0, 0, area, RawBlockLength, nullptr, ShortTimeoutMs);
  // The area holds the password record.
  KVR_SecureWipe(area, sizeof area);
  return written;
}

bool KVR_Kelto7BUsb::pRefuseForDescriptorSerial(const char* operation) {
  logErrorLine(std::string("[KVR_Kelto7BUsb::") + operation +
               "]Device has bug with SN usb descriptor cannot reloade Usb transfert");
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Kelto7BUsb::storeSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (hasDescriptorSerialProblem() && !noRestart) return pRefuseForDescriptorSerial("storeSettings");
  // The device's own word goes back where it was read.
  block::putU32(m_settingsBlock.data(), Word36Offset, m_word36);
  return pStoreSettings(noRestart);
}

bool KVR_Kelto7BUsb::restoreDefaultSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (hasDescriptorSerialProblem()) return pRefuseForDescriptorSerial("restoreDefaultSettings");
  std::array<uint8_t, BlockSize> defaults = defaultSettingsBlock();
  block::putU32(defaults.data(), Word36Offset, m_word36);
  return pRestoreDefaultSettings(defaults.data(), noRestart);
}

KVR_DmxUniverse* KVR_Kelto7BUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new (std::nothrow) Kelto7BUsbDmxUnivers(static_cast<uint16_t>(index), this, &UniverseRecords[index]);
}

bool KVR_Kelto7BUsb::checkNetworkConnection(uint32_t argument) {
  // No device lock across the close and the reopening: opening takes the
  // bus mutex, which comes before the device's.
  const bool wasOpen = isOpen();
  if (wasOpen) {
    setStateChangeNotification(false);
    close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  const bool result = KVR_UsbEthernetInterface::checkNetworkConnection(argument);
  const KVR_ErrorCode error = getLastError();
  // Opened again before the listeners hear anything: for them the device
  // never left, unless it does not open again.
  if (wasOpen && !pReopenAfterNetworkCheck()) return false;
  // The check's own outcome, not the reopening's.
  KVR_SET_ERROR(error, "");
  return result;
}

bool KVR_Kelto7BUsb::getNetworkStatus(NetworkStatus& status) {
  status = NetworkStatus_NotSupported;
  return true;
}

bool KVR_Kelto7BUsb::encipherPacket(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

// The universes.

KVR_Kelto7BUsb::Kelto7BUsbDmxUnivers::Kelto7BUsbDmxUnivers(uint16_t index, KVR_Kelto7BUsb* owner,
                                                           const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Kelto7BUsb::KVR_Kelto7BUsbDmxUnivers"),
      KVR_Kelto7UsbDmxUniverse(index, owner, configuration),
      m_device(owner) {}

KVR_Kelto7BUsb::Kelto7BUsbDmxUnivers::~Kelto7BUsbDmxUnivers() = default;

KVR_DmxTuning* KVR_Kelto7BUsb::Kelto7BUsbDmxUnivers::getTuning() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  if (!m_tuning) {
    m_tuning.reset(new (std::nothrow) KVR_DmxTuningTesmin(m_device, static_cast<unsigned short>(getUniverseNumber()),
                                                          static_cast<unsigned short>(getFrameSize()), TimingDivisor));
    if (!m_tuning) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  }
  return m_tuning.get();
}

bool KVR_Kelto7BUsb::Kelto7BUsbDmxUnivers::encryptDmxBuffer(uint8_t* buffer, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  return m_device->encipherPacket(buffer, length);
}

// The bootloader.

KVR_Kelto7B_BL::KVR_Kelto7B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto7B_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
