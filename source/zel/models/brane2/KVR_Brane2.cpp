#include "kavrone/zel/models/brane2/KVR_Brane2.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/runtime/values/KVR_WString.h"
#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_Kelto8Block.h"
#include "zel/usb/KVR_ZelUsbDeviceLocks.h"

namespace {

using State = KVR_Brane2ButtonState;

constexpr uint8_t RequestBusy = 0x26;

struct Choice {
  int32_t value;
  const char* name;
};

const Choice ButtonActions[] = {{0, "Short Touch"}, {1, "Touch and Hold"}, {2, "Disabled"}};
const Choice DimmerRanges[] = {{0, "0->100%"}, {1, "0->200 % saturate color to white form 100%-200%"}};
const Choice ColorModes[] = {{0, "RGB"}, {2, "Temperature"}};
const Choice ColorDimmerMemories[] = {{0, "Same values for All scenes"},
                                      {1, "Specific values for each scene"},
                                      {2, "Reset to default values after selecting a new scene"}};
const Choice PortFunctions[] = {{0, "Disabled"},
                                {1, "Toggle On/Toggle Off (rising edge)"},
                                {2, "Next (rising edge)"},
                                {3, "Next + Off (rising edge)"},
                                {4, "Turn On (rising edge)"},
                                {5, "Turn Off (rising edge)"},
                                {6, "Port 1"}};
const Choice Modes[] = {{-1, "last Mode"},        {0, "Dimmer"},           {1, "Scene"},           {2, "Color"},
                        {3, "Off (next Dimmer)"}, {4, "Off (next Scene)"}, {5, "Off (next Color)"}};

template <size_t N>
KVR_Variant choiceOf(const Choice (&list)[N], int32_t value) {
  for (const Choice& choice : list) {
    if (choice.value == value) return KVR_Variant(KVR_NamedVariant(KVR_WString(choice.name), KVR_Variant(value)));
  }
  return KVR_Variant(KVR_NamedVariant());
}

template <size_t N>
std::vector<KVR_Variant> choicesOf(const Choice (&list)[N]) {
  std::vector<KVR_Variant> choices;
  for (const Choice& choice : list) choices.push_back(choiceOf(list, choice.value));
  return choices;
}

std::list<KVR_Variant> asList(const std::vector<KVR_Variant>& choices) {
  return std::list<KVR_Variant>(choices.begin(), choices.end());
}

bool contains(const std::list<KVR_Variant>& list, const KVR_Variant& value) {
  for (const KVR_Variant& element : list) {
    if (element == value) return true;
  }
  return false;
}

uint16_t getU16(const uint8_t* at) {
  return uint16_t(at[0] | at[1] << 8);
}

void putU16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

}  // namespace

KVR_Brane2::~KVR_Brane2() = default;

bool KVR_Brane2::isIoModeRefused(KVR_DmxUniverse::KVR_IoMode mode) {
  return mode == KVR_DmxUniverse::IoMode_Input || mode == KVR_DmxUniverse::IoMode_EventInput;
}

bool KVR_Brane2::waitWhileBusy(KVR_ZelUsbDevice& device) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(&device));
  if (!device.isCommunicationOpen()) return false;
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMicroSeconds();
  for (;;) {
    uint8_t busy = 0;
    if (!device.vendorRequestChunked(RequestBusy, 0, 1, &busy)) return false;
    if (busy == 0) return true;
    // A device that never reads idle must not hold the caller forever.
    if (clock.getElapsedMicroSeconds() - start >= BusyWaitLimitMs * 1000) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_Brane2::waitWhileBusy] the device stays busy");
    }
    clock.sleepMilliSeconds(BusyPollPauseMs);
  }
}

bool KVR_Brane2::writeAndAwaitRestart(KVR_ZelUsbDevice& device, const RestartSteps& steps, uint32_t settleMs) {
  KVR_Device::CallGuard call(device);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(&device));
  KVR_ZelUsbBus* bus = device.getUsbBus();
  if (!bus) return KVR_FAIL(KVR_Error_InternalError, "[KVR_Brane2] The device has no bus to come back on");
  KVR_UsbTransfert* old = nullptr;
  if (!device.isCommunicationOpen() || !(old = device.pTakeUsbTransfert())) {
    return KVR_FAIL(device.getUsbTransfert() ? KVR_Error_DeviceNotOpened : KVR_Error_NoUsbTransferMethod, "");
  }
  // The device leaves the bus once it took the block and comes back under
  // the same serial number.
  KVR_AwaitedUsbDevice* awaited =
      bus->addAwaitedDevice(device.getVendorId(), device.getProductId(), device.getSerialNumberText());
  if (!awaited) {
    old->releaseReference();
    return false;
  }
  old->setCloseDeviceOnRemoval(false);
  if (!steps.write()) {
    bus->removeAwaitedDevice(awaited);
    old->setCloseDeviceOnRemoval(true);
    old->releaseReference();
    return false;
  }
  bool reloaded = false;
  {
    // The host sees the device as it was and, once back, as it is then.
    KVR_NotificationsOff quiet(device);
    if (!device.isClosing()) device.close(KVR_DeviceState_Restarting, KVR_Error_NoError);
    if (!steps.waitForLeave(old)) {
      bus->removeAwaitedDevice(awaited);
      old->releaseReference();
      return false;
    }
    // Re-opening takes the bus mutex, which comes before the device's.
    KVR_DeviceUnlocked unlocked(device);
    reloaded = steps.reload(awaited);
  }
  old->close();
  old->releaseReference();
  if (!reloaded) return false;
  KVR_Clock::current().sleepMilliSeconds(settleMs);
  return true;
}

void KVR_Brane2::refreshChoices(KVR_SettingItem* item, const std::vector<KVR_Variant>& choices) {
  if (!item) return;
  const std::list<KVR_Variant> list = asList(choices);
  const std::list<KVR_Variant>& current = item->getAllowedValues();
  const bool same =
      current.size() == list.size() && std::equal(current.begin(), current.end(), list.begin(),
                                                  [](const KVR_Variant& a, const KVR_Variant& b) { return a == b; });
  if (same) return;
  // With no mode enabled the list is empty: the item keeps its value.
  if (!list.empty() && !contains(list, item->getValue())) item->setValue(list.front(), true);
  item->setAllowedValues(list);
}

void KVR_Brane2::putUniverseTimings(uint8_t* block, unsigned int index, const unsigned short* timings) {
  kvr_kelto8_block::putTimings(block, index, timings);
}

void KVR_Brane2::putDefaultsHead(uint8_t* block, const char* name, unsigned int universes) {
  std::memcpy(block + KVR_ZelDevice::NameOffset, name, std::strlen(name));
  const uint8_t dates[] = {0x1F, 0x03, 0x1B, 0x0A};
  std::memcpy(block + 32, dates, sizeof dates);
  const unsigned short timings[] = {100, 18, 2, 1};
  for (unsigned int universe = 0; universe < universes; ++universe) {
    kvr_kelto8_block::putTimings(block, universe, timings);
  }
  kvr_kelto8_block::putLe(block + 64, 60, 4);
}

KVR_Brane2AC::KVR_Brane2AC(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2AC"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelVarlowNxpDevice(transfer, bus),
      KVR_UsbCsaDevice(this) {}

KVR_Brane2AC::~KVR_Brane2AC() = default;

// Choice builders.

KVR_Variant KVR_Brane2AC::getButtonActionChoice(int32_t value) {
  return choiceOf(ButtonActions, value);
}
std::vector<KVR_Variant> KVR_Brane2AC::getButtonActionChoices() {
  return choicesOf(ButtonActions);
}
KVR_Variant KVR_Brane2AC::getDimmerRangeChoice(int32_t value) {
  return choiceOf(DimmerRanges, value);
}
std::vector<KVR_Variant> KVR_Brane2AC::getDimmerRangeChoices() {
  return choicesOf(DimmerRanges);
}
KVR_Variant KVR_Brane2AC::getColorModeChoice(int32_t value) {
  return choiceOf(ColorModes, value);
}
std::vector<KVR_Variant> KVR_Brane2AC::getColorModeChoices() {
  return choicesOf(ColorModes);
}
KVR_Variant KVR_Brane2AC::getColorDimmerChoice(int32_t value) {
  return choiceOf(ColorDimmerMemories, value);
}
std::vector<KVR_Variant> KVR_Brane2AC::getColorDimmerChoices() {
  return choicesOf(ColorDimmerMemories);
}
KVR_Variant KVR_Brane2AC::getPortFunctionChoice(int32_t value) {
  return choiceOf(PortFunctions, value);
}
std::vector<KVR_Variant> KVR_Brane2AC::getPortFunctionChoices() {
  return choicesOf(PortFunctions);
}
KVR_Variant KVR_Brane2AC::getModeChoice(int32_t value) {
  return choiceOf(Modes, value);
}

std::vector<KVR_Variant> KVR_Brane2AC::switchOnModeChoices(bool scene, bool color, bool dimmer) {
  std::vector<KVR_Variant> choices;
  if (int(scene) + int(color) + int(dimmer) >= 2) choices.push_back(getModeChoice(State::LastMode));
  if (scene) choices.push_back(getModeChoice(State::Scene));
  if (color) choices.push_back(getModeChoice(State::Color));
  if (dimmer) choices.push_back(getModeChoice(State::Dimmer));
  return choices;
}

std::vector<KVR_Variant> KVR_Brane2AC::powerUpModeChoices(bool scene, bool color, bool dimmer, bool canSwitch,
                                                          int32_t switchOnMode) {
  std::vector<KVR_Variant> choices;
  // An off state only for a mode the next switch-on can enter.
  auto add = [&](bool enabled, int32_t mode, int32_t off) {
    if (!enabled) return;
    choices.push_back(getModeChoice(mode));
    if (canSwitch && (switchOnMode == State::LastMode || switchOnMode == mode)) choices.push_back(getModeChoice(off));
  };
  add(scene, State::Scene, State::OffScene);
  add(color, State::Color, State::OffColor);
  add(dimmer, State::Dimmer, State::OffDimmer);
  return choices;
}

std::vector<KVR_Variant> KVR_Brane2AC::getSwitchOnModeChoices() const {
  return switchOnModeChoices(m_state.sceneModeEnabled, m_state.colorModeEnabled, m_state.dimmerModeEnabled);
}

std::vector<KVR_Variant> KVR_Brane2AC::getPowerUpModeChoices() const {
  return powerUpModeChoices(m_state.sceneModeEnabled, m_state.colorModeEnabled, m_state.dimmerModeEnabled,
                            m_state.onOffAction != State::Disabled, m_state.switchOnMode);
}

std::vector<KVR_Variant> KVR_Brane2AC::getSwitchOnSceneChoices(uint32_t sceneCount) {
  std::vector<KVR_Variant> choices{KVR_Variant(std::string("last Scene played"))};
  for (uint32_t scene = 1; scene <= sceneCount; ++scene) choices.emplace_back(std::to_string(scene));
  return choices;
}

std::vector<KVR_Variant> KVR_Brane2AC::getSwitchOnSceneChoices() {
  return getSwitchOnSceneChoices(getMaxSceneCount());
}

// Schema.

void KVR_Brane2AC::createSettingItems() {
  const std::string button = "ON / OFF / Mode button";
  const std::string modes = "Mode Enabled";
  const std::string defaults = "Default Settings";
  auto choiceItem = [this](uint32_t id, const std::string& category, const std::string& name,
                           const std::vector<KVR_Variant>& choices) {
    addSettingItem(new KVR_SettingItem(id, this, category, name, "", KVR_Variant::NamedVariantType, asList(choices)));
  };
  addSettingItem(kvr_common_items::nameItem(this));
  choiceItem(SUID_OnOffAction, button, "ON To OFF", getButtonActionChoices());
  choiceItem(SUID_ModeChangeAction, button, "Change Mode", getButtonActionChoices());
  addSettingItem(new KVR_SettingItem(SUID_HoldTime, this, button, "Hold Time", "ms", KVR_Variant::IntType,
                                     KVR_Variant(60), KVR_Variant(10000)));
  addSettingItem(new KVR_SettingItem(SUID_SceneMode, this, modes, "Scene Mode", "", KVR_Variant::BoolType));
  addSettingItem(new KVR_SettingItem(SUID_DimmerMode, this, modes, "Dimmer Mode", "", KVR_Variant::BoolType));
  addSettingItem(new KVR_SettingItem(SUID_ColorMode, this, modes, "Color Mode", "", KVR_Variant::BoolType));
  choiceItem(SUID_SwitchOnMode, defaults, "Default Mode After Switch On", getSwitchOnModeChoices());
  addSettingItem(new KVR_SettingItem(SUID_SwitchOnScene, this, defaults, "Starting Scene After Switch On", "",
                                     KVR_Variant::StringType, asList(getSwitchOnSceneChoices())));
  choiceItem(SUID_PowerUpMode, defaults, "Default Mode After Power Up", getPowerUpModeChoices());
  choiceItem(SUID_StartingScene, defaults, "Starting Scene After Power Up",
             KVR_CsaForCsaDevices::getStartSceneChoices());
  choiceItem(SUID_DimmerRange, "Dimmer", "Range", getDimmerRangeChoices());
  choiceItem(SUID_ColorDimmerMemory, "Parameters", "Color/Dimmer", getColorDimmerChoices());
  if (uint16_t(getDeviceFirmwareVersion()) >= ColorModeFirmware) {
    choiceItem(SUID_ColorModeKind, "Parameters", "Color Mode", getColorModeChoices());
  }
  choiceItem(SUID_PortFunction, "Port", "Function", getPortFunctionChoices());
}

void KVR_Brane2AC::getSettingValue(uint32_t id, KVR_Variant& value) {
  const uint8_t* block = pSettingsBlock();
  switch (id) {
    case SUID_Name:
      value = KVR_Variant(getName());
      break;
    case SUID_StartingScene:
      value = KVR_CsaForCsaDevices::getStartSceneVariant(uint16_t(getU16(block + PowerUpSceneOffset) + 1));
      break;
    case SUID_OnOffAction:
      value = getButtonActionChoice(m_state.onOffAction);
      break;
    case SUID_ModeChangeAction:
      value = getButtonActionChoice(m_state.modeChangeAction);
      break;
    case SUID_HoldTime:
      value = KVR_Variant(getU16(block + HoldTimeOffset));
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
      value = getModeChoice(m_state.switchOnMode);
      break;
    case SUID_SwitchOnScene: {
      // A position past the list (0xFFFE for a value that was not in it)
      // reads as the first entry.
      const std::vector<KVR_Variant> choices = getSwitchOnSceneChoices();
      const uint16_t position = uint16_t(getU16(block + SwitchOnSceneOffset) + 1);
      value = position < choices.size() ? choices[position] : choices.front();
      break;
    }
    case SUID_PowerUpMode:
      value = getModeChoice(m_state.powerUpMode);
      break;
    case SUID_DimmerRange:
      value = getDimmerRangeChoice(block[DimmerRangeOffset]);
      break;
    case SUID_ColorModeKind:
      value = getColorModeChoice(block[ColorModeOffset]);
      break;
    case SUID_ColorDimmerMemory:
      value = getColorDimmerChoice(block[ColorDimmerOffset]);
      break;
    case SUID_PortFunction:
      value = getPortFunctionChoice(getPortFunction());
      break;
    default:
      break;
  }
}

bool KVR_Brane2AC::setSettingValue(uint32_t id, const KVR_Variant& value) {
  uint8_t* block = pSettingsBlock();
  // Choosing one mode while the mode button is disabled leaves it alone.
  auto onlyMode = [this](bool on, uint32_t other1, uint32_t other2) {
    if (m_state.modeChangeAction == State::Disabled && on) {
      pSetItem(other1, KVR_Variant(false));
      pSetItem(other2, KVR_Variant(false));
    }
    refreshModeItems();
  };
  switch (id) {
    case SUID_Name:
      setName(value.toString());
      break;
    case SUID_StartingScene:
      putU16(block + PowerUpSceneOffset, uint16_t(value.toInt() - 1));
      break;
    case SUID_OnOffAction:
      m_state.onOffAction = value.toInt();
      // The two buttons keep complementary actions while neither is off.
      if (m_state.onOffAction != State::Disabled && m_state.modeChangeAction != State::Disabled) {
        pSetItem(SUID_ModeChangeAction, getButtonActionChoice(1 - m_state.onOffAction));
      }
      pEnableItem(SUID_SwitchOnMode, m_state.onOffAction != State::Disabled);
      pEnableItem(SUID_SwitchOnScene, m_state.onOffAction != State::Disabled);
      refreshModeItems();
      break;
    case SUID_ModeChangeAction:
      m_state.modeChangeAction = value.toInt();
      if (m_state.onOffAction != State::Disabled && m_state.modeChangeAction != State::Disabled) {
        pSetItem(SUID_OnOffAction, getButtonActionChoice(1 - m_state.modeChangeAction));
      }
      refreshModeItems();
      break;
    case SUID_HoldTime:
      putU16(block + HoldTimeOffset, uint16_t(value.toInt()));
      break;
    case SUID_SceneMode:
      m_state.sceneModeEnabled = value.toBool();
      onlyMode(m_state.sceneModeEnabled, SUID_DimmerMode, SUID_ColorMode);
      break;
    case SUID_DimmerMode:
      m_state.dimmerModeEnabled = value.toBool();
      onlyMode(m_state.dimmerModeEnabled, SUID_SceneMode, SUID_ColorMode);
      break;
    case SUID_ColorMode:
      m_state.colorModeEnabled = value.toBool();
      onlyMode(m_state.colorModeEnabled, SUID_SceneMode, SUID_DimmerMode);
      break;
    case SUID_SwitchOnMode:
      m_state.switchOnMode = value.toInt();
      refreshModeItems();
      break;
    case SUID_SwitchOnScene:
      putU16(block + SwitchOnSceneOffset, uint16_t(KVR_Variant_indexOf(getSwitchOnSceneChoices(), value) - 1));
      break;
    case SUID_PowerUpMode:
      m_state.powerUpMode = value.toInt();
      break;
    case SUID_DimmerRange:
      block[DimmerRangeOffset] = uint8_t(value.toInt());
      break;
    case SUID_ColorModeKind:
      block[ColorModeOffset] = uint8_t(value.toInt());
      break;
    case SUID_ColorDimmerMemory:
      block[ColorDimmerOffset] = uint8_t(value.toInt());
      break;
    case SUID_PortFunction:
      setPortFunction(uint8_t(value.toInt()));
      break;
    default:
      break;
  }
  pEnableItem(SUID_HoldTime,
              m_state.onOffAction == State::TouchAndHold || m_state.modeChangeAction == State::TouchAndHold);
  encodeButtonProgram();
  pSetSettingsSynchronized(false);
  return true;
}

void KVR_Brane2AC::refreshModeItems() {
  KVR_Brane2::refreshChoices(pItem(SUID_SwitchOnMode), getSwitchOnModeChoices());
  KVR_Brane2::refreshChoices(pItem(SUID_PowerUpMode), getPowerUpModeChoices());
  const int enabled = int(m_state.sceneModeEnabled) + int(m_state.colorModeEnabled) + int(m_state.dimmerModeEnabled);
  if (enabled == 1) {
    // The last mode cannot be switched off.
    pEnableItem(SUID_SceneMode, !m_state.sceneModeEnabled);
    pEnableItem(SUID_ColorMode, !m_state.colorModeEnabled);
    pEnableItem(SUID_DimmerMode, !m_state.dimmerModeEnabled);
    return;
  }
  pEnableItem(SUID_SceneMode, true);
  pEnableItem(SUID_ColorMode, true);
  pEnableItem(SUID_DimmerMode, true);
  if (m_state.modeChangeAction == State::Disabled) {
    // Without the mode button only one mode can be used.
    pSetItem(SUID_SceneMode, KVR_Variant(true));
    pSetItem(SUID_ColorMode, KVR_Variant(false));
    pSetItem(SUID_DimmerMode, KVR_Variant(false));
  }
}

void KVR_Brane2AC::encodeButtonProgram() {
  KVR_Brane2Program::encode(m_state, getPortFunction(), pSettingsBlock() + ProgramOffset);
}

void KVR_Brane2AC::decodeButtonProgram() {
  KVR_Brane2Program::decode(pSettingsBlock() + ProgramOffset, m_state);
  // Copies: each store below changes the state it was taken from.
  const State state = m_state;
  auto force = [this](uint32_t id, const KVR_Variant& value) {
    if (KVR_SettingItem* item = pItem(id)) {
      item->setValue(value, false);
    } else {
      setSettingValue(id, value);
    }
  };
  force(SUID_OnOffAction, getButtonActionChoice(state.onOffAction));
  force(SUID_ModeChangeAction, getButtonActionChoice(state.modeChangeAction));
  force(SUID_SceneMode, KVR_Variant(state.sceneModeEnabled));
  force(SUID_DimmerMode, KVR_Variant(state.dimmerModeEnabled));
  force(SUID_ColorMode, KVR_Variant(state.colorModeEnabled));
  force(SUID_SwitchOnMode, getModeChoice(state.switchOnMode));
  force(SUID_PowerUpMode, getModeChoice(state.powerUpMode));
  refreshModeItems();
}

KVR_SettingItem* KVR_Brane2AC::pItem(uint32_t id) {
  // Only items already built: the changer never builds the list.
  const KVR_ZelSettingsInterface& settings = *this;
  if (settings.getSettingsCount() == 0) return nullptr;
  return getSettingItemByUID(id);
}

void KVR_Brane2AC::pSetItem(uint32_t id, const KVR_Variant& value) {
  if (KVR_SettingItem* item = pItem(id)) item->setValue(value, true);
}

void KVR_Brane2AC::pEnableItem(uint32_t id, bool enabled) {
  if (KVR_SettingItem* item = pItem(id)) item->setEnabled(enabled);
}
