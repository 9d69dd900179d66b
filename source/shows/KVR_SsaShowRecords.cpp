/*
 * Builds the byte records of a show: parameters, time triggers, colors, areas and sync. The
 * version 0 and 1 parameters go into a block of fixed size with regions at fixed offsets, while
 * the later revisions append variable tables behind a short header. All parameter exporters share
 * pPageZoneBytes for the page table and pPortTriggers for the port list. Apart from the fixed
 * block, which replaces the contents of data, and the sync record, which is returned, the
 * exporters append to data, so a caller should pass an empty vector for a new record.
 */
#include <algorithm>
#include <array>
#include <string>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_SsaBytes.h"

namespace {

constexpr KVR_ErrorCode TooManyTimeTriggers = 22;
// KVR_SsaShowWrite.cpp has its own constant with this number, so change both together.
constexpr KVR_ErrorCode FrequencyNotSupported = 48;
constexpr KVR_ErrorCode TooManyAreas = 49;

// Where the fixed regions of the two "Show.sdp" layouts lie.
struct StaticLayout {
  size_t size;
  size_t triggerCountAt;
  size_t triggerBytesAt;
  size_t triggersAt;
  size_t portsAt;
  size_t channelsAt;
  size_t pagesAt;
  size_t pageBytes;
  KVR_TimeTrigger::Format format;
};

// The regions follow each other without a gap: in version 0 the triggers start at 14 and the ports
// at 14 + 560 = 574. The 255 ports of two bytes then end at 574 + 510 = 1084, where the channels
// begin.
constexpr size_t TriggerRegion = 560;
constexpr size_t PortEntries = 255;
constexpr size_t ChannelRegion = 1024;

// Only these four frequencies have a code. It leaves the low bits free, and the caller sets a
// version mark there: 40 in version 1 gives 0x40 | 0x03 = 0x43.
bool frequencyCode(unsigned frequency, uint8_t& code) {
  switch (frequency) {
    case 25:
      code = 0x00;
      return true;
    case 30:
      code = 0x10;
      return true;
    case 35:
      code = 0x20;
      return true;
    case 40:
      code = 0x40;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<uint16_t> KVR_SsaShow::pPortTriggers() const {
  // Reads the scene map only.
  return const_cast<KVR_SsaShow*>(this)->getPortTriggerList();
}

// Appends one byte per page slot, the index of the page's zone. An empty slot writes 0, the same
// byte as a page on the first zone. On failure, bytes of earlier pages may already be in data.
bool KVR_SsaShow::pPageZoneBytes(std::vector<uint8_t>& data, unsigned maxPages) const {
  if (m_pages.size() > maxPages) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  for (const KVR_SsaPage* page : m_pages) {
    unsigned zone = page ? getIndexOfZone(page->getAffectedZone()) : 0;
    // The index is stored in one byte, so a larger one is refused instead of being cut.
    if (zone > 255) {
      logErrorLine("index of Zone is " + std::to_string(zone) + " that is outside allowed range");
      return KVR_FAIL(KVR_Error_OutOfBounds, "");
    }
    data.push_back(static_cast<uint8_t>(zone));
  }
  return true;
}

// The leading 16 counts the header bytes that follow it, so the whole header is 18 bytes. Channels
// take one byte each, then come the pages and the ports.
bool KVR_SsaShow::exportParameterToByteArray_Rev1(std::vector<uint8_t>& data) const {
  std::vector<uint16_t> ports = pPortTriggers();
  unsigned channels = getChannelsCount();
  unsigned pages = getPagesCount();
  KVR_SsaBytes::pushU16(data, 16);
  KVR_SsaBytes::pushU16(data, 1);
  data.push_back(static_cast<uint8_t>(m_frequency));
  data.push_back(0);
  KVR_SsaBytes::pushU16(data, channels);
  KVR_SsaBytes::pushU16(data, getZonesCount());
  KVR_SsaBytes::pushU16(data, pages);
  // The offset is counted from behind the leading size field. With 10 channels and 4 pages it is
  // 30, which is byte 32 of the record: 18 header bytes, 10 channels and 4 pages. Without ports it
  // is 0.
  KVR_SsaBytes::pushU32(data, ports.empty() ? 0 : pages + 16 + channels);
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(ports.size()));
  for (unsigned channel = 0; channel < channels; ++channel) data.push_back(channelSetting(channel).exportAttributeV2());
  if (!pPageZoneBytes(data, 65535)) return false;
  for (uint16_t scene : ports) KVR_SsaBytes::pushU16(data, scene);
  return true;
}

// Differs from the first revision by eight bytes per channel and a table of 16-bit pairs. The
// header grows by the pair count, hence 18. With 10 channels, 2 pairs, 4 pages and no ports the
// record has 20 + 80 + 8 + 4 = 112 bytes.
bool KVR_SsaShow::exportParameterToByteArray_Rev2(std::vector<uint8_t>& data) const {
  std::vector<uint16_t> ports = pPortTriggers();
  unsigned channels = getChannelsCount();
  unsigned pages = getPagesCount();
  KVR_SsaBytes::pushU16(data, 18);
  KVR_SsaBytes::pushU16(data, 2);
  data.push_back(static_cast<uint8_t>(m_frequency));
  data.push_back(0);
  KVR_SsaBytes::pushU16(data, channels);
  KVR_SsaBytes::pushU16(data, getZonesCount());
  KVR_SsaBytes::pushU16(data, pages);
  KVR_SsaBytes::pushU32(data, ports.empty() ? 0 : pages + 18 + channels);
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(ports.size()));
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(getMsbMap().size()));
  for (unsigned channel = 0; channel < channels; ++channel) {
    std::array<uint8_t, 8> parameter = channelSetting(channel).exportSsaParameter();
    data.insert(data.end(), parameter.begin(), parameter.end());
  }
  for (const auto& [msb, lsb] : getMsbMap()) {
    KVR_SsaBytes::pushU16(data, msb);
    KVR_SsaBytes::pushU16(data, lsb);
  }
  if (!pPageZoneBytes(data, 65535)) return false;
  for (uint16_t scene : ports) KVR_SsaBytes::pushU16(data, scene);
  return true;
}

// With no triggers it succeeds and leaves data as it was; pWriteShowFiles reads an empty result as
// no file to write.
bool KVR_SsaShow::exportTimeTriggerToByteArray(std::vector<uint8_t>& data) const {
  std::vector<KVR_TimeTrigger*> triggers = const_cast<KVR_SsaShow*>(this)->getTimeTriggerList();
  if (triggers.empty()) return true;
  // The count field has 16 bits.
  if (triggers.size() > 65535) {
    logErrorLine("[KVR_SsaShow::exportTimeTriggerToByteArray] There is more than 65535 time triggers!!");
    return KVR_FAIL(TooManyTimeTriggers, "");
  }
  KVR_SsaBytes::pushU16(data, 4);
  KVR_SsaBytes::pushU16(data, 1);
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(triggers.size()));
  for (const KVR_TimeTrigger* trigger : triggers)
    if (trigger && !trigger->exportToByteArray(data, KVR_TimeTrigger::TwoBytesFormat)) return false;
  return true;
}

// Every check and the export of triggers and pages come before data is assigned, so a refused show
// leaves the caller's vector unchanged.
bool KVR_SsaShow::exportParameterToByteArrayWithStaticFormat(std::vector<uint8_t>& data,
                                                             KVR_SsaFileVersion version) const {
  if (version > 1) {
    logErrorLine(" unknown format " + std::to_string(version));
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  // In both rows pagesAt plus pageBytes equals size: 2876 + 6 = 2882 and 3390 + 26 = 3416. Keep
  // this when changing a number, because the copies at the end don't check bounds themselves.
  const StaticLayout layout =
      version == 0 ? StaticLayout{2882, 10, 12, 14, 574, 1084, 2876, 6, KVR_TimeTrigger::OneByteFormat}
                   : StaticLayout{3416, 13, 14, 16, 576, 1086, 3390, 26, KVR_TimeTrigger::TwoBytesFormat};
  uint8_t code = 0;
  if (!frequencyCode(m_frequency, code)) {
    return KVR_FAIL(FrequencyNotSupported, "");
  }
  if (getZonesCount() >= 255) {
    logErrorLine("[KVR_SsaShow::exportParameterToByteArrayWithStaticFormat] There is more than 255 Zones!");
    return KVR_FAIL(TooManyAreas, "");
  }
  std::vector<KVR_TimeTrigger*> triggers = const_cast<KVR_SsaShow*>(this)->getTimeTriggerList();
  if (triggers.size() > 255) {
    logErrorLine("[KVR_SsaShow::exportParameterToByteArrayWithStaticFormat] There is more than 255 time triggers!!");
    return KVR_FAIL(TooManyTimeTriggers, "");
  }
  std::vector<uint8_t> records;
  for (const KVR_TimeTrigger* trigger : triggers)
    if (trigger && !trigger->exportToByteArray(records, layout.format)) return false;
  // The fixed regions: nothing may spill into the next one.
  if (records.size() > TriggerRegion) {
    return KVR_FAIL(TooManyTimeTriggers, "");
  }
  std::vector<uint16_t> ports = pPortTriggers();
  // Entries past the region can't be stored. Zeros there are dropped silently, but a port that is
  // in use makes the export fail.
  for (size_t entry = PortEntries; entry < ports.size(); ++entry)
    if (ports[entry] != 0) {
      return KVR_FAIL(KVR_Error_OutOfBounds, "");
    }
  unsigned channels = getChannelsCount();
  if (channels > ChannelRegion) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  std::vector<uint8_t> pageBytes;
  if (!pPageZoneBytes(pageBytes, static_cast<unsigned>(layout.pageBytes))) return false;

  // Zero fill gives the unused parts of each region a defined value.
  data.assign(layout.size, 0);
  if (version == 0) {
    data[0] = code | 0x01;
    // Stores the number of channel pairs less one: 9 and 10 channels both give 4.
    data[2] = static_cast<uint8_t>((channels + 1) / 2 - 1);
    data[3] = static_cast<uint8_t>(getZonesCount());
    data[4] = 1;
  } else {
    data[0] = code | 0x03;
    KVR_SsaBytes::putU16(data, 4, channels);
    data[6] = static_cast<uint8_t>(getZonesCount());
    data[7] = 1;
  }
  data[layout.triggerCountAt] = static_cast<uint8_t>(triggers.size());
  KVR_SsaBytes::putU16(data, layout.triggerBytesAt, static_cast<uint32_t>(records.size()) - 1);
  std::copy(records.begin(), records.end(), data.begin() + static_cast<long>(layout.triggersAt));
  for (size_t entry = 0; entry < ports.size() && entry < PortEntries; ++entry)
    KVR_SsaBytes::putU16(data, layout.portsAt + 2 * entry, ports[entry]);
  for (unsigned channel = 0; channel < channels; ++channel)
    data[layout.channelsAt + channel] = channelSetting(channel).exportAttributeV2();
  std::copy(pageBytes.begin(), pageBytes.end(), data.begin() + static_cast<long>(layout.pagesAt));
  return true;
}

// Each range takes 40 bytes, two 32-bit bounds and the name, so two ranges make 6 + 80 = 86 bytes.
bool KVR_SsaShow::exportColorToByteArray(std::vector<uint8_t>& data) const {
  const std::vector<ColorRange>& ranges = getColorRangeList();
  if (ranges.size() > 65535) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  KVR_SsaBytes::pushU16(data, 4);
  KVR_SsaBytes::pushU16(data, 1);
  KVR_SsaBytes::pushU16(data, static_cast<uint32_t>(ranges.size()));
  for (const ColorRange& range : ranges) {
    KVR_SsaBytes::pushU32(data, range.colorMin);
    KVR_SsaBytes::pushU32(data, range.colorMax);
    std::string name = range.name.toLatin1String();
    // Pads or cuts the name to exactly 32 bytes; a name of 32 or more characters ends without a
    // zero.
    name.resize(32, '\0');
    data.insert(data.end(), name.begin(), name.end());
  }
  return true;
}

// Version 1 has a fixed length of 25 bytes: with 3 pages set, 22 bytes of 0xFF follow. Versions 2
// and 3 write one byte per page slot, with 0xFF for an empty one.
bool KVR_SsaShow::exportAreaToByteArray(std::vector<uint8_t>& data, KVR_SsaFileVersion version) const {
  if (version < 1 || version > 3) {
    logErrorLine(" unknown format " + std::to_string(version));
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  size_t count = version == 1 ? 25 : m_pages.size();
  for (size_t i = 0; i < count; ++i) {
    const KVR_SsaPage* page = i < m_pages.size() ? m_pages[i] : nullptr;
    data.push_back(page ? page->getAreaIniFileParameter() : 0xFF);
  }
  return true;
}

// Six bytes: the master flag, a zero and the group id. Any mode other than master gives flag 0;
// pWriteShowFiles asks for this record only for master and slave.
std::vector<uint8_t> KVR_SsaShow::exportSyncToByteArray() const {
  std::vector<uint8_t> data;
  data.push_back(getSyncMode() == SyncMaster ? 1 : 0);
  data.push_back(0);
  KVR_SsaBytes::pushU32(data, getSyncGroupId());
  return data;
}
