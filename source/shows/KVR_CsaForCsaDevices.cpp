/*
 * Moves shows between memory and a device and keeps the device's start-scene setting in step with
 * them. Writing exports a show to bytes, compares them with the device memory, hands them to the
 * binary writer, then rebuilds the scene names and the choices of the setting. A stored show is
 * changed by reading it whole, editing it in memory and writing it back. What the device holds is
 * recognised by its first byte, and the scene-name map and the cached start scene are the state
 * the methods share.
 */
#include "kavrone/shows/KVR_CsaForCsaDevices.h"

#include <list>
#include <memory>
#include <new>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "runtime/KVR_Fail.h"

namespace {

// Number of 0xFF bytes written to erase a show; the first of them is what makes
// getShowVersionIntoDevice answer 0x1FF afterwards.
constexpr size_t ErasedFillSize = 256;

}  // namespace

KVR_CsaForCsaDevices::KVR_CsaForCsaDevices(KVR_Device* device) : KVR_Object("KVR_CsaForCsaDevices"), m_device(device) {}

KVR_CsaForCsaDevices::~KVR_CsaForCsaDevices() = default;

bool KVR_CsaForCsaDevices::writeShow(KVR_CsaShow& show, const std::string&, bool) {
  if (!checkShow(show)) return false;
  std::vector<unsigned char> image;
  if (!show.exportToByteArray(image, *this)) return false;
  // Compared before writeBinaryShow, so an image that is too big is refused while the stored show
  // is still in place.
  uint64_t memory = getMaxShowSize();
  if (memory < image.size()) {
    std::string sizes = std::to_string(memory) + " Show Memory:" + std::to_string(static_cast<uint32_t>(image.size()));
    logErrorLine("[KVR_CsaForCsaDevices::writeShow] Check show size failed: Device Memory: " + sizes);
    return KVR_FAIL(KVR_Error_ShowTooBig, "Cannot Write Show \nDevice Memory: " + sizes);
  }
  if (!writeBinaryShow(image)) {
    logErrorLine("[KVR_CsaForCsaDevices::writeShow] writeBinaryShow failed ");
    return false;
  }
  // The image is already written here, so a failure to build names or to find the setting does not
  // turn the result into false. getStartSceneChoices refreshes the names from the device, which
  // for a version 2 or 3 show means reading it back in full.
  if (setSceneNamesFromShow(show)) {
    if (KVR_SettingItem* item = getStartSceneSettingItem()) {
      std::vector<KVR_Variant> choices = getStartSceneChoices();
      item->setAllowedValues(std::list<KVR_Variant>(choices.begin(), choices.end()));
      item->setValue(KVR_Variant(static_cast<unsigned>(show.getStartScene())), false);
      item->setEnabled(!choices.empty());
    }
  }
  return true;
}

bool KVR_CsaForCsaDevices::readProjectFile(const std::string&, std::vector<unsigned char>&, const std::string&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_CsaForCsaDevices::readShow(KVR_CsaShow& show) {
  std::vector<unsigned char> image;
  if (!readBinaryShow(image)) return false;
  return show.loadFromByteArray(image, *this, 0);
}

bool KVR_CsaForCsaDevices::eraseShow() {
  // Devices that are not erased by filling get an empty show instead. After a fill the setting is
  // reset only if the write succeeded, so a failed erase keeps the old list of scenes.
  if (!isShowErasedByFilling()) return writeEmptyShow();
  bool written = writeShow(std::vector<unsigned char>(ErasedFillSize, 0xFF));
  if (written) resetStartSceneSettingItem();
  return written;
}

// Reads one byte and adds 0x100 to the values it knows: a first byte of 3 gives 0x103, which
// compares directly with getVersion. The result 0 covers both a failed read and an unknown first
// byte.
uint32_t KVR_CsaForCsaDevices::getShowVersionIntoDevice() {
  uint8_t first = 0;
  if (!readBinaryShowPart(0, &first, 1)) return 0;
  if (first == 2 || first == 3 || first == 0xFF || first == 0xFA) return 0x100 + first;
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

// Converts the stored show to the version of this device by loading it, renumbering its scenes and
// writing it again. Nothing is written and true is returned when the version reads as 0, the
// memory is erased or the version already matches.
bool KVR_CsaForCsaDevices::reIndexStoredShow(KVR_FirmwareManagementInterface* firmware) {
  uint32_t stored = getShowVersionIntoDevice();
  if (stored == 0 || stored == 0x1FF || stored == getVersion()) return true;
  KVR_CallBackShowToFirmware listener(firmware);
  // The listener is a local object, so nothing may return between this line and the matching
  // remove call.
  addCallBackOnProgress(&listener);
  bool done = false;
  KVR_CsaShow show(512, 1);
  if (readShow(show)) {
    std::unique_ptr<KVR_SceneIndex> index(createSceneIndex());
    if (index) {
      show.reIndexScenes(index.get());
      done = writeShow(show, DefaultProjectDirectory(), true);
    }
  }
  // The show holds its scenes by raw pointer and its destructor is defaulted, so they have to be
  // freed by hand, after a failed read too.
  show.deleteAndCleanContents();
  removeCallBackOnProgress(&listener);
  return done;
}

// Rebuilds the names from what is stored: numbered default names when the version is 0, the names
// in the show for versions 2 and 3. An erased device gives false and leaves the map as it was.
bool KVR_CsaForCsaDevices::refreshSceneNames() {
  uint32_t stored = getShowVersionIntoDevice();
  if (stored == 0) return setDefaultSceneNames();
  if (stored == 0x1FF) return KVR_SET_ERROR(KVR_Error_ShowEmpty, ""), false;
  if (stored == 0x102 || stored == 0x103) {
    KVR_CsaShow show(512, 1);
    bool named = readShow(show) && setSceneNamesFromShow(show);
    show.deleteAndCleanContents();
    return named;
  }
  return KVR_FAIL(stored >= 0x200 && stored <= 0x203 ? KVR_Error_NotSupported : KVR_Error_InternalError, "");
}

// Clears the map before adding the reserved entries, so it has to run before the names of ordinary
// scenes are added.
void KVR_CsaForCsaDevices::pAddSpecialNames() {
  m_sceneNames.clear();
  if (hasAutomaticBlackoutScene()) m_sceneNames[0xFFFE] = KVR_WString("Off");
  if (canStartLastPlayedScene()) m_sceneNames[0xFFFF] = KVR_WString("Last Played Scene");
}

bool KVR_CsaForCsaDevices::setSceneNamesFromShow(const KVR_CsaShow& show) {
  std::unique_ptr<KVR_SceneIndex> index(createSceneIndex());
  if (!index) return false;
  pAddSpecialNames();
  for (const auto& [number, scene] : show) {
    // Reserved numbers got their names above. A number past 16 bits would be cut by the cast
    // below: 0x10001 would overwrite scene 1.
    if (KVR_Show::isSpecialIndex(number) || number > 0xFFFF) continue;
    KVR_WString name(index->getEnglishNameForIndex(number));
    // An index name of "3" and a scene called "Intro" give "3 - Intro"; a scene without a name
    // keeps the index name alone.
    if (scene && !scene->getName().empty()) name = KVR_WString(name + KVR_WString(" - ") + scene->getName());
    m_sceneNames[static_cast<uint16_t>(number)] = name;
  }
  return true;
}

bool KVR_CsaForCsaDevices::setDefaultSceneNames() {
  pAddSpecialNames();
  // Stops at 0xFFFC at the latest, as 0xFFFD marks a start scene not yet read and the two numbers
  // above it have names of their own.
  for (uint32_t n = 1; n <= getMaxSceneCount() && n < 0xFFFD; ++n) {
    m_sceneNames[static_cast<uint16_t>(n)] = KVR_WString("Scene " + std::to_string(n));
  }
  return true;
}

// Version 3 images hold the start scene in bytes 8 and 9, low byte first: 0x02 0x01 is scene 258.
// On failure the caller's value is left alone.
bool KVR_CsaForCsaDevices::readStartSceneFromDevice(uint16_t& scene) {
  if (getShowVersionIntoDevice() != 0x103) return KVR_SET_ERROR(KVR_Error_NotSupported, ""), false;
  uint8_t bytes[2] = {0, 0};
  if (!readBinaryShowPart(8, bytes, 2)) return false;
  scene = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

// 0xFFFD means not read yet. A successful read is kept for later calls, while a failed one leaves
// the marker, so the next call tries again.
uint16_t KVR_CsaForCsaDevices::getStartScene() {
  if (m_startScene == 0xFFFD) {
    uint16_t scene = 0xFFFD;
    if (readStartSceneFromDevice(scene)) m_startScene = scene;
  }
  return m_startScene;
}

// Sends the whole show through the device and back to change this one number.
bool KVR_CsaForCsaDevices::writeStartScene(uint16_t scene) {
  if (getShowVersionIntoDevice() != 0x103) return KVR_SET_ERROR(KVR_Error_NotSupported, ""), false;
  KVR_CsaShow show(512, 1);
  bool written = false;
  if (readShow(show)) {
    show.setStartScene(scene);
    written = writeShow(show, DefaultProjectDirectory(), true);
  }
  show.deleteAndCleanContents();
  return written;
}

// The stored number is read first, so an unchanged start scene does not cost a rewrite of the
// show.
bool KVR_CsaForCsaDevices::writeStartSceneIfChanged() {
  uint16_t stored = 0;
  if (!readStartSceneFromDevice(stored)) return false;
  return stored == m_startScene || writeStartScene(m_startScene);
}

KVR_Variant KVR_CsaForCsaDevices::getStartSceneVariant(uint16_t scene) {
  if (m_sceneNames.empty()) refreshSceneNames();
  auto found = m_sceneNames.find(scene);
  // The plain false has another internal type than a named variant, which is how
  // updateStartSceneSettingItem notices that the scene has no name.
  if (found == m_sceneNames.end()) return KVR_Variant(false);
  return KVR_Variant(KVR_NamedVariant(found->second, KVR_Variant(static_cast<unsigned>(scene))));
}

// Returns an empty list when the names cannot be refreshed; callers use that to disable the
// setting.
std::vector<KVR_Variant> KVR_CsaForCsaDevices::getStartSceneChoices() {
  std::vector<KVR_Variant> choices;
  if (!refreshSceneNames()) return choices;
  for (const auto& [number, name] : m_sceneNames) {
    choices.emplace_back(KVR_NamedVariant(name, KVR_Variant(static_cast<unsigned>(number))));
  }
  return choices;
}

bool KVR_CsaForCsaDevices::updateStartSceneSettingItem() {
  if (getShowVersionIntoDevice() == 0x1FF) return true;
  uint16_t stored = 0;
  if (!readStartSceneFromDevice(stored)) return false;
  KVR_Variant value = getStartSceneVariant(stored);
  // The item changes only when the stored scene has a name and differs from the cached start
  // scene.
  if (value.getInternalType() == KVR_Variant::NamedVariantType && m_startScene != stored) {
    if (KVR_SettingItem* item = getStartSceneSettingItem()) item->setValue(value, false);
  }
  return true;
}

KVR_SettingItem* KVR_CsaForCsaDevices::getStartSceneSettingItem() {
  if (!m_device || !m_device->isInterfaceSupported(KVR_InterfaceType_ZelSettings)) return nullptr;
  auto* settings = dynamic_cast<KVR_ZelSettingsInterface*>(m_device->getInterface(KVR_InterfaceType_ZelSettings));
  if (!settings) return KVR_SET_ERROR(KVR_Error_InternalError, ""), nullptr;
  // 9 is the identifier that addStartSceneSettingItem gives the item; the two must stay equal.
  return settings->getSettingItemByUID(9);
}

void KVR_CsaForCsaDevices::resetStartSceneSettingItem() {
  KVR_SettingItem* item = getStartSceneSettingItem();
  if (!item) return;
  item->setAllowedValues({});
  item->setValue(KVR_Variant(0), false);
  item->setEnabled(false);
}

void KVR_CsaForCsaDevices::addStartSceneSettingItem(KVR_ZelSettingsInterface& settings,
                                                    KVR_SettingItemChanger* changer) {
  std::vector<KVR_Variant> choices = getStartSceneChoices();
  auto* item = new (std::nothrow)
      KVR_SettingItem(9, changer, "Starting parameter", "Starting Scene After Power Up", "",
                      KVR_Variant::NamedVariantType, std::list<KVR_Variant>(choices.begin(), choices.end()));
  if (!item) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return;
  }
  // The item is added even without choices, only disabled, so that a later writeShow finds it and
  // can fill and enable it.
  item->setEnabled(!choices.empty());
  item->setHint("Write a show with scenes to enable this list");
  settings.addSettingItem(item);
}

// Reading fills the first half of one progress range of twice maxProgress: 50 of 100 is reported
// as 50 of 200.
void KVR_CallBackShowToFirmware::onStandAloneReadingProgress(KVR_Device* sender, uint32_t progress,
                                                             uint32_t maxProgress, const KVR_WString& text) {
  if (!m_firmware) return;
  m_firmware->emitProgress(sender, static_cast<int>(progress), static_cast<int>(2 * maxProgress),
                           KVR_WString("Updating Show: ") + text);
}

// Writing fills the second half, after the read: 50 of 100 is reported as 150 of 200.
void KVR_CallBackShowToFirmware::onStandAloneWritingProgress(KVR_Device* sender, uint32_t progress,
                                                             uint32_t maxProgress, const KVR_WString& text) {
  if (!m_firmware) return;
  m_firmware->emitProgress(sender, static_cast<int>(maxProgress + progress), static_cast<int>(2 * maxProgress),
                           KVR_WString("Updating Show: ") + text);
}
