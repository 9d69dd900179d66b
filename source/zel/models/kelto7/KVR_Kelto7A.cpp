#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/KVR_ZelSimpleAesCryptography.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"
#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto7/KVR_Kelto7Fields.h"

// The Kelto7A lays out its show configuration and its clock fields as the
// Kelto7B family does, so it names them by the family's ids.
using K7 = KVR_Kelto7B;
using block = KVR_FamilyBlock;

namespace {

// Tells the USB error handler to take the calling thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;

// Bytes of the show configuration that are not plain on/off flags.
constexpr uint32_t StartSceneByte = 0;
constexpr uint32_t IrByte = 4;
constexpr uint32_t FadeTimeByte = 6;  // u16, 1/25 s; 0: not forced
constexpr uint32_t PagesPriorityByte = 11;

// The on/off settings of the show configuration and their bytes.
struct FlagByte {
  uint32_t id;
  uint32_t at;
};
constexpr FlagByte FlagBytes[] = {
    {K7::SUID_StartOnLastScene, 12},
    {K7::SUID_SimulateLastDateTimeTrigger, 8},
    {K7::SUID_TimeCalendarTriggering, 3},
    {K7::SUID_PortsTriggering, 5},
    {K7::SUID_PortsReplay, 9},
    {K7::SUID_PortsBinary, 10},
    {K7::SUID_SceneFadeEnabled, 1},
    {K7::SUID_DimmerEnabled, 2},
};

const FlagByte* flagByte(uint32_t id) {
  for (const FlagByte& flag : FlagBytes) {
    if (flag.id == id) return &flag;
  }
  return nullptr;
}

bool isShowConfigurationId(uint32_t id) {
  return id >= K7::SUID_StartingSceneEnabled && id <= K7::SUID_DimmerEnabled;
}

// The block restoreDefaultSettings writes, before the device's identity and
// word 36 go in.
std::array<uint8_t, KVR_Kelto7A::BlockSize> defaultBlock() {
  std::array<uint8_t, KVR_Kelto7A::BlockSize> made{};
  uint8_t* bytes = made.data();
  block::putText(bytes, KVR_ZelDevice::NameOffset, KVR_ZelDevice::RecordLength, "Kelto_7B");
  const uint8_t dates[] = {25, 3, 30, 10};
  std::copy(std::begin(dates), std::end(dates), bytes + K7::Clock.summer);
  block::putU32(bytes, static_cast<uint32_t>(K7::Clock.timeZone), static_cast<uint32_t>(-300));
  block::putDouble(bytes, static_cast<uint32_t>(K7::Clock.latitude), 40.75);
  block::putDouble(bytes, static_cast<uint32_t>(K7::Clock.longitude), -73.95);
  const unsigned short timings[4] = {1, 2052, 96, 0};
  KVR_Kelto7Fields::putEveryUniverseTimings(bytes, KVR_Kelto7A::TimingsOffset, KVR_Kelto7A::UniverseCount, timings);
  return made;
}

const auto g_model = KVR_UsbModelRegistration::of<KVR_Kelto7A>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto7A_BL>(KVR_Kelto7A::Facts);

// Three ports alike: 512 slots, input and output, no RDM.
const KVR_DmxUniverseConfiguration g_universes[KVR_Kelto7A::UniverseCount] = {
    {512, true, true, false}, {512, true, true, false}, {512, true, true, false}};

}  // namespace

// AES-256-CBC under the model's key and vector from the key data. The key is
// wiped once its schedule is set up; the vector stays for every packet.
class KVR_Kelto7A::Cipher : public KVR_ZelSimpleAesCryptography {
 public:
  Cipher() : KVR_Object("KVR_Kelto7A::Cipher") {}
  ~Cipher() override {
    KVR_SecureWipe(m_key.data(), m_key.size());
    KVR_SecureWipe(m_iv.data(), m_iv.size());
  }

  // False with the key data's error (19 for a missing item, 28 for a bad
  // one), nothing kept.
  bool loadKeyData() {
    KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
    const bool loaded = keys.loadItem(KeyHolder, KVR_ModelKeyData::AesKey, KVR_ModelKeyData::AesKeySize, key) &&
                        keys.loadItem(KeyHolder, KVR_ModelKeyData::AesIv, KVR_ModelKeyData::AesIvSize, iv);
    if (loaded) {
      std::copy(key.begin(), key.end(), m_key.begin());
      std::copy(iv.begin(), iv.end(), m_iv.begin());
    }
    KVR_SecureWipe(key.data(), key.size());
    KVR_SecureWipe(iv.data(), iv.size());
    if (!loaded) return false;
    const bool scheduled = loadKey();
    KVR_SecureWipe(m_key.data(), m_key.size());
    return scheduled;
  }
  const unsigned char* getKey() override { return m_key.data(); }
  const unsigned char* getInitVector() override { return m_iv.data(); }

 private:
  std::array<uint8_t, KVR_ModelKeyData::AesKeySize> m_key{};
  std::array<uint8_t, KVR_ModelKeyData::AesIvSize> m_iv{};
};

KVR_Kelto7A::KVR_Kelto7A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto7A"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbNamedFunctionPort(this, IoRefreshPeriodMs),
      KVR_TesminSettings(this),
      m_showConfiguration(K7::defaultConfRecord(), K7::ConfRecordLength),
      m_cipher(std::make_unique<Cipher>()) {}

KVR_Kelto7A::~KVR_Kelto7A() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Kelto7A::isBackEndVersionCheckSupported() {
  return getDeviceFirmwareVersion() > MinFirmwareVersion;
}

bool KVR_Kelto7A::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelUsbDevice::initialize(full)) return false;
  if (!full) return true;
  const int32_t software = KVR_Kavrone::getInstance().getSoftware();
  if (std::find(std::begin(ProgramCodes), std::end(ProgramCodes), software) == std::end(ProgramCodes)) {
    return KVR_FAIL(KVR_Error_NotSupported, "Kelto7A, is no more supported after KVR 1.7.8");
  }
  if (!m_cipher->loadKeyData()) return false;
  return setDmxIoMode();
}

KVR_FileManagerInterface* KVR_Kelto7A::pCreateFileManager() {
  return new (std::nothrow) KVR_ZelUsbVrFileManagerInterface(true, this);
}

bool KVR_Kelto7A::readSettingsBlock(uint8_t* bytes, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  if (length > 0xFFFF || (length > 0 && !bytes)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  for (uint32_t offset = 0; offset < length; offset += BlockPiece) {
    const uint32_t size = std::min(BlockPiece, length - offset);
    if (!transfer->readVendorRequest(RequestSettingsBlock, static_cast<uint16_t>(offset), 0, bytes + offset, size,
                                     nullptr, ShortTimeoutMs)) {
      pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
  }
  return true;
}

void KVR_Kelto7A::setSettingsBlock(const uint8_t* bytes) {
  std::memcpy(m_settingsBlock.data(), bytes, BlockSize);
  pTakeSettingsHeader(bytes);
  pClearErasedSettings();
  m_word36 = block::getU32(bytes, Word36Offset);
  pSetSettingsSynchronized(true);
}

// The show configuration.

uint8_t* KVR_Kelto7A::pShowConfiguration() {
  if (!m_showConfiguration.isLoaded()) {
    m_showConfiguration.ensureLoaded(*this);
    pUpdateFadeDurationItem();
  }
  return m_showConfiguration.data();
}

void KVR_Kelto7A::pUpdateFadeDurationItem() {
  if (KVR_SettingItem* item = getSettingItemByUID(K7::SUID_ForceSceneFadeTimeDuration)) {
    item->setEnabled(block::getU16(m_showConfiguration.data(), FadeTimeByte) != 0);
  }
}

void KVR_Kelto7A::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName().toUtf8String());
  } else if (isShowConfigurationId(id)) {
    pGetShowConfigurationValue(id, value);
  } else {
    K7::getLocationSettingValue(m_settingsBlock.data(), id, value);
  }
}

void KVR_Kelto7A::pGetShowConfigurationValue(uint32_t id, KVR_Variant& value) {
  const uint8_t* record = pShowConfiguration();
  if (const FlagByte* flag = flagByte(id)) {
    value = KVR_Variant(record[flag->at] != 0);
    return;
  }
  const uint16_t fadeTime = block::getU16(record, FadeTimeByte);
  switch (id) {
    case K7::SUID_StartingSceneEnabled:
      value = KVR_Variant(record[StartSceneByte] != 0);
      break;
    case K7::SUID_StartingSceneNumber:
      value = KVR_Variant(static_cast<unsigned char>(record[StartSceneByte]));
      break;
    case K7::SUID_IrTriggering:
      value = irConfigurationChoice(record[IrByte] == 0          ? IrDisabled
                                    : isDefaultIrConfiguration() ? IrDefaultConfiguration
                                                                 : IrCustomConfiguration);
      break;
    case K7::SUID_PagesPriority:
      value = pagesPriorityChoice(record[PagesPriorityByte]);
      break;
    case K7::SUID_ForceSceneFadeTime:
      value = KVR_Variant(fadeTime != 0);
      break;
    case K7::SUID_ForceSceneFadeTimeDuration:
      value = KVR_Variant(static_cast<int>(fadeTime / K7::FadeUnitsPerSecond));
      break;
    default:
      break;
  }
}

bool KVR_Kelto7A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
  } else if (isShowConfigurationId(id)) {
    // Kept in the configuration file, which a store writes on its own: the
    // block stays the device's.
    return pSetShowConfigurationValue(id, value);
  } else {
    K7::setLocationSettingValue(m_settingsBlock.data(), id, value);
  }
  pSettingsChanged();
  return true;
}

bool KVR_Kelto7A::pSetShowConfigurationValue(uint32_t id, const KVR_Variant& value) {
  uint8_t* record = pShowConfiguration();
  if (const FlagByte* flag = flagByte(id)) {
    record[flag->at] = value.toBool() ? 1 : 0;
    m_showConfiguration.markChanged();
    return true;
  }
  switch (id) {
    case K7::SUID_StartingSceneEnabled:
      record[StartSceneByte] = value.toBool() ? 1 : 0;
      break;
    case K7::SUID_StartingSceneNumber:
    case K7::SUID_PagesPriority:
      record[id == K7::SUID_PagesPriority ? PagesPriorityByte : StartSceneByte] = static_cast<uint8_t>(value.toInt());
      break;
    case K7::SUID_IrTriggering: {
      const int choice = value.toInt();
      if (choice < IrDisabled || choice > IrCustomConfiguration) return true;
      record[IrByte] = choice == IrDisabled ? 0 : 1;
      if (choice != IrDisabled) setDefaultIrConfiguration(choice == IrDefaultConfiguration);
      break;
    }
    case K7::SUID_ForceSceneFadeTime: {
      const bool forced = value.toBool();
      KVR_SettingItem* duration = getSettingItemByUID(K7::SUID_ForceSceneFadeTimeDuration);
      if (!forced) {
        block::putU16(record, FadeTimeByte, 0);
      } else if (duration) {
        // Through the item, so that its listeners hear of the new duration.
        duration->setValue(KVR_Variant(1), false);
      } else {
        block::putU16(record, FadeTimeByte, K7::FadeUnitsPerSecond);
      }
      if (duration) duration->setEnabled(forced);
      break;
    }
    case K7::SUID_ForceSceneFadeTimeDuration: {
      // The field holds whole 1/25 s up to 65535: a longer time would wrap.
      const int seconds = value.toInt();
      if (seconds < 1 || seconds > MaxFadeSeconds) {
        return KVR_FAIL(KVR_Error_OutOfBounds, "The forced fade time is 1 to 2621 s");
      }
      block::putU16(record, FadeTimeByte, static_cast<uint16_t>(seconds * static_cast<int>(K7::FadeUnitsPerSecond)));
      break;
    }
    default:
      break;
  }
  m_showConfiguration.markChanged();
  return true;
}

void KVR_Kelto7A::createSettingItems() {
  KVR_ZelRtc::appendSettingItems(this, this, false);
  struct Item {
    uint32_t id;
    const char* category;
    const char* name;
  };
  const char* const starting = "Starting Parameters";
  const char* const triggering = "Triggering";
  const char* const functions = "Function Enable";
  addSettingItem(new KVR_SettingItem(SUID_Name, this, "Miscellaneous", "Name", "", KVR_Variant::StringType));
  // The items in their order; the flags are plain on/off items.
  const Item items[] = {{K7::SUID_StartingSceneEnabled, starting, "Scene"},
                        {K7::SUID_StartingSceneNumber, starting, "Scene Number"},
                        {K7::SUID_StartOnLastScene, starting, "Last Scene"},
                        {K7::SUID_SimulateLastDateTimeTrigger, starting, "Simulate the last date/time trigger"},
                        {K7::SUID_TimeCalendarTriggering, triggering, "Time/Calendar"},
                        {K7::SUID_IrTriggering, triggering, "IR"},
                        {K7::SUID_PortsTriggering, triggering, "Ports"},
                        {K7::SUID_PortsReplay, triggering, "Ports Replay"},
                        {K7::SUID_PortsBinary, triggering, "Ports Binary"},
                        {K7::SUID_PagesPriority, "Pages Priority", "Pages Priority"},
                        {K7::SUID_SceneFadeEnabled, functions, "Scene Fade"},
                        {K7::SUID_ForceSceneFadeTime, functions, "Force Scene fade Time"},
                        {K7::SUID_ForceSceneFadeTimeDuration, functions, "Force Scene fade Time duration"},
                        {K7::SUID_DimmerEnabled, functions, "Dimmer"}};
  for (const Item& item : items) {
    KVR_SettingItem* made = nullptr;
    switch (item.id) {
      case K7::SUID_StartingSceneNumber:
        made = new KVR_SettingItem(item.id, this, item.category, item.name, "", KVR_Variant::IntType, KVR_Variant(1),
                                   KVR_Variant(40));
        break;
      case K7::SUID_IrTriggering:
        made = new KVR_SettingItem(item.id, this, item.category, item.name, "", KVR_Variant::NamedVariantType,
                                   getIrConfigurationChoices());
        break;
      case K7::SUID_PagesPriority:
        made = new KVR_SettingItem(item.id, this, item.category, item.name, "", KVR_Variant::NamedVariantType,
                                   getPagesPriorityChoices());
        break;
      case K7::SUID_ForceSceneFadeTimeDuration:
        made = new KVR_SettingItem(item.id, this, item.category, item.name, " sec", KVR_Variant::IntType,
                                   KVR_Variant(1), KVR_Variant(MaxFadeSeconds));
        break;
      default:
        made = new KVR_SettingItem(item.id, this, item.category, item.name, "", KVR_Variant::BoolType);
        break;
    }
    addSettingItem(made);
  }
  if (m_showConfiguration.isLoaded()) pUpdateFadeDurationItem();
}

// Store and restore.

bool KVR_Kelto7A::storeSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  bool changed = false;
  if (!areSettingsSynchronized(false)) {
    if (!KVR_ZelTesminNxpDevice::writeSettingsBlock<BlockSize>(m_settingsBlock, m_word36)) return false;
    pSetSettingsSynchronized(true);
    changed = true;
  }
  if (m_showConfiguration.isLoaded() && m_showConfiguration.isChanged()) {
    if (!m_showConfiguration.write(*this)) return false;
    changed = true;
  }
  if (!applyIrConfiguration(changed)) return false;
  if (!changed || noRestart) return true;
  return restart(false, true);
}

bool KVR_Kelto7A::reloadSettings() {
  m_showConfiguration.invalidate();
  pShowConfiguration();
  return updateParameters(true);
}

bool KVR_Kelto7A::restoreDefaultSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  std::array<uint8_t, BlockSize> defaults = defaultBlock();
  block::putU32(defaults.data(), Word36Offset, static_cast<uint32_t>(m_word36));
  if (!pRestoreDefaultSettingsBlock(defaults.data(), BlockSize, m_settingsBlock.data(), true)) return false;
  m_showConfiguration.useDefaults();
  const bool written = m_showConfiguration.write(*this);
  pUpdateFadeDurationItem();
  if (!written) return false;
  bool changed = true;
  if (!applyIrConfiguration(changed)) return false;
  if (noRestart) return true;
  return restart(false, true);
}

// DMX and ports.

KVR_DmxUniverse* KVR_Kelto7A::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new (std::nothrow) Kelto7AUsbDmxUnivers(static_cast<uint16_t>(index), this, &g_universes[index]);
}

bool KVR_Kelto7A::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  // A fourth universe's record would lie past the block.
  if (!KVR_Kelto7Fields::putUniverseTimings(m_settingsBlock.data(), TimingsOffset, UniverseCount, index, timings)) {
    return false;
  }
  pSettingsChanged();
  return true;
}

bool KVR_Kelto7A::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

// The universes.

KVR_Kelto7A::Kelto7AUsbDmxUnivers::Kelto7AUsbDmxUnivers(uint16_t index, KVR_Kelto7A* owner,
                                                        const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Kelto7A::KVR_Kelto7ADmxUnivers"),
      KVR_Kelto7UsbDmxUniverse(index, owner, configuration),
      m_device(owner) {}

KVR_Kelto7A::Kelto7AUsbDmxUnivers::~Kelto7AUsbDmxUnivers() = default;

KVR_DmxTuning* KVR_Kelto7A::Kelto7AUsbDmxUnivers::getTuning() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  if (!m_tuning) {
    m_tuning.reset(new (std::nothrow) Kelto7ADmxTuning(m_device, static_cast<unsigned short>(getUniverseNumber()),
                                                       static_cast<unsigned short>(getFrameSize())));
    if (!m_tuning) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  }
  return m_tuning.get();
}

// The bootloader.

KVR_Kelto7A_BL::KVR_Kelto7A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto7A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
