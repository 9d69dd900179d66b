#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_AbstractSsaScene.h>

class KVR_CsaScene;

// A sampled scene that takes its values, duration and scene settings from a
// computed scene, which must outlive it and is not owned. A looping computed
// scene is played out L times (less the first fade) and plays once on the
// device.
class KVR_API KVR_SsaSceneCsaSceneBind : public KVR_AbstractSsaScene {
 public:
  KVR_SsaSceneCsaSceneBind(KVR_SsaShow* show, KVR_CsaScene* scene);
  ~KVR_SsaSceneCsaSceneBind() override;

  uint8_t getLoopCount() const override;
  bool getUseNextScene() const override;
  uint16_t getNextSceneIndex() const override;
  bool isJumpedScene() const override;
  bool isValid() const override;
  unsigned getTimeTriggerCount() const override;
  KVR_TimeTrigger* getTimeTrigger(unsigned i) const override;
  uint16_t getPortTrigger() const override;
  KVR_WString getName() const override;
  std::istream* getPicture() const override;
  unsigned getDurationCycle() const override;
  uint8_t getValueAt(unsigned channel, uint64_t timeMs) override;
  // The computed scene's step is found once per frame, not per channel.
  void getValuesAt(uint8_t* values, uint64_t timeMs) override;
  unsigned getFadeIn() const override;
  void setFadeIn(unsigned) override {}
  void beginExport() override { m_exporting = true; }
  void endExport() override { m_exporting = false; }
  unsigned long getMemorySize() const override;
  virtual bool getFadeTransition() const;

  void setChannelsCount(unsigned count);
  KVR_CsaScene* getCsaScene() const { return m_scene; }
  bool isExporting() const { return m_exporting; }

 private:
  bool m_exporting = false;
  KVR_CsaScene* m_scene;
};
