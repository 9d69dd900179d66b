// The functions of the show base, the scene base, the scene index and the
// channel settings. Java holds shows and scenes made by the computed-show
// functions; what a show or scene holds stays Java's (the holder frees it
// only when its contents are cleaned), so the handles here follow every hand
// over, give back and free.
#include "KVR_JniShows.h"

#include <jni.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_declaration_NativeChannelSetting.h"
#include "com_tellumardine_kvr_declaration_NativeScene.h"
#include "com_tellumardine_kvr_declaration_NativeSceneIndex.h"
#include "com_tellumardine_kvr_declaration_NativeShow.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_WString.h"
#include "kavrone/shows/KVR_ChannelSetting.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_TimeTrigger.h"

// Turns the handles Java passes into shows, scenes, scene indexes and channel settings, and
// forwards each call to the object found. Where a handle finds no object, getters answer 0, false
// or null and setters change nothing. The handle registry, keyed by kind and address, is the
// shared state: adding, replacing or removing a trigger or picture is paired with a hand over to
// the scene or a give back to Java. Functions that clean contents gather the addresses first, free
// the objects, and then drop the handles. Deleting a show or scene proves ownership, releases what
// it holds, takes the handle out, and destroys the object last.
std::istream* KVR_JniStreamOf(jlong handle) {
  return KVR_JniHandles::get<std::istream>(handle);
}

// Gets from a base pointer to the full show by address arithmetic alone, without reading the
// object, because a scene can outlive its show and still carry the pointer. Null comes back for a
// null base and for a show the registry has no handle for.
KVR_CsaShow* KVR_JniLiveCsaShow(const KVR_Show* base) {
  // Measured once, on a throwaway show, at the first call. If the base part lay 16 bytes into the
  // show, a base at 0x1010 would give a show at 0x1000; an offset of 0 leaves the address
  // unchanged.
  static const std::ptrdiff_t baseOffset = [] {
    KVR_CsaShow probe(0, 1);
    return reinterpret_cast<const char*>(static_cast<const KVR_Show*>(&probe)) - reinterpret_cast<const char*>(&probe);
  }();
  if (!base) return nullptr;
  auto address = reinterpret_cast<std::uintptr_t>(base) - static_cast<std::uintptr_t>(baseOffset);
  auto* show = reinterpret_cast<KVR_CsaShow*>(address);
  // Until the registry confirms it, the computed address is no more than a lookup key and must not
  // be dereferenced.
  return KVR_JniHandles::existingHandle(KVR_JniKind::CsaShow, show) ? show : nullptr;
}

// Settles what becomes of the scenes before the show goes: a scene with a handle becomes Java's,
// one without is destroyed here together with its contents, as no Java handle leads to it. The
// show's own list is not emptied, so after this call the show should only be destroyed, not used.
void KVR_JniReleaseShowScenes(KVR_CsaShow* show) {
  // A set, because a show can hold one scene under several numbers. A scene under both 3 and 7
  // appears once here; visited twice, it would be freed twice.
  std::set<KVR_CsaScene*> scenes;
  for (const auto& [number, scene] : *show) {
    if (scene) scenes.insert(scene);
  }
  for (KVR_CsaScene* scene : scenes) {
    if (jlong handle = KVR_JniHandles::existingHandle(KVR_JniKind::CsaScene, scene)) {
      KVR_JniHandles::reclaim(KVR_JniKind::CsaScene, handle);
    } else {
      // Contents go before the scene itself, since destroying a scene leaves its steps, triggers
      // and picture behind.
      scene->deleteAndCleanContents();
      delete scene;
    }
  }
}

// Must run before the number of channels changes: it walks the current count and uses the current
// address of each setting as key. Run afterwards, it could miss settings that were dropped or look
// up addresses that are no longer the ones registered.
void KVR_JniRetireChannelSettings(KVR_Show* show) {
  for (unsigned i = 0; i < show->getChannelsCount(); ++i) {
    KVR_JniHandles::leave(KVR_JniKind::ChannelSetting, &show->channelSetting(i));
  }
}

// The setting lives inside the show, so its handle is made with the show's handle as holder rather
// than as an object of Java's own. A show with 512 channels accepts 0 to 511; channel 512 sets the
// out of bounds error and gives 0.
jlong KVR_JniChannelSettingHandle(KVR_Show* show, jlong showHandle, unsigned channel) {
  if (channel >= show->getChannelsCount()) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "no such channel", true, __FILE__, __LINE__);
    return 0;
  }
  return KVR_JniHandles::handleOf(&show->channelSetting(channel), showHandle);
}

namespace {

// Keeps the low 32 bits of a Java long. -1 becomes 4294967295, which a bounds check then refuses
// as too large, while 4294967301 (2 to the 32nd plus 5) becomes 5.
unsigned low32(jlong value) {
  return static_cast<unsigned>(static_cast<uint64_t>(value) & 0xFFFFFFFFU);
}

jboolean result(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

KVR_CsaShow* showOf(jlong handle) {
  return KVR_JniHandles::get<KVR_CsaShow>(handle);
}

KVR_CsaScene* sceneOf(jlong handle) {
  return KVR_JniHandles::get<KVR_CsaScene>(handle);
}

// An object a holder gives back is Java's again; one without a handle is
// left alone.
void giveBack(KVR_JniKind kind, const void* object) {
  // Null is an ordinary input here: a scene that had no picture passes null as the one being
  // replaced.
  if (!object) return;
  jlong handle = KVR_JniHandles::existingHandle(kind, object);
  if (handle) KVR_JniHandles::reclaim(kind, handle);
}

// What a scene frees when its contents are cleaned, as registry keys.
using Contents = std::vector<std::pair<KVR_JniKind, const void*>>;

// Only reads the scene, and must run while its contents still exist, since the lists cannot be
// walked once they are cleaned. The scene itself is not added; a caller that frees it too has to
// add it.
void collectSceneContents(const KVR_CsaScene* scene, Contents& contents) {
  for (unsigned i = 0; i < scene->getTimeTriggerCount(); ++i) {
    contents.emplace_back(KVR_JniKind::TimeTrigger, scene->getTimeTrigger(i));
  }
  for (unsigned i = 0; i < scene->getStepsCount(); ++i) {
    contents.emplace_back(KVR_JniKind::CsaStep, scene->getStep(i));
  }
  if (scene->getPicture()) contents.emplace_back(KVR_JniKind::IStream, scene->getPicture());
}

// Hands on only kinds and addresses and does not read the objects, so it can run after they have
// been freed. It is called for objects that never got a handle as well.
void retire(const Contents& contents) {
  for (const auto& [kind, object] : contents) KVR_JniHandles::leave(kind, object);
}

// Before a scene is destroyed without its contents: its steps, triggers and
// picture stay Java's.
void giveBackSceneContents(const KVR_CsaScene* scene) {
  Contents contents;
  collectSceneContents(scene, contents);
  // Every entry is tried; giveBack passes over those Java never got a handle for.
  for (const auto& [kind, object] : contents) giveBack(kind, object);
}

// The show a scene was made for, when it still has a handle; null when it
// has been deleted.
KVR_CsaShow* liveShowOf(const KVR_CsaScene* scene) {
  // The pointer stored in the scene may refer to a show that is gone, so it goes through the
  // registry lookup before anything is read from it.
  return KVR_JniLiveCsaShow(scene->getShow());
}

// Takes the scene out of the show it was made for, wherever that show holds
// it; whether it held it.
bool takeOutOfItsShow(KVR_CsaScene* scene) {
  // False has two causes the caller cannot tell apart here: the show is no longer live, or it is
  // live but does not hold this scene.
  KVR_CsaShow* show = liveShowOf(scene);
  if (!show) return false;
  // The numbers are gathered first because removeScene changes the container the loop is walking.
  // A scene held under 2 and 5 gives the list 2, 5, and both entries are then removed.
  std::vector<uint32_t> numbers;
  for (const auto& [number, held] : *show) {
    if (held == scene) numbers.push_back(number);
  }
  for (uint32_t number : numbers) show->removeScene(number);
  return !numbers.empty();
}

// The channels of the scene's show, when that show is still live: the
// scene's values are sized by it.
bool channelsOfScene(const KVR_CsaScene* scene, unsigned& count) {
  // On false, count is left as the caller set it and the usage error is already recorded, so
  // callers just return.
  const KVR_CsaShow* show = liveShowOf(scene);
  if (!show) {
    KVR_Object::setErrorD(KVR_Error_UsageError, "the scene's show has been deleted", true, __FILE__, __LINE__);
    return false;
  }
  count = show->getChannelsCount();
  return true;
}

// Hands a Java-owned trigger over to the scene; false (error 28) for one
// that is not Java's, so that no trigger gets two holders.
KVR_TimeTrigger* takeTrigger(jlong triggerHandle, jlong sceneHandle) {
  // The hand over is recorded before the caller stores the pointer in the scene. If it is refused,
  // null comes back and the scene has not been touched.
  auto* trigger = KVR_JniHandles::get<KVR_TimeTrigger>(triggerHandle);
  if (!trigger) return nullptr;
  if (!KVR_JniHandles::handOver(KVR_JniKind::TimeTrigger, triggerHandle, sceneHandle)) return nullptr;
  return trigger;
}

KVR_SceneIndex* indexOf(jlong handle) {
  return KVR_JniHandles::get<KVR_SceneIndex>(handle);
}

// The pointer leads into a show's own settings, so it must not be deleted, and it should not be
// kept past a change of the channel count.
KVR_ChannelSetting* settingOf(jlong handle) {
  return KVR_JniHandles::get<KVR_ChannelSetting>(handle);
}

// A size in bytes from a Java double: the fraction dropped; NaN and negative
// sizes 0, sizes past the 64-bit range its maximum.
uint64_t sizeOf(double size) {
  // Written as a negated comparison so that NaN is caught: each comparison with NaN is false, so
  // size <= 0 would let it through to the cast.
  if (!(size > 0)) return 0;
  // The constant is 2 to the 64th, which a double holds exactly. Casting a value this large or
  // larger to uint64_t is undefined, so it is cut off here; infinity ends here too.
  if (size >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  // What is left fits the type, and the cast truncates: 1023.9 gives 1023 and 0.5 gives 0.
  return static_cast<uint64_t>(size);
}

}  // namespace

extern "C" {

// Show.

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jgetSceneCount(JNIEnv*, jclass, jlong handle) {
  KVR_CsaShow* show = showOf(handle);
  // 0 can mean an empty show or a handle that found none; the return value alone does not tell
  // them apart.
  return show ? static_cast<jlong>(show->getSceneCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jgetChannelsCount(JNIEnv*, jclass,
                                                                                           jlong handle) {
  KVR_CsaShow* show = showOf(handle);
  return show ? static_cast<jlong>(show->getChannelsCount()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jsetChannelsCount(JNIEnv*, jclass, jlong handle,
                                                                                          jlong count) {
  KVR_CsaShow* show = showOf(handle);
  if (!show) return;
  // The settings' handles are dropped while the old count still covers all of them. Java has to
  // ask for a setting again after this call, even when the count stays the same.
  KVR_JniRetireChannelSettings(show);
  show->setChannelsCount(low32(count));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jgetFirstChannel(JNIEnv*, jclass,
                                                                                          jlong handle) {
  KVR_CsaShow* show = showOf(handle);
  return show ? static_cast<jlong>(show->getFirstChannel()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jsetFisrtChannel(JNIEnv*, jclass, jlong handle,
                                                                                         jint channel) {
  if (KVR_CsaShow* show = showOf(handle)) show->setFisrtChannel(channel);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jaddHighPrecisionChannel(JNIEnv*, jclass,
                                                                                                 jlong handle,
                                                                                                 jlong msb, jlong lsb) {
  if (KVR_CsaShow* show = showOf(handle)) show->addHighPrecisionChannel(low32(msb), low32(lsb));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jremoveHighPrecisionChannel(JNIEnv*, jclass,
                                                                                                    jlong handle,
                                                                                                    jlong msb,
                                                                                                    jlong lsb) {
  if (KVR_CsaShow* show = showOf(handle)) show->removeHighPrecisionChannel(low32(msb), low32(lsb));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jchannelSetting(JNIEnv*, jclass, jlong handle,
                                                                                         jlong channel) {
  KVR_CsaShow* show = showOf(handle);
  // The show's handle goes along with the show because it becomes the holder of the setting's
  // handle.
  return show ? KVR_JniChannelSettingHandle(show, handle, low32(channel)) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jaddCustomFile1(JNIEnv* env, jclass,
                                                                                        jlong handle, jstring name,
                                                                                        jlong bytesHandle) {
  KVR_CsaShow* show = showOf(handle);
  // A zero bytes handle ends the call before the name is converted or the registry is asked for
  // the bytes.
  if (!show || bytesHandle == 0) return;
  std::string fileName;
  // If the name cannot be converted, nothing is added to the show.
  if (!KVR_JniGetString(env, name, fileName)) return;
  auto* bytes = KVR_JniHandles::get<std::vector<unsigned char>>(bytesHandle);
  if (bytes) show->addCustomFile(fileName, bytes);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jaddCustomFile2(JNIEnv* env, jclass,
                                                                                        jlong handle, jstring name,
                                                                                        jlong streamHandle,
                                                                                        jdouble size) {
  KVR_CsaShow* show = showOf(handle);
  if (!show) return;
  std::string fileName;
  if (!KVR_JniGetString(env, name, fileName)) return;
  // A file without a stream would be read through a null stream when the
  // show is written.
  std::istream* stream = KVR_JniStreamOf(streamHandle);
  // The size goes through sizeOf, so a Java caller passing NaN or -1 adds the file with size 0
  // rather than a huge one.
  if (stream) show->addCustomFile(fileName, stream, sizeOf(size));
}

// The show frees its scenes and theirs steps, triggers and pictures: their
// handles leave with them.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jdeleteAndCleanContents(JNIEnv*, jclass,
                                                                                                jlong handle) {
  KVR_CsaShow* show = showOf(handle);
  if (!show) return;
  // Filled before the clean, because afterwards the scenes and their lists can no longer be read
  // to find the keys.
  Contents contents;
  for (const auto& [number, scene] : *show) {
    // An entry can hold a null scene; collectSceneContents would read through it.
    if (!scene) continue;
    contents.emplace_back(KVR_JniKind::CsaScene, scene);
    collectSceneContents(scene, contents);
  }
  // The show itself is not in the gathered list, so it keeps its handle and Java can still use it
  // or delete it afterwards.
  show->deleteAndCleanContents();
  retire(contents);
}

// The show's destructor leaves its scenes to their owner: they are Java's
// again, with handles that stay valid.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeShow_jdeleteShow(JNIEnv*, jclass, jlong handle) {
  if (handle == 0) return;
  KVR_CsaShow* show = showOf(handle);
  if (!show) return;
  // Only Java's shows are deleted (a hand over to no owner succeeds only for
  // a Java-owned one, and is undone).
  if (!KVR_JniHandles::handOver(KVR_JniKind::CsaShow, handle, 0)) return;
  // Undoes the test above at once, so that the show is Java's again before takeOwned is asked for
  // it.
  KVR_JniHandles::reclaim(KVR_JniKind::CsaShow, handle);
  // Comes before takeOwned because handles recorded under the show would leave with the show's
  // handle. Scenes that have a handle are moved to Java first and so survive the show.
  KVR_JniReleaseShowScenes(show);
  // From here the handle no longer finds the show; the object is destroyed only after that.
  show = KVR_JniHandles::takeOwned<KVR_CsaShow>(handle);
  delete show;
}

// Scene.

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetName(JNIEnv* env, jclass,
                                                                                     jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return scene ? KVR_JniNewString(env, scene->getName()) : nullptr;
}

// The Java text's UTF-16 units as they are, so that any name round-trips.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetName(JNIEnv* env, jclass, jlong handle,
                                                                                  jstring name) {
  KVR_CsaScene* scene = sceneOf(handle);
  // A null name leaves the old one in place, whereas an empty string goes through with length 0
  // and sets an empty name.
  if (!scene || !name) return;
  jsize length = env->GetStringLength(name);
  // The length counts UTF-16 units, not characters: a character outside the basic plane takes two.
  // No room for a terminator is needed, as GetStringRegion copies exactly the units asked for.
  std::u16string units(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(name, 0, length, reinterpret_cast<jchar*>(units.data()));
  // A pending exception would break the JNI calls that follow, so it is cleared; the scene keeps
  // the name it had.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return;
  }
  scene->setName(KVR_WString(units));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetLoopCount(JNIEnv*, jclass, jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return scene ? static_cast<jint>(scene->getLoopCount()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetLoopCount(JNIEnv*, jclass, jlong handle,
                                                                                       jint count) {
  // Only the low byte is stored: 300 becomes 44, 256 becomes 0 and -1 becomes 255.
  if (KVR_CsaScene* scene = sceneOf(handle)) scene->setLoopCount(static_cast<uint8_t>(count & 0xFF));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetUseNextScene(JNIEnv*, jclass,
                                                                                              jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return result(scene && scene->getUseNextScene());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetUseNextScene(JNIEnv*, jclass, jlong handle,
                                                                                          jboolean use) {
  // A jboolean is a byte, so it is compared with JNI_FALSE and each non-zero value counts as true.
  if (KVR_CsaScene* scene = sceneOf(handle)) scene->setUseNextScene(use != JNI_FALSE);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetNextSceneIndex(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return scene ? static_cast<jint>(scene->getNextSceneIndex()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetNextSceneIndex(JNIEnv*, jclass,
                                                                                            jlong handle, jint index) {
  // Only the low 16 bits are stored: 65535 is kept, 65536 becomes 0.
  if (KVR_CsaScene* scene = sceneOf(handle)) scene->setNextSceneIndex(static_cast<uint16_t>(index & 0xFFFF));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jisJumpedScene(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return result(scene && scene->isJumpedScene());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetJumpedScene(JNIEnv*, jclass, jlong handle,
                                                                                         jboolean jumped) {
  if (KVR_CsaScene* scene = sceneOf(handle)) scene->setJumpedScene(jumped != JNI_FALSE);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetPortTriger(JNIEnv*, jclass, jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  // Returned as 0 to 255 in an int, while the setter takes a signed Java byte. A port set as -56
  // is stored as 200 and read back as 200.
  return scene ? static_cast<jint>(scene->getPortTrigger() & 0xFF) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetPortTriger(JNIEnv*, jclass, jlong handle,
                                                                                        jbyte port) {
  if (KVR_CsaScene* scene = sceneOf(handle)) scene->setPortTrigger(static_cast<uint8_t>(port));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetTimeTriggerCount(JNIEnv*, jclass,
                                                                                               jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return scene ? static_cast<jlong>(scene->getTimeTriggerCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetTimeTriger(JNIEnv*, jclass, jlong handle,
                                                                                         jlong index) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return 0;
  // An index past the last trigger comes back as null and is answered with 0; unlike the set and
  // remove functions, this one records no error of its own.
  KVR_TimeTrigger* trigger = scene->getTimeTrigger(low32(index));
  if (!trigger) return 0;
  // A trigger that already has a handle is returned under that same handle, so Java sees the one
  // it added. One that has none gets a handle with the scene as holder, since the scene frees it
  // when cleaned.
  jlong known = KVR_JniHandles::existingHandle(KVR_JniKind::TimeTrigger, trigger);
  return known ? known : KVR_JniHandles::handleOf(trigger, handle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jaddTimeTriger(JNIEnv*, jclass, jlong handle,
                                                                                        jlong triggerHandle) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  // The trigger is added only after the hand over succeeded; from then on the scene is its holder.
  if (KVR_TimeTrigger* trigger = takeTrigger(triggerHandle, handle)) scene->addTimeTrigger(trigger);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetTimeTrigger(JNIEnv*, jclass, jlong handle,
                                                                                         jlong index,
                                                                                         jlong triggerHandle) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  unsigned i = low32(index);
  // The index is checked before the new trigger is handed over. The other way round, a wrong index
  // would leave the trigger recorded as the scene's without the scene holding it.
  KVR_TimeTrigger* replaced = scene->getTimeTrigger(i);
  if (!replaced) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "no such time trigger", true, __FILE__, __LINE__);
    return;
  }
  // A trigger that already has a holder is refused here, this scene included, and the slot keeps
  // what it had.
  KVR_TimeTrigger* trigger = takeTrigger(triggerHandle, handle);
  if (!trigger) return;
  scene->setTimeTrigger(i, trigger);
  // Only after the slot holds the new trigger does the old one become Java's, so at no point do
  // both Java and the scene own it.
  giveBack(KVR_JniKind::TimeTrigger, replaced);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jremoveTimeTriger(JNIEnv*, jclass,
                                                                                           jlong handle, jlong index) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  // The pointer is fetched before the removal because afterwards the index no longer leads to this
  // trigger.
  KVR_TimeTrigger* removed = scene->getTimeTrigger(low32(index));
  if (!removed) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "no such time trigger", true, __FILE__, __LINE__);
    return;
  }
  scene->removeTimeTrigger(low32(index));
  giveBack(KVR_JniKind::TimeTrigger, removed);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetPicture(JNIEnv*, jclass, jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return 0;
  std::istream* picture = scene->getPicture();
  if (!picture) return 0;
  // Same scheme as for time triggers: a known stream keeps its handle, so Java gets back the
  // handle it passed in, and an unknown one is registered with the scene as holder.
  jlong known = KVR_JniHandles::existingHandle(KVR_JniKind::IStream, picture);
  return known ? known : KVR_JniHandles::handleOf(picture, handle);
}

// The scene frees its picture when cleaned: a Java stream is handed over, and
// the picture it replaces is Java's again. 0 takes the picture away.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jsetPicture(JNIEnv*, jclass, jlong handle,
                                                                                     jlong streamHandle) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  std::istream* stream = nullptr;
  if (streamHandle != 0) {
    stream = KVR_JniStreamOf(streamHandle);
    // An unknown stream handle ends the call, and so does a refused hand over; the current picture
    // stays in both cases. Only a handle of 0 means that the picture is to be removed.
    if (!stream) return;
    if (!KVR_JniHandles::handOver(KVR_JniKind::IStream, streamHandle, handle)) return;
  }
  // Read before setPicture overwrites it, as this is the last chance to learn which stream has to
  // be given back.
  std::istream* previous = scene->getPicture();
  scene->setPicture(stream);
  // Replacing A by B gives A back, and so does passing 0 while A is set. With no picture before
  // and none after, both are null and nothing happens.
  if (previous != stream) giveBack(KVR_JniKind::IStream, previous);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jisValid(JNIEnv*, jclass, jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return result(scene && scene->isValid());
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetDurationCycle(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  return scene ? static_cast<jlong>(scene->getDurationCycle()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetValueAt(JNIEnv*, jclass, jlong handle,
                                                                                     jlong channel, jlong time) {
  KVR_CsaScene* scene = sceneOf(handle);
  unsigned count = 0;
  // The check for a live show comes first because the channel count needed for the bounds check is
  // read from it. Without the show, the answer is 0 with the error set.
  if (!scene || !channelsOfScene(scene, count)) return 0;
  // With 4 channels, 0 to 3 pass and 4 is refused. A negative channel is refused too, since low32
  // turns -1 into 4294967295.
  if (low32(channel) >= count) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "no such channel", true, __FILE__, __LINE__);
    return 0;
  }
  return static_cast<jint>(scene->getValueAt(low32(channel), low32(time)));
}

// values is a Java byte array that must hold a value for every channel.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jgetValuesAt(JNIEnv*, jclass, jlong handle,
                                                                                      jlong valuesHandle, jlong time) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  auto* values = KVR_JniHandles::get<std::vector<unsigned char>>(valuesHandle);
  unsigned count = 0;
  if (!values || !channelsOfScene(scene, count)) return;
  // getValuesAt receives a bare pointer without a length, so this check is what keeps it inside
  // the array. A show of 512 channels needs at least 512 bytes; 511 are refused, and a longer
  // array is accepted.
  if (values->size() < count) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "the byte array is shorter than the show's channels", true, __FILE__,
                          __LINE__);
    return;
  }
  scene->getValuesAt(values->data(), low32(time));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jdeleteAndCleanContents(JNIEnv*, jclass,
                                                                                                 jlong handle) {
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  Contents contents;
  // The keys are taken while the steps, triggers and picture still exist. The scene is not among
  // them: it keeps its handle and its place in the show, only emptied.
  collectSceneContents(scene, contents);
  scene->deleteAndCleanContents();
  retire(contents);
}

// A scene its show holds is first taken out of it, so that cleaning the show
// later cannot free it again; what the scene holds stays Java's.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeScene_jdeleteScene(JNIEnv*, jclass, jlong handle) {
  if (handle == 0) return;
  KVR_CsaScene* scene = sceneOf(handle);
  if (!scene) return;
  // Only a scene Java owns, or one its show held, is Java's to delete (a
  // hand over to no owner succeeds only for a Java-owned one, and is undone).
  bool held = takeOutOfItsShow(scene);
  // The ownership test is skipped when the scene was just taken out of its show, since a handed
  // over scene would fail it. If the show was deleted earlier, that gave the scene back to Java,
  // so held is false and the test succeeds.
  if (!held && !KVR_JniHandles::handOver(KVR_JniKind::CsaScene, handle, 0)) {
    KVR_Object::setErrorD(KVR_Error_UsageError, "the scene is held where it cannot be taken out", true, __FILE__,
                          __LINE__);
    return;
  }
  // Serves both ways of getting here: it takes the scene back from the show that held it, or
  // undoes the test hand over. Either way the scene is Java's when takeOwned is called.
  KVR_JniHandles::reclaim(KVR_JniKind::CsaScene, handle);
  // Its contents first: they would leave with the scene's handle.
  giveBackSceneContents(scene);
  KVR_CsaScene* owned = KVR_JniHandles::takeOwned<KVR_CsaScene>(handle);
  // The scene is destroyed without cleaning its contents, so those given back above remain usable
  // through their handles.
  delete owned;
}

// Scene index.

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jinit(JNIEnv*, jclass, jlong handle) {
  // Works on the object behind the handle, so other users of the same handle see the index after
  // init as well.
  if (KVR_SceneIndex* index = indexOf(handle)) index->init();
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetIndex(JNIEnv*, jclass,
                                                                                         jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getIndex()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetIndexAndNext(JNIEnv*, jclass,
                                                                                                jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getIndexAndNext()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetMaxIndex(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getMaxIndex()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetSceneCount(JNIEnv*, jclass,
                                                                                              jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getSceneCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetCurrentPage(JNIEnv*, jclass,
                                                                                               jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getCurrentPage()) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgoNextpage(JNIEnv*, jclass,
                                                                                              jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  // The handle is tested first, so false can mean that no index was found as well as that
  // goNextpage answered false.
  return result(index && index->goNextpage());
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jisSceneIndexValide(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  return result(index && index->isSceneIndexValid());
}

JNIEXPORT jstring JNICALL
Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetCurrentSceneEnglishName(JNIEnv* env, jclass, jlong handle) {
  KVR_SceneIndex* index = indexOf(handle);
  // Null tells Java that the handle found no index.
  return index ? KVR_JniNewString(env, index->getCurrentSceneEnglishName()) : nullptr;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetEnglishNameForIndex(JNIEnv* env,
                                                                                                         jclass,
                                                                                                         jlong handle,
                                                                                                         jlong scene) {
  KVR_SceneIndex* index = indexOf(handle);
  // The scene number is cut to 32 bits and passed on; no range is checked at this point.
  return index ? KVR_JniNewString(env, index->getEnglishNameForIndex(low32(scene))) : nullptr;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetPageForScene(JNIEnv*, jclass,
                                                                                                jlong handle,
                                                                                                jlong scene) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getPageForScene(low32(scene))) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetIndexForCounter(JNIEnv*, jclass,
                                                                                                   jlong handle,
                                                                                                   jlong counter) {
  KVR_SceneIndex* index = indexOf(handle);
  return index ? static_cast<jlong>(index->getIndexForCounter(low32(counter))) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jgetIndexforPageAndSceneIndex(
    JNIEnv*, jclass, jlong handle, jlong page, jlong scene) {
  KVR_SceneIndex* index = indexOf(handle);
  // Page and scene are cut to 32 bits separately, and 0 is also the answer when the handle finds
  // no index.
  return index ? static_cast<jlong>(index->getIndexforPageAndSceneIndex(low32(page), low32(scene))) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeSceneIndex_jdeleteSceneIndex(JNIEnv*, jclass,
                                                                                                jlong handle) {
  // takeOwned looks the index up and takes its handle out in one step, so the handle finds nothing
  // afterwards. If it returns null, the delete does nothing.
  delete KVR_JniHandles::takeOwned<KVR_SceneIndex>(handle);
}

// Channel setting.

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeChannelSetting_jgetChannelType(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  // A handle fetched before the show's channel count was set no longer finds its setting, because
  // that call drops them all; Java then gets 0 here and has to fetch the setting anew.
  KVR_ChannelSetting* setting = settingOf(handle);
  return setting ? static_cast<jint>(setting->getChannelType()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeChannelSetting_jsetChannelType(JNIEnv*, jclass,
                                                                                                  jlong handle,
                                                                                                  jint type) {
  // The type is passed on as Java gave it, without masking or a range check here.
  if (KVR_ChannelSetting* setting = settingOf(handle)) setting->setChannelType(type);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeChannelSetting_jisDimmer(JNIEnv*, jclass,
                                                                                                jlong handle) {
  KVR_ChannelSetting* setting = settingOf(handle);
  // False stands both for a cleared flag and for a handle that found no setting.
  return result(setting && setting->hasDimmerFlag());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeChannelSetting_jsetDimmer(JNIEnv*, jclass,
                                                                                             jlong handle,
                                                                                             jboolean on) {
  if (KVR_ChannelSetting* setting = settingOf(handle)) setting->setDimmerFlag(on != JNI_FALSE);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeChannelSetting_jisFade(JNIEnv*, jclass,
                                                                                              jlong handle) {
  KVR_ChannelSetting* setting = settingOf(handle);
  return result(setting && setting->hasFadeFlag());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeChannelSetting_jsetFade(JNIEnv*, jclass,
                                                                                           jlong handle, jboolean on) {
  // Changes the setting inside the show itself, so there is no separate step to write it back.
  if (KVR_ChannelSetting* setting = settingOf(handle)) setting->setFadeFlag(on != JNI_FALSE);
}

}  // extern "C"
