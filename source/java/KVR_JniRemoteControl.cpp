// The functions of the remote-control facet and of the two containers its
// questions answer with: a list of texts and a set of event types, copies
// that belong to the Java side.
#include <jni.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniHeld.h"
#include "KVR_JniProxies.h"
#include "com_tellumardine_kvr_declaration_NativeIntSet.h"
#include "com_tellumardine_kvr_declaration_NativeRemoteControlInterface.h"
#include "com_tellumardine_kvr_declaration_NativeStringList.h"
#include "kavrone/facets/KVR_RemoteControlInterface.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

using StringList = std::vector<std::string>;
using EventTypeSet = std::set<KVR_RemoteControlInterface::EventType>;

// The facet of a call; its device is held for the call (see KVR_JniHeld).
using HeldFacet = KVR_JniHeld<KVR_RemoteControlInterface>;

StringList* listOf(jlong handle) {
  return static_cast<StringList*>(KVR_JniHandles::find(KVR_JniKind::StringList, handle));
}

EventTypeSet* setOf(jlong handle) {
  return static_cast<EventTypeSet*>(KVR_JniHandles::find(KVR_JniKind::IntSet, handle));
}

// A Java-owned copy of a container the library answered with; 0 with error
// 11 when it cannot be made.
template <class Container>
jlong ownedCopy(KVR_JniKind kind, Container&& value) {
  auto* copy = new (std::nothrow) std::decay_t<Container>(std::forward<Container>(value));
  if (!copy) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return 0;
  }
  return KVR_JniHandles::enterOwned(kind, copy);
}

bool outOfRange(jint index, size_t size) {
  if (index >= 0 && static_cast<size_t>(index) < size) return false;
  KVR_Object::setErrorD(KVR_Error_OutOfBounds, "index outside the container", true, __FILE__, __LINE__);
  return true;
}

// A text argument; false with error 28 for a null reference or a text the
// VM cannot give.
bool textArgument(JNIEnv* env, jstring text, std::string& out, const char* what) {
  if (KVR_JniGetString(env, text, out)) return true;
  KVR_Object::setErrorD(KVR_Error_InvalidArgument, what, true, __FILE__, __LINE__);
  return false;
}

jboolean toJava(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jstartRemoteControling(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return toJava(facet && facet->startRemoteControling(KVR_RemoteControlInterface::RemoteControlProtocol_Tcp));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jstopRemoteControling(
    JNIEnv*, jclass, jlong handle, jint code) {
  if (HeldFacet facet(handle); facet) facet->stopRemoteControling(static_cast<KVR_ErrorCode>(code));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jisRemoteControlStarted(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return toJava(facet && facet->isRemoteControlStarted());
}

JNIEXPORT void JNICALL
Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jemitAllStatusValues(JNIEnv*, jclass, jlong handle) {
  if (HeldFacet facet(handle); facet) facet->emitAllStatusValues();
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jtrigerScene(
    JNIEnv*, jclass, jlong handle, jint action, jlong scene, jint value1, jint value2, jlong value3) {
  HeldFacet facet(handle);
  if (!facet) return JNI_FALSE;
  return toJava(facet->trigerScene(static_cast<KVR_RemoteControlInterface::SceneAction>(action),
                                   static_cast<unsigned int>(scene & 0xFFFFFFFF), static_cast<unsigned short>(value1),
                                   static_cast<unsigned short>(value2),
                                   static_cast<unsigned int>(value3 & 0xFFFFFFFF)));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jsendEvent(
    JNIEnv* env, jclass, jlong handle, jstring event, jint type, jboolean flag) {
  HeldFacet facet(handle);
  if (!facet) return JNI_FALSE;
  std::string eventText;
  if (!textArgument(env, event, eventText, "no event")) return JNI_FALSE;
  const auto eventType = static_cast<KVR_RemoteControlInterface::EventType>(type);
  return toJava(facet->sendEvent(eventText, eventType, flag != JNI_FALSE));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jreadRemoteFile(
    JNIEnv* env, jclass, jlong handle, jstring path, jlong bytesHandle) {
  HeldFacet facet(handle);
  if (!facet) return JNI_FALSE;
  std::string pathText;
  if (!textArgument(env, path, pathText, "no path")) return JNI_FALSE;
  auto* bytes = KVR_JniHandles::get<std::vector<unsigned char>>(bytesHandle);
  return toJava(bytes && facet->readRemoteFile(pathText, *bytes));
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jgetSupportedEvent(JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? ownedCopy(KVR_JniKind::StringList, facet->getSupportedEvent()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jgetSupportedProperties(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? ownedCopy(KVR_JniKind::StringList, facet->getSupportedProperties()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jgetSupportedEventType(
    JNIEnv* env, jclass, jlong handle, jstring event) {
  HeldFacet facet(handle);
  if (!facet) return 0;
  std::string eventText;
  if (!textArgument(env, event, eventText, "no event")) return 0;
  return ownedCopy(KVR_JniKind::IntSet, facet->getSupportedEventType(eventText));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jaddListener(
    JNIEnv* env, jclass, jlong handle, jobject listener) {
  HeldFacet facet(handle);
  if (!facet) return 0;
  auto* proxy = KVR_JniMakeProxy<ListenerRemoteControl>(env, listener);
  if (!proxy) return 0;
  jlong proxyHandle = KVR_JniHandles::enterProxy(KVR_JniKind::ListenerRemoteControl, proxy, handle);
  facet->addListener(proxy);
  return proxyHandle;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeRemoteControlInterface_jremoveListener(
    JNIEnv*, jclass, jlong handle, jlong proxyHandle) {
  HeldFacet facet(handle);
  if (!facet || proxyHandle == 0) return;
  auto* proxy = static_cast<ListenerRemoteControl*>(
      KVR_JniHandles::takeProxy(KVR_JniKind::ListenerRemoteControl, proxyHandle, handle));
  if (!proxy) return;
  // Waits for a notification in progress on another thread.
  facet->removeListener(proxy);
  delete proxy;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeStringList_jsize(JNIEnv*, jclass, jlong handle) {
  StringList* list = listOf(handle);
  return list ? static_cast<jint>(list->size()) : 0;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeStringList_jget(JNIEnv* env, jclass, jlong handle,
                                                                                      jint index) {
  StringList* list = listOf(handle);
  if (!list || outOfRange(index, list->size())) return KVR_JniNewString(env, std::string());
  return KVR_JniNewString(env, (*list)[static_cast<size_t>(index)]);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeStringList_jdelete(JNIEnv*, jclass, jlong handle) {
  delete static_cast<StringList*>(KVR_JniHandles::takeOwned(KVR_JniKind::StringList, handle));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeIntSet_jsize(JNIEnv*, jclass, jlong handle) {
  EventTypeSet* set = setOf(handle);
  return set ? static_cast<jint>(set->size()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeIntSet_jget(JNIEnv*, jclass, jlong handle,
                                                                               jint index) {
  EventTypeSet* set = setOf(handle);
  if (!set || outOfRange(index, set->size())) return 0;
  return static_cast<jint>(*std::next(set->begin(), index));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeIntSet_jdelete(JNIEnv*, jclass, jlong handle) {
  delete static_cast<EventTypeSet*>(KVR_JniHandles::takeOwned(KVR_JniKind::IntSet, handle));
}

}  // extern "C"
