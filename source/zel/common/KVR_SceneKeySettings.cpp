#include "kavrone/zel/common/KVR_SceneKeySettings.h"

#include "kavrone/runtime/values/KVR_NamedVariant.h"

namespace {

const char16_t* const CenterButtonActions[] = {u"reset color", u"play next scene", u"select next bank", u"select scene",
                                               u"disable button"};
constexpr int CenterButtonActionCount = 5;
const char16_t* const SceneParameterModes[] = {u"Same values for all scenes", u"Specific values for each scene",
                                               u"Reset to default values after selecting a new scene"};
constexpr int SceneParameterModeCount = 3;

KVR_Variant namedChoice(const char16_t* const* names, int count, int value) {
  if (value < 0 || value >= count) return KVR_Variant(KVR_NamedVariant());
  return KVR_Variant(KVR_NamedVariant(KVR_WString(names[value]), KVR_Variant(value)));
}

std::list<KVR_Variant> namedChoices(const char16_t* const* names, int count) {
  std::list<KVR_Variant> choices;
  for (int value = 0; value < count; ++value) choices.push_back(namedChoice(names, count, value));
  return choices;
}

}  // namespace

std::list<KVR_Variant> KVR_SceneKeySettings::centerButtonActionChoices() {
  return namedChoices(CenterButtonActions, CenterButtonActionCount);
}

KVR_Variant KVR_SceneKeySettings::centerButtonActionChoice(int action) {
  return namedChoice(CenterButtonActions, CenterButtonActionCount, action);
}

std::list<KVR_Variant> KVR_SceneKeySettings::sceneParameterModeChoices() {
  return namedChoices(SceneParameterModes, SceneParameterModeCount);
}

KVR_Variant KVR_SceneKeySettings::sceneParameterModeChoice(int mode) {
  return namedChoice(SceneParameterModes, SceneParameterModeCount, mode);
}
