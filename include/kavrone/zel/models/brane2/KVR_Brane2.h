#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <cstdint>
#include <string>
#include <vector>

class KVR_SettingItem;

// The shared primary base of every Brane2 model (Brane2A, Brane2B,
// Brane2C): nothing but the virtual destructor.
class KVR_API KVR_Brane2 {
 public:
  virtual ~KVR_Brane2();

  // The I/O modes every Brane2 universe refuses: Input and Event input.
  // Another mode is for the universe's generation to decide.
  static bool isIoModeRefused(KVR_DmxUniverse::KVR_IoMode mode);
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

// The 186-byte button program the device runs its front panel from: five
// transition rows of 20 states (short touch, held touch, two device events,
// the external port's rising edge), two timing rows, the hold time (180),
// the flags (182: template row in bits 0-3, 0x40 short and held touch
// exchanged) and the power-up mode (184). Little endian.
namespace kvr_brane2_program {
constexpr uint32_t Size = 186;
constexpr uint32_t HoldTimeOffset = 180;
constexpr uint32_t FlagsOffset = 182;
constexpr uint32_t PowerUpOffset = 184;
constexpr uint16_t ExchangedFlag = 0x40;
constexpr uint32_t TemplateCount = 16;
// Port functions the program acts on.
enum : uint8_t { PortDisabled = 0, PortToggle = 1, PortNext = 2, PortNextOff = 3, PortOn = 4, PortOff = 5, Port1 = 6 };

// The template row the state selects (bit 0 ON/OFF disabled, bits 1-3
// Scene, Dimmer, Color disabled).
KVR_API uint32_t templateIndex(const KVR_Brane2ButtonState& state);
// Template row index's bytes 0-179 and its flags word into region.
KVR_API void copyTemplate(uint32_t index, uint8_t* region);
// Rewrites the region from the state; the hold time stays as it is.
KVR_API void encode(const KVR_Brane2ButtonState& state, uint8_t portFunction, uint8_t* region);
// The state a region read from the device stands for. A flags word that is
// neither a template row nor one exchanged leaves all but the power-up mode.
KVR_API void decode(const uint8_t* region, KVR_Brane2ButtonState& state);
}  // namespace kvr_brane2_program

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
  static constexpr uint32_t HoldTimeOffset = ProgramOffset + kvr_brane2_program::HoldTimeOffset;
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

 protected:
  KVR_Brane2AC(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The model's settings-block copy (at least MinimumBlockSize bytes).
  virtual uint8_t* pSettingsBlock() = 0;

 private:
  KVR_SettingItem* pItem(uint32_t id);
  void pSetItem(uint32_t id, const KVR_Variant& value);
  void pEnableItem(uint32_t id, bool enabled);
  void pRefreshChoices(uint32_t id, const std::vector<KVR_Variant>& choices);

  KVR_Brane2ButtonState m_state;
};
