#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Endian.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>
#include <kavrone/shows/KVR_CsaStep.h>
#include <kavrone/shows/KVR_Scene.h>

#include <cstdint>
#include <vector>

// A scene of a computed show: steps played one after the other, each fading
// from the one before (the first from the last), starting over after the
// last. The scene starts at the end of its first step's fade.
//
// The scene deletes its steps in deleteAndCleanContents; removeStep, setStep
// and the destructor do not.
class KVR_API KVR_CsaScene : public KVR_Scene, public KVR_XmlTools {
 public:
  explicit KVR_CsaScene(const KVR_Show* show);
  ~KVR_CsaScene() override;

  // A scene with fade transition and one step of all zeros that fades in
  // 1,000 ms and waits 2,000 ms.
  static KVR_CsaScene* buildBlackoutScene(const KVR_Show* show);

  // Has at least one step.
  bool isValid() const override { return !m_steps.empty(); }
  // Deletes the steps, then the triggers and the picture.
  void deleteAndCleanContents() override;
  // Milliseconds of one pass through the steps.
  unsigned getDurationCycle() const override;
  // The value at ms (tick ms / 40); 0 for a scene without steps.
  uint8_t getValueAt(unsigned channel, uint64_t ms) override;
  virtual bool getFadeTransition() const { return m_fadeTransition; }
  // Resizes every step.
  virtual void setChannelsCount(unsigned count);
  // Ticks of the scene played loop-count times (one cycle for a loop count
  // of 0), less the first step's fade.
  virtual unsigned getDurationInTick() const;
  // The step playing at a tick of the endlessly looping scene, and the tick
  // within it; 0 (tickInStep untouched) without steps, 0 at tick 0 when
  // every step lasts 0 ticks. Found in a table of the steps' start ticks,
  // made again after the steps or their times change, so its cost does not
  // grow with the number of steps: like every change, one thread at a time.
  virtual unsigned getStepIndexAtTick(uint64_t tick, uint64_t* tickInStep) const;
  // The scene's image record: a 6-byte header and the step records.
  virtual unsigned getMemorySize(KVR_CSA_ShowVersion version) const;

  // The show the scene was made for.
  const KVR_Show* getShow() const { return pShow(); }

  // Appends the image record of version 2 or 3 (16-bit fields in order for
  // version 2, least significant byte first for version 3): the header, then
  // each step's record. False for a scene without steps or a step that fails.
  bool exportToByteArray(std::vector<uint8_t>& out, KVR_CSA_ShowVersion version, Endianness order) const;
  // Reads the record at index into this scene, replacing its steps (the old
  // ones belong to the caller). False with error 27 for a record that does
  // not fit in; the steps read so far stay.
  bool loadFromByteArray(const std::vector<uint8_t>& in, KVR_CSA_ShowVersion version, Endianness order, unsigned index);

  void setFadeTransition(bool on) { m_fadeTransition = on; }
  // The number the show holds the scene under, as last stamped by the show.
  unsigned getKey() const { return m_key; }
  void setKey(unsigned key) { m_key = key; }

  // Null steps are ignored. A step made for another show is reported on the
  // error stream and added all the same.
  void addStep(KVR_CsaStep* step);
  // i below getStepsCount(); the replaced step belongs to the caller.
  void setStep(unsigned i, KVR_CsaStep* step);
  // The step belongs to the caller again; later steps move up.
  void removeStep(unsigned i);
  // Not checked.
  KVR_CsaStep* getStep(unsigned i) const { return m_steps[i]; }
  // Past the end: error 23 and a reference to a null pointer that is not one
  // of the steps. A step put in through the reference counts for the
  // scene's timing from the next call on.
  KVR_CsaStep*& operator[](unsigned i);
  unsigned getStepsCount() const { return static_cast<unsigned>(m_steps.size()); }
  void checkStep(KVR_CsaStep* step) const;

  // The "scene" element: attributes "type" = "CsaScene" and "key", children
  // "fadeTransition", "jumpScene", "isValid", "name", "durationCycle",
  // "loopCount", "useNextScene", "nextSceneIndex", "picture" (URL-safe
  // base64) and "steps".
  _xmlNode* toXmlNode() override;
  // Reads such an element, appending its steps ("key" is the show's). False
  // (error 27), leaving the scene as it was, for another element or content
  // not of the form written.
  bool fromXmlNode(_xmlNode* node) override;

 private:
  // The start tick of every step within a cycle, then the cycle's length.
  const std::vector<uint64_t>& pStepStarts() const;
  void pStepsChanged() { m_startsGeneration = 0; }

  bool m_fadeTransition = false;
  unsigned m_key = 0;
  std::vector<KVR_CsaStep*> m_steps;
  KVR_CsaStep* m_noStep = nullptr;
  // The table of start ticks, the step timing count it was made at (0: to
  // be made) and the step last found, tried first.
  mutable std::vector<uint64_t> m_stepStarts;
  mutable uint64_t m_startsGeneration = 0;
  mutable unsigned m_lastStep = 0;
};
