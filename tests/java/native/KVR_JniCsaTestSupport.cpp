// Native help for the computed-show tests: a reference show built in C++ to
// compare a Java-built one with, and device images under fixed model limits.
#include <jni.h>

#include <vector>

#include "../../support/shows/CsaTestSpecification.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_test_CsaTestSupport.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_TtBetween2DaySpecificHour.h"
#include "kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"

namespace {

// Version 3, least significant byte first, scenes numbered from 1.
const CsaTestSpecification& limits() {
  // Built on the first call and shared by later ones, so images of different shows are exported
  // under the same limits and can be compared byte by byte.
  static const CsaTestSpecification spec;
  return spec;
}

jbyteArray toJava(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  // When the array cannot be made, an exception is pending and null is passed on. An empty vector
  // gives an array of length 0.
  if (array)
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  return array;
}

// Makes a step for the given show and hands the new object to the caller, which passes it to
// addStep.
KVR_CsaStep* step(const KVR_CsaShow& show, unsigned firstValue, unsigned fade, unsigned wait) {
  auto* made = new KVR_CsaStep(&show);
  // Each channel is 10 above the one before: from 5 the values run 5, 15, 25. The cast keeps the
  // low byte, so a sum of 260 would be stored as 4.
  for (unsigned c = 0; c < made->getChannelsCount(); ++c) made->setValue(c, static_cast<uint8_t>(firstValue + c * 10));
  made->setFadeTime(fade);
  made->setWaitTime(wait);
  return made;
}

// The show CsaShowFunctionsTest builds from Java, step by step the same.
KVR_CsaShow* referenceShow() {
  auto* show = new KVR_CsaShow(8, 0);
  auto* first = new KVR_CsaScene(show);
  first->setFadeTransition(true);
  // The two steps differ in first value, fade and wait, so swapping them would give another show.
  first->addStep(step(*show, 5, 1000, 2000));
  first->addStep(step(*show, 100, 400, 0));
  first->addTimeTrigger(new KVR_TtEveryDaySpecificHour(8, 30));
  auto* repeated = new KVR_TtEveryDayBetween2hourRepeatedly();
  repeated->setStartingHour(600);
  repeated->setEndingHour(720);
  repeated->setRepeatHour(15);
  first->addTimeTrigger(repeated);
  first->addTimeTrigger(new KVR_TtSpecificDaySpecificHour(KVR_TimeTrigger::Day25, KVR_TimeTrigger::December, 20, 0));
  show->setScene(1, first);

  // This scene leaves the fade transition at its default, and its three triggers are of the
  // classes the first scene does not use. Together the scenes make each included trigger class
  // once.
  auto* second = new KVR_CsaScene(show);
  second->addStep(step(*show, 1, 0, 80));
  auto* onDay = new KVR_TtSpecificDayBetween2hourRepeatedly();
  onDay->setTriggerDay(101);
  onDay->setStartingHour(60);
  onDay->setEndingHour(120);
  onDay->setRepeatHour(5);
  second->addTimeTrigger(onDay);
  auto* between = new KVR_TtBetween2DaySpecificHour();
  between->setStartingDay(301);
  between->setEndingDay(1031);
  // An hour relative to the sunset, made by the helper of another trigger class, where the first
  // scene's triggers use fixed hours.
  between->setTriggerHour(KVR_TtEveryDaySpecificHour::AfterSunset(0, 30));
  second->addTimeTrigger(between);
  auto* betweenRepeated = new KVR_TtBetween2dayBetween2hourRepeatedly();
  betweenRepeated->setStartingDay(1201);
  betweenRepeated->setEndingDay(1224);
  betweenRepeated->setStartingHour(1080);
  betweenRepeated->setEndingHour(1320);
  betweenRepeated->setRepeatHour(30);
  second->addTimeTrigger(betweenRepeated);
  show->setScene(2, second);
  return show;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_referenceShow(JNIEnv*, jclass) {
  // Entered as an owned object, so the show outlives this call and Java refers to it by the
  // handle.
  return KVR_JniHandles::enterOwned(referenceShow());
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_imageOf(JNIEnv* env, jclass, jlong show) {
  KVR_CsaShow* csa = KVR_JniHandles::get<KVR_CsaShow>(show);
  std::vector<uint8_t> image;
  // A handle without a show and a refused export both give null, so a test cannot tell them apart
  // by the result.
  if (!csa || !csa->exportToByteArray(image, limits())) return nullptr;
  return toJava(env, image);
}

}  // extern "C"
