#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

class KVR_SettingItem;
struct KVR_AwaitedUsbDevice;

// The shared primary base of every Brane2 model (Brane2A, Brane2B,
// Brane2C): nothing but the virtual destructor.
class KVR_API KVR_Brane2 {
 public:
  // How long a busy device is polled, and the pause between two polls.
  static constexpr uint64_t BusyWaitLimitMs = 5000;
  static constexpr uint64_t BusyPollPauseMs = 10;

  // The steps of a settings write after which the device re-enumerates,
  // given by the model (they use its protected operations).
  struct RestartSteps {
    // Writes the block; false leaves nothing behind.
    std::function<bool()> write;
    // Waits for the old pipe to leave (or the restart delay).
    std::function<bool(KVR_UsbTransfert*)> waitForLeave;
    // Takes over the pipe of the awaited device and opens again.
    std::function<bool(KVR_AwaitedUsbDevice*)> reload;
  };

  virtual ~KVR_Brane2();

  // The I/O modes every Brane2 universe refuses: Input and Event input.
  // Another mode is for the universe's generation to decide.
  static bool isIoModeRefused(KVR_DmxUniverse::KVR_IoMode mode);
  // Polls request 0x26 until the device reads not busy: false at once when
  // the communication is closed, false with the read's error when a poll
  // fails, 17 when the device is still busy after BusyWaitLimitMs.
  static bool waitWhileBusy(KVR_ZelUsbDevice& device);
  // Writes a settings block the device takes by re-enumerating under the
  // same serial number: under the device mutex, the bus awaits the device,
  // the block goes out, the device goes to Restarting and the same object
  // takes over the pipe it comes back with, then settleMs pass. A failed
  // write gives the registration back and leaves the device as it was; 17
  // when the device does not come back (the device mutex is free again).
  static bool writeAndAwaitRestart(KVR_ZelUsbDevice& device, const RestartSteps& steps, uint32_t settleMs);
  // Gives a choice item a new list of allowed values, when it differs: a
  // value not in it becomes its first element; with an empty list the item
  // keeps its value.
  static void refreshChoices(KVR_SettingItem* item, const std::vector<KVR_Variant>& choices);
  // Writes the four timing words of universe index at the block's timing
  // records (36, four u16 each; the caller checks the index).
  static void putUniverseTimings(uint8_t* block, unsigned int index, const unsigned short* timings);
  // The start of every Brane2 default block: the name (12), daylight saving
  // 31/3 to 27/10 (32), timings 100, 18, 2, 1 for universes 0 to
  // universes - 1 (36) and the time zone +60 min (64).
  static void putDefaultsHead(uint8_t* block, const char* name, unsigned int universes);
};

// The front panel's button logic the library keeps for a Brane2 device and
// turns into the device's button program.
struct KVR_Brane2ButtonState {
  // Button actions.
  enum : int32_t { ShortTouch = 0, TouchAndHold = 1, Disabled = 2 };
  // Mode codes: LastMode only as a switch-on mode; the three off states
  // remember which mode the next switch-on enters.
  enum : int32_t { LastMode = -1, Dimmer = 0, Scene = 1, Color = 2, OffDimmer = 3, OffScene = 4, OffColor = 5 };

  int32_t onOffAction = TouchAndHold;
  int32_t modeChangeAction = ShortTouch;
  bool sceneModeEnabled = true;
  bool dimmerModeEnabled = true;
  bool colorModeEnabled = true;
  int32_t switchOnMode = LastMode;
  int32_t powerUpMode = Scene;
};

// The Brane2B's button logic: which states its buttons cycle through.
struct KVR_Brane2BButtonState {
  bool offModeEnabled = true;
  bool sceneModeEnabled = true;
  bool dimmerModeEnabled = true;
  bool colorModeEnabled = true;
  int32_t switchOnMode = KVR_Brane2ButtonState::LastMode;
  int32_t powerUpMode = KVR_Brane2ButtonState::Scene;
};

// The 186-byte button program the device runs its front panel from: five
// transition rows of 20 states (short touch, held touch, two device events,
// the external port's rising edge), two timing rows, the hold time (180),
// the flags (182: template row in bits 0-3, 0x40 short and held touch
// exchanged) and the power-up mode (184). Little endian.
struct KVR_API KVR_Brane2Program {
  static constexpr uint32_t Size = 186;
  static constexpr uint32_t HoldTimeOffset = 180;
  static constexpr uint32_t FlagsOffset = 182;
  static constexpr uint32_t PowerUpOffset = 184;
  static constexpr uint16_t ExchangedFlag = 0x40;
  static constexpr uint32_t TemplateCount = 16;
  // Port functions the program acts on.
  enum : uint8_t {
    PortDisabled = 0,
    PortToggle = 1,
    PortNext = 2,
    PortNextOff = 3,
    PortOn = 4,
    PortOff = 5,
    Port1 = 6
  };

  // The template row the state selects (bit 0 ON/OFF disabled, bits 1-3
  // Scene, Dimmer, Color disabled).
  static uint32_t templateIndex(const KVR_Brane2ButtonState& state);
  // Template row index's bytes 0-179 and its flags word into region.
  static void copyTemplate(uint32_t index, uint8_t* region);
  // Rewrites the region from the state; the hold time stays as it is.
  static void encode(const KVR_Brane2ButtonState& state, uint8_t portFunction, uint8_t* region);
  // The state a region read from the device stands for. A flags word that is
  // neither a template row nor one exchanged leaves all but the power-up mode.
  static void decode(const uint8_t* region, KVR_Brane2ButtonState& state);
  // The Brane2B's program: the template row of its four switches (bit 0 Off
  // disabled), the switch-on mode in the off states of rows 0 to 3, row 4 as
  // the template has it, never the exchange bit; the hold time stays.
  static void encode(const KVR_Brane2BButtonState& state, uint8_t* region);
  // A flags word with the exchange bit reads as the same word without it.
  static void decode(const uint8_t* region, KVR_Brane2BButtonState& state);
};

// The common base of the Brane2A and Brane2C USB models: the button-mode
// state, the family's settings schema and the conversion of every setting
// between its item value and its place in the model's settings block.
//
// Block places (little endian): name (12), start scene after power-up (88,
// u16, scene index minus one), dimmer range (97), color mode (98),
// color/dimmer memory (99), port function (the model's, getPortFunction),
// the button program (102, its hold time at 282), start scene after
// switch-on (288, u16, position in the switch-on scene list minus one).
//
// Threads: the changer operations take no lock of their own; they run on
// the caller's thread (the items call them) and nested item changes run
// inside the outer one.
class KVR_API KVR_Brane2AC : public KVR_Brane2,
                             public KVR_SettingItemChanger,
                             public KVR_ZelVarlowNxpDevice,
                             public KVR_UsbCsaDevice {
 public:
  // Setting ids of the family (0 the name, 9 the power-up start scene).
  enum : uint32_t {
    SUID_OnOffAction = 28,
    SUID_ModeChangeAction = 29,
    SUID_HoldTime = 30,
    SUID_SceneMode = 31,
    SUID_DimmerMode = 32,
    SUID_ColorMode = 33,
    SUID_SwitchOnMode = 34,
    SUID_SwitchOnScene = 35,
    SUID_PowerUpMode = 36,
    SUID_DimmerRange = 37,
    SUID_ColorModeKind = 38,
    SUID_ColorDimmerMemory = 39,
    SUID_PortFunction = 40,
  };
  static constexpr uint32_t PowerUpSceneOffset = 88;
  static constexpr uint32_t DimmerRangeOffset = 97;
  static constexpr uint32_t ColorModeOffset = 98;
  static constexpr uint32_t ColorDimmerOffset = 99;
  static constexpr uint32_t ProgramOffset = 102;
  static constexpr uint32_t HoldTimeOffset = ProgramOffset + KVR_Brane2Program::HoldTimeOffset;
  static constexpr uint32_t SwitchOnSceneOffset = 288;
  // The block must reach past the switch-on scene.
  static constexpr uint32_t MinimumBlockSize = SwitchOnSceneOffset + 2;
  // The first firmware with the color mode item.
  static constexpr unsigned int ColorModeFirmware = 0x112;

  ~KVR_Brane2AC() override;

  // The model's port-function byte.
  virtual uint8_t getPortFunction() = 0;
  virtual uint8_t setPortFunction(uint8_t function) = 0;

  KVR_Brane2ButtonState getButtonState() const { return m_state; }

  // Settings schema and values.
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  // The allowed values of items 34 and 36 and the enabled mode items, from
  // the button-mode state.
  void refreshModeItems();

  // Rewrites the block's program from the state.
  void encodeButtonProgram();
  // Takes the state from the block's program and sets the button items.
  void decodeButtonProgram();

  // Choice builders: a value the list lacks gives an empty named variant.
  static KVR_Variant getButtonActionChoice(int32_t value);
  static std::vector<KVR_Variant> getButtonActionChoices();
  static KVR_Variant getDimmerRangeChoice(int32_t value);
  static std::vector<KVR_Variant> getDimmerRangeChoices();
  static KVR_Variant getColorModeChoice(int32_t value);
  static std::vector<KVR_Variant> getColorModeChoices();
  static KVR_Variant getColorDimmerChoice(int32_t value);
  static std::vector<KVR_Variant> getColorDimmerChoices();
  static KVR_Variant getPortFunctionChoice(int32_t value);
  static std::vector<KVR_Variant> getPortFunctionChoices();
  static KVR_Variant getModeChoice(int32_t value);
  std::vector<KVR_Variant> getSwitchOnModeChoices() const;
  std::vector<KVR_Variant> getPowerUpModeChoices() const;
  // "last Scene played", then "1" to the model's scene count.
  std::vector<KVR_Variant> getSwitchOnSceneChoices();
  static std::vector<KVR_Variant> getSwitchOnSceneChoices(uint32_t sceneCount);
  // The mode rules of the family: "last Mode" when two modes or more are
  // enabled, then Scene, Color, Dimmer; at power-up each enabled mode,
  // followed by its off state when the device can be switched on into it.
  static std::vector<KVR_Variant> switchOnModeChoices(bool scene, bool color, bool dimmer);
  static std::vector<KVR_Variant> powerUpModeChoices(bool scene, bool color, bool dimmer, bool canSwitch,
                                                     int32_t switchOnMode);

 protected:
  KVR_Brane2AC(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The model's settings-block copy (at least MinimumBlockSize bytes).
  virtual uint8_t* pSettingsBlock() = 0;

 private:
  KVR_SettingItem* pItem(uint32_t id);
  void pSetItem(uint32_t id, const KVR_Variant& value);
  void pEnableItem(uint32_t id, bool enabled);

  KVR_Brane2ButtonState m_state;
};

// What every Brane2 model answers alike, between the class it is built on
// (KVR_Brane2AC, or the generation for the Brane2B) and the model: the
// images of the row's firmware holder, firmware updates, one DMX universe,
// and the write of a settings block the device takes by re-enumerating
// under the same serial number, with the model's pause after it came back
// (Model::SettleDelayMs): the store of the model's copy and the restore of
// its defaults (Model::defaultSettingsBlock()), which then reads the block
// back unless Model::ReloadsAfterRestore says false. The ids and the block
// size are those of the model's row (Model::Facts). The one universe is
// Model::KVR_Brane2DmxUniverse; the copy keeps the timings of universes 0 to
// Model::TimingUniverses - 1. Model names this class a friend (it reaches
// the copy, m_settingsBlock).
template <class Model, class Base>
class KVR_Brane2Model : public KVR_ModelFirmware<Model, Base> {
  using Layer = KVR_ModelFirmware<Model, Base>;

 public:
  static constexpr uint16_t ProductId = Model::Facts.productId;
  static constexpr uint16_t BootloaderProductId = Model::Facts.bootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = Model::Facts.typeId;
  static constexpr uint32_t BlockSize = Model::Facts.settingsBlockSize;

  using Layer::Layer;

  bool pCanUpdatefirmware() const override { return true; }
  unsigned int getUniversesCount() override { return 1; }

  // DMX: universe 0 only (24 and null for another).
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    if (index != 0) {
      KVR_SET_ERROR(KVR_Error_UsageError, "");
      return nullptr;
    }
    return new typename Model::KVR_Brane2DmxUniverse(static_cast<Model*>(this));
  }
  // The timings of a universe the block keeps into the copy (23 for another
  // index or no timings); the copy is then not synchronised.
  bool setUniverseTimings(unsigned int index, const unsigned short* timings) override {
    if (index >= Model::TimingUniverses || !timings) {
      KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
      return false;
    }
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    KVR_Brane2::putUniverseTimings(static_cast<Model&>(*this).m_settingsBlock.data(), index, timings);
    this->pSetSettingsSynchronized(false);
    return true;
  }

  // Settings: both writes restart the device and wait for it (17 when it
  // does not come back). A restore whose write fails gives the write's
  // error and reads nothing back.
  bool storeSettings(bool) override {
    return pWriteAndAwaitRestart(static_cast<Model&>(*this).getSettingsBlockCopy(), false);
  }
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool) override {
    if (!pWriteAndAwaitRestart(Model::defaultSettingsBlock(), true)) return false;
    if constexpr (requires { Model::ReloadsAfterRestore; }) {
      if (!Model::ReloadsAfterRestore) return true;
    }
    return this->reloadSettings();
  }

 protected:
  // Writes the block (guarded, or raw as the defaults, which leaves the
  // settings unsynchronised) while the bus awaits the device under its
  // serial number, then takes over the pipe it comes back with.
  template <size_t Length>
  bool pWriteAndAwaitRestart(const std::array<uint8_t, Length>& block, bool defaults) {
    KVR_Brane2::RestartSteps steps;
    steps.write = [&] {
      if (!defaults) return static_cast<KVR_ZelDevice&>(*this).template writeSettingsBlock<Length>(block);
      if (!this->pWriteDefaultSettingsBlock(block.data(), Length)) return false;
      this->pSetSettingsSynchronized(false);
      return true;
    };
    steps.waitForLeave = [this](KVR_UsbTransfert* old) { return this->pWaitForUsbTransfert(old); };
    steps.reload = [this](KVR_AwaitedUsbDevice* awaited) { return this->pReloadUsbTransfert(awaited); };
    return KVR_Brane2::writeAndAwaitRestart(*this, steps, Model::SettleDelayMs);
  }

  // Takes the header of a block the device gave as the device's, but for
  // identity word 2, which stays the device object's own; the settings are
  // then the device's.
  void pTakeBlockHeader(const uint8_t* block) {
    uint8_t header[KVR_ZelDevice::SettingsHeaderSize];
    std::memcpy(header, block, sizeof header);
    uint8_t mine[KVR_ZelDevice::SettingsHeaderSize];
    this->pPutSettingsHeader(mine);
    std::memcpy(header + IdentityWord2Offset, mine + IdentityWord2Offset, 4);
    this->pTakeSettingsHeader(header);
    this->pSetSettingsSynchronized(true);
  }

 private:
  static constexpr uint32_t IdentityWord2Offset = 8;
};

// The universe of an enciphered Brane2 model (Brane2B, Brane2C): number 0
// on bulk endpoints 0x02 / 0x82, Slots-slot frames through the model's
// channel cipher (Model::process), a female connector, and no mode
// KVR_Brane2::isIoModeRefused refuses. The universe class built on it names
// itself and gives its record.
template <class Model, unsigned int Slots>
class KVR_Brane2CipherUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  static constexpr uint8_t OutEndpoint = 0x02;
  static constexpr uint8_t InEndpoint = 0x82;
  static constexpr unsigned int FrameSize = Slots;

  bool isIoModeSupported(KVR_IoMode mode) const override {
    if (KVR_Brane2::isIoModeRefused(mode)) return false;
    return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
  }
  int getPortGender() override { return 1; }
  unsigned int getFrameSize() override { return FrameSize; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_model->process(buffer, length); }

 protected:
  KVR_Brane2CipherUniverse(Model* owner, const KVR_DmxUniverseConfiguration* configuration)
      : KVR_Object("KVR_Brane2CipherUniverse"),
        KVR_ZelVarlowNxpDmxUniverse(0, owner, configuration, OutEndpoint, InEndpoint, false),
        m_model(owner) {}

 private:
  Model* const m_model;
};
