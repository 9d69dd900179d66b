/*
 * Runs a USB model around one settings block held in memory: the setting items decode and encode
 * single bytes of it, while storing, restoring and reloading move whole blocks between memory and
 * device. A changed byte stays in memory, marked unsynchronized, until storeSettings writes the
 * block and waits for the device to restart. The firmware version decides how long the block read
 * from the device is, which defaults are written and whether a store is accepted. A full
 * initialize has to come before DMX frames, since it agrees the keys that encipherFrame works
 * with.
 */
#include "kavrone/zel/models/brane4/KVR_Brane4A.h"

#include <cstring>
#include <list>
#include <new>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/zel/models/brane2/KVR_Brane2.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_KeyDataEccCipher.h"

namespace {

// Universe 0: 512 channels, input and output allowed by the record, no RDM.
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

constexpr uint32_t ByteValueCount = 256;
constexpr uint8_t RgbLedLiveBit = 0x01;
constexpr uint8_t RgbLedStandAloneBit = 0x02;
// What the firmware needs after coming back before it takes requests.
constexpr uint32_t SettleAfterRestartMs = 100;
// The show version of a format 3 image, the only one with a start scene.
constexpr uint32_t StartSceneShowVersion = 0x103;

// KVR_SettingItem takes its choices as a list while the getters of this class return vectors. The
// order is kept, which matters where the position of a choice is the value stored.
std::list<KVR_Variant> asList(const std::vector<KVR_Variant>& choices) {
  return {choices.begin(), choices.end()};
}

// Low byte first, put together byte by byte, so neither the host's byte order nor the alignment of
// the address matters. The bytes 0x33 0x00 give 51.
uint16_t getU16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
// Counterpart of getU16: 300 is stored as 0x2C 0x01.
void putU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Kept for the effect of its initializer, which runs during static initialization; its value is
// not read in this namespace.
const auto g_model = KVR_UsbModelRegistration::of<KVR_Brane4A>();

}  // namespace

// The port base receives this object as its device, so port reads use the same transfer and the
// same mutex as the model. The cipher is only created here; its keys are agreed in
// initialize(true).
KVR_Brane4A::KVR_Brane4A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane4A"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_Brane4IoPort(this),
      m_cipher(std::make_unique<KVR_KeyDataEccCipher>(this, KeyHolder)) {}

// The cleanup is done in this body because virtual calls still reach the overrides of this class
// here. Once the body has ended, they would resolve to the base versions.
KVR_Brane4A::~KVR_Brane4A() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

// Choice lists.

std::vector<KVR_Variant> KVR_Brane4A::getCenterButtonActionChoices() {
  const std::list<KVR_Variant> choices = KVR_SceneKeySettings::centerButtonActionChoices();
  return {choices.begin(), choices.end()};
}

KVR_Variant KVR_Brane4A::centerButtonActionChoice(int action) {
  return KVR_SceneKeySettings::centerButtonActionChoice(action);
}

// The position of each text equals its number, "51" being at position 51. setSettingValue relies
// on this when it stores the position found as the LED level.
std::vector<KVR_Variant> KVR_Brane4A::getByteValueChoices() {
  std::vector<KVR_Variant> choices;
  choices.reserve(ByteValueCount);
  for (uint32_t value = 0; value < ByteValueCount; ++value) choices.emplace_back(std::to_string(value));
  return choices;
}

std::vector<KVR_Variant> KVR_Brane4A::getSceneParameterModeChoices() {
  const std::list<KVR_Variant> choices = KVR_SceneKeySettings::sceneParameterModeChoices();
  return {choices.begin(), choices.end()};
}

KVR_Variant KVR_Brane4A::sceneParameterModeChoice(int mode) {
  return KVR_SceneKeySettings::sceneParameterModeChoice(mode);
}

// The block starts zeroed, so a field not written below defaults to zero.
KVR_Brane4A::Block KVR_Brane4A::defaultSettingsBlock() {
  Block block{};
  // Copies the seven letters without a terminator; the byte after them is already zero.
  std::memcpy(block.data() + KVR_ZelDevice::NameOffset, "Brane4A", 7);
  static constexpr uint8_t Dates[] = {0x1F, 0x03, 0x1B, 0x0A};
  std::memcpy(block.data() + 32, Dates, sizeof Dates);
  static constexpr uint8_t Universe[] = {0x64, 0x00, 0x12, 0x00, 0x02, 0x00, 0x01, 0x00};
  // Every universe has a record of eight bytes, laid out as the four 16-bit values that
  // setUniverseTimings writes. Universe 2 therefore starts 16 bytes after
  // UniverseConfigurationOffset.
  for (uint32_t universe = 0; universe < 3; ++universe) {
    std::memcpy(block.data() + UniverseConfigurationOffset + 8 * universe, Universe, sizeof Universe);
  }
  block[64] = 60;
  const double latitude = 43.6;
  const double longitude = 3.883;
  // Offsets 68 and 76 are not multiples of eight, so the doubles are copied bytewise instead of
  // being written through a double pointer, which could be misaligned.
  std::memcpy(block.data() + 68, &latitude, sizeof latitude);
  std::memcpy(block.data() + 76, &longitude, sizeof longitude);
  block[SceneParameterModeOffset] = 2;
  // The level is stored as a position among the byte value choices, so it has to stay below 256 to
  // be shown.
  putU16(block.data() + LedLevelOffset, 51);
  block[LedFlagsOffset] = RgbLedLiveBit | RgbLedStandAloneBit;
  return block;
}

// The old layout begins with the same BlockSize bytes as the new one, so the new defaults are
// reused and only the extra part is added. OldBlockSize must leave room for the ten tail bytes
// after BlockSize; whatever follows them stays zero.
std::vector<uint8_t> KVR_Brane4A::defaultOldSettingsBlock() {
  const Block block = defaultSettingsBlock();
  std::vector<uint8_t> old(OldBlockSize, 0);
  std::memcpy(old.data(), block.data(), BlockSize);
  static constexpr uint8_t Tail[] = {0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01};
  std::memcpy(old.data() + BlockSize, Tail, sizeof Tail);
  return old;
}

// Device.

uint32_t KVR_Brane4A::getShowFormatVersion() const {
  // The cast is there because the version getter is called on a non-const object. The threshold is
  // the one that selects the block length, so format 3 goes with the short block and format 2 with
  // the old, longer one.
  return const_cast<KVR_Brane4A*>(this)->getDeviceFirmwareVersion() >= NewBlockFirmware ? 3 : 2;
}

// The steps run in order and the first failure ends the sequence. With full false, only the block
// read and the base initialization run: no keys are agreed and the DMX mode is not set.
bool KVR_Brane4A::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (full && !m_cipher->agree()) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  // The short circuit makes a light initialization succeed here without calling setDmxIoMode.
  return !full || setDmxIoMode();
}

// Settings block.

bool KVR_Brane4A::updateParameters(bool) { return pReadSettingsBlockOnce(); }

// Older firmware is asked for the longer block; pSetParameters then takes only its first BlockSize
// bytes.
uint32_t KVR_Brane4A::pSettingsReadLength() {
  return getDeviceFirmwareVersion() < NewBlockFirmware ? OldBlockSize : BlockSize;
}

// A block longer than BlockSize is accepted and its tail ignored, which lets the old layout
// through. A shorter one is refused before anything is copied, so the block in memory stays as it
// was.
bool KVR_Brane4A::pSetParameters(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < BlockSize) return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_Brane4A] The block is too short");
  // The cast by way of KVR_Device picks the same mutex that refreshIoPorts and setUniverseTimings
  // lock, so they exclude one another on one device.
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  setSettingsBlock(bytes.data());
  return true;
}

// Store and restore.

bool KVR_Brane4A::writeAndAwaitRestart(std::function<bool()> write) {
  // The steps capture this object and the local write by reference, so they must not be kept
  // beyond this call.
  KVR_Brane2::RestartSteps steps;
  steps.write = [&] {
    // A failed write leaves before the mark is cleared, so the synchronized state stays what it
    // was.
    if (!write()) return false;
    // The block comes back from the device on reopening.
    pSetSettingsSynchronized(false);
    return true;
  };
  steps.waitForLeave = [this](KVR_UsbTransfert* old) { return pWaitForUsbTransfert(old); };
  steps.reload = [this](KVR_AwaitedUsbDevice* awaited) { return pReloadUsbTransfert(awaited); };
  return KVR_Brane2::writeAndAwaitRestart(*this, steps, SettleAfterRestartMs);
}

// The flag is ignored: a store goes through the restart wait whatever the caller passes. Firmware
// below NewBlockFirmware is refused before anything is written, although its block can be read and
// its defaults restored.
bool KVR_Brane4A::storeSettings(bool) {
  if (getDeviceFirmwareVersion() < NewBlockFirmware) {
    return KVR_FAIL(KVR_Error_FirmwareTooOld, "[KVR] The devices firmware is too old: update the device's firmware");
  }
  return writeAndAwaitRestart([this] {
    // The start scene lives in a format 3 show; without one there is none to write.
    if (getShowVersionIntoDevice() == StartSceneShowVersion) {
      // Called for its effect, not its result: the scene held by the show is fetched first, so the
      // next call does not compare or write a scene that was never read.
      getStartScene();
      // The scene goes before the block, so a failure here leaves the settings block of the device
      // unwritten.
      if (!writeStartSceneIfChanged()) return false;
    }
    return KVR_ZelDevice::writeSettingsBlock<BlockSize>(m_settingsBlock);
  });
}

// Unlike storeSettings, this works with both firmware generations, each getting defaults in its
// own layout and length. The defaults are built locally; the block in memory catches up when it is
// read again after the restart.
bool KVR_Brane4A::restoreDefaultSettings(bool) {
  return writeAndAwaitRestart([this] {
    if (getDeviceFirmwareVersion() >= NewBlockFirmware) {
      const Block defaults = defaultSettingsBlock();
      return pWriteDefaultSettingsBlock(defaults.data(), BlockSize);
    }
    const std::vector<uint8_t> defaults = defaultOldSettingsBlock();
    return pWriteDefaultSettingsBlock(defaults.data(), OldBlockSize);
  });
}

// The start scene item is refreshed first, because the scene is not part of the block that
// updateParameters reads. If that fails, the block is not read.
bool KVR_Brane4A::reloadSettings() {
  if (!updateStartSceneSettingItem()) return false;
  return updateParameters(true);
}

// Setting items.

void KVR_Brane4A::createSettingItems() {
  // Each item gets this object as the one to call for its value, so the items must be cleared
  // before the object goes, as the destructor does.
  auto add = [this](uint32_t id, const char* category, const char* name, KVR_Variant::VariantType type,
                    const std::vector<KVR_Variant>& choices = {}) {
    addSettingItem(new KVR_SettingItem(id, this, category, name, "", type, asList(choices)));
  };
  add(SUID_Name, "Miscellaneous", "Name", KVR_Variant::StringType);
  add(SUID_CenterButtonAction, "Center Button Settings", "Center Button Management", KVR_Variant::NamedVariantType,
      getCenterButtonActionChoices());
  add(SUID_SceneParameterMode, "Parameters", "Color/Dimmer", KVR_Variant::NamedVariantType,
      getSceneParameterModeChoices());
  add(SUID_ResetColor, "Re-Select Scene", "Reset Color", KVR_Variant::BoolType);
  add(SUID_ResetDimmer, "Re-Select Scene", "Reset Dimmer", KVR_Variant::BoolType);
  add(SUID_ResetSaturation, "Re-Select Scene", "Reset Saturation", KVR_Variant::BoolType);
  addStartSceneSettingItem(*this, this);
  add(SUID_SceneLedLightLevel, "LED indicators", "Scene LED Light Level", KVR_Variant::StringType,
      getByteValueChoices());
  add(SUID_RgbLedLive, "LED indicators", "RGB LED Enable (Live Ch.1-3)", KVR_Variant::BoolType);
  add(SUID_RgbLedStandAlone, "LED indicators", "RGB LED Enable (Standalone)", KVR_Variant::BoolType);
  // The White item is offered only from NewBlockFirmware on, the same limit that storeSettings
  // sets.
  if (getDeviceFirmwareVersion() >= NewBlockFirmware) {
    add(SUID_White, "RGBW", "White", KVR_Variant::NamedVariantType,
        KVR_DmxComputedStandAloneInterface::getOutputOptimizationChoices());
  }
}

// Decodes one setting from the block in memory without asking the device for the block. An id with
// no case leaves value untouched.
void KVR_Brane4A::getSettingValue(uint32_t id, KVR_Variant& value) {
  const uint8_t* b = m_settingsBlock.data();
  switch (id) {
    case SUID_Name:
      value = KVR_Variant(getName());
      break;
    // The start scene belongs to the show and not to the block, so it is fetched through
    // getStartScene.
    case 9:
      value = getStartSceneVariant(getStartScene());
      break;
    case SUID_White:
      value = KVR_DmxComputedStandAloneInterface::getOutputOptimizationVariant(b[WhiteOffset]);
      break;
    case SUID_CenterButtonAction:
      value = centerButtonActionChoice(b[CenterButtonOffset]);
      break;
    case SUID_SceneParameterMode:
      value = sceneParameterModeChoice(b[SceneParameterModeOffset]);
      break;
    case SUID_ResetColor:
    case SUID_ResetDimmer:
    case SUID_ResetSaturation:
      // The three reset ids must be consecutive and in the order of their bytes: the id one above
      // SUID_ResetColor reads the byte at ResetColorOffset + 1.
      value = KVR_Variant(b[ResetColorOffset + (id - SUID_ResetColor)] != 0);
      break;
    case SUID_SceneLedLightLevel: {
      const uint16_t level = getU16(b + LedLevelOffset);
      // A stored level of 256 or more matches none of the offered texts. The caller then gets an
      // empty text and an error is recorded, as the method itself returns nothing.
      if (level >= ByteValueCount) {
        value = KVR_Variant(std::string());
        KVR_SET_ERROR(KVR_Error_OutOfBounds, "[KVR_Brane4A] The scene LED level is out of range");
      } else {
        value = KVR_Variant(std::to_string(level));
      }
      break;
    }
    case SUID_RgbLedLive:
      value = KVR_Variant((b[LedFlagsOffset] & RgbLedLiveBit) != 0);
      break;
    case SUID_RgbLedStandAlone:
      value = KVR_Variant((b[LedFlagsOffset] & RgbLedStandAloneBit) != 0);
      break;
    default:
      break;
  }
}

bool KVR_Brane4A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  uint8_t* b = m_settingsBlock.data();
  // Both LED flags share one byte, so only the given bit may change: clearing 0x01 in 0x03 leaves
  // 0x02.
  auto setBit = [&](uint8_t bit) {
    b[LedFlagsOffset] = value.toBool() ? (b[LedFlagsOffset] | bit) : (b[LedFlagsOffset] & ~bit);
  };
  switch (id) {
    case SUID_Name:
      setName(value.toString());
      break;
    case 9:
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
    case SUID_SceneLedLightLevel: {
      // Turns the chosen text back into its position, which is the level: "51" is stored as 0x33
      // 0x00. A value that is none of the texts is stored as NoLedLevel.
      const unsigned int index = KVR_Variant_indexOf(getByteValueChoices(), value);
      putU16(b + LedLevelOffset, index < ByteValueCount ? static_cast<uint16_t>(index) : NoLedLevel);
      break;
    }
    case SUID_RgbLedLive:
      setBit(RgbLedLiveBit);
      break;
    case SUID_RgbLedStandAlone:
      setBit(RgbLedStandAloneBit);
      break;
    default:
      break;
  }
  // Marks the block in memory as differing from the device; writing it is left to storeSettings.
  pSetSettingsSynchronized(false);
  return true;
}

// Firmware management.

bool KVR_Brane4A::updateFirmware(KVR_FirmwareChannel channel) {
  // The stored show is indexed again only after the update has succeeded. If the indexing fails,
  // the call reports failure although the firmware has already been updated.
  if (!KVR_ZelVarlowNxpDevice::updateFirmware(channel)) return false;
  return reIndexStoredShow(this);
}

// Index 0 is the one peripheral. For another index the text is empty and an error is recorded; the
// two methods below refuse such an index the same way.
std::string KVR_Brane4A::getPeripheralName(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return "Capsens";
}

bool KVR_Brane4A::canUpdatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return true;
}

bool KVR_Brane4A::updatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return KVR_ZelVarlowNxpDevice::updatePeripheral(index);
}

// DMX.

KVR_DmxUniverse* KVR_Brane4A::pCreateDmxUniverse(unsigned int index) {
  // Only universe 0 gets an object, even though the block has room for the timings of three.
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new KVR_Brane4DmxUniverse(this);
}

// The array must hold four values. They are written low byte first at two-byte steps, so
// timings[3] of universe 0 lands six bytes after UniverseConfigurationOffset. Only the block in
// memory changes; storeSettings takes it to the device.
bool KVR_Brane4A::setUniverseTimings(unsigned int index, const unsigned short* timings) {
  if (index >= getUniversesCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (!timings) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  for (uint32_t i = 0; i < 4; ++i) {
    putU16(m_settingsBlock.data() + UniverseConfigurationOffset + 8 * index + 2 * i, timings[i]);
  }
  pSetSettingsSynchronized(false);
  return true;
}

// Works in place: the enciphered bytes replace those in buffer.
bool KVR_Brane4A::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

KVR_Brane4A::KVR_Brane4DmxUniverse::KVR_Brane4DmxUniverse(KVR_Brane4A* owner)
    : KVR_Object("KVR_Brane4A::KVR_Brane4DmxUniverse"), KVR_PomelDmxUniverseBase(owner, owner, UniverseRecord) {}

KVR_Brane4A::KVR_Brane4DmxUniverse::~KVR_Brane4DmxUniverse() = default;

// UniverseRecord marks input as allowed, so the two input modes have to be refused here before the
// base class is asked. Other modes are left to its answer.
bool KVR_Brane4A::KVR_Brane4DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Input || mode == IoMode_EventInput) return false;
  return KVR_PomelDmxUniverseBase::isIoModeSupported(mode);
}
