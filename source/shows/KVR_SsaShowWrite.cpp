/*
 * Writes a whole show through a KVR_Writer, one file after another, and reports progress before
 * each. The public writeShow overloads work out the maximum or take it from the caller, then
 * pWriteShowFiles does the common part; a specification may add files of its own afterwards. The
 * version decides which files exist and which exporter builds the parameters. The first failure
 * ends the run, and files already handed to the writer are not taken back.
 */
#include <libxml/tree.h>

#include <ctime>
#include <istream>
#include <string>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/values/KVR_StreamBuffer.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "kavrone/shows/KVR_Writer.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_ShowXml.h"
#include "shows/KVR_SsaBytes.h"

namespace {

constexpr KVR_ErrorCode FrequencyNotSupported = 48;

std::string softwareName() {
  KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
  return library ? library->getSoftwareName() : "";
}

// xmlNewProp copies the value, so the temporary string may end with the statement.
xmlNode* addCountedChild(xmlNode* root, const char* name, size_t count) {
  xmlNode* node = xmlNewChild(root, nullptr, BAD_CAST name, BAD_CAST "");
  xmlNewProp(node, BAD_CAST "count", BAD_CAST std::to_string(count).c_str());
  return node;
}

xmlNode* addItem(xmlNode* parent, const std::string& index) {
  xmlNode* item = xmlNewChild(parent, nullptr, BAD_CAST "item", nullptr);
  xmlNewProp(item, BAD_CAST "index", BAD_CAST index.c_str());
  return item;
}

}  // namespace

// The 7 stands for the color, time trigger, area, show map, timestamp, sync and parameter files.
// With 4 pages, 2 custom files, 10 scenes and 1 zone the result is 4 + 7 + 2 + 30 + 1 = 44, before
// any extra files.
unsigned KVR_SsaShow::writeShowMaxProgress(KVR_SsaSpecification* spec) {
  unsigned max = getPagesCount() + 7 + getCustomFileCount() + 3 * getSceneCount() + getZonesCount();
  if (spec) max += spec->getExtraShowFilesProgress(this);
  return max;
}

bool KVR_SsaShow::writeShow(KVR_Writer& writer, KVR_SsaSpecification* spec) {
  if (!spec) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  unsigned progress = 0;
  return writeShow(writer, spec, progress, writeShowMaxProgress(spec));
}

// For a caller that counts several jobs in one progress bar: progress goes on from its current
// value and max is the caller's total.
bool KVR_SsaShow::writeShow(KVR_Writer& writer, KVR_SsaSpecification* spec, unsigned& progress, unsigned max) {
  if (!spec) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  if (!pWriteShowFiles(writer, spec->getSsaFileVersion(), progress, max)) return false;
  uint32_t counter = progress;
  bool written = spec->writeExtraShowFiles(this, writer, counter, max);
  // Copied back before the result is tested, so the caller sees how far the count got even after a
  // failure.
  progress = counter;
  if (!written) return false;
  // Reports max itself, so the bar ends full whatever the steps added up to.
  writer.setWritingProgress(max, max, KVR_WString("Done"));
  return true;
}

bool KVR_SsaShow::writeShow(KVR_Writer& writer, KVR_SsaFileVersion version) {
  unsigned progress = 0;
  unsigned max = writeShowMaxProgress(nullptr);
  if (!pWriteShowFiles(writer, version, progress, max)) return false;
  writer.setWritingProgress(max, max, KVR_WString("Done"));
  return true;
}

// The step is counted before the write, so progress moves on even if the write fails.
bool KVR_SsaShow::pWriteBytes(KVR_Writer& writer, const char* name, const std::vector<uint8_t>& bytes,
                              unsigned& progress, unsigned max) {
  writer.setWritingProgress(progress, max, KVR_WString("Writing ") + KVR_WString(name));
  ++progress;
  return writer.writeFile(name, bytes);
}

// Builds the XML tree in memory, dumps it to text and writes that. Nodes added to the tree belong
// to the document, so xmlFreeDoc releases them all.
bool KVR_SsaShow::pWriteShowMap(KVR_Writer& writer, int64_t time) {
  xmlDoc* document = xmlNewDoc(BAD_CAST "1.0");
  xmlNode* root = xmlNewNode(nullptr, BAD_CAST "root");
  xmlDocSetRootElement(document, root);
  KVR_ShowXml::addTextChild(root, "timestamp", std::to_string(static_cast<uint64_t>(time)));
  KVR_ShowXml::addTextChild(root, "kvrversion", KVR_ShowXml::utf8ForXml(KVR_Kavrone::getVersionName()));
  KVR_ShowXml::addTextChild(root, "software", KVR_ShowXml::utf8ForXml(softwareName()));
  KVR_ShowXml::addTextChild(root, "channelCount", std::to_string(getChannelsCount()));
  xmlNode* channels = xmlNewChild(root, nullptr, BAD_CAST "channelsSettings", nullptr);
  for (unsigned channel = 0; channel < getChannelsCount(); ++channel)
    if (xmlNode* node = KVR_ShowXml::deviceChannelNode(channelSetting(channel))) xmlAddChild(channels, node);
  xmlNode* scenes = addCountedChild(root, "Scenes", getSceneCount());
  for (const auto& [key, scene] : m_scenes) {
    // The key is printed as a signed number, so 4294967295 appears as -1. A null scene still gets
    // its item, without content.
    xmlNode* item = addItem(scenes, std::to_string(static_cast<int>(key)));
    if (scene) scene->exportParametersToXmlNode(item);
  }
  // The count includes empty slots, but only real pages get an item. A reader needs the index
  // attribute to place them; zones work the same way.
  xmlNode* pages = addCountedChild(root, "Pages", m_pages.size());
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i]) m_pages[i]->exportParametersToXmlNode(addItem(pages, std::to_string(i)));
  xmlNode* zones = addCountedChild(root, "Zones", m_zones.size());
  for (size_t i = 0; i < m_zones.size(); ++i)
    if (m_zones[i]) m_zones[i]->exportParametersToXmlNode(addItem(zones, std::to_string(i)));
  std::vector<KVR_TimeTrigger*> triggers = getTimeTriggerList();
  xmlNode* timeTriggers = addCountedChild(root, "TimeTriggers", triggers.size());
  for (KVR_TimeTrigger* trigger : triggers)
    if (trigger)
      if (xmlNode* node = trigger->toXmlNode()) xmlAddChild(timeTriggers, node);

  // Saved indented as UTF-8 into memory, then read as a stream.
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpFormatMemoryEnc(document, &text, &length, "UTF-8", 1);
  xmlFreeDoc(document);
  if (!text || length < 0) {
    // The dump may fail with or without a buffer, so the text is freed only if there is one.
    if (text) xmlFree(text);
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  KVR_StreamBuffer bytes(reinterpret_cast<const uint8_t*>(text), static_cast<uint64_t>(length));
  std::istream stream(&bytes);
  bool written = writer.writeFile("show_map.xml", &stream, 0);
  // Released only after writeFile has returned, because the stream was built on this text.
  xmlFree(text);
  return written;
}

bool KVR_SsaShow::pWriteShowFiles(KVR_Writer& writer, KVR_SsaFileVersion version, unsigned& progress, unsigned max) {
  if (!prepareChannelsForExport()) return false;
  // Read once, so that show_map.xml and timestamp.sdp2 carry the same time.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (version == 0) {
    if (m_frequency != 25) {
      return KVR_FAIL(FrequencyNotSupported, "");
    }
    // Version 0 stores channels in pairs, so 9 become 10. This must come before the first scene is
    // written, and the show keeps the new count afterwards.
    if (getChannelsCount() % 2 != 0) setChannelsCount(getChannelsCount() + 1);
  }
  if (version > 3) {
    // Nothing of the set can be written in an unknown version.
    logErrorLine(" unknown format " + std::to_string(version));
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  for (const auto& [name, file] : getCustomFiles()) {
    writer.setWritingProgress(progress, max, KVR_WString("Writing ") + KVR_WString(name.c_str()));
    ++progress;
    bool written = true;
    // A stream wins over a byte vector. An entry with neither counts as written.
    if (file.stream)
      written = writer.writeFile(name, file.stream, file.size);
    else if (file.data)
      written = writer.writeFile(name, *file.data);
    if (!written) return false;
  }
  for (const auto& [key, scene] : m_scenes) {
    if (!scene) {
      // Matches the three steps per scene in writeShowMaxProgress.
      progress += 3;
      continue;
    }
    if (!scene->writeTo(writer, key, version, progress, max, m_compression)) return false;
  }
  if (version == 3) {
    std::vector<uint8_t> color;
    if (!exportColorToByteArray(color) || !pWriteBytes(writer, "color.sdp2", color, progress, max)) return false;
  } else {
    ++progress;
  }
  if (version <= 1) {
    // These versions have no page, zone or time trigger files; the triggers and the zone of each
    // page go into Show.sdp. The steps are still counted to keep progress in line with max.
    progress += getPagesCount() + 1 + getZonesCount();
  } else {
    for (unsigned i = 0; i < getPagesCount(); ++i) {
      if (!m_pages[i]) {
        ++progress;
        continue;
      }
      if (!m_pages[i]->writeTo(writer, i, progress, max)) return false;
    }
    for (unsigned i = 0; i < getZonesCount(); ++i) {
      if (!m_zones[i]) {
        ++progress;
        continue;
      }
      if (!m_zones[i]->writeTo(writer, i, progress, max)) return false;
    }
    std::vector<uint8_t> triggers;
    if (!exportTimeTriggerToByteArray(triggers)) return false;
    // No triggers means no time.sdp2, only its step.
    if (triggers.empty())
      ++progress;
    else if (!pWriteBytes(writer, "time.sdp2", triggers, progress, max))
      return false;
  }
  if (version != 0) {
    std::vector<uint8_t> area;
    if (!exportAreaToByteArray(area, version) || !pWriteBytes(writer, "area.ini", area, progress, max)) return false;
  }
  writer.setWritingProgress(progress, max, KVR_WString("Writing show_map.xml"));
  ++progress;
  if (!pWriteShowMap(writer, now)) return false;
  std::vector<uint8_t> stamp;
  // Low half first, then the high half: a time of 0x165000000 gives 0x65000000 and then 1.
  KVR_SsaBytes::pushU32(stamp, static_cast<uint32_t>(static_cast<uint64_t>(now)));
  KVR_SsaBytes::pushU32(stamp, static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32));
  if (!pWriteBytes(writer, "timestamp.sdp2", stamp, progress, max)) return false;
  if (getSyncMode() == SyncMaster || getSyncMode() == SyncSlave) {
    if (!pWriteBytes(writer, "Sync.ini", exportSyncToByteArray(), progress, max)) return false;
  } else {
    ++progress;
  }
  std::vector<uint8_t> parameters;
  // The revision is one behind the version: version 2 takes Rev1 and version 3 takes Rev2. This
  // record is built last, so a limit it refuses, such as too many pages, shows up only after the
  // other files were written.
  bool built = version <= 1   ? exportParameterToByteArrayWithStaticFormat(parameters, version)
               : version == 2 ? exportParameterToByteArray_Rev1(parameters)
                              : exportParameterToByteArray_Rev2(parameters);
  if (!built) return false;
  return pWriteBytes(writer, version <= 1 ? "Show.sdp" : "Show.sdp2", parameters, progress, max);
}
