/*
 * Exports one page of a sampled show in two forms: a little-endian binary record, which writeTo
 * stores as a file of its own, and an XML element with the page's parameters. The page does not
 * hold its scenes; getSceneRange finds them by searching the show for scenes whose affected page
 * is this one. Zones are likewise written as their index in the show, so the show's scenes and
 * zones should be complete before exporting.
 */
#include "kavrone/shows/KVR_SsaPage.h"

#include <libxml/tree.h>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_Writer.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_ShowXml.h"
#include "shows/KVR_SsaBytes.h"

KVR_SsaPage::KVR_SsaPage(KVR_SsaShow* show) : KVR_Object("KVR_SsaPage"), m_show(show) {}

KVR_SsaPage::~KVR_SsaPage() = default;

// Bit 7 is set when user action is not allowed. With sync id 5 the result is 0x05 with user action
// and 0x85 without; with sync off it is 0x80 whatever the other settings are.
uint8_t KVR_SsaPage::getAreaIniFileParameter() const {
  if (!m_syncEnabled) return 0x80;
  return static_cast<uint8_t>(m_syncId | (m_userAction ? 0 : 0x80));
}

// If no scene uses the page, sceneCount is 0 and firstSceneIndex is not written, so the caller has
// to initialize it.
bool KVR_SsaPage::getSceneRange(unsigned& firstSceneIndex, unsigned& sceneCount) {
  sceneCount = 0;
  if (!m_show) return true;
  for (const auto& [index, scene] : m_show->getScenes()) {
    if (!scene || scene->getAffectedPage() != this) continue;
    if (sceneCount == 0) firstSceneIndex = index;  // the map is in ascending order
    ++sceneCount;
  }
  return true;
}

unsigned KVR_SsaPage::_getAffectedZoneIndex() const {
  if (!m_show) {
    logErrorLine("[KVR_SsaPage::_getAffectedZoneIndex] parent of SsaScene should be not nullptr");
    setErrorD(KVR_Error_UsageError, "", true, __FILE__, __LINE__);
    return KVR_SsaShow::NotFound;
  }
  // A page without a zone is reported as index 0 and is not an error.
  if (!m_zone) return 0;
  unsigned index = m_show->getIndexOfZone(m_zone);
  if (index > 65535) {
    logErrorLine("[KVR_SsaPage::_getAffectedZoneIndex] index of Zone is " + std::to_string(index) +
                 " that is outside allowed range");
    setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return 0;
  }
  return index;
}

// The record is six 16-bit fields followed by the name: a page named "Hall" takes 12 + 5 = 17
// bytes. After a failure, data holds an incomplete record that must not be used.
bool KVR_SsaPage::exportToByteArray(std::vector<uint8_t>& data) {
  data.clear();
  KVR_SsaBytes::pushU16(data, 10);
  KVR_SsaBytes::pushU16(data, 1);
  unsigned first = 0;
  unsigned count = 0;
  getSceneRange(first, count);
  if (first > 65535 || count > 65535) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  KVR_SsaBytes::pushU16(data, first);
  KVR_SsaBytes::pushU16(data, count);
  unsigned zone = m_show ? m_show->getIndexOfZone(m_zone) : KVR_SsaShow::NotFound;
  // The limit is 255 although the field is 16 bits wide.
  if (zone > 255) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  KVR_SsaBytes::pushU16(data, zone);
  std::string name = m_name.toLatin1String();
  // The stored length includes the closing zero that pushName adds.
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(name.size() + 1));
  KVR_SsaBytes::pushName(data, name);
  return true;
}

bool KVR_SsaPage::writeTo(KVR_Writer& writer, unsigned index, unsigned& progress, unsigned max) {
  std::string file = "page_" + std::to_string(index) + ".sdp2";
  writer.setWritingProgress(progress, max, KVR_WString("Writing Page ") + m_name);
  // Counted before the export, so progress moves on even if the record fails and no file is
  // written.
  ++progress;
  std::vector<uint8_t> record;
  if (!exportToByteArray(record)) return false;
  return writer.writeFile(file, record);
}

bool KVR_SsaPage::exportParametersToXmlNode(xmlNode* parent) {
  xmlNode* page = xmlNewChild(parent, nullptr, BAD_CAST "Page", nullptr);
  xmlNewProp(page, BAD_CAST "name", BAD_CAST KVR_ShowXml::utf8ForXml(m_name).c_str());
  std::string zone = std::to_string(static_cast<int>(_getAffectedZoneIndex()));
  xmlNewProp(page, BAD_CAST "affectedZone", BAD_CAST zone.c_str());
  xmlNode* sync = xmlNewChild(page, nullptr, BAD_CAST "Synchronisation", nullptr);
  xmlNewProp(sync, BAD_CAST "enabled", BAD_CAST(m_syncEnabled ? "yes" : "no"));
  // The id is left out when synchronisation is off.
  if (m_syncEnabled) xmlNewProp(sync, BAD_CAST "id", BAD_CAST std::to_string(m_syncId).c_str());
  xmlNewProp(page, BAD_CAST "userActionAllowed", BAD_CAST(m_userAction ? "yes" : "no"));
  return true;
}
