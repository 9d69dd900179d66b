#include "kavrone/zel/models/brane2/KVR_Brane2C.h"

#include <cstring>
#include <list>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_Kelto8Block.h"

namespace {

// Universe 0: 512 channels, input and output, no RDM (the universe itself
// refuses input; its frame caps the channels at 128).
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Brane2C>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane2C_BL>(KVR_Brane2C::Facts);

// The default block from byte 32 to byte 291 (the rest is 0).
constexpr uint32_t DefaultsOffset = 32;
const uint8_t DefaultBytes[] = {
    0x1f, 0x03, 0x1b, 0x0a, 0x64, 0x00, 0x12, 0x00, 0x02, 0x00, 0x01, 0x00, 0x64, 0x00, 0x12, 0x00,  // 32
    0x02, 0x00, 0x01, 0x00, 0x64, 0x00, 0x12, 0x00, 0x02, 0x00, 0x01, 0x00, 0x35, 0x21, 0x01, 0x35,  // 48
    0x3c, 0x00, 0x00, 0x00, 0xcd, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0x45, 0x40, 0xaa, 0xf1, 0xd2, 0x4d,  // 64
    0x62, 0x10, 0x0f, 0x40, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x01, 0x00, 0x02, 0x01, 0x00,  // 80
    0x03, 0x04, 0x05, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 96
    0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 112
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00,  // 128
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00,  // 144
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 160
    0x03, 0x04, 0x05, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 176
    0x00, 0x00, 0x00, 0x00, 0xf4, 0x01, 0x20, 0x03, 0xf4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 192
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 208
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x20, 0x03,  // 224
    0x1e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 240
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 256
    0x00, 0x00, 0x00, 0x00, 0xb0, 0x04, 0x40, 0x00, 0x01, 0x00, 0xff, 0xff, 0x00, 0x01, 0x00, 0x04,  // 272
    0x00, 0x00, 0x00, 0x10,                                                                          // 288
};
static_assert(DefaultsOffset + sizeof DefaultBytes <= KVR_Brane2C::BlockSize);

// A field of the model's block and its place in the family's layout.
struct Relocation {
  uint32_t model;
  uint32_t family;
  uint32_t size;
};
constexpr Relocation FamilyFields[] = {
    {KVR_Brane2C::PowerUpSceneOffset, KVR_Brane2AC::PowerUpSceneOffset, 2},
    {KVR_Brane2C::DimmerRangeOffset, KVR_Brane2AC::DimmerRangeOffset, 1},
    {KVR_Brane2C::ColorModeOffset, KVR_Brane2AC::ColorModeOffset, 1},
    {KVR_Brane2C::ColorDimmerOffset, KVR_Brane2AC::ColorDimmerOffset, 1},
    {KVR_Brane2C::ProgramOffset, KVR_Brane2AC::ProgramOffset, KVR_Brane2Program::Size},
    {KVR_Brane2C::SwitchOnSceneOffset, KVR_Brane2AC::SwitchOnSceneOffset, 2},
};

std::list<KVR_Variant> asList(const std::vector<KVR_Variant>& choices) {
  return std::list<KVR_Variant>(choices.begin(), choices.end());
}

}  // namespace

// The family's fields are copied into its view when the outermost settings
// operation starts and back into the block when it ends; nested item
// changes work on the same view.
class KVR_Brane2C::FamilyScope {
 public:
  explicit FamilyScope(KVR_Brane2C& model) : m_model(model) {
    if (m_model.m_familyDepth++ != 0) return;
    for (const Relocation& field : FamilyFields) {
      std::memcpy(m_model.m_familyView.data() + field.family, m_model.m_settingsBlock.data() + field.model, field.size);
    }
  }
  ~FamilyScope() {
    if (--m_model.m_familyDepth != 0) return;
    for (const Relocation& field : FamilyFields) {
      std::memcpy(m_model.m_settingsBlock.data() + field.model, m_model.m_familyView.data() + field.family, field.size);
    }
  }
  FamilyScope(const FamilyScope&) = delete;
  FamilyScope& operator=(const FamilyScope&) = delete;

 private:
  KVR_Brane2C& m_model;
};

KVR_Brane2C::KVR_Brane2C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2C"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs),
      KVR_UsbZelDhRsaCryptography<512>(this) {}

KVR_Brane2C::~KVR_Brane2C() = default;

std::array<uint8_t, KVR_Brane2C::BlockSize> KVR_Brane2C::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> block{};
  std::memcpy(block.data() + NameOffset, DefaultName, std::strlen(DefaultName));
  std::memcpy(block.data() + DefaultsOffset, DefaultBytes, sizeof DefaultBytes);
  return block;
}

bool KVR_Brane2C::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  // The key agreement comes before the DMX mode.
  if (!performHandshake()) return false;
  return setDmxIoMode();
}

bool KVR_Brane2C::updateParameters(bool) { return pReadSettingsBlockOnce(); }

void KVR_Brane2C::setSettingsBlock(const uint8_t* block) {
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  {
    FamilyScope scope(*this);
    decodeButtonProgram();
  }
  pTakeBlockHeader(block);
}

void KVR_Brane2C::createSettingItems() {
  KVR_Brane2AC::createSettingItems();
  if (getSettingItemByUID(SUID_ColorModeKind)) return;
  addSettingItem(new KVR_SettingItem(SUID_ColorModeKind, this, "Parameters", "Color Mode", "",
                                     KVR_Variant::NamedVariantType, asList(getColorModeChoices())));
}

void KVR_Brane2C::getSettingValue(uint32_t id, KVR_Variant& value) {
  FamilyScope scope(*this);
  KVR_Brane2AC::getSettingValue(id, value);
}

bool KVR_Brane2C::setSettingValue(uint32_t id, const KVR_Variant& value) {
  FamilyScope scope(*this);
  return KVR_Brane2AC::setSettingValue(id, value);
}

std::string KVR_Brane2C::getFunctionName(unsigned int index) {
  static const char* const names[] = {"Right", "Left", "MODE/ON/OFF"};
  if (index >= std::size(names)) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return names[index];
}

KVR_Brane2C::KVR_Brane2DmxUniverse::KVR_Brane2DmxUniverse(KVR_Brane2C* owner)
    : KVR_Object("KVR_Brane2C"), KVR_Brane2CipherUniverse(owner, &UniverseRecord) {}

KVR_Brane2C::KVR_Brane2DmxUniverse::~KVR_Brane2DmxUniverse() = default;

// The bootloader.

KVR_Brane2C_BL::KVR_Brane2C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2C_BL"), KVR_UsbBootloaderModel(transfer, bus) {}

// The Brane2B picture.
std::string KVR_Brane2C_BL::getSVG() const {
  return KVR_ModelPicture<KVR_Brane2C_BL>("images.xrc", "BRANE2B.svg");
}
