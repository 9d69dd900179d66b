/*
 * Presents a KVR_CsaScene as a scene of a KVR_SsaShow. Plain getters and setChannelsCount go
 * straight to the wrapped scene, so the two share one state. Loop count, duration, fade-in, memory
 * size and whole frames of values are worked out here. Loop count and duration belong together: a
 * counted loop is reported as one pass whose duration already covers the repeats.
 */
#include "kavrone/shows/KVR_SsaSceneCsaSceneBind.h"

#include <algorithm>

#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "shows/KVR_CsaStepTiming.h"

// The scene must not be null, because the methods dereference it without a check.
KVR_SsaSceneCsaSceneBind::KVR_SsaSceneCsaSceneBind(KVR_SsaShow* show, KVR_CsaScene* scene)
    : KVR_Object("KVR_SsaSceneCsaSceneBind"), KVR_AbstractSsaScene(show), m_scene(scene) {}

KVR_SsaSceneCsaSceneBind::~KVR_SsaSceneCsaSceneBind() = default;

// Collapses the count to a flag: 5 loops give 1, and 0 stays 0. The repeats reappear in
// getDurationCycle, so change both together.
uint8_t KVR_SsaSceneCsaSceneBind::getLoopCount() const {
  return m_scene->getLoopCount() != 0 ? 1 : 0;
}
bool KVR_SsaSceneCsaSceneBind::getUseNextScene() const {
  return m_scene->getUseNextScene();
}
uint16_t KVR_SsaSceneCsaSceneBind::getNextSceneIndex() const {
  return m_scene->getNextSceneIndex();
}
bool KVR_SsaSceneCsaSceneBind::isJumpedScene() const {
  return m_scene->isJumpedScene();
}
bool KVR_SsaSceneCsaSceneBind::isValid() const {
  return m_scene->isValid();
}
unsigned KVR_SsaSceneCsaSceneBind::getTimeTriggerCount() const {
  return m_scene->getTimeTriggerCount();
}
KVR_TimeTrigger* KVR_SsaSceneCsaSceneBind::getTimeTrigger(unsigned i) const {
  return m_scene->getTimeTrigger(i);
}
uint16_t KVR_SsaSceneCsaSceneBind::getPortTrigger() const {
  return m_scene->getPortTrigger();
}
KVR_WString KVR_SsaSceneCsaSceneBind::getName() const {
  return m_scene->getName();
}
std::istream* KVR_SsaSceneCsaSceneBind::getPicture() const {
  return m_scene->getPicture();
}
bool KVR_SsaSceneCsaSceneBind::getFadeTransition() const {
  return m_scene->getFadeTransition();
}
void KVR_SsaSceneCsaSceneBind::setChannelsCount(unsigned count) {
  m_scene->setChannelsCount(count);
}

// With 3 loops of a 4000 cycle and a first step fading for 500, the result is 3 * 4000 - 500 =
// 11500. A fade as long as the played time or longer gives 0 instead of wrapping below zero.
unsigned KVR_SsaSceneCsaSceneBind::getDurationCycle() const {
  if (getLoopCount() == 0) return m_scene->getDurationCycle();
  if (m_scene->getStepsCount() == 0) return 0;
  uint64_t played = static_cast<uint64_t>(m_scene->getLoopCount()) * m_scene->getDurationCycle();
  uint64_t fade = m_scene->getStep(0) ? m_scene->getStep(0)->getFadeTime() : 0;
  return played > fade ? static_cast<unsigned>(played - fade) : 0;
}

uint8_t KVR_SsaSceneCsaSceneBind::getValueAt(unsigned channel, uint64_t timeMs) {
  return m_scene->getValueAt(channel, timeMs);
}

// The caller's buffer must hold _channelsCount() bytes; each of them is written, also when the
// scene has no steps.
void KVR_SsaSceneCsaSceneBind::getValuesAt(uint8_t* values, uint64_t timeMs) {
  unsigned count = _channelsCount();
  unsigned steps = m_scene->getStepsCount();
  if (steps == 0) {
    for (unsigned channel = 0; channel < count; ++channel) values[channel] = 0;
    return;
  }
  // The same values as getValueAt per channel, with the step looked up once
  // and what every channel shares decided once.
  uint64_t tickInStep = 0;
  unsigned index = m_scene->getStepIndexAtTick(timeMs / KVR_CsaStep::getTimeGranularity(), &tickInStep);
  const KVR_CsaStep* step = m_scene->getStep(index);
  // A fade starts from the step before, and the first step fades from the last one. In a scene
  // with one step both pointers name the same step.
  const KVR_CsaStep* previous = m_scene->getStep(index == 0 ? steps - 1 : index - 1);
  // Steps may hold fewer channels than the show, so reads stop at the smallest of the three
  // counts.
  const unsigned limit = std::min({step->getChannelsCount(), previous->getChannelsCount(), count});
  const uint8_t* from = previous->getValues();
  const uint8_t* to = step->getValues();
  const KVR_Show* show = step->getShow();
  const uint32_t fade = step->getFadeTick();
  if (tickInStep >= fade || !show) {
    std::copy(to, to + limit, values);
  } else {
    const uint32_t tick = static_cast<uint32_t>(tickInStep);
    for (unsigned channel = 0; channel < limit; ++channel) {
      uint8_t value = to[channel];
      if (from[channel] != value && show->channelSetting(channel).hasFadeFlag()) {
        value = static_cast<uint8_t>(KVR_CsaFadeValue(from[channel], value, tick, fade));
      }
      values[channel] = value;
    }
    // The low byte of a 16-bit pair fades with its high byte.
    for (const auto& [low, high] : show->getLsbMap()) {
      // This has to follow the loop above, which treated the low byte as a channel of its own and
      // wrote a value that is replaced here.
      if (low < limit) values[low] = step->getValueAtTick(low, tickInStep, from);
    }
  }
  std::fill(values + limit, values + count, uint8_t(0));
}

unsigned KVR_SsaSceneCsaSceneBind::getFadeIn() const {
  if (m_scene->getStepsCount() == 0 || !m_scene->getFadeTransition() || !m_scene->getStep(0)) return 0;
  return m_scene->getStep(0)->getFadeTime();
}

// A step counts (channels + 2) * (fade / frequency + 1). With 10 channels, a fade time of 1000 and
// a frequency of 25 that is 12 * 41 = 492. A frequency of 0 returns early, as it would be the
// divisor.
unsigned long KVR_SsaSceneCsaSceneBind::getMemorySize() const {
  unsigned frequency = _frequency();
  if (frequency == 0) return 0;
  unsigned long size = 0;
  for (unsigned i = 0; i < m_scene->getStepsCount(); ++i) {
    const KVR_CsaStep* step = m_scene->getStep(i);
    if (!step) continue;
    size += (static_cast<unsigned long>(step->getChannelsCount()) + 2) * (step->getFadeTime() / frequency + 1);
  }
  return size;
}
