/*
 * Holds what shows have in common: channel settings, pairs of channels joined for 16-bit output,
 * sync mode, custom files and the triggers gathered from the scenes. Scenes are reached through
 * operator[] and getMaxSceneIndex, and gaps in the numbering come back as null and are skipped.
 * Before an export, prepareChannelsForExport writes the color range numbers and 16-bit flags into
 * the channel settings, so the pairs have to be complete by then.
 */
#include "kavrone/shows/KVR_Show.h"

#include "kavrone/shows/KVR_Scene.h"
#include "runtime/KVR_Fail.h"

KVR_Show::KVR_Show(unsigned channelsCount, unsigned firstChannel)
    : KVR_Object("KVR_Show"),
      m_firstChannel(firstChannel),
      m_channelsCount(channelsCount),
      m_channelSettings(channelsCount) {}

KVR_Show::KVR_Show(const KVR_Show& other)
    : KVR_Object("KVR_Show"),
      KVR_ApiObject(other),
      m_firstChannel(other.m_firstChannel),
      m_channelsCount(other.m_channelsCount),
      m_channelSettings(other.m_channelSettings),
      m_syncMode(other.m_syncMode),
      m_syncGroupId(other.m_syncGroupId),
      m_name(""),
      m_customFiles(other.m_customFiles) {}

KVR_Show::~KVR_Show() = default;

// The settings vector is resized along with the count because other methods index it with any
// channel below m_channelsCount.
void KVR_Show::setChannelsCount(unsigned count) {
  m_channelsCount = count;
  m_channelSettings.resize(count);
}

// Puts every channel back to default settings and drops the pairs; the number of channels stays.
void KVR_Show::deleteAndCleanContents() {
  for (KVR_ChannelSetting& setting : m_channelSettings) setting = KVR_ChannelSetting();
  cleanHighPrecisionChannels();
}

// Stamps each trigger with the index of the scene it was found in. The triggers still belong to
// their scenes, so the caller must not delete them.
std::vector<KVR_TimeTrigger*> KVR_Show::getTimeTriggerList() {
  std::vector<KVR_TimeTrigger*> triggers;
  uint64_t last = getMaxSceneIndex();
  // The 64-bit index lets the loop end even if the last scene index is the largest 32-bit value.
  for (uint64_t index = 0; index <= last; ++index) {
    KVR_Scene* scene = (*this)[static_cast<unsigned>(index)];
    if (!scene) continue;
    for (unsigned i = 0; i < scene->getTimeTriggerCount(); ++i) {
      KVR_TimeTrigger* trigger = scene->getTimeTrigger(i);
      if (!trigger) continue;
      trigger->setSceneIndex(static_cast<unsigned>(index));
      triggers.push_back(trigger);
    }
  }
  return triggers;
}

// A port trigger of 0 means the scene has none. The multimap keeps every scene when several share
// one trigger number.
std::multimap<uint16_t, uint16_t> KVR_Show::getPortTriggerListV3() {
  std::multimap<uint16_t, uint16_t> triggers;
  uint64_t last = getMaxSceneIndex();
  for (uint64_t index = 0; index <= last; ++index) {
    KVR_Scene* scene = (*this)[static_cast<unsigned>(index)];
    if (scene && scene->getPortTrigger() != 0) {
      triggers.emplace(scene->getPortTrigger(), static_cast<uint16_t>(index));
    }
  }
  return triggers;
}

// Builds a table in which position trigger - 1 holds the scene index. If only scene 5 has a
// trigger, number 3, the result is {0, 0, 5}; unused positions hold 0, the same value as scene 0.
// When two scenes share a number, the later one wins.
std::vector<uint16_t> KVR_Show::getPortTriggerList() {
  std::vector<uint16_t> triggers;
  uint64_t last = getMaxSceneIndex();
  for (uint64_t index = 0; index <= last; ++index) {
    KVR_Scene* scene = (*this)[static_cast<unsigned>(index)];
    if (!scene) continue;
    uint16_t trigger = scene->getPortTrigger();
    if (trigger < 1 || trigger > 256) continue;
    if (triggers.size() < trigger) triggers.resize(trigger, 0);
    triggers[trigger - 1] = static_cast<uint16_t>(index);
  }
  return triggers;
}

// The two maps mirror each other, so a pair can be looked up from either channel. Pairs outside
// the channel range are ignored.
void KVR_Show::addHighPrecisionChannel(unsigned msb, unsigned lsb) {
  if (msb >= m_channelsCount || lsb >= m_channelsCount) return;
  m_msbChannels[msb] = lsb;
  m_lsbChannels[lsb] = msb;
}

// Expects the same two channels that were added together; an unknown msb leaves both maps alone.
void KVR_Show::removeHighPrecisionChannel(unsigned msb, unsigned lsb) {
  if (m_msbChannels.erase(msb) == 0) return;
  m_lsbChannels.erase(lsb);
}

void KVR_Show::cleanHighPrecisionChannels() {
  m_msbChannels.clear();
  m_lsbChannels.clear();
}

// Only the pointer is kept, so the stream must outlive its use by the show. A second file of the
// same name replaces the first.
void KVR_Show::addCustomFile(const std::string& name, std::istream* stream, uint64_t size) {
  m_customFiles[name] = CustomFile{stream, size, nullptr};
}

void KVR_Show::addCustomFile(const std::string& name, const std::vector<uint8_t>* data) {
  m_customFiles[name] = CustomFile{nullptr, 0, data};
}

void KVR_Show::setSyncMode(SyncMode mode, unsigned groupId) {
  m_syncMode = mode;
  m_syncGroupId = groupId;
}

bool KVR_Show::isSpecialIndex(unsigned index) {
  // Only the low 16 bits count, so 16-bit and 32-bit forms of a special index are treated alike.
  return (index & 0xFFFF) >= NotSetSceneIndex;
}

unsigned KVR_Show::getTimeTriggersMemorySize(const std::vector<KVR_TimeTrigger*>& triggers,
                                             KVR_TimeTrigger::Format format) {
  unsigned size = 0;
  for (const KVR_TimeTrigger* trigger : triggers) {
    if (trigger) size += trigger->getMemorySize(format);
  }
  return size;
}

// Channels with the same color range share one number, and the range is listed under the name of
// the first channel that has it. Ranges A, B, A get the numbers 0, 1, 0.
bool KVR_Show::pNumberColorRange(unsigned channel, uint32_t& counter) {
  KVR_ChannelSetting& setting = m_channelSettings[channel];
  auto key = std::make_pair(setting.m_colorMax, setting.m_colorMin);
  auto known = m_colorRangeMap.find(key);
  if (known != m_colorRangeMap.end()) {
    setting.m_extraChannelId = known->second;
    return true;
  }
  m_colorRangeList.push_back(ColorRange{setting.m_colorMin, setting.m_colorMax, setting.m_name});
  m_colorRangeMap[key] = static_cast<uint16_t>(counter);
  setting.m_extraChannelId = static_cast<uint16_t>(counter);
  // Number 65535 is refused, so counter never passes what the 16-bit casts above can hold.
  if (counter == 65535) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  ++counter;
  return true;
}

bool KVR_Show::prepareChannelsForExport() {
  m_colorRangeMap.clear();
  m_colorRangeList.clear();
  uint32_t counter = 0;
  for (unsigned channel = 0; channel < m_channelsCount; ++channel) {
    KVR_ChannelSetting& setting = m_channelSettings[channel];
    sslChannelType type = setting.getChannelType();
    if (type >= 25 && type <= 27) setting.applyWhiteChannelFlag();
    if (type == 31 && !pNumberColorRange(channel, counter)) return false;
  }
  // Numbering starts again from nothing, because the second pass asks for the channel types anew
  // once all white channel flags are applied.
  m_colorRangeMap.clear();
  m_colorRangeList.clear();
  counter = 0;
  for (unsigned channel = 0; channel < m_channelsCount; ++channel) {
    KVR_ChannelSetting& setting = m_channelSettings[channel];
    if (setting.getChannelType() == 31 && !pNumberColorRange(channel, counter)) return false;
    setting.m_sixteenBit = isHighPrecisionChannel(channel);
  }
  return true;
}
