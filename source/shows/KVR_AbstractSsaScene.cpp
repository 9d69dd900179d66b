/*
 * Exports a scene of a KVR_SsaShow as files: its values in Scene_N.sdv, then its parameters in
 * Scene_N.sdp or Scene_N.sdp2, with Scene_N.bmp beside the latter when there is a picture. writeTo
 * drives this: it streams the values through KVR_BufferStreamAbstractSsaScene, takes the step
 * count from it and hands that to pWriteParameters, which picks the record builder by file
 * version. The order matters, because the parameter record holds a count known only after the
 * values were streamed. Frequency and page index come from the parent show.
 */
#include "kavrone/shows/KVR_AbstractSsaScene.h"

#include <libxml/tree.h>

#include <istream>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_BufferStreamAbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "kavrone/shows/KVR_Writer.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_ShowXml.h"
#include "shows/KVR_SsaBytes.h"

namespace {

// Channel bytes and total size of the fixed parameter records.
struct FixedLayout {
  size_t channels;
  size_t size;
  // The name starts 10 bytes past the channel block in version 0 (522 - 512) and 14 past it in
  // version 1 (1038 - 1024).
  size_t nameAt;
};

}  // namespace

KVR_AbstractSsaScene::KVR_AbstractSsaScene(KVR_SsaShow* show) : KVR_Object("KVR_AbstractSsaScene"), KVR_Scene(show) {}

KVR_AbstractSsaScene::~KVR_AbstractSsaScene() = default;

const KVR_SsaShow* KVR_AbstractSsaScene::getSsaShow() const {
  return dynamic_cast<const KVR_SsaShow*>(pShow());
}

unsigned KVR_AbstractSsaScene::_frequency() const {
  const KVR_SsaShow* show = getSsaShow();
  // Without a KVR_SsaShow parent the frequency is 0, which also makes the fade-in 0 frames.
  return show ? show->getFrequency() : 0;
}

uint8_t KVR_AbstractSsaScene::getBitFieldSceneParam() const {
  // Bit 0x04 is left clear; a stop at the end is 0x08.
  return static_cast<uint8_t>((getUseNextScene() ? 0x01 : 0) | (isJumpedScene() ? 0x02 : 0) |
                              (isStoppedAtEnd() ? 0x08 : 0));
}

// Gives NotFound when the parent is not a KVR_SsaShow, which makes exportParametersToByteArray
// fail. A scene without a page gives 0, and so does an index too large for the 16-bit field,
// though that case also sets an error.
unsigned KVR_AbstractSsaScene::_getAffectedPageIndex() const {
  const KVR_SsaShow* show = getSsaShow();
  if (!show) {
    logErrorLine("[KVR_AbstractSsaScene::_getAffectedPageIndex] parent of SsaScene should be SsaShow");
    setErrorD(KVR_Error_UsageError, "", true, __FILE__, __LINE__);
    return KVR_SsaShow::NotFound;
  }
  KVR_SsaPage* page = getAffectedPage();
  if (!page) return 0;
  unsigned index = show->getIndexOfPage(page);
  if (index > 65535) {
    logErrorLine("[KVR_AbstractSsaScene::_getAffectedPageIndex] index of Page is " + std::to_string(index) +
                 " that is outside allowed range");
    setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return 0;
  }
  return index;
}

unsigned KVR_AbstractSsaScene::pFadeInFrames() const {
  // The fade-in is in milliseconds: 1500 at 40 frames per second gives 1500 * 40 / 1000 = 60
  // frames. The product is formed in 64 bits so that a long fade does not wrap before the
  // division.
  return static_cast<unsigned>((static_cast<uint64_t>(getFadeIn()) * _frequency() / 1000) & 0xFFFF);
}

uint16_t KVR_AbstractSsaScene::pNextScene() const {
  // The scene index counts from 1 and the file from 0, so index 3 is written as 2. A 0 can mean
  // the first scene or no next scene; bit 0x01 of getBitFieldSceneParam tells them apart.
  return getUseNextScene() ? static_cast<uint16_t>(getNextSceneIndex() - 1) : 0;
}

bool KVR_AbstractSsaScene::exportParametersToByteArray(std::vector<uint8_t>& data, unsigned stepCount) const {
  std::string name = getName().toLatin1String();
  KVR_SsaBytes::pushU16(data, 18);
  KVR_SsaBytes::pushU16(data, 1);
  KVR_SsaBytes::pushU32(data, stepCount);
  data.push_back(getLoopCount());
  data.push_back(getBitFieldSceneParam());
  KVR_SsaBytes::pushU16(data, pNextScene());
  KVR_SsaBytes::pushU16(data, pFadeInFrames());
  KVR_SsaBytes::pushU16(data, _channelsCount());
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(name.size() + 1));
  unsigned page = _getAffectedPageIndex();
  // By now data already holds the start of the record, so the caller must drop it on false, as
  // pWriteParameters does.
  if (page == KVR_SsaShow::NotFound) return false;
  KVR_SsaBytes::pushU16(data, page);
  KVR_SsaBytes::pushName(data, name);
  return true;
}

bool KVR_AbstractSsaScene::buildParameterRecord(std::vector<uint8_t>& data, unsigned stepCount,
                                                KVR_SsaFileVersion version) const {
  if (version > 1) {
    logErrorLine(" unknown format " + std::to_string(version));
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  // Version 0 has room for 512 channels and version 1 for 1024; a scene with more is refused
  // instead of cut.
  const FixedLayout layout = version == 0 ? FixedLayout{512, 540, 522} : FixedLayout{1024, 1056, 1038};
  unsigned channels = _channelsCount();
  if (channels > layout.channels) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  // Zero-filling the whole record leaves unused channels, gaps and the end of the name at 0
  // without further code.
  data.assign(layout.size, 0);
  KVR_SsaPage* page = getAffectedPage();
  const KVR_SsaZone* zone = page ? page->getAffectedZone() : nullptr;
  // Without a page or zone every channel of the scene is marked 1. With a zone, a channel past the
  // end of its list counts as not affected: for a list of 3, channel 3 gets 0. The length test
  // must come first, as it guards the lookup.
  for (unsigned channel = 0; channel < channels; ++channel)
    data[channel] = !zone || (channel < zone->getListLength() && zone->isAffectedChannel(channel)) ? 1 : 0;
  size_t at = layout.channels;
  // The fields after the channel block take 10 bytes. In version 0 they fill 512 to 521 and the
  // name follows at once; in version 1 they end at 1033, and 1034 to 1037 stay zero.
  KVR_SsaBytes::putU32(data, at, stepCount);
  data[at + 4] = getLoopCount();
  data[at + 5] = getBitFieldSceneParam();
  KVR_SsaBytes::putU16(data, at + 6, pNextScene());
  KVR_SsaBytes::putU16(data, at + 8, pFadeInFrames());
  std::string name = getName().toLatin1String();
  // At most 15 bytes of the name are kept. Both layouts leave 18 bytes from nameAt to the end, so
  // at least three zeros follow it.
  for (size_t i = 0; i < name.size() && i < 15; ++i) data[layout.nameAt + i] = static_cast<uint8_t>(name[i]);
  return true;
}

bool KVR_AbstractSsaScene::exportParametersToXmlNode(xmlNode* parent) const {
  // The new element is attached to parent, which owns it from then on.
  xmlNode* scene = xmlNewChild(parent, nullptr, BAD_CAST "Scene", nullptr);
  xmlNewProp(scene, BAD_CAST "name", BAD_CAST KVR_ShowXml::utf8ForXml(getName()).c_str());
  std::string page = std::to_string(static_cast<int>(_getAffectedPageIndex()));
  xmlNewProp(scene, BAD_CAST "affectedPage", BAD_CAST page.c_str());
  xmlNewProp(scene, BAD_CAST "hasPicture", BAD_CAST(getPicture() ? "yes" : "no"));
  return true;
}

bool KVR_AbstractSsaScene::writeTo(KVR_Writer& writer, unsigned index, KVR_SsaFileVersion version, unsigned& progress,
                                   unsigned max, bool compression) {
  beginExport();
  // An invalid scene is skipped, not failed: no file is written, progress stays as it is and the
  // show's export can go on. Each return after beginExport needs its own endExport.
  if (!isValid()) {
    endExport();
    return true;
  }
  std::string base = "Scene_" + std::to_string(index);
  unsigned stepCount = 0;
  {
    writer.setWritingProgress(progress, max, KVR_WString("Writing values of scene ") + getName());
    ++progress;
    KVR_BufferStreamAbstractSsaScene values(this, compression);
    if (!values.isReady()) {
      endExport();
      return false;
    }
    std::istream stream(&values);
    if (!writer.writeFile(base + ".sdv", &stream, 0)) {
      endExport();
      return false;
    }
    // The count is complete only after writeFile has drained the stream, and must be read before
    // the block destroys the buffer.
    stepCount = values.getStepCount();
  }
  writer.setWritingProgress(progress, max, KVR_WString("Writing parameters of scene ") + getName());
  // A scene written in full moves progress by three: one for the values, one here and one inside
  // pWriteParameters.
  ++progress;
  bool written = pWriteParameters(writer, index, version, stepCount, progress, max);
  endExport();
  return written;
}

bool KVR_AbstractSsaScene::pWriteParameters(KVR_Writer& writer, unsigned index, KVR_SsaFileVersion version,
                                            unsigned stepCount, unsigned& progress, unsigned max) {
  std::string base = "Scene_" + std::to_string(index);
  std::vector<uint8_t> record;
  // Versions 0 and 1 use the fixed-size .sdp record; 2 and 3 use the variable-length .sdp2 record
  // and may add a picture.
  if (version <= 1) {
    if (!buildParameterRecord(record, stepCount, version)) return false;
    ++progress;
    return writer.writeFile(base + ".sdp", record);
  }
  if (version > 3) {
    logErrorLine(" unknown format " + std::to_string(version));
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  if (!exportParametersToByteArray(record, stepCount)) return false;
  if (!writer.writeFile(base + ".sdp2", record)) return false;
  std::istream* picture = getPicture();
  if (!picture) {
    // The picture's share of the progress is counted even without a picture, so the total does not
    // depend on it.
    ++progress;
    return true;
  }
  writer.setWritingProgress(progress, max, KVR_WString("Writing picture of scene ") + getName());
  ++progress;
  return writer.writeFile(base + ".bmp", picture, 0);
}
