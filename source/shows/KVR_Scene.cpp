/*
 * Gives scenes a default sampling path, in which getValuesAt fills a buffer by asking getValueAt
 * for each channel of the show passed in, and keeps the list of time trigger pointers that
 * deleteAndCleanContents frees.
 */
#include "kavrone/shows/KVR_Scene.h"

#include "kavrone/shows/KVR_Show.h"
#include "kavrone/shows/KVR_TimeTrigger.h"

KVR_Scene::KVR_Scene(const KVR_Show* show) : KVR_Object("KVR_Scene"), m_show(show) {}

KVR_Scene::~KVR_Scene() = default;

// The defaulted destructor frees neither the triggers nor the picture, so this has to run first.
// Emptying the list and nulling m_picture makes a second call harmless.
void KVR_Scene::deleteAndCleanContents() {
  for (KVR_TimeTrigger* trigger : m_timeTriggers) delete trigger;
  m_timeTriggers.clear();
  delete m_picture;
  m_picture = nullptr;
}

uint8_t KVR_Scene::getValueAt(unsigned, uint64_t) {
  logErrorLine(
      "[KVR_Scene::getValueAt] RTFM! one of the both function getValueAt or getValuesAt must be always overridden");
  return 0;
}

void KVR_Scene::getValuesAt(uint8_t* values, uint64_t time) {
  unsigned count = _channelsCount();
  for (unsigned channel = 0; channel < count; ++channel) values[channel] = getValueAt(channel, time);
}

void KVR_Scene::addTimeTrigger(KVR_TimeTrigger* trigger) {
  if (trigger) m_timeTriggers.push_back(trigger);
}

void KVR_Scene::removeTimeTrigger(unsigned i) {
  // Only the pointer leaves the list; the trigger object is not deleted.
  if (i < m_timeTriggers.size()) m_timeTriggers.erase(m_timeTriggers.begin() + i);
}

void KVR_Scene::setTimeTrigger(unsigned i, KVR_TimeTrigger* trigger) {
  if (trigger && i < m_timeTriggers.size()) m_timeTriggers[i] = trigger;
}

unsigned KVR_Scene::_channelsCount() const {
  return m_show ? m_show->getChannelsCount() : 0;
}
