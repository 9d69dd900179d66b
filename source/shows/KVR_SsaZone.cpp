/*
 * Keeps one flag per channel of its show and turns them, with the zone's name, into a binary
 * record or an XML node. writeTo wraps the record in a numbered file and advances the shared
 * progress count.
 */
#include "kavrone/shows/KVR_SsaZone.h"

#include <libxml/tree.h>

#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_Writer.h"
#include "shows/KVR_ShowXml.h"
#include "shows/KVR_SsaBytes.h"

KVR_SsaZone::KVR_SsaZone(KVR_SsaShow* show, std::vector<bool> affectedChannels)
    : KVR_Object("KVR_SsaZone"), m_show(show), m_channels(std::move(affectedChannels)) {
  // Brings the list to the show's channel count: missing flags become false and extra ones are
  // cut. Without a show the zone has no channels.
  m_channels.resize(show ? show->getChannelsCount() : 0, false);
}

KVR_SsaZone::KVR_SsaZone(KVR_SsaShow* show, bool allChannels)
    : KVR_Object("KVR_SsaZone"), m_show(show), m_channels(show ? show->getChannelsCount() : 0, allChannels) {}

KVR_SsaZone::~KVR_SsaZone() = default;

bool KVR_SsaZone::exportToByteArray(std::vector<uint8_t>& data) {
  std::string name = m_name.toLatin1String();
  KVR_SsaBytes::pushU16(data, 4);
  KVR_SsaBytes::pushU16(data, 1);
  // The stored length is one more than the Latin-1 name, so "Hall" gives 5.
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(name.size() + 1));
  unsigned count = m_show ? m_show->getChannelsCount() : 0;
  // The show's count decides the record length. Channels the zone has no flag for are written as
  // 0.
  for (unsigned channel = 0; channel < count; ++channel)
    data.push_back(channel < m_channels.size() && m_channels[channel] ? 1 : 0);
  KVR_SsaBytes::pushName(data, name);
  return true;
}

bool KVR_SsaZone::writeTo(KVR_Writer& writer, unsigned index, unsigned& progress, unsigned max) {
  std::string file = "zone_" + std::to_string(index) + ".sdp2";
  writer.setWritingProgress(progress, max, KVR_WString("Writing Zone ") + m_name);
  ++progress;
  std::vector<uint8_t> record;
  if (!exportToByteArray(record)) return false;
  return writer.writeFile(file, record);
}

bool KVR_SsaZone::exportParametersToXmlNode(xmlNode* parent) {
  xmlNode* zone = xmlNewChild(parent, nullptr, BAD_CAST "Zone", nullptr);
  xmlNewProp(zone, BAD_CAST "name", BAD_CAST KVR_ShowXml::utf8ForXml(m_name).c_str());
  return true;
}
