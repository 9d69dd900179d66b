// The functions of computed shows, their scenes and steps, and the time
// triggers that start scenes.
//
// Java owns what it makes here. A container (a show holding scenes, a scene
// holding steps or triggers) takes the handle of what it is given over, so
// that the object cannot be given to a second container or freed behind the
// container's back; what a container gives up (replaced, removed, or the
// container freed) is Java's again, or freed at once when Java has no handle
// of it and nothing else can reach it.
#include <jni.h>

#include <cstdint>
#include <new>
#include <vector>

#include "KVR_JniHandles.h"
#include "KVR_JniShows.h"
#include "com_tellumardine_kvr_declaration_NativeCsaScene.h"
#include "com_tellumardine_kvr_declaration_NativeCsaShow.h"
#include "com_tellumardine_kvr_declaration_NativeCsaStep.h"
#include "com_tellumardine_kvr_declaration_NativeTimeTrigger.h"
#include "com_tellumardine_kvr_declaration_NativeTtBetween2DaySpecificHour.h"
#include "com_tellumardine_kvr_declaration_NativeTtBetween2dayBetween2hourRepeatedly.h"
#include "com_tellumardine_kvr_declaration_NativeTtEveryDayBetween2hourRepeatedly.h"
#include "com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour.h"
#include "com_tellumardine_kvr_declaration_NativeTtSpecificDayBetween2hourRepeatedly.h"
#include "com_tellumardine_kvr_declaration_NativeTtSpecificDaySpecificHour.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_TimeTrigger.h"
#include "kavrone/shows/KVR_TtBetween2DaySpecificHour.h"
#include "kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"

using H = KVR_JniHandles;
using KVR_ByteArray = std::vector<unsigned char>;

namespace {

// The file and line recorded are those of this call, whichever function failed, so the text in
// what is what tells the failures apart. Callers still have to return by themselves after it.
void fail(int code, const char* what) {
  KVR_Object::setErrorD(code, what, true, __FILE__, __LINE__);
}

// Numbers Java passes as long: their low 32 bits.
unsigned low32(jlong value) {
  // Going through uint64_t makes the cut well defined for negative numbers: 4294967297 becomes 1
  // and -1 becomes 4294967295. So a single check against an upper bound also refuses a position of
  // -1.
  return static_cast<unsigned>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}

// Null when the handle gives no show. The callers then return quietly with 0 or nothing and add no
// error of their own; csaScene and csaStep are used in the same way.
KVR_CsaShow* csaShow(jlong handle) {
  return H::get<KVR_CsaShow>(handle);
}
KVR_CsaScene* csaScene(jlong handle) {
  return H::get<KVR_CsaScene>(handle);
}
KVR_CsaStep* csaStep(jlong handle) {
  return H::get<KVR_CsaStep>(handle);
}

// A trigger handle of the kind T (or one derived from it); null with error
// 28 for a trigger of another kind.
template <class T>
T* trigger(jlong handle) {
  // Triggers are entered as KVR_TimeTrigger, whatever their class, so the handle is looked up as
  // that and the kind is then found by a cast that asks the object itself. A handle that gives no
  // trigger returns null without the error for a wrong kind.
  KVR_TimeTrigger* any = H::get<KVR_TimeTrigger>(handle);
  if (!any) return nullptr;
  T* kind = dynamic_cast<T*>(any);
  if (!kind) fail(KVR_Error_InvalidArgument, "a time trigger of another kind");
  return kind;
}

// A new trigger Java owns: its handle, 0 when it could not be made.
jlong newTrigger(KVR_TimeTrigger* made) {
  // Callers pass their nothrow new expression straight in, so a failed allocation arrives here as
  // null. The error is recorded first; the null then goes on to enterOwned, which has to give the
  // 0 that Java sees.
  if (!made) fail(KVR_Error_OutOfMemory, "no memory for a time trigger");
  return H::enterOwned(made);
}

// The handle of an object a container holds: the one Java has, or a new one
// that leaves with the container.
jlong heldHandle(KVR_JniKind kind, void* object, jlong container) {
  // An empty place is no error here: Java just gets 0.
  if (!object) return 0;
  // An object keeps one handle, so asking twice for the same step gives Java the same number. With
  // a second handle, one could be freed while the other still named the object. Only an object
  // without a handle gets a new one, tied to the container.
  jlong known = H::existingHandle(kind, object);
  return known ? known : H::handleOf(kind, object, container);
}

// A step or trigger a container gave up: Java's again when Java has its
// handle, freed otherwise.
template <class T>
void giveUp(KVR_JniKind kind, T* object) {
  // The object must already be out of its container, or the container about to be freed. Without a
  // handle it is deleted at once, and a container still in use would be left pointing to freed
  // memory.
  if (!object) return;
  jlong handle = H::existingHandle(kind, object);
  if (handle)
    H::reclaim(kind, handle);
  else
    delete object;
}

// The steps and triggers of a scene being freed are given up: its
// destructor frees neither.
void giveUpContents(KVR_CsaScene* scene) {
  // Nothing is taken out of the scene's lists here, so the positions simply run upwards.
  // Afterwards the lists may name freed objects; the caller has to delete the scene next, without
  // using its steps or triggers again.
  for (unsigned i = 0; i < scene->getStepsCount(); ++i) giveUp(KVR_JniKind::CsaStep, scene->getStep(i));
  for (unsigned i = 0; i < scene->getTimeTriggerCount(); ++i)
    giveUp(KVR_JniKind::TimeTrigger, scene->getTimeTrigger(i));
}

// Gives up a scene that its show no longer holds. With a handle it goes back to Java and keeps its
// steps and triggers; without one it is freed here. Null, which a scene number without a scene
// leads to, is ignored.
void giveUpScene(KVR_CsaScene* scene) {
  if (!scene) return;
  jlong handle = H::existingHandle(KVR_JniKind::CsaScene, scene);
  if (handle) {
    H::reclaim(KVR_JniKind::CsaScene, handle);
    return;
  }
  // Nothing of it has a handle either: it goes with all it holds.
  scene->deleteAndCleanContents();
  // The contents had to go first: the destructor leaves steps and triggers alone, and after it
  // there would be no list left to find them by.
  delete scene;
}

// The scene of a container handle that holds steps or triggers.
KVR_Scene* holdingScene(jlong container) {
  // Container 0 means that Java holds the object itself, so there is no scene to look up. The
  // result is the base class, which is enough for triggers; jdeleteCsaStep casts it down again to
  // reach the steps.
  return container ? H::get<KVR_CsaScene>(container) : nullptr;
}

// Takes a held object out of its container before Java frees it, and makes
// its handle Java's again; false (error 28) for a handle that is neither
// Java's nor held.
template <class Remove>
bool release(KVR_JniKind kind, jlong handle, Remove removeFrom) {
  // The order matters: the owner is read first, the object leaves the container next, and only
  // then is the handle reclaimed, so that the takeOwned of the callers finds a handle Java owns.
  // Without a container there is nothing to undo and the answer is true.
  jlong container = H::ownerOf(handle);
  if (container) removeFrom(container);
  return !container || H::reclaim(kind, handle);
}

// A scene takes only steps of its own show (they are sized by it); false
// with error 28 for another.
bool sameShow(const KVR_CsaScene* scene, const KVR_CsaStep* step) {
  // Shows are compared by address, so two shows with the same number of channels still count as
  // different. Callers ask this before handOver, because they have no step that would return the
  // handle to Java after a later refusal.
  if (step->getShow() == scene->getShow()) return true;
  fail(KVR_Error_InvalidArgument, "a step made for another show");
  return false;
}

}  // namespace

extern "C" {

// ---- NativeCsaShow

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jCsaShow1(JNIEnv*, jclass, jlong channels,
                                                                                      jlong firstChannel) {
  // Java speaks of the first channel as the show reports it (counted from
  // 1, as jgetFirstChannel and jsetFisrtChannel do); the constructor takes
  // it counted from 0.
  KVR_CsaShow* show = nullptr;
  // A large channel count can exhaust memory while the show is being made. A C++ exception must
  // not run out of a JNI function into the VM, so it ends here as an error and handle 0.
  try {
    // The shift from Java's counting: first channel 1 is passed on as 0, and 101 as 100.
    show = new KVR_CsaShow(low32(channels), low32(firstChannel) - 1);
  } catch (const std::bad_alloc&) {
    fail(KVR_Error_OutOfMemory, "no memory for a show of that many channels");
    return 0;
  }
  return H::enterOwned(show);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jCsaShow2(JNIEnv* env, jclass type,
                                                                                      jlong channels) {
  // The first channel is 1 in Java's counting, so the constructor gets 0.
  return Java_com_tellumardine_kvr_declaration_NativeCsaShow_jCsaShow1(env, type, channels, 1);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jCsaShow3(JNIEnv* env, jclass type) {
  // 512 channels from Java's channel 1. Both short forms go through jCsaShow1, which keeps the
  // shift of the first channel and the handling of a failed allocation in one place.
  return Java_com_tellumardine_kvr_declaration_NativeCsaShow_jCsaShow1(env, type, 512, 1);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jgetScene(JNIEnv*, jclass, jlong handle,
                                                                                      jlong index) {
  KVR_CsaShow* show = csaShow(handle);
  if (!show) return 0;
  // The show's handle goes along as the container, so a scene handle made here leaves with the
  // show. The number is not checked first; when the show returns null for it, Java gets 0.
  return heldHandle(KVR_JniKind::CsaScene, show->getScene(low32(index)), handle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jsetScene(JNIEnv*, jclass, jlong handle,
                                                                                     jlong index, jlong sceneHandle) {
  KVR_CsaShow* show = csaShow(handle);
  if (!show) return;
  unsigned number = low32(index);
  KVR_CsaScene* scene = nullptr;
  // Scene handle 0 skips the checks and leaves scene null, so the number is then set to no scene.
  // A handle that is not 0 but gives no scene ends the call with the show unchanged.
  if (sceneHandle) {
    scene = csaScene(sceneHandle);
    if (!scene) return;
    // Setting a scene where it already stands must do nothing. Further down it would be asked to
    // change hands although the show has it, and it would count as the replaced scene and be given
    // up while still in use.
    if (scene == show->getScene(number)) return;
    // The scene is sized by, and is taken out of, the show it was made for.
    if (scene->getShow() != show) {
      fail(KVR_Error_InvalidArgument, "a scene made for another show");
      return;
    }
    // Only a scene Java holds itself: a scene in two places would be freed
    // twice by a clean.
    if (!H::handOver(KVR_JniKind::CsaScene, sceneHandle, handle)) return;
  }
  // The old scene is fetched before setScene, since the show cannot name it afterwards, and is
  // given up only after it, when the show no longer points to it. If there was none, giveUpScene
  // ignores the null.
  KVR_CsaScene* replaced = show->getScene(number);
  show->setScene(number, scene);
  giveUpScene(replaced);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jremoveScene(JNIEnv*, jclass, jlong handle,
                                                                                        jlong index) {
  KVR_CsaShow* show = csaShow(handle);
  if (!show) return;
  // Same order as in jsetScene: fetch, take out, give up. If the scene were given up first, one
  // without a handle would be freed while the show still listed it.
  KVR_CsaScene* removed = show->getScene(low32(index));
  show->removeScene(low32(index));
  giveUpScene(removed);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaShow_jdeleteCsaShow(JNIEnv*, jclass,
                                                                                          jlong handle) {
  // Handle 0 is a quiet no-op, like delete on a null pointer. The other delete functions here
  // begin in the same way.
  if (!handle) return;
  KVR_CsaShow* show = csaShow(handle);
  if (!show) return;
  // The scenes are dealt with while the show still exists, because Java may have handles of some
  // of them and go on using them. Only after that is the show's own handle taken out and the show
  // deleted.
  KVR_JniReleaseShowScenes(show);
  delete H::takeOwned<KVR_CsaShow>(handle);
}

// ---- NativeCsaScene

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jcsaScene(JNIEnv*, jclass, jlong show) {
  KVR_CsaShow* owner = csaShow(show);
  if (!owner) return 0;
  // The show given here decides where the scene can go later, as jsetScene refuses it for any
  // other show. Being made for a show does not put it there: until jsetScene hands it over, the
  // scene belongs to Java.
  auto* scene = new (std::nothrow) KVR_CsaScene(owner);
  if (!scene) fail(KVR_Error_OutOfMemory, "no memory for a scene");
  return H::enterOwned(scene);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jgetStepsCount(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_CsaScene* scene = csaScene(handle);
  // 0 stands for a scene without steps and for a handle that gives no scene alike.
  return scene ? scene->getStepsCount() : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jgetStep(JNIEnv*, jclass, jlong handle,
                                                                                      jlong index) {
  KVR_CsaScene* scene = csaScene(handle);
  if (!scene) return 0;
  // The scene does not check the position itself.
  if (low32(index) >= scene->getStepsCount()) {
    // With 3 steps, positions 0 to 2 pass. An index of -1 has become 4294967295 by now and ends
    // here as well.
    fail(KVR_Error_OutOfBounds, "no step at that position");
    return 0;
  }
  // A step that is read stays in the scene; Java only gets a handle to name it. To free it, Java
  // calls jdeleteCsaStep, which takes it out of the scene first.
  return heldHandle(KVR_JniKind::CsaStep, scene->getStep(low32(index)), handle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jaddStep(JNIEnv*, jclass, jlong handle,
                                                                                     jlong stepHandle) {
  KVR_CsaScene* scene = csaScene(handle);
  if (!scene) return;
  KVR_CsaStep* step = csaStep(stepHandle);
  // Both tests come before handOver, so that a step the scene cannot take stays with Java.
  if (!step || !sameShow(scene, step)) return;
  // The handle must change hands before the step goes in. A step that a scene already holds is
  // refused here, so it cannot stand in two places and be freed twice.
  if (!H::handOver(KVR_JniKind::CsaStep, stepHandle, handle)) return;
  scene->addStep(step);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jsetStep(JNIEnv*, jclass, jlong handle,
                                                                                     jlong index, jlong stepHandle) {
  KVR_CsaScene* scene = csaScene(handle);
  if (!scene) return;
  KVR_CsaStep* step = csaStep(stepHandle);
  if (!step) return;
  unsigned position = low32(index);
  // This replaces a step and cannot lengthen the scene, so a position equal to the count is
  // refused; jaddStep is the way to append. The check has to come before the getStep calls below,
  // which do not check the position.
  if (position >= scene->getStepsCount()) {
    fail(KVR_Error_OutOfBounds, "no step at that position");
    return;
  }
  // The step that already stands at this position is left alone without an error. The same step at
  // another position of the scene gets past this line, but handOver takes only what Java holds
  // itself.
  if (scene->getStep(position) == step || !sameShow(scene, step)) return;
  if (!H::handOver(KVR_JniKind::CsaStep, stepHandle, handle)) return;
  // Read, overwrite, then give up, as for scenes: a replaced step without a handle is deleted by
  // giveUp and must be out of the scene by then.
  KVR_CsaStep* replaced = scene->getStep(position);
  scene->setStep(position, step);
  giveUp(KVR_JniKind::CsaStep, replaced);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jremoveStep(JNIEnv*, jclass, jlong handle,
                                                                                        jlong index) {
  KVR_CsaScene* scene = csaScene(handle);
  if (!scene) return;
  unsigned position = low32(index);
  if (position >= scene->getStepsCount()) {
    fail(KVR_Error_OutOfBounds, "no step at that position");
    return;
  }
  // The pointer has to be read first, because after removeStep the position may belong to another
  // step or to none. Only when the scene has let go of the step may giveUp delete it.
  KVR_CsaStep* removed = scene->getStep(position);
  scene->removeStep(position);
  giveUp(KVR_JniKind::CsaStep, removed);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jsetChannelsCountCsaScene(JNIEnv*, jclass,
                                                                                                      jlong handle,
                                                                                                      jlong count) {
  KVR_CsaScene* scene = csaScene(handle);
  if (!scene) return;
  // A count of -1 arrives as 4294967295 channels, which may well be more than memory can hold. The
  // exception is turned into an error here, since it must not pass through the JNI call into the
  // VM.
  try {
    scene->setChannelsCount(low32(count));
  } catch (const std::bad_alloc&) {
    fail(KVR_Error_OutOfMemory, "no memory for that many channels");
  }
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jgetFadeTransition(JNIEnv*, jclass,
                                                                                                   jlong handle) {
  KVR_CsaScene* scene = csaScene(handle);
  // A handle that gives no scene reads as false, the same as a scene with the transition off.
  return scene && scene->getFadeTransition() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jsetFadeTransition(JNIEnv*, jclass,
                                                                                               jlong handle,
                                                                                               jboolean on) {
  KVR_CsaScene* scene = csaScene(handle);
  // Every jboolean other than JNI_FALSE counts as on, not just the value 1.
  if (scene) scene->setFadeTransition(on != JNI_FALSE);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jloadFromByteArray(JNIEnv*, jclass,
                                                                                                   jlong, jlong, jint,
                                                                                                   jint, jint) {
  return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaScene_jdeleteCsaScene(JNIEnv*, jclass,
                                                                                            jlong handle) {
  if (!handle) return;
  KVR_CsaScene* scene = csaScene(handle);
  if (!scene) return;
  // The lambda works with the scene's pointer because the show lists its scenes by pointer, not by
  // handle. It is not run at all for a scene that Java holds itself.
  bool released = release(KVR_JniKind::CsaScene, handle, [scene](jlong container) {
    KVR_CsaShow* show = H::get<KVR_CsaShow>(container);
    if (!show) return;
    // The numbers are collected first and removed after the walk, as a removal inside the loop
    // could invalidate the iterator it stands on. Each entry that names this scene is collected,
    // so that none is left pointing to it after the delete.
    std::vector<unsigned> numbers;
    for (const auto& [number, held] : *show) {
      if (held == scene) numbers.push_back(number);
    }
    for (unsigned number : numbers) show->removeScene(number);
  });
  // When the handle could not be made Java's, the call ends before any step, trigger or the scene
  // itself is freed.
  if (!released) return;
  // Steps and triggers with a handle go back to Java and outlive the scene; the others are freed.
  // This needs the scene's lists, so it has to come before the delete.
  giveUpContents(scene);
  delete H::takeOwned<KVR_CsaScene>(handle);
}

// ---- NativeCsaStep

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jCsaStep(JNIEnv*, jclass, jlong show) {
  KVR_CsaShow* owner = csaShow(show);
  if (!owner) return 0;
  KVR_CsaStep* step = nullptr;
  // The step remembers the show it is made for: sameShow compares it when a scene is to take the
  // step, and jgetValueAtTick2 reads from it. As for a show, running out of memory ends here and
  // not in the VM.
  try {
    step = new KVR_CsaStep(owner);
  } catch (const std::bad_alloc&) {
    fail(KVR_Error_OutOfMemory, "no memory for a step");
    return 0;
  }
  return H::enterOwned(step);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetChannelsCount(JNIEnv*, jclass,
                                                                                              jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  // This count is also the bound that stepWithChannel holds each channel against.
  return step ? step->getChannelsCount() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jsetChannelsCount(JNIEnv*, jclass,
                                                                                             jlong handle,
                                                                                             jlong count) {
  KVR_CsaStep* step = csaStep(handle);
  if (!step) return;
  // Only the step is asked to change, not its show, so the two counts can differ: a step of 20
  // channels made for a show of 16 is possible. That is why jgetValueAtTick2 checks a channel
  // against both.
  try {
    step->setChannelsCount(low32(count));
  } catch (const std::bad_alloc&) {
    fail(KVR_Error_OutOfMemory, "no memory for that many channels");
  }
}

}  // extern "C"

namespace {

// The step of the handle when channel is one of its channels; null (error
// 23 for a channel past the end) otherwise. The step does not check
// positions itself.
KVR_CsaStep* stepWithChannel(jlong handle, jlong channel) {
  KVR_CsaStep* step = csaStep(handle);
  // In a step of 512 channels, 0 to 511 pass, while 512 and -1 (by now 4294967295) do not. A null
  // step skips the test and is returned as it is, so the error for a channel is set only when
  // there is a step.
  if (step && low32(channel) >= step->getChannelsCount()) {
    fail(KVR_Error_OutOfBounds, "no such channel in the step");
    return nullptr;
  }
  return step;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetValue(JNIEnv*, jclass, jlong handle,
                                                                                     jlong channel) {
  KVR_CsaStep* step = stepWithChannel(handle, channel);
  // 0 is what a failure returns and is also a value a channel can have, so the number alone does
  // not show which it was.
  return step ? step->getValue(low32(channel)) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jsetValue(JNIEnv*, jclass, jlong handle,
                                                                                     jlong channel, jint value) {
  KVR_CsaStep* step = stepWithChannel(handle, channel);
  // The value is cut to one byte, not limited to its range: 300 is passed on as 44, 256 as 0 and
  // -1 as 255.
  if (step) step->setValue(low32(channel), static_cast<uint8_t>(value & 0xFF));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetValueAtTick1(JNIEnv*, jclass,
                                                                                            jlong handle, jlong channel,
                                                                                            jlong tick) {
  KVR_CsaStep* step = stepWithChannel(handle, channel);
  // The form without previous values, for which the channel is the only thing checked here. The
  // tick is cut to 32 bits and passed on without a bound.
  return step ? step->getValueAtTick(low32(channel), low32(tick)) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetValueAtTick2(JNIEnv*, jclass,
                                                                                            jlong handle, jlong channel,
                                                                                            jlong tick,
                                                                                            jlong previous) {
  KVR_CsaStep* step = stepWithChannel(handle, channel);
  if (!step) return 0;
  // The previous values come as a byte array Java holds, not an address;
  // the fade reads one value per channel of the step (the partner of a
  // 16-bit pair included).
  KVR_ByteArray* values = H::get<KVR_ByteArray>(previous);
  if (!values) return 0;
  // The fade gets a bare pointer without a length, so the size has to be settled here. It is held
  // against the whole channel count and not just the channel asked for: a step of 16 channels
  // needs 16 bytes even for channel 0.
  if (values->size() < step->getChannelsCount()) {
    fail(KVR_Error_OutOfBounds, "fewer previous values than the step has channels");
    return 0;
  }
  // The fade consults the show the step was made for: the channel's
  // setting, and for the LSB of a 16-bit pair its MSB's values.
  const KVR_Show* show = step->getShow();
  // Java can free a show and keep a step that was made for it, and the step's pointer then leads
  // to freed memory. This test therefore has to stay ahead of the first read through show, the
  // search in its map just below.
  if (!KVR_JniLiveCsaShow(show)) {
    fail(KVR_Error_InvalidArgument, "the step's show has been freed");
    return 0;
  }
  // stepWithChannel has already found the channel in the step. What follows holds it against the
  // show, which may have fewer channels: channel 17 of a step with 20 is refused when the show has
  // 16.
  unsigned position = low32(channel);
  // The map leads from the LSB channel of a 16-bit pair to its MSB channel; a channel not found in
  // it has no partner to check. The partner is held against the step's count: in a step of 8
  // channels, channel 3 passes when paired with 7 and is refused when paired with 8.
  auto pair = show->getLsbMap().find(position);
  if (position >= show->getChannelsCount() ||
      (pair != show->getLsbMap().end() && pair->second >= step->getChannelsCount())) {
    fail(KVR_Error_OutOfBounds, "a channel the step's show does not have");
    return 0;
  }
  return step->getValueAtTick(position, low32(tick), values->data());
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetFadeTime(JNIEnv*, jclass,
                                                                                         jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  return step ? step->getFadeTime() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jsetFadeTime(JNIEnv*, jclass, jlong handle,
                                                                                        jlong time) {
  KVR_CsaStep* step = csaStep(handle);
  // The time keeps 32 bits, so 3000000000 arrives whole although it is too large for a Java int.
  // This is why times travel as long and ticks as int.
  if (step) step->setFadeTime(low32(time));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetWaitTime(JNIEnv*, jclass,
                                                                                         jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  return step ? step->getWaitTime() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jsetWaitTime(JNIEnv*, jclass, jlong handle,
                                                                                        jlong time) {
  KVR_CsaStep* step = csaStep(handle);
  // The same cut as for the fade time: 4294967295 is the largest number that arrives whole, and
  // 4294967296 arrives as 0.
  if (step) step->setWaitTime(low32(time));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetFadeTick(JNIEnv*, jclass, jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  return step ? step->getFadeTick() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jsetFadeTick(JNIEnv*, jclass, jlong handle,
                                                                                        jint ticks) {
  KVR_CsaStep* step = csaStep(handle);
  // Ticks keep only 16 bits and wrap beyond them: 65535 arrives whole, 70000 arrives as 4464 and
  // -1 as 65535.
  if (step) step->setFadeTick(static_cast<uint16_t>(ticks & 0xFFFF));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetWaitTick(JNIEnv*, jclass, jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  return step ? step->getWaitTick() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jsetWaitTick(JNIEnv*, jclass, jlong handle,
                                                                                        jint ticks) {
  KVR_CsaStep* step = csaStep(handle);
  // Wraps like the fade ticks: a wait of 65536 ticks arrives as 0.
  if (step) step->setWaitTick(static_cast<uint16_t>(ticks & 0xFFFF));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetDuration(JNIEnv*, jclass,
                                                                                         jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  // The duration is asked of the step at each call and nothing is kept here, so Java should read
  // it again after changing a time.
  return step ? step->getDuration() : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetDurationInTick(JNIEnv*, jclass,
                                                                                               jlong handle) {
  KVR_CsaStep* step = csaStep(handle);
  return step ? step->getDurationInTick() : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetTimeGranularity(JNIEnv*, jclass) {
  // This belongs to the class and not to one step, so it takes no handle and Java can ask for it
  // before making any step. The same holds for jgetMaxTime.
  return KVR_CsaStep::getTimeGranularity();
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jgetMaxTime(JNIEnv*, jclass) {
  return static_cast<jint>(KVR_CsaStep::getMaxTime());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeCsaStep_jdeleteCsaStep(JNIEnv*, jclass,
                                                                                          jlong handle) {
  if (!handle) return;
  KVR_CsaStep* step = csaStep(handle);
  if (!step) return;
  bool released = release(KVR_JniKind::CsaStep, handle, [step](jlong container) {
    // holdingScene returns the base class that the trigger functions work with. The step functions
    // are called on KVR_CsaScene, so the pointer is cast back; if that gives null, nothing is
    // removed.
    auto* scene = dynamic_cast<KVR_CsaScene*>(holdingScene(container));
    if (!scene) return;
    // Walking from the end down keeps a removal from shifting the positions still to be visited.
    // The loop goes on after a match, so that the scene names the step nowhere when it is deleted.
    for (unsigned i = scene->getStepsCount(); i-- > 0;) {
      if (scene->getStep(i) == step) scene->removeStep(i);
    }
  });
  // If release refused the handle, the step is left alone; deleting it then would free something
  // Java does not own.
  if (released) delete H::takeOwned<KVR_CsaStep>(handle);
}

// ---- NativeTimeTrigger

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeTimeTrigger_jtoCodedDay(JNIEnv*, jclass, jint day,
                                                                                           jint month) {
  // Works on plain numbers and needs no handle. The ints become unsigned on the way, so a negative
  // day or month reaches toCodedDay as a very large number.
  return KVR_TimeTrigger::toCodedDay(static_cast<unsigned>(day), static_cast<unsigned>(month));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeTimeTrigger_jtoCodedHour(JNIEnv*, jclass, jint hour,
                                                                                            jint minute) {
  return KVR_TimeTrigger::toCodedHour(static_cast<unsigned>(hour), static_cast<unsigned>(minute));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeTimeTrigger_jdeleteTimeTrigger(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  if (!handle) return;
  // Any kind of trigger can be freed here, so the base class is asked for and no kind is checked.
  // Within this function the variable hides the template of the same name.
  KVR_TimeTrigger* trigger = H::get<KVR_TimeTrigger>(handle);
  if (!trigger) return;
  bool released = release(KVR_JniKind::TimeTrigger, handle, [trigger](jlong container) {
    KVR_Scene* scene = holdingScene(container);
    if (!scene) return;
    // Downwards for the same reason as in jdeleteCsaStep. With 3 triggers i takes the values 2, 1
    // and 0; with none the body does not run, since i is tested before it is lowered and so cannot
    // wrap into the loop.
    for (unsigned i = scene->getTimeTriggerCount(); i-- > 0;) {
      if (scene->getTimeTrigger(i) == trigger) scene->removeTimeTrigger(i);
    }
  });
  // The object is deleted through its base class, which is right for the derived kinds only as
  // long as the destructor of KVR_TimeTrigger is virtual.
  if (released) delete H::takeOwned<KVR_TimeTrigger>(handle);
}

// ---- NativeTtEveryDaySpecificHour

// A trigger of the class made with its default constructor, owned by Java.
#define KVR_TRIGGER_NEW(JavaClass, Class, JNew)                                                         \
  JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_##JavaClass##_##JNew(JNIEnv*, jclass) { \
    return newTrigger(new (std::nothrow) Class());                                                      \
  }

// The macro pastes the Java class and method names into the exported symbol. The VM finds a native
// method by that symbol, so both names must match the Java declaration to the letter; the number
// at the end keeps the forms with different parameters apart.
KVR_TRIGGER_NEW(NativeTtEveryDaySpecificHour, KVR_TtEveryDaySpecificHour, jTtEveryDaySpecificHour1)

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jTtEveryDaySpecificHour2(
    JNIEnv*, jclass, jint hour) {
  // Here the hour is a single coded number, cut to 16 bits. The flags 0x800 and 0x1000 that
  // sunHour sets lie within those bits, so an hour relative to the sun keeps its flag.
  return newTrigger(new (std::nothrow) KVR_TtEveryDaySpecificHour(static_cast<uint16_t>(hour & 0xFFFF)));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jTtEveryDaySpecificHour3(
    JNIEnv*, jclass, jint hour, jint minute) {
  // Two arguments select the constructor that takes hour and minute apart. They are not cut to 16
  // bits as the coded form is; a negative number becomes a very large unsigned one.
  return newTrigger(new (std::nothrow)
                        KVR_TtEveryDaySpecificHour(static_cast<unsigned>(hour), static_cast<unsigned>(minute)));
}

JNIEXPORT jint JNICALL
Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jgetTriggerHour(JNIEnv*, jclass, jlong handle) {
  auto* t = trigger<KVR_TtEveryDaySpecificHour>(handle);
  // 0 also comes back for a handle of another kind, for which trigger sets its error.
  return t ? t->getTriggerHour() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jsetTriggerHour1(JNIEnv*,
                                                                                                           jclass,
                                                                                                           jlong handle,
                                                                                                           jint hour) {
  auto* t = trigger<KVR_TtEveryDaySpecificHour>(handle);
  // Takes the coded form, like jTtEveryDaySpecificHour2, so the results of jAfterSunrise and the
  // three functions beside it fit here too. jsetTriggerHour2 is the one for hour and minute apart.
  if (t) t->setTriggerHour(static_cast<uint16_t>(hour & 0xFFFF));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jsetTriggerHour2(
    JNIEnv*, jclass, jlong handle, jint hour, jint minute) {
  auto* t = trigger<KVR_TtEveryDaySpecificHour>(handle);
  if (t) t->setTriggerHour(static_cast<unsigned>(hour), static_cast<unsigned>(minute));
}

JNIEXPORT jint JNICALL
Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jgetSunHourMode(JNIEnv*, jclass, jlong handle) {
  auto* t = trigger<KVR_TtEveryDaySpecificHour>(handle);
  return t ? t->getSunHourMode() : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jsetSunHourMode(JNIEnv*,
                                                                                                          jclass,
                                                                                                          jlong handle,
                                                                                                          jint mode) {
  auto* t = trigger<KVR_TtEveryDaySpecificHour>(handle);
  // Java's number is taken as the enumerator's value without a translation. Changing the values of
  // SunHourMode would therefore change the meaning of the numbers Java already passes.
  if (t) t->setSunHourMode(static_cast<KVR_TtEveryDaySpecificHour::SunHourMode>(mode));
}

}  // extern "C"

namespace {

// A trigger hour relative to the sun: 720 minutes stand for the sunrise or
// sunset itself; computed in 32 bits, with no range kept.
jint sunHour(int64_t minutes, uint32_t flag) {
  // The flag is set with an OR, so it stays apart from the minutes only while these lie between 0
  // and 2047: 810 with 0x800 gives 2858. The minutes come in as 64 bits and are cut to 32 only
  // here, where the unsigned cast is defined for negative numbers too.
  return static_cast<jint>(static_cast<uint32_t>(minutes) | flag);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jAfterSunrise(JNIEnv*, jclass,
                                                                                                        jint hours,
                                                                                                        jint minutes) {
  // One hour and 30 minutes after sunrise: (1 + 12) * 60 + 30 = 810, and 2858 with the flag. No
  // offset gives 720, or 2768 with the flag. Hours are widened before the sum, so that a large int
  // does not overflow in the multiplication.
  return sunHour((int64_t{hours} + 12) * 60 + minutes, 0x800);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jAfterSunset(JNIEnv*, jclass,
                                                                                                       jint hours,
                                                                                                       jint minutes) {
  // The same minutes as after sunrise, told apart by the flag alone: 810 gives 4906 here.
  return sunHour((int64_t{hours} + 12) * 60 + minutes, 0x1000);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jBeforeSunrise(JNIEnv*,
                                                                                                         jclass,
                                                                                                         jint hours,
                                                                                                         jint minutes) {
  // Counts back from 720, so hours and minutes are both subtracted: 45 minutes before sunrise is
  // 720 - 45 = 675, and 2723 with the flag.
  return sunHour((12 - int64_t{hours}) * 60 - minutes, 0x800);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeTtEveryDaySpecificHour_jBeforeSunset(JNIEnv*, jclass,
                                                                                                        jint hours,
                                                                                                        jint minutes) {
  // Two hours and 15 minutes before sunset: (12 - 2) * 60 - 15 = 585, and 4681 with the flag. An
  // offset of up to 12 hours keeps the minutes at 0 or above, clear of the flag bits.
  return sunHour((12 - int64_t{hours}) * 60 - minutes, 0x1000);
}

// ---- NativeTtEveryDayBetween2hourRepeatedly

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeTtEveryDayBetween2hourRepeatedly_jTtEveryDayBetween2hourRepeatedly(JNIEnv*,
                                                                                                               jclass) {
  return newTrigger(new (std::nothrow) KVR_TtEveryDayBetween2hourRepeatedly());
}

// Writes the getter and the setter of one 16-bit field. Both go through trigger, so a handle of
// another kind sets its error; the getter then returns 0 and the setter changes nothing. The
// setter cuts Java's int to 16 bits, so 65536 arrives as 0. Get and Set are names of member
// functions, which the compiler checks against Class; JGet and JSet become part of the exported
// symbols, which it cannot check against Java.
#define KVR_TRIGGER_FIELD(JavaClass, Class, Get, Set, JGet, JSet)                                                    \
  JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_##JavaClass##_##JGet(JNIEnv*, jclass, jlong handle) { \
    auto* t = trigger<Class>(handle);                                                                                \
    return t ? t->Get() : 0;                                                                                         \
  }                                                                                                                  \
  JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_##JavaClass##_##JSet(JNIEnv*, jclass, jlong handle,   \
                                                                                    jint value) {                    \
    auto* t = trigger<Class>(handle);                                                                                \
    if (t) t->Set(static_cast<uint16_t>(value & 0xFFFF));                                                            \
  }

// The three hours are set one by one and are not compared with each other here, so Java can set
// them in any order, even if the start is later than the end for a moment.
KVR_TRIGGER_FIELD(NativeTtEveryDayBetween2hourRepeatedly, KVR_TtEveryDayBetween2hourRepeatedly, getStartingHour,
                  setStartingHour, jgetStartingHour, jsetStartingHour)
KVR_TRIGGER_FIELD(NativeTtEveryDayBetween2hourRepeatedly, KVR_TtEveryDayBetween2hourRepeatedly, getEndingHour,
                  setEndingHour, jgetEndingHour, jsetEndingHour)
KVR_TRIGGER_FIELD(NativeTtEveryDayBetween2hourRepeatedly, KVR_TtEveryDayBetween2hourRepeatedly, getRepeatHour,
                  setRepeatHour, jgetRepeatHour, jsetRepeatHour)

// ---- NativeTtSpecificDaySpecificHour

KVR_TRIGGER_NEW(NativeTtSpecificDaySpecificHour, KVR_TtSpecificDaySpecificHour, jTtSpecificDaySpecificHour1)

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeTtSpecificDaySpecificHour_jTtSpecificDaySpecificHour2(JNIEnv*, jclass,
                                                                                                  jint day, jint month,
                                                                                                  jint hour,
                                                                                                  jint minute) {
  // Day and month are cut to 16 bits and turned into the library's enumerations by value, without
  // a table in between, so Java has to pass the enumerators' own numbers. Hour and minute stay
  // plain numbers.
  return newTrigger(new (std::nothrow) KVR_TtSpecificDaySpecificHour(
      static_cast<KVR_TimeTrigger::Days>(day & 0xFFFF), static_cast<KVR_TimeTrigger::Months>(month & 0xFFFF),
      static_cast<unsigned>(hour), static_cast<unsigned>(minute)));
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeTtSpecificDaySpecificHour_jTtSpecificDaySpecificHour3(JNIEnv*, jclass,
                                                                                                  jint day, jint hour) {
  // The short form takes day and hour already coded, each in 16 bits, where the form above takes
  // four separate numbers. Swapping the two arguments would still compile, as both have the same
  // type.
  return newTrigger(new (std::nothrow) KVR_TtSpecificDaySpecificHour(static_cast<uint16_t>(day & 0xFFFF),
                                                                     static_cast<uint16_t>(hour & 0xFFFF)));
}

// The spelling getTriggedDay is that of the library and of the Java method alike. Changing it here
// alone would break the build for the first and the VM's search for the symbol for the second.
KVR_TRIGGER_FIELD(NativeTtSpecificDaySpecificHour, KVR_TtSpecificDaySpecificHour, getTriggedDay, setTriggerDay,
                  jgetTriggedDay, jsetTriggerDay)

// ---- NativeTtSpecificDayBetween2hourRepeatedly

KVR_TRIGGER_NEW(NativeTtSpecificDayBetween2hourRepeatedly, KVR_TtSpecificDayBetween2hourRepeatedly,
                jTtSpecificDayBetween2hourRepeatedly)

KVR_TRIGGER_FIELD(NativeTtSpecificDayBetween2hourRepeatedly, KVR_TtSpecificDayBetween2hourRepeatedly, getTriggedDay,
                  setTriggerDay, jgetTriggedDay, jsetTriggerDay)

// ---- NativeTtBetween2DaySpecificHour

KVR_TRIGGER_NEW(NativeTtBetween2DaySpecificHour, KVR_TtBetween2DaySpecificHour, jTtBetween2DaySpecificHour)

KVR_TRIGGER_FIELD(NativeTtBetween2DaySpecificHour, KVR_TtBetween2DaySpecificHour, getStartingDay, setStartingDay,
                  jgetStartingDay, jsetStartingDay)
KVR_TRIGGER_FIELD(NativeTtBetween2DaySpecificHour, KVR_TtBetween2DaySpecificHour, getEndingDay, setEndingDay,
                  jgetEndingDay, jsetEndingDay)

// ---- NativeTtBetween2dayBetween2hourRepeatedly

KVR_TRIGGER_NEW(NativeTtBetween2dayBetween2hourRepeatedly, KVR_TtBetween2dayBetween2hourRepeatedly,
                jTtBetween2dayBetween2hourRepeatedly)

KVR_TRIGGER_FIELD(NativeTtBetween2dayBetween2hourRepeatedly, KVR_TtBetween2dayBetween2hourRepeatedly, getStartingDay,
                  setStartingDay, jgetStartingDay, jsetStartingDay)
KVR_TRIGGER_FIELD(NativeTtBetween2dayBetween2hourRepeatedly, KVR_TtBetween2dayBetween2hourRepeatedly, getEndingDay,
                  setEndingDay, jgetEndingDay, jsetEndingDay)

#undef KVR_TRIGGER_FIELD
#undef KVR_TRIGGER_NEW

}  // extern "C"
