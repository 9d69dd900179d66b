#pragma once

#include <map>
#include <memory>

#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"

// A sampled scene that holds one value on every channel for a number of
// frames.
class ConstantSsaScene : public KVR_AbstractSsaScene {
 public:
  ConstantSsaScene(KVR_SsaShow* show, uint8_t value, unsigned frames = 50)
      : KVR_Object("ConstantSsaScene"), KVR_AbstractSsaScene(show), m_value(value), m_frames(frames) {}
  ~ConstantSsaScene() override { deleteAndCleanContents(); }
  unsigned getDurationCycle() const override { return m_frames; }
  uint8_t getValueAt(unsigned, uint64_t) override { return m_value; }

 private:
  uint8_t m_value;
  unsigned m_frames;
};

// A sampled show of few channels: one zone over every channel, page 0 on it,
// and the scenes the test adds on page 0. The test keeps the objects.
struct SampledTestShow {
  explicit SampledTestShow(unsigned frequency = 25, unsigned channels = 8) : show(frequency, channels) {
    show.addZone(&zone);
    page.setAffectedZone(&zone);
    show.addPage(&page);
  }
  ~SampledTestShow() {
    for (auto& [number, scene] : scenes) show.removeScene(number);
  }

  ConstantSsaScene* addScene(unsigned number, uint8_t value = 7) {
    auto& slot = scenes[number];
    slot = std::make_unique<ConstantSsaScene>(&show, value);
    slot->setAffectedPage(&page);
    show.setScene(number, slot.get());
    return slot.get();
  }

  KVR_SsaShow show;
  KVR_SsaZone zone{&show, true};
  KVR_SsaPage page{&show};
  std::map<unsigned, std::unique_ptr<ConstantSsaScene>> scenes;
};
