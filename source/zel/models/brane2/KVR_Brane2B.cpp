#include "kavrone/zel/models/brane2/KVR_Brane2B.h"

#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_Kelto8Block.h"

namespace {

using Modes = KVR_Brane2ButtonState;

// Universe 0: 512 channels, input and output, no RDM (the universe itself
// refuses input).
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Brane2B>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane2B_BL>(KVR_Brane2B::Facts);

using kvr_kelto8_block::putDouble;
using kvr_kelto8_block::putLe;

uint16_t getU16(const uint8_t* at) {
  return uint16_t(at[0] | at[1] << 8);
}

std::list<KVR_Variant> asList(const std::vector<KVR_Variant>& choices) {
  return std::list<KVR_Variant>(choices.begin(), choices.end());
}

}  // namespace

KVR_Brane2B::KVR_Brane2B(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2B"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs),
      KVR_UsbZelDhRsaCryptography<512>(this) {}

KVR_Brane2B::~KVR_Brane2B() = default;

std::array<uint8_t, KVR_Brane2B::BlockSize> KVR_Brane2B::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> block{};
  uint8_t* b = block.data();
  KVR_Brane2::putDefaultsHead(b, DefaultName, TimingUniverses);
  putDouble(b + 68, 43.6);
  putDouble(b + 76, 3.883);
  putLe(b + 86, 0xFFFFFFFF, 4);
  b[DimmerRangeOffset] = 1;
  b[ColorDimmerOffset] = 2;
  b[94] = 0x06;
  b[95] = 0x0A;
  putLe(b + 96, 60, 2);
  // The program: the leading entries of template row 0 in each transition
  // row (the rest 0), the timing rows, hold time 1200, flags 0x40, Scene.
  uint8_t* program = b + ProgramOffset;
  std::array<uint8_t, KVR_Brane2Program::Size> row0{};
  KVR_Brane2Program::copyTemplate(0, row0.data());
  std::memcpy(program, row0.data(), KVR_Brane2Program::HoldTimeOffset);
  for (int row = 0; row < 5; ++row) std::memset(program + 20 * row + 6, 0, 14);
  putLe(program + KVR_Brane2Program::HoldTimeOffset, 1200, 2);
  putLe(program + KVR_Brane2Program::FlagsOffset, KVR_Brane2Program::ExchangedFlag, 2);
  putLe(program + KVR_Brane2Program::PowerUpOffset, Modes::Scene, 2);
  putLe(b + SwitchOnSceneOffset, 0xFFFF, 2);
  const uint8_t tail[] = {0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01};
  std::memcpy(b + SwitchOnSceneOffset + 2, tail, sizeof tail);
  return block;
}

bool KVR_Brane2B::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  // The key agreement comes before the DMX mode.
  if (!performHandshake()) return false;
  return setDmxIoMode();
}

bool KVR_Brane2B::updateParameters(bool) { return pReadSettingsBlockOnce(); }

void KVR_Brane2B::setSettingsBlock(const uint8_t* block) {
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  decodeButtonProgram();
  pTakeBlockHeader(block);
}

// Settings.

void KVR_Brane2B::createSettingItems() {
  if (getDeviceFirmwareVersion() < SettingsFirmware) return;
  const std::string modes = "Mode Enabled";
  const std::string defaults = "Default Settings";
  auto choiceItem = [this](uint32_t id, const std::string& category, const std::string& name,
                           const std::vector<KVR_Variant>& choices) {
    addSettingItem(new KVR_SettingItem(id, this, category, name, "", KVR_Variant::NamedVariantType, asList(choices)));
  };
  addSettingItem(kvr_common_items::nameItem(this));
  addSettingItem(new KVR_SettingItem(SUID_OffMode, this, modes, "Off Mode", "", KVR_Variant::BoolType));
  addSettingItem(new KVR_SettingItem(SUID_SceneMode, this, modes, "Scene Mode", "", KVR_Variant::BoolType));
  addSettingItem(new KVR_SettingItem(SUID_DimmerMode, this, modes, "Dimmer Mode", "", KVR_Variant::BoolType));
  addSettingItem(new KVR_SettingItem(SUID_ColorMode, this, modes, "Color Mode", "", KVR_Variant::BoolType));
  choiceItem(SUID_SwitchOnMode, defaults, "Default Mode After Switch On", getSwitchOnModeChoices());
  addSettingItem(new KVR_SettingItem(SUID_SwitchOnScene, this, defaults, "Starting Scene After Switch On", "",
                                     KVR_Variant::StringType,
                                     asList(KVR_Brane2AC::getSwitchOnSceneChoices(getMaxSceneCount()))));
  choiceItem(SUID_PowerUpMode, defaults, "Default Mode After Power Up", getPowerUpModeChoices());
  choiceItem(SUID_StartingScene, defaults, "Starting Scene After Power Up",
             KVR_CsaForCsaDevices::getStartSceneChoices());
  choiceItem(SUID_DimmerRange, "Dimmer", "Range", KVR_Brane2AC::getDimmerRangeChoices());
  choiceItem(SUID_ColorDimmerMemory, "Parameters", "Color/Dimmer", KVR_Brane2AC::getColorDimmerChoices());
}

void KVR_Brane2B::getSettingValue(uint32_t id, KVR_Variant& value) {
  const uint8_t* block = m_settingsBlock.data();
  switch (id) {
    case SUID_Name:
      value = KVR_Variant(getName());
      break;
    case SUID_OffMode:
      value = KVR_Variant(m_state.offModeEnabled);
      break;
    case SUID_SceneMode:
      value = KVR_Variant(m_state.sceneModeEnabled);
      break;
    case SUID_DimmerMode:
      value = KVR_Variant(m_state.dimmerModeEnabled);
      break;
    case SUID_ColorMode:
      value = KVR_Variant(m_state.colorModeEnabled);
      break;
    case SUID_SwitchOnMode:
      value = KVR_Brane2AC::getModeChoice(m_state.switchOnMode);
      break;
    case SUID_SwitchOnScene: {
      // A position past the list reads as its first entry.
      const std::vector<KVR_Variant> choices = KVR_Brane2AC::getSwitchOnSceneChoices(getMaxSceneCount());
      const uint16_t position = uint16_t(getU16(block + SwitchOnSceneOffset) + 1);
      value = position < choices.size() ? choices[position] : choices.front();
      break;
    }
    case SUID_PowerUpMode:
      value = KVR_Brane2AC::getModeChoice(m_state.powerUpMode);
      break;
    case SUID_StartingScene:
      value = KVR_CsaForCsaDevices::getStartSceneVariant(uint16_t(getU16(block + PowerUpSceneOffset) + 1));
      break;
    case SUID_DimmerRange:
      value = KVR_Brane2AC::getDimmerRangeChoice(block[DimmerRangeOffset]);
      break;
    case SUID_ColorDimmerMemory:
      value = KVR_Brane2AC::getColorDimmerChoice(block[ColorDimmerOffset]);
      break;
    default:
      break;
  }
}

bool KVR_Brane2B::setSettingValue(uint32_t id, const KVR_Variant& value) {
  uint8_t* block = m_settingsBlock.data();
  switch (id) {
    case SUID_Name:
      setName(value.toString());
      break;
    case SUID_OffMode:
      m_state.offModeEnabled = value.toBool();
      refreshModeItems();
      break;
    case SUID_SceneMode:
      m_state.sceneModeEnabled = value.toBool();
      refreshModeItems();
      break;
    case SUID_DimmerMode:
      m_state.dimmerModeEnabled = value.toBool();
      refreshModeItems();
      break;
    case SUID_ColorMode:
      m_state.colorModeEnabled = value.toBool();
      refreshModeItems();
      break;
    case SUID_SwitchOnMode:
      m_state.switchOnMode = value.toInt();
      refreshModeItems();
      break;
    case SUID_SwitchOnScene: {
      const unsigned int position =
          KVR_Variant_indexOf(KVR_Brane2AC::getSwitchOnSceneChoices(getMaxSceneCount()), value);
      putLe(block + SwitchOnSceneOffset, uint16_t(position - 1), 2);
      break;
    }
    case SUID_PowerUpMode:
      m_state.powerUpMode = value.toInt();
      break;
    case SUID_StartingScene:
      putLe(block + PowerUpSceneOffset, uint16_t(value.toInt() - 1), 2);
      break;
    case SUID_DimmerRange:
      block[DimmerRangeOffset] = uint8_t(value.toInt());
      break;
    case SUID_ColorDimmerMemory:
      block[ColorDimmerOffset] = uint8_t(value.toInt());
      break;
    default:
      break;
  }
  encodeButtonProgram();
  pSetSettingsSynchronized(false);
  return true;
}

std::vector<KVR_Variant> KVR_Brane2B::getSwitchOnModeChoices() const {
  return KVR_Brane2AC::switchOnModeChoices(m_state.sceneModeEnabled, m_state.colorModeEnabled,
                                           m_state.dimmerModeEnabled);
}

std::vector<KVR_Variant> KVR_Brane2B::getPowerUpModeChoices() const {
  return KVR_Brane2AC::powerUpModeChoices(m_state.sceneModeEnabled, m_state.colorModeEnabled, m_state.dimmerModeEnabled,
                                          m_state.offModeEnabled, m_state.switchOnMode);
}

void KVR_Brane2B::refreshModeItems() {
  KVR_SettingItem* switchOn = pItem(SUID_SwitchOnMode);
  if (switchOn) switchOn->setEnabled(m_state.offModeEnabled);
  KVR_Brane2::refreshChoices(switchOn, getSwitchOnModeChoices());
  if (KVR_SettingItem* scene = pItem(SUID_SwitchOnScene)) scene->setEnabled(m_state.offModeEnabled);
  KVR_Brane2::refreshChoices(pItem(SUID_PowerUpMode), getPowerUpModeChoices());
  const int enabled = int(m_state.sceneModeEnabled) + int(m_state.colorModeEnabled) + int(m_state.dimmerModeEnabled);
  // The last mode cannot be switched off.
  const struct {
    uint32_t id;
    bool on;
  } items[] = {{SUID_SceneMode, m_state.sceneModeEnabled},
               {SUID_ColorMode, m_state.colorModeEnabled},
               {SUID_DimmerMode, m_state.dimmerModeEnabled}};
  for (const auto& mode : items) {
    if (KVR_SettingItem* item = pItem(mode.id)) item->setEnabled(!(enabled == 1 && mode.on));
  }
}

void KVR_Brane2B::decodeButtonProgram() {
  if (getDeviceFirmwareVersion() < SettingsFirmware) return;
  KVR_Brane2Program::decode(m_settingsBlock.data() + ProgramOffset, m_state);
  const KVR_Brane2BButtonState state = m_state;
  auto force = [this](uint32_t id, const KVR_Variant& value) {
    if (KVR_SettingItem* item = pItem(id)) item->setValue(value, false);
  };
  force(SUID_SceneMode, KVR_Variant(state.sceneModeEnabled));
  force(SUID_DimmerMode, KVR_Variant(state.dimmerModeEnabled));
  force(SUID_ColorMode, KVR_Variant(state.colorModeEnabled));
  force(SUID_SwitchOnMode, KVR_Brane2AC::getModeChoice(state.switchOnMode));
  force(SUID_PowerUpMode, KVR_Brane2AC::getModeChoice(state.powerUpMode));
  refreshModeItems();
  // The copy holds the program as the device will get it back.
  encodeButtonProgram();
}

void KVR_Brane2B::encodeButtonProgram() {
  KVR_Brane2Program::encode(m_state, m_settingsBlock.data() + ProgramOffset);
}

KVR_SettingItem* KVR_Brane2B::pItem(uint32_t id) {
  // Only items already built: the changer never builds the list.
  const KVR_ZelSettingsInterface& settings = *this;
  if (settings.getSettingsCount() == 0) return nullptr;
  return getSettingItemByUID(id);
}

std::string KVR_Brane2B::getFunctionName(unsigned int index) {
  static const char* const names[] = {"Next", "Previous", "Mode", "On/Off"};
  return index < std::size(names) ? names[index] : std::string();
}

KVR_Brane2B::KVR_Brane2DmxUniverse::KVR_Brane2DmxUniverse(KVR_Brane2B* owner)
    : KVR_Object("KVR_Brane2DmxUniverse"), KVR_Brane2CipherUniverse(owner, &UniverseRecord) {}

KVR_Brane2B::KVR_Brane2DmxUniverse::~KVR_Brane2DmxUniverse() = default;

// The bootloader.

KVR_Brane2B_BL::KVR_Brane2B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2B_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
