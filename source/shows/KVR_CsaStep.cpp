/*
 * Holds one step of a computed scene: a value for each channel, a fade time and a wait time. Times
 * are kept in milliseconds and handed out in ticks of 40 ms, with the fade time held to whole
 * ticks. Each change of a time also raises a counter shared by all steps, which tells holders of
 * start tick tables that theirs are stale. Values during a fade are worked out on demand from the
 * previous step's values.
 */
#include "kavrone/shows/KVR_CsaStep.h"

#include <algorithm>
#include <atomic>

#include "kavrone/runtime/values/KVR_StringTools.h"
#include "kavrone/shows/KVR_Show.h"
#include "shows/KVR_CsaStepTiming.h"
#include "shows/KVR_ShowXml.h"

namespace {

constexpr unsigned Tick = 40;

std::atomic<uint64_t> g_timingGeneration{1};

void timingChanged() {
  g_timingGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Rounds down to a whole tick and wraps after 65535 ticks: 1019 ms gives 25 ticks, so 1000 ms,
// while 2621440 ms gives 0.
unsigned wholeTicks(uint64_t ms) {
  return static_cast<unsigned>((ms / Tick) % 65536) * Tick;
}

// Empty text passes, as its length is even and all_of is true for no characters.
bool isHexText(const std::string& text) {
  return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

uint64_t KVR_CsaStepTimingGeneration() {
  return g_timingGeneration.load(std::memory_order_relaxed);
}

KVR_CsaStep::KVR_CsaStep(const KVR_Show* show)
    : KVR_Object("KVR_CSAStep"), m_show(show), m_values(show ? show->getChannelsCount() : 0, 0) {}

KVR_CsaStep::~KVR_CsaStep() = default;

void KVR_CsaStep::setValues(const uint8_t* data, unsigned count) {
  // The vector ends up with exactly this many values, so a short count shortens it instead of
  // keeping the old values at the end.
  unsigned kept = std::min(count, getChannelsCount());
  m_values.assign(data, data + kept);
}

void KVR_CsaStep::setValueToChannelOfType(sslChannelType type, uint8_t value) {
  if (!m_show) return;
  unsigned count = std::min(m_show->getChannelsCount(), getChannelsCount());
  for (unsigned i = 0; i < count; ++i) {
    if (m_show->channelSetting(i).getChannelType() == type) m_values[i] = value;
  }
}

void KVR_CsaStep::setFadeTime(unsigned ms) {
  m_fadeTime = wholeTicks(ms);
  timingChanged();
}

uint16_t KVR_CsaStep::getFadeTick() const {
  return static_cast<uint16_t>((m_fadeTime / Tick) % 65536);
}

void KVR_CsaStep::setFadeTick(uint16_t ticks) {
  m_fadeTime = static_cast<unsigned>(ticks) * Tick;
  timingChanged();
}

void KVR_CsaStep::setWaitTime(unsigned ms) {
  // Unlike the fade time, the wait keeps its odd milliseconds; only getWaitTick rounds them down.
  m_waitTime = ms;
  timingChanged();
}

uint16_t KVR_CsaStep::getWaitTick() const {
  // Without a fade, a wait under 40 ms still counts as one tick, so that such a step takes up
  // time. With a fade, the same wait gives 0.
  if (getFadeTick() == 0 && m_waitTime < Tick) return 1;
  return static_cast<uint16_t>((m_waitTime / Tick) % 65536);
}

void KVR_CsaStep::setWaitTick(uint16_t ticks) {
  m_waitTime = static_cast<unsigned>(ticks) * Tick;
  timingChanged();
}

unsigned KVR_CsaStep::getMemorySize(KVR_CSA_ShowVersion version) const {
  if (version == 2) return getChannelsCount() + 4;
  if (version == 3) return getChannelsCount() + 6;
  return getChannelsCount();
}

uint8_t KVR_CsaStep::getValueAtTick(unsigned channel, uint64_t) const {
  return m_values[channel];
}

uint8_t KVR_CsaStep::getValueAtTick(unsigned channel, uint64_t tick, const uint8_t* previous) const {
  uint32_t fade = getFadeTick();
  uint8_t value = m_values[channel];
  // This also catches a fade of 0 ticks, so the divisions further down never divide by zero.
  if (tick >= fade || !previous || !m_show) return value;
  if (!m_show->channelSetting(channel).hasFadeFlag()) return value;
  uint32_t t = static_cast<uint32_t>(tick);
  // The map leads from a low byte channel to its high byte channel. The pair fades as one 16-bit
  // number, and the cast keeps the low byte: halfway from 0x0100 to 0x0200 is 0x0180, which gives
  // 0x80 here.
  auto pair = m_show->getLsbMap().find(channel);
  if (pair != m_show->getLsbMap().end()) {
    unsigned msb = pair->second;
    uint32_t from = static_cast<uint32_t>(previous[msb]) * 256 + previous[channel];
    uint32_t to = static_cast<uint32_t>(m_values[msb]) * 256 + value;
    if (from == to) return previous[channel];
    return static_cast<uint8_t>(KVR_CsaFadeValue(from, to, t, fade));
  }
  // An unchanged value must skip the formula, whose two divisions each round down: a steady 1 at
  // tick 1 of 3 would come out as 0 + 0 = 0.
  if (previous[channel] == value) return previous[channel];
  return static_cast<uint8_t>(KVR_CsaFadeValue(previous[channel], value, t, fade));
}

xmlNode* KVR_CsaStep::toXmlNode() {
  xmlNode* node = xmlNewNode(nullptr, BAD_CAST "step");
  if (!node) return nullptr;
  xmlNewProp(node, BAD_CAST "type", BAD_CAST "CsaStep");
  KVR_ShowXml::addNumberChild(node, "fadeTime", m_fadeTime);
  KVR_ShowXml::addNumberChild(node, "waitTime", m_waitTime);
  KVR_ShowXml::addNumberChild(node, "fadeTick", getFadeTick());
  // Widened before adding, so that a long wait cannot overflow the sum. Reading ignores both
  // duration elements.
  KVR_ShowXml::addNumberChild(node, "duration", static_cast<uint64_t>(m_fadeTime) + m_waitTime);
  KVR_ShowXml::addNumberChild(node, "durationInTick", getDurationInTick());
  KVR_ShowXml::addNumberChild(node, "waitTick", getWaitTick());
  KVR_ShowXml::addTextChild(node, "dmxValues", KVR_String_HexOf(m_values, ""));
  return node;
}

bool KVR_CsaStep::fromXmlNode(xmlNode* node) {
  if (!node) return KVR_ShowXml::refuse("no step element");
  bool hasFadeTime = false;
  bool hasWaitTime = false;
  bool hasFadeTick = false;
  bool hasWaitTick = false;
  uint64_t fadeTime = 0;
  uint64_t waitTime = 0;
  uint64_t fadeTick = 0;
  uint64_t waitTick = 0;
  // Everything is parsed into locals first, so a refused element leaves the step as it was.
  std::vector<uint8_t> values = m_values;
  for (xmlNode* child = node->children; child; child = child->next) {
    if (!KVR_ShowXml::isElement(child)) continue;
    if (KVR_ShowXml::hasName(child, "fadeTime")) {
      // The limit is 2621439 ms, the last value that wholeTicks does not wrap; it becomes 65535
      // ticks.
      if (!KVR_ShowXml::readUnsigned(child, 65535ULL * Tick + Tick - 1, fadeTime)) return false;
      hasFadeTime = true;
    } else if (KVR_ShowXml::hasName(child, "waitTime")) {
      if (!KVR_ShowXml::readUnsigned(child, UINT32_MAX, waitTime)) return false;
      hasWaitTime = true;
    } else if (KVR_ShowXml::hasName(child, "fadeTick")) {
      if (!KVR_ShowXml::readUnsigned(child, UINT16_MAX, fadeTick)) return false;
      hasFadeTick = true;
    } else if (KVR_ShowXml::hasName(child, "waitTick")) {
      if (!KVR_ShowXml::readUnsigned(child, UINT16_MAX, waitTick)) return false;
      hasWaitTick = true;
    } else if (KVR_ShowXml::hasName(child, "dmxValues")) {
      std::string text;
      if (!KVR_ShowXml::readUtf8(child, text)) return false;
      if (!isHexText(text)) return KVR_ShowXml::refuse("dmxValues is not pairs of hexadecimal digits");
      std::vector<uint8_t> bytes = KVR_String_HexTo(text);
      if (bytes.size() > values.size()) return KVR_ShowXml::refuse("dmxValues holds more values than the step");
      // Fewer bytes than channels replace only the first values: "FF80" over 1, 2, 3 gives 255,
      // 128, 3.
      std::copy(bytes.begin(), bytes.end(), values.begin());
    }
  }
  // Milliseconds win over ticks wherever they stand in the element, since ticks have lost the
  // remainder. With neither present, the current time stays.
  if (hasFadeTime) {
    m_fadeTime = wholeTicks(fadeTime);
  } else if (hasFadeTick) {
    m_fadeTime = static_cast<unsigned>(fadeTick) * Tick;
  }
  if (hasWaitTime) {
    m_waitTime = static_cast<unsigned>(waitTime);
  } else if (hasWaitTick) {
    m_waitTime = static_cast<unsigned>(waitTick) * Tick;
  }
  timingChanged();
  m_values = values;
  return true;
}
