/*
 * Maps setting ids to bytes of one settings block and moves that block to and from the device
 * through its base classes. Ids it does not know itself go to the clock helper first and then to
 * the network helper, which needs an object that also has a Wi-Fi or internet part. Changes are
 * made in memory and announced with pSettingsChanged; storeSettings writes them, the start scene
 * before the block. Operations that may replace the block also ask the network helper to refresh
 * its items.
 */
#include "kavrone/zel/models/brane5/KVR_Brane5A.h"

#include <cstring>
#include <list>
#include <new>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Fail.h"

namespace {

using block = KVR_FamilyBlock;

constexpr uint32_t LedLevelCount = 256;
constexpr uint8_t RgbLedLiveBit = 0x01;
constexpr uint8_t RgbLedStandAloneBit = 0x02;

// The texts "0" to "255" the scene LED level is chosen from.
std::list<KVR_Variant> ledLevelChoices() {
  std::list<KVR_Variant> choices;
  // The position of each text is its level, which ledLevelIndex and pLedLevel both rely on.
  for (uint32_t level = 0; level < LedLevelCount; ++level) choices.emplace_back(std::to_string(level));
  return choices;
}

// The position of value among the LED level texts, NoLedLevel when it is
// none of them.
uint16_t ledLevelIndex(const KVR_Variant& value) {
  uint16_t index = 0;
  // The loop keeps the temporary list alive until it ends, so the references into it stay valid.
  // The text "52" is found at position 52.
  for (const KVR_Variant& choice : ledLevelChoices()) {
    if (choice == value) return index;
    ++index;
  }
  return KVR_Brane5A::NoLedLevel;
}

// The position is the peripheral index, and getPeripheralName passes the length as a literal 2, so
// a new name needs that number changed too.
const char* const PeripheralNames[] = {"ESP82xx", "Capsens"};

// Takes the result of a non-throwing new: a null item is recorded as out of memory and skipped, so
// the remaining items are still added.
void addItem(KVR_ZelSettingsInterface& settings, KVR_SettingItem* item) {
  if (!item) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return;
  }
  settings.addSettingItem(item);
}

}  // namespace

KVR_Brane5A::KVR_Brane5A() : KVR_Object("KVR_Brane5A"), KVR_CsaForCsaDevices(this), KVR_ZelRtc(this) {}

KVR_Brane5A::~KVR_Brane5A() = default;

// Builds the defaults from a zeroed array, so bytes not named below are zero. The fields are
// written at their block offsets, in the layout that getSettingValue decodes.
std::array<uint8_t, KVR_Brane5A::BlockSize> KVR_Brane5A::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> bytes{};
  uint8_t* b = bytes.data();
  std::memcpy(b + NameOffset, "Brane5A", 7);
  b[32] = 31;  // summer switch: 31 March
  b[33] = 3;
  b[34] = 27;  // winter switch: 27 October
  b[35] = 10;
  // Four 16-bit values per universe, eight bytes apart, as setUniverseTimings addresses them:
  // universe 2 starts at TimingsOffset + 16.
  for (uint32_t universe = 0; universe < TimingUniverses; ++universe) {
    const uint32_t at = TimingsOffset + 8 * universe;
    block::putU16(b, at, 100);
    block::putU16(b, at + 2, 18);
    block::putU16(b, at + 4, 2);
    block::putU16(b, at + 6, 1);
  }
  const uint8_t field60[] = {0x35, 0x21, 0x01, 0x35};
  std::memcpy(b + 60, field60, sizeof field60);
  // The conversion to unsigned wraps modulo 2^32, so -300 is stored as 0xFFFFFED4 and comes back
  // as -300 when read as a signed 32-bit number.
  block::putU32(b, Clock.timeZone, static_cast<uint32_t>(-300));
  block::putDouble(b, Clock.latitude, 40.75);
  block::putDouble(b, Clock.longitude, -73.95);
  b[SceneParameterModeOffset] = 2;
  // A position in the level list, so it shows as "52".
  block::putU16(b, LedLevelOffset, 52);
  // The two flags share this byte and both start switched on, giving 0x03.
  b[LedFlagsOffset] = RgbLedLiveBit | RgbLedStandAloneBit;
  b[98] = 1;
  b[Clock.ntpEnable] = 1;
  b[133] = 3;
  b[134] = 1;
  b[201] = 0x7E;
  b[202] = 0x09;
  b[207] = 1;
  return bytes;
}

std::vector<KVR_Variant> KVR_Brane5A::getSceneParameterModeChoices() {
  const std::list<KVR_Variant> choices = KVR_SceneKeySettings::sceneParameterModeChoices();
  return {choices.begin(), choices.end()};
}

KVR_Variant KVR_Brane5A::sceneParameterModeChoice(int mode) {
  return KVR_SceneKeySettings::sceneParameterModeChoice(mode);
}

// The map is filled on the first call, under the mutex, and not changed here afterwards, so the
// returned reference can be read after the lock is released. It lives as long as the device. The
// position of a name in KeyNames becomes its number, which sendEvent puts into the frame.
const std::map<std::string, uint32_t>& KVR_Brane5A::getStateKeyIndexMap() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!m_keyIndexMapBuilt) {
    for (uint32_t index = 0; index < KeyCount; ++index) m_keyIndexMap[KeyNames[index]] = index;
    m_keyIndexMapBuilt = true;
  }
  return m_keyIndexMap;
}

// A stored level outside 0 to 255 yields an empty text and a recorded error instead of a number
// that is not among the choices.
KVR_Variant KVR_Brane5A::pLedLevel() {
  const uint16_t index = block::getU16(m_settingsBlock.data(), LedLevelOffset);
  if (index >= LedLevelCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "The stored scene LED level is none of the offered levels");
    return KVR_Variant(std::string());
  }
  return KVR_Variant(std::to_string(index));
}

// Reads from the block in memory, except for the name and the start scene, which have getters of
// their own. An id that no helper claims leaves value unchanged.
void KVR_Brane5A::getSettingValue(uint32_t id, KVR_Variant& value) {
  const uint8_t* b = m_settingsBlock.data();
  switch (id) {
    case SUID_Name:
      value = KVR_Variant(getName().toUtf8String());
      return;
    case SUID_StartingScene:
      value = getStartSceneVariant(getStartScene());
      return;
    case SUID_White:
      value = KVR_DmxComputedStandAloneInterface::getOutputOptimizationVariant(b[WhiteOffset]);
      return;
    case SUID_CenterButtonAction:
      value = KVR_SceneKeySettings::centerButtonActionChoice(b[CenterButtonOffset]);
      return;
    case SUID_SceneParameterMode:
      value = sceneParameterModeChoice(b[SceneParameterModeOffset]);
      return;
    case SUID_ResetColor:
    case SUID_ResetDimmer:
    case SUID_ResetSaturation:
      // Needs the three reset ids to be consecutive and in the order of their bytes, as
      // createSettingItems also assumes when it counts up from SUID_ResetColor.
      value = KVR_Variant(b[ResetColorOffset + (id - SUID_ResetColor)] != 0);
      return;
    case SUID_SceneLedLightLevel:
      value = pLedLevel();
      return;
    case SUID_RgbLedLive:
      value = KVR_Variant((b[LedFlagsOffset] & RgbLedLiveBit) != 0);
      return;
    case SUID_RgbLedStandAlone:
      value = KVR_Variant((b[LedFlagsOffset] & RgbLedStandAloneBit) != 0);
      return;
    default:
      // The clock helper returns true when the id was its own, which ends the search before the
      // network ids are tested.
      if (block::getClockSetting(b, Clock, id, value)) return;
      if (KVR_FamilyNetworkSettings::isIpSetting(id)) {
        // The Wi-Fi part comes in through a derived class, so only the dynamic type can tell
        // whether it is there. Without it the cast gives null and the value stays as it was.
        if (auto* wifi = dynamic_cast<KVR_WifiEsp82xx*>(this))
          m_networkSettings.pGetIpSettingValue(*wifi, b, id, value);
      } else if (KVR_FamilyNetworkSettings::isInternetSetting(id)) {
        if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
          m_networkSettings.pGetWifiSettingValue(*internet, b, id, value);
        }
      }
      return;
  }
}

// Changes the block in memory only, following the same order of cases and helpers as
// getSettingValue. The result is true for every id.
bool KVR_Brane5A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  uint8_t* b = m_settingsBlock.data();
  switch (id) {
    case SUID_Name:
      setName(value.toString());
      break;
    case SUID_StartingScene:
      setStartScene(static_cast<uint16_t>(value.toInt()));
      break;
    case SUID_White:
      b[WhiteOffset] = static_cast<uint8_t>(value.toInt());
      break;
    case SUID_CenterButtonAction:
      b[CenterButtonOffset] = static_cast<uint8_t>(value.toInt());
      break;
    case SUID_SceneParameterMode:
      b[SceneParameterModeOffset] = static_cast<uint8_t>(value.toInt());
      break;
    case SUID_ResetColor:
    case SUID_ResetDimmer:
    case SUID_ResetSaturation:
      b[ResetColorOffset + (id - SUID_ResetColor)] = value.toBool() ? 1 : 0;
      break;
    case SUID_SceneLedLightLevel:
      // Stores the position of the text, or NoLedLevel when the value is none of the offered
      // texts.
      block::putU16(b, LedLevelOffset, ledLevelIndex(value));
      break;
    case SUID_RgbLedLive:
    case SUID_RgbLedStandAlone: {
      const uint8_t bit = id == SUID_RgbLedLive ? RgbLedLiveBit : RgbLedStandAloneBit;
      // Touches only the chosen flag: switching off 0x02 in 0x03 leaves 0x01, so the other LED
      // setting survives.
      b[LedFlagsOffset] = static_cast<uint8_t>(value.toBool() ? b[LedFlagsOffset] | bit : b[LedFlagsOffset] & ~bit);
      break;
    }
    default:
      // A clock id is finished here; the break still leads to pSettingsChanged below.
      if (block::setClockSetting(b, Clock, id, value)) break;
      if (KVR_FamilyNetworkSettings::isIpSetting(id)) {
        if (auto* wifi = dynamic_cast<KVR_WifiEsp82xx*>(this))
          m_networkSettings.pSetIpSettingValue(*wifi, b, id, value);
      } else if (KVR_FamilyNetworkSettings::isInternetSetting(id)) {
        if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
          m_networkSettings.pSetWifiSettingValue(*internet, b, id, value);
        }
      }
      break;
  }
  pSettingsChanged();
  return true;
}

bool KVR_Brane5A::storeSettings(bool noRestart) {
  // Held until the return, so the scene and the block are written under one lock.
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  // With this show version the scene step is skipped and only the block is stored.
  if (getShowVersionIntoDevice() != 0x1FF) {
    // The held scene is read from the show first when nobody has asked for
    // it yet, so that a store never writes the placeholder into the show.
    getStartScene();
    // A failed scene write ends the store before the block is sent.
    if (!writeStartSceneIfChanged()) return false;
  }
  return pStoreSettingsBlock(m_settingsBlock.data(), BlockSize, noRestart);
}

// The start scene is refreshed on its own because it is kept in the show and not in the block. The
// network items are marked before the block is read, so the request stands even if that read
// fails.
bool KVR_Brane5A::reloadSettings() {
  if (!updateStartSceneSettingItem()) return false;
  m_networkSettings.requestItemRefresh();
  return updateParameters(true);
}

// Passes both the defaults and the live block to the base class. The item refresh is requested
// beforehand and so takes place whatever the result, unlike in applyConfigurationBlock.
bool KVR_Brane5A::restoreDefaultSettings(bool noRestart) {
  const std::array<uint8_t, BlockSize> defaults = defaultSettingsBlock();
  m_networkSettings.requestItemRefresh();
  return pRestoreDefaultSettingsBlock(defaults.data(), BlockSize, m_settingsBlock.data(), noRestart);
}

// A refused block returns early, leaving the network items without a refresh request.
bool KVR_Brane5A::applyConfigurationBlock(const std::vector<unsigned char>& received) {
  if (!pAcceptConfigurationBlock(received, m_settingsBlock.data(), BlockSize)) return false;
  m_networkSettings.requestItemRefresh();
  return true;
}

// Both steps work on the buffer passed in and not on m_settingsBlock. The base class goes first,
// then the network helper clears the passwords, whose places only it knows here; it gets the size
// along with the bytes.
void KVR_Brane5A::pClearSecrets(std::vector<unsigned char>& handedOver) {
  KVR_ZelDevice::pClearSecrets(handedOver);
  m_networkSettings.clearPasswords(handedOver.data(), handedOver.size());
}

bool KVR_Brane5A::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  // The limit is the number of timing records in the block, not the number of universes the device
  // reports. A null array is refused with the same error.
  if (index >= TimingUniverses || !timings) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "The settings block holds the timings of universes 0 to 2");
  }
  // Universe 1, value 2 goes to TimingsOffset + 8 + 4, that is 12 bytes in.
  for (uint32_t i = 0; i < 4; ++i) block::putU16(m_settingsBlock.data(), TimingsOffset + 8 * index + 2 * i, timings[i]);
  pSettingsChanged();
  return true;
}

std::string KVR_Brane5A::getPeripheralName(unsigned int index) {
  return block::peripheralName(PeripheralNames, 2, index);
}

// Every item gets this object as its changer, through which its value is read and set, so the ids
// used here need matching cases in getSettingValue and setSettingValue or in the helpers behind
// them.
void KVR_Brane5A::createSettingItems() {
  KVR_ZelSettingsInterface& settings = *this;
  KVR_SettingItemChanger* changer = this;
  addItem(settings,
          new (std::nothrow) KVR_SettingItem(SUID_Name, changer, "Miscellaneous", "Name", "", KVR_Variant::StringType));
  addStartSceneSettingItem(settings, changer);
  addItem(settings, new (std::nothrow) KVR_SettingItem(SUID_CenterButtonAction, changer, "Center Button Settings",
                                                       "Center Button Management", "", KVR_Variant::NamedVariantType,
                                                       KVR_SceneKeySettings::centerButtonActionChoices()));
  addItem(settings, new (std::nothrow) KVR_SettingItem(SUID_SceneParameterMode, changer, "Parameters", "Color/Dimmer",
                                                       "", KVR_Variant::NamedVariantType,
                                                       KVR_SceneKeySettings::sceneParameterModeChoices()));
  // The order must follow the ids, since item i gets the id SUID_ResetColor + i.
  const char* const resets[] = {"Reset Color", "Reset Dimmer", "Reset Saturation"};
  for (uint32_t i = 0; i < 3; ++i) {
    addItem(settings, new (std::nothrow) KVR_SettingItem(SUID_ResetColor + i, changer, "Re-Select Scene", resets[i], "",
                                                         KVR_Variant::BoolType));
  }
  addItem(settings,
          new (std::nothrow) KVR_SettingItem(SUID_SceneLedLightLevel, changer, "LED indicators",
                                             "Scene LED Light Level", "", KVR_Variant::StringType, ledLevelChoices()));
  addItem(settings, new (std::nothrow) KVR_SettingItem(SUID_RgbLedLive, changer, "LED indicators",
                                                       "RGB LED Enable (Live Ch.1-3)", "", KVR_Variant::BoolType));
  addItem(settings, new (std::nothrow) KVR_SettingItem(SUID_RgbLedStandAlone, changer, "LED indicators",
                                                       "RGB LED Enable (Standalone)", "", KVR_Variant::BoolType));
  const std::vector<KVR_Variant> whites = KVR_DmxComputedStandAloneInterface::getOutputOptimizationChoices();
  addItem(settings,
          new (std::nothrow) KVR_SettingItem(SUID_White, changer, "RGBW", "White", "", KVR_Variant::NamedVariantType,
                                             std::list<KVR_Variant>(whites.begin(), whites.end())));
  KVR_ZelRtc::appendSettingItems(&settings, changer);
  // Internet items need both the reported support and the interface in the object's dynamic type;
  // one without the other adds nothing.
  if (isInterfaceSupported(KVR_InterfaceType_Internet)) {
    if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
      internet->addSettingItems(true, true, true, true, true);
    }
  }
  if (auto* wifi = dynamic_cast<KVR_WifiEsp82xx*>(this)) wifi->addEthernetSettingItems(&settings, changer);
  // Requested last, when the network items that the refresh concerns have been added.
  m_networkSettings.requestItemRefresh();
}
