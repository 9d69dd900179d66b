#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <istream>
#include <vector>

class KVR_Show;
class KVR_TimeTrigger;

// Common base of the scenes of both show models: a name, what starts the
// scene (time triggers, one port trigger), what follows it (next scene, loop
// count), a picture, and how its DMX values are sampled at a time.
//
// A scene owns its time triggers and its picture stream; they are deleted by
// deleteAndCleanContents, not by the destructor (the owner calls it first).
// A scene class overrides at least one of getValueAt and getValuesAt.
class KVR_API KVR_Scene : public KVR_ApiObject {
 public:
  // show supplies the channels count; the scene does not own it.
  explicit KVR_Scene(const KVR_Show* show);
  KVR_Scene(const KVR_Scene&) = delete;
  KVR_Scene& operator=(const KVR_Scene&) = delete;
  ~KVR_Scene() override;

  virtual uint8_t getLoopCount() const { return m_loopCount; }
  virtual bool getUseNextScene() const { return m_useNextScene; }
  virtual uint16_t getNextSceneIndex() const { return m_nextSceneIndex; }
  virtual bool isJumpedScene() const { return m_jumpedScene; }
  virtual bool isValid() const = 0;
  virtual unsigned getTimeTriggerCount() const { return static_cast<unsigned>(m_timeTriggers.size()); }
  // Null when i is not below getTimeTriggerCount().
  virtual KVR_TimeTrigger* getTimeTrigger(unsigned i) const {
    return i < m_timeTriggers.size() ? m_timeTriggers[i] : nullptr;
  }
  // 0 is none.
  virtual uint16_t getPortTrigger() const { return m_portTrigger; }
  virtual void setName(KVR_WString name) { m_name = name; }
  virtual KVR_WString getName() const { return m_name; }
  // The scene owns the stream from then on; a previous stream is not deleted.
  virtual void setPicture(std::istream* picture) { m_picture = picture; }
  virtual std::istream* getPicture() const { return m_picture; }
  // Deletes the time triggers and the picture.
  virtual void deleteAndCleanContents();
  // Milliseconds of one pass through the scene.
  virtual unsigned getDurationCycle() const = 0;
  // The DMX value of a channel at a time in ms. This base writes an error
  // line and answers 0.
  virtual uint8_t getValueAt(unsigned channel, uint64_t time);
  // values[c] = getValueAt(c, time) for every channel of the show; values
  // holds at least the channels count bytes.
  virtual void getValuesAt(uint8_t* values, uint64_t time);

  void setLoopCount(uint8_t count) { m_loopCount = count; }
  void setUseNextScene(bool use) { m_useNextScene = use; }
  void setNextSceneIndex(uint16_t index) { m_nextSceneIndex = index; }
  void setJumpedScene(bool jumped) { m_jumpedScene = jumped; }
  void setPortTrigger(uint16_t trigger) { m_portTrigger = trigger; }
  // The scene owns trigger from then on; null is ignored.
  void addTimeTrigger(KVR_TimeTrigger* trigger);
  // Takes trigger i out of the list; the caller owns it again.
  void removeTimeTrigger(unsigned i);
  // Puts trigger in place of trigger i (null is ignored); the replaced one
  // belongs to the caller.
  void setTimeTrigger(unsigned i, KVR_TimeTrigger* trigger);

 protected:
  unsigned _channelsCount() const;
  const KVR_Show* pShow() const { return m_show; }

 private:
  const KVR_Show* m_show;
  uint8_t m_loopCount = 0;
  uint16_t m_nextSceneIndex = 0;
  bool m_useNextScene = false;
  bool m_jumpedScene = false;
  uint16_t m_portTrigger = 0;
  KVR_WString m_name;
  std::istream* m_picture = nullptr;
  std::vector<KVR_TimeTrigger*> m_timeTriggers;
};
