#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <cstdint>
#include <list>
#include <vector>

// The settings the maker's scene-key wall controllers (the Brane4A and the
// Brane5A) have in common: their setting ids and the choice lists of the
// centre key's action and of how scene parameters are kept. A model class
// takes the ids into its own scope (using enum KVR_SceneKeySettings::SettingUid).
struct KVR_API KVR_SceneKeySettings {
  // The model's own setting ids (10 is the white handling of RGBW output).
  enum SettingUid : uint32_t {
    SUID_White = 10,
    SUID_CenterButtonAction = 28,
    SUID_SceneParameterMode = 29,
    SUID_ResetColor = 30,
    SUID_ResetDimmer = 31,
    SUID_ResetSaturation = 32,
    SUID_SceneLedLightLevel = 33,
    SUID_RgbLedLive = 34,
    SUID_RgbLedStandAlone = 35,
  };

  // The five centre key actions, each a named value from 0 ("reset color")
  // to 4 ("disable button").
  static std::list<KVR_Variant> centerButtonActionChoices();
  // The named value of action; an action outside them is an empty choice
  // (empty name, invalid value).
  static KVR_Variant centerButtonActionChoice(int action);
  // The three scene-parameter modes 0, 1 and 2, each a named value.
  static std::list<KVR_Variant> sceneParameterModeChoices();
  // The named value of mode; a mode outside them is an empty choice.
  static KVR_Variant sceneParameterModeChoice(int mode);
};
