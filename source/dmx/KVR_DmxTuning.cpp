#include "kavrone/dmx/KVR_DmxTuning.h"

#include "runtime/KVR_Fail.h"

namespace {

// Target durations in microseconds of timings 1 to 4, per preset.
constexpr unsigned int kPresetTargets[3][4] = {
    {0, 90, 8, 0},
    {1000, 176, 12, 4},
    {12000, 176, 30, 14},
};

constexpr unsigned int kSlotMicroseconds = 44;

}  // namespace

KVR_DmxTuning::KVR_DmxTuning(bool canModifyChannelCount, unsigned short channelsCount)
    : KVR_Object("KVR_DmxTuning"), m_canModifyChannelCount(canModifyChannelCount) {
  m_channelsCount.value = channelsCount;
  // A count that cannot change is final from the start.
  m_channelsCount.known = !canModifyChannelCount;
}

KVR_DmxTuning::~KVR_DmxTuning() = default;

bool KVR_DmxTuning::pGet(Cached& cached, bool (KVR_DmxTuning::*read)(unsigned short&), unsigned short& setting) {
  if (!cached.known) {
    cached.known = (this->*read)(cached.value);
    if (!cached.known) return false;
  }
  setting = cached.value;
  return true;
}

bool KVR_DmxTuning::getTiming1(unsigned short& setting) {
  return pGet(m_timing[0], &KVR_DmxTuning::pReadTiming1, setting);
}
bool KVR_DmxTuning::getTiming2(unsigned short& setting) {
  return pGet(m_timing[1], &KVR_DmxTuning::pReadTiming2, setting);
}
bool KVR_DmxTuning::getTiming3(unsigned short& setting) {
  return pGet(m_timing[2], &KVR_DmxTuning::pReadTiming3, setting);
}
bool KVR_DmxTuning::getTiming4(unsigned short& setting) {
  return pGet(m_timing[3], &KVR_DmxTuning::pReadTiming4, setting);
}
bool KVR_DmxTuning::getChannelsCount(unsigned short& count) {
  return pGet(m_channelsCount, &KVR_DmxTuning::pReadChannelsCount, count);
}

bool KVR_DmxTuning::pReadChannelsCount(unsigned short& count) {
  count = m_channelsCount.value;
  return true;
}

bool KVR_DmxTuning::pStoreTiming1(unsigned short setting) {
  m_timing[0] = {setting, true};
  return true;
}
bool KVR_DmxTuning::pStoreTiming2(unsigned short setting) {
  m_timing[1] = {setting, true};
  return true;
}
bool KVR_DmxTuning::pStoreTiming3(unsigned short setting) {
  m_timing[2] = {setting, true};
  return true;
}
bool KVR_DmxTuning::pStoreTiming4(unsigned short setting) {
  m_timing[3] = {setting, true};
  return true;
}

bool KVR_DmxTuning::pStoreChannelsCount(unsigned short count) {
  if (!canModifyChannelCount()) return count == m_channelsCount.value;
  m_channelsCount.value = count;
  return true;
}

unsigned short KVR_DmxTuning::pFirstReaching(unsigned int (KVR_DmxTuning::*duration)(unsigned short),
                                             unsigned int target) {
  unsigned short setting = 0;
  while (setting < 65535 && (this->*duration)(setting) < target) ++setting;
  return setting;
}

bool KVR_DmxTuning::getValuesIndexesOfPreset(unsigned int preset, unsigned short& timing1, unsigned short& timing2,
                                             unsigned short& timing3, unsigned short& timing4) {
  if (preset >= getPresetsCount()) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  const unsigned int* targets = kPresetTargets[preset];
  timing1 = pFirstReaching(&KVR_DmxTuning::getTiming1Duration, targets[0]);
  timing2 = pFirstReaching(&KVR_DmxTuning::getTiming2Duration, targets[1]);
  timing3 = pFirstReaching(&KVR_DmxTuning::getTiming3Duration, targets[2]);
  timing4 = pFirstReaching(&KVR_DmxTuning::getTiming4Duration, targets[3]);
  return true;
}

bool KVR_DmxTuning::loadPreset(unsigned int preset) {
  unsigned short settings[4];
  if (!getValuesIndexesOfPreset(preset, settings[0], settings[1], settings[2], settings[3])) return false;
  return pStoreTiming1(settings[0]) && pStoreTiming2(settings[1]) && pStoreTiming3(settings[2]) &&
         pStoreTiming4(settings[3]);
}

bool KVR_DmxTuning::getActivePreset(unsigned int& preset) {
  unsigned short current[4] = {};
  if (!getTiming1(current[0]) || !getTiming2(current[1]) || !getTiming3(current[2]) || !getTiming4(current[3])) {
    return false;
  }
  for (unsigned int p = 0; p < getPresetsCount(); ++p) {
    unsigned short settings[4];
    getValuesIndexesOfPreset(p, settings[0], settings[1], settings[2], settings[3]);
    if (settings[0] == current[0] && settings[1] == current[1] && settings[2] == current[2] &&
        settings[3] == current[3]) {
      preset = p;
      return true;
    }
  }
  preset = 0xFFFFFFFFu;
  return true;
}

float KVR_DmxTuning::getFrameRate() {
  unsigned short s1 = 0, s2 = 0, s3 = 0, s4 = 0, channels = 0;
  if (!getTiming1(s1) || !getTiming2(s2) || !getTiming3(s3) || !getTiming4(s4) || !getChannelsCount(channels)) {
    return 0;
  }
  // The + 1 slot is the start code.
  uint32_t period = getTiming1Duration(s1) + getTiming2Duration(s2) + getTiming3Duration(s3) +
                    (getTiming4Duration(s4) + kSlotMicroseconds) * (static_cast<uint32_t>(channels) + 1);
  if (period == 0) return 0;
  return 1000000.0f / static_cast<float>(period);
}

KVR_WString KVR_DmxTuning::getPresetName(unsigned int preset) {
  switch (preset) {
    case 0:
      return KVR_WString("Fast");
    case 1:
      return KVR_WString("Standard (recommended)");
    case 2:
      return KVR_WString("Slow");
    default:
      return KVR_WString();
  }
}
