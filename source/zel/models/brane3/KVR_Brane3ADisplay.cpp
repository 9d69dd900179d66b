// The display pictures a written show gets on a Brane3A, and the key map of
// its remote control.

#include <sstream>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "kavrone/shows/KVR_Writer.h"
#include "kavrone/zel/models/brane3/KVR_Brane3A.h"
#include "kavrone/zel/resources/KVR_Bitmap.h"
#include "kavrone/zel/resources/KVR_Font.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ErrorKeeper.h"

namespace {

constexpr uint16_t LanguageFirmware = 0x102;
constexpr unsigned int NamePictureWidth = 106;
constexpr unsigned int NameRowHeight = 20;
constexpr unsigned int NamePictureBits = 16;
constexpr const char* ResourceFile = "images.xrc";
constexpr const char* ResourceFolder = "Brane3_Languages/";
constexpr const char* LanguageDirectory = "Language\\";

const _RGBA Ink{0, 0, 0, 0};
const _RGBA Paper{255, 255, 255, 0};

// One name under the other, each in its band of 20 rows.
bool writeNamePicture(const std::string& fileName, const std::vector<KVR_WString>& names, const KVR_Font& font,
                      KVR_Writer& writer, uint32_t& progress, uint32_t total) {
  KVR_Bitmap picture;
  if (!picture.setSize(NamePictureWidth, NameRowHeight * static_cast<unsigned int>(names.size()))) return false;
  picture.fill(Paper);
  if (!picture.drawText(names, Ink, Paper, font)) return false;
  std::stringstream stream;
  if (!picture.save(stream, NamePictureBits)) return false;
  if (!stream) return KVR_FAIL(KVR_Error_UnknownError, "the picture " + fileName + " could not be encoded");
  writer.setWritingProgress(progress, total, KVR_WString("Writing Scene Name"));
  ++progress;
  return writer.writeFile(fileName, &stream, 0);
}

}  // namespace

const std::map<std::string, int>* KVR_Brane3A::getStateKeyIndexMap() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!m_keyIndexMap) {
    auto map = std::make_unique<std::map<std::string, int>>();
    for (uint32_t index = 0; index < KeyCount; ++index) (*map)[KeyNames[index]] = static_cast<int>(index);
    m_keyIndexMap = std::move(map);
  }
  return m_keyIndexMap.get();
}

uint32_t KVR_Brane3A::getExtraShowFilesProgress(const KVR_SsaShow*) const {
  return 2;
}

bool KVR_Brane3A::writeExtraShowFiles(const KVR_SsaShow* show, KVR_Writer& writer, uint32_t& progress,
                                      uint32_t maxProgress) const {
  if (!show) return KVR_FAIL(KVR_Error_InvalidArgument, "no show");
  KVR_Font font;
  if (!font.loadFont(KVR_Font::getDefaultFont())) return KVR_FAIL(KVR_Error_MissingFont, "");

  std::vector<KVR_WString> sceneNames;
  for (const auto& [number, scene] : show->getScenes()) {
    if (scene) sceneNames.push_back(scene->getName());
  }
  if (!writeNamePicture("SceneName_105x20.bmp", sceneNames, font, writer, progress, maxProgress)) return false;

  std::vector<KVR_WString> zoneNames;
  for (unsigned int index = 0; index < show->getZonesCount(); ++index) {
    if (const KVR_SsaZone* zone = show->getZone(index)) zoneNames.push_back(zone->getName());
  }
  return writeNamePicture("ZoneName_105x20.bmp", zoneNames, font, writer, progress, maxProgress);
}

uint32_t KVR_Brane3A::getExtraRootFilesProgress() const {
  return const_cast<KVR_Brane3A*>(this)->pFirmware() >= LanguageFirmware ? LanguagePictureCount + 1 : 1;
}

bool KVR_Brane3A::writeExtraRootFiles(KVR_Writer& writer, uint32_t& progress, uint32_t maxProgress) const {
  if (const_cast<KVR_Brane3A*>(this)->pFirmware() < LanguageFirmware) return true;
  KVR_Ressources* resources = KVR_Ressources::getInstance();
  for (const char* name : LanguagePictureNames) {
    writer.setWritingProgress(progress, maxProgress, KVR_WString("Writing International File: ") + KVR_WString(name));
    ++progress;
    std::vector<uint8_t> picture;
    bool found;
    {
      // A picture the resource file lacks is no failure of the write.
      KVR_ErrorKeeper keep;
      found = resources->getItem(picture, ResourceFile, std::string(ResourceFolder) + name);
    }
    if (!found) continue;
    if (!writer.writeFile(std::string(LanguageDirectory) + name, picture)) return false;
  }
  return true;
}
