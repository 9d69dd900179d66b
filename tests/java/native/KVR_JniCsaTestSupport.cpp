// Native help for the computed-show tests: byte arrays as Java-owned
// handles, device images of shows under fixed model limits, and a reference
// show built in C++ to compare a Java-built one with.
#include <jni.h>

#include <memory>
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

using KVR_ByteArray = std::vector<unsigned char>;

namespace {

// Version 3, least significant byte first, scenes numbered from 1.
const CsaTestSpecification& limits() {
  static const CsaTestSpecification spec;
  return spec;
}

jbyteArray toJava(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array)
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  return array;
}

KVR_CsaStep* step(const KVR_CsaShow& show, unsigned firstValue, unsigned fade, unsigned wait) {
  auto* made = new KVR_CsaStep(&show);
  for (unsigned c = 0; c < made->getChannelsCount(); ++c) made->setValue(c, static_cast<uint8_t>(firstValue + c * 10));
  made->setFadeTime(fade);
  made->setWaitTime(wait);
  return made;
}

// The show CsaShowFunctionsTest builds from Java, step by step the same.
std::unique_ptr<KVR_CsaShow> referenceShow() {
  auto show = std::make_unique<KVR_CsaShow>(8, 0);
  auto* first = new KVR_CsaScene(show.get());
  first->setFadeTransition(true);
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

  auto* second = new KVR_CsaScene(show.get());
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

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_newByteArray(JNIEnv*, jclass, jint size) {
  return KVR_JniHandles::enterOwned(new KVR_ByteArray(static_cast<size_t>(size), 0));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_setByte(JNIEnv*, jclass, jlong bytes, jint i,
                                                                             jint value) {
  KVR_ByteArray* array = KVR_JniHandles::get<KVR_ByteArray>(bytes);
  if (array && i >= 0 && static_cast<size_t>(i) < array->size()) (*array)[i] = static_cast<unsigned char>(value);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_deleteByteArray(JNIEnv*, jclass, jlong bytes) {
  delete KVR_JniHandles::takeOwned<KVR_ByteArray>(bytes);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_channelsCount(JNIEnv*, jclass, jlong show) {
  KVR_CsaShow* csa = KVR_JniHandles::get<KVR_CsaShow>(show);
  return csa ? static_cast<jlong>(csa->getChannelsCount()) : -1;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_firstChannel(JNIEnv*, jclass, jlong show) {
  KVR_CsaShow* csa = KVR_JniHandles::get<KVR_CsaShow>(show);
  return csa ? static_cast<jlong>(csa->getFirstChannel()) : -1;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_sceneCount(JNIEnv*, jclass, jlong show) {
  KVR_CsaShow* csa = KVR_JniHandles::get<KVR_CsaShow>(show);
  return csa ? static_cast<jlong>(csa->getSceneCount()) : -1;
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_imageOf(JNIEnv* env, jclass, jlong show) {
  KVR_CsaShow* csa = KVR_JniHandles::get<KVR_CsaShow>(show);
  std::vector<uint8_t> image;
  if (!csa || !csa->exportToByteArray(image, limits())) return nullptr;
  return toJava(env, image);
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_referenceImage(JNIEnv* env, jclass) {
  std::unique_ptr<KVR_CsaShow> show = referenceShow();
  std::vector<uint8_t> image;
  bool made = show->exportToByteArray(image, limits());
  show->deleteAndCleanContents();
  return made ? toJava(env, image) : nullptr;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_readImage(JNIEnv* env, jclass, jbyteArray image) {
  std::vector<uint8_t> bytes(static_cast<size_t>(env->GetArrayLength(image)));
  env->GetByteArrayRegion(image, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
  auto* show = new KVR_CsaShow(8, 0);
  if (!show->loadFromByteArray(bytes, limits(), 0)) {
    show->deleteAndCleanContents();
    delete show;
    return 0;
  }
  return KVR_JniHandles::enterOwned(show);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_freeReadShow(JNIEnv*, jclass, jlong show) {
  // The handles of the scenes and steps read leave with the show's.
  KVR_CsaShow* csa = KVR_JniHandles::takeOwned<KVR_CsaShow>(show);
  if (!csa) return;
  csa->deleteAndCleanContents();
  delete csa;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_addTrigger(JNIEnv*, jclass, jlong scene,
                                                                                jlong trigger) {
  KVR_CsaScene* csa = KVR_JniHandles::get<KVR_CsaScene>(scene);
  KVR_TimeTrigger* made = KVR_JniHandles::get<KVR_TimeTrigger>(trigger);
  if (csa && made && KVR_JniHandles::handOver(KVR_JniKind::TimeTrigger, trigger, scene)) csa->addTimeTrigger(made);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_CsaTestSupport_triggerCount(JNIEnv*, jclass, jlong scene) {
  KVR_CsaScene* csa = KVR_JniHandles::get<KVR_CsaScene>(scene);
  return csa ? static_cast<jint>(csa->getTimeTriggerCount()) : -1;
}

}  // extern "C"
