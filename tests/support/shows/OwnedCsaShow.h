#pragma once

#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"

// A computed show that deletes its scenes with it.
struct OwnedShow : KVR_CsaShow {
  explicit OwnedShow(unsigned channels = 2) : KVR_Object("KVR_CsaShow"), KVR_CsaShow(channels, 1) {}
  ~OwnedShow() override { deleteAndCleanContents(); }
  // A scene of `steps` steps under number.
  KVR_CsaScene* add(unsigned number, unsigned steps = 1) {
    auto* scene = new KVR_CsaScene(this);
    for (unsigned i = 0; i < steps; ++i) scene->addStep(new KVR_CsaStep(this));
    setScene(number, scene);
    return scene;
  }
};
