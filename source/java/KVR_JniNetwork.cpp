// The functions of host addresses, network adapters, machine information and
// fonts. Addresses and adapters cross as copies that Java owns, so a value
// Java holds never changes or goes when the library re-reads the adapters.
#include <jni.h>

#include <list>
#include <new>
#include <string>
#include <utility>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_declaration_NativeFont.h"
#include "com_tellumardine_kvr_declaration_NativeHostAddress.h"
#include "com_tellumardine_kvr_declaration_NativeNetwork.h"
#include "com_tellumardine_kvr_declaration_NativeSystem.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_System.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"

namespace {

jboolean toJava(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

unsigned char low8(jint value) {
  return static_cast<unsigned char>(value & 0xFF);
}

// A Java-owned copy of the value; 0 with error 11 when memory ran out.
template <class T>
jlong ownedCopy(const T& value) {
  T* copy = new (std::nothrow) T(value);
  if (!copy) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return 0;
  }
  return KVR_JniHandles::enterOwned(copy);
}

template <class T>
void deleteOwned(jlong handle) {
  delete KVR_JniHandles::takeOwned<T>(handle);
}

// A new java.util.ArrayList of java.lang.Long holding a Java-owned copy of
// each value, in order. Never a list with a value left out: null, with
// nothing pending and no copy left behind, when memory or the VM fails.
template <class T, class Values, class ValueOf>
jobject ownedCopies(JNIEnv* env, const Values& values, ValueOf valueOf) {
  KVR_JniLocalRef listClass(env, env->FindClass("java/util/ArrayList"));
  KVR_JniLocalRef longClass(env, env->FindClass("java/lang/Long"));
  if (!listClass.get() || !longClass.get()) {
    env->ExceptionClear();
    return nullptr;
  }
  auto arrayList = static_cast<jclass>(listClass.get());
  auto longType = static_cast<jclass>(longClass.get());
  jmethodID construct = env->GetMethodID(arrayList, "<init>", "()V");
  jmethodID add = env->GetMethodID(arrayList, "add", "(Ljava/lang/Object;)Z");
  jmethodID box = env->GetStaticMethodID(longType, "valueOf", "(J)Ljava/lang/Long;");
  if (!construct || !add || !box) {
    env->ExceptionClear();
    return nullptr;
  }
  jobject list = env->NewObject(arrayList, construct);
  if (!list) {
    env->ExceptionClear();
    return nullptr;
  }
  std::list<jlong> made;
  for (const auto& value : values) {
    jlong handle = ownedCopy<T>(valueOf(value));
    if (handle) made.push_back(handle);
    KVR_JniLocalRef boxed(env, handle ? env->CallStaticObjectMethod(longType, box, handle) : nullptr);
    bool added = handle && !env->ExceptionCheck() && boxed.get();
    if (added) {
      env->CallBooleanMethod(list, add, boxed.get());
      added = !env->ExceptionCheck();
    }
    if (!added) {
      env->ExceptionClear();
      env->DeleteLocalRef(list);
      for (jlong copy : made) deleteOwned<T>(copy);
      return nullptr;
    }
  }
  return list;
}

KVR_HostAddress* address(jlong handle) {
  return KVR_JniHandles::get<KVR_HostAddress>(handle);
}

KVR_Network* network(jlong handle) {
  return KVR_JniHandles::get<KVR_Network>(handle);
}

}  // namespace

extern "C" {

// Host addresses.

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jKVR_1HostAddress1(JNIEnv*, jclass,
                                                                                                   jint a, jint b,
                                                                                                   jint c, jint d) {
  return ownedCopy(KVR_HostAddress(low8(a), low8(b), low8(c), low8(d)));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jKVR_1HostAddress2(JNIEnv*, jclass,
                                                                                                   jint ipv4) {
  return ownedCopy(KVR_HostAddress(static_cast<unsigned int>(ipv4)));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jdeleteHostAddress(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  deleteOwned<KVR_HostAddress>(handle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jassignFrom1(JNIEnv*, jclass,
                                                                                            jlong handle, jint a,
                                                                                            jint b, jint c, jint d) {
  if (KVR_HostAddress* host = address(handle)) host->assignFrom(low8(a), low8(b), low8(c), low8(d));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jassignFrom2(JNIEnv*, jclass,
                                                                                            jlong handle, jint ipv4) {
  if (KVR_HostAddress* host = address(handle)) host->assignFrom(static_cast<unsigned int>(ipv4));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jgetPort(JNIEnv*, jclass, jlong handle) {
  KVR_HostAddress* host = address(handle);
  return host ? static_cast<jint>(host->getPort()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jsetPort(JNIEnv*, jclass, jlong handle,
                                                                                        jint port) {
  if (KVR_HostAddress* host = address(handle)) host->setPort(static_cast<unsigned short>(port & 0xFFFF));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jisIpv4(JNIEnv*, jclass,
                                                                                           jlong handle) {
  KVR_HostAddress* host = address(handle);
  return toJava(host && host->isIpv4());
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jisIpv6(JNIEnv*, jclass,
                                                                                           jlong handle) {
  KVR_HostAddress* host = address(handle);
  return toJava(host && host->isIpv6());
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jisLoopbackAddress(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  KVR_HostAddress* host = address(handle);
  return toJava(host && host->isLoopbackAddress());
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jisValid(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_HostAddress* host = address(handle);
  return toJava(host && host->isValid());
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jtoIPv4Address(JNIEnv*, jclass,
                                                                                              jlong handle) {
  KVR_HostAddress* host = address(handle);
  return host ? static_cast<jint>(host->toIPv4Address()) : 0;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jtoString(JNIEnv* env, jclass,
                                                                                            jlong handle) {
  KVR_HostAddress* host = address(handle);
  return KVR_JniNewString(env, host ? host->toString() : std::string());
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jgetHostByName(JNIEnv* env, jclass,
                                                                                               jstring name) {
  std::string text;
  if (!KVR_JniGetString(env, name, text)) {
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "no host name", true, __FILE__, __LINE__);
    return 0;
  }
  return ownedCopy(KVR_HostAddress::getHostByName(text));
}

JNIEXPORT jobject JNICALL Java_com_tellumardine_kvr_declaration_NativeHostAddress_jgetHostsByName(JNIEnv* env, jclass,
                                                                                                  jstring name) {
  std::string text;
  if (!KVR_JniGetString(env, name, text)) {
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "no host name", true, __FILE__, __LINE__);
    return nullptr;
  }
  return ownedCopies<KVR_HostAddress>(env, KVR_HostAddress::getHostsByName(text),
                                      [](const KVR_HostAddress& host) -> const KVR_HostAddress& { return host; });
}

// Network adapters.

JNIEXPORT jobject JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jgetUsedNetworks(JNIEnv* env, jclass) {
  // The manager's list holds pointers that stay valid for its life; each is
  // copied before the list is handed to Java.
  return ownedCopies<KVR_Network>(env, libKavrone().getNetworksManager().getUsedNetworks(),
                                  [](const KVR_Network* adapter) -> const KVR_Network& { return *adapter; });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jdeleteNetwork(JNIEnv*, jclass,
                                                                                          jlong handle) {
  deleteOwned<KVR_Network>(handle);
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jgetName(JNIEnv* env, jclass,
                                                                                       jlong handle) {
  KVR_Network* adapter = network(handle);
  return KVR_JniNewString(env, adapter ? adapter->getName() : std::string());
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jgetAddress(JNIEnv*, jclass, jlong handle) {
  KVR_Network* adapter = network(handle);
  return adapter ? ownedCopy(adapter->getAddress()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jgetNetworkMask(JNIEnv*, jclass,
                                                                                            jlong handle) {
  KVR_Network* adapter = network(handle);
  return adapter ? ownedCopy(adapter->getNetworkMask()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jgetNetworkBordcastAddress(JNIEnv*, jclass,
                                                                                                       jlong handle) {
  KVR_Network* adapter = network(handle);
  return adapter ? ownedCopy(adapter->getNetworkBroadcastAddress()) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jisLoopBack(JNIEnv*, jclass,
                                                                                           jlong handle) {
  KVR_Network* adapter = network(handle);
  return toJava(adapter && adapter->isLoopBack());
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeNetwork_jisReachable(JNIEnv*, jclass,
                                                                                            jlong handle, jlong host) {
  KVR_Network* adapter = network(handle);
  if (!adapter) return JNI_FALSE;
  KVR_HostAddress* target = address(host);
  if (!target) return JNI_FALSE;
  return toJava(adapter->isReachable(KVR_HostAddress(*target)));
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeNetwork_jisKvrBrevandolegroupComReachable(JNIEnv*, jclass, jboolean force) {
  return toJava(libKavrone().getNetworksManager().isKvrBrevandolegroupComReachable(force != JNI_FALSE));
}

// Machine information.

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeSystem_jgetMachineUID(JNIEnv* env, jclass) {
  return KVR_JniNewString(env, KVR_System::getMachineUID());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeSystem_jgetHachedMachineUID(JNIEnv* env, jclass) {
  return KVR_JniNewString(env, KVR_System::getHashedMachineUid());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeSystem_jgetMachineInfo(JNIEnv* env, jclass) {
  return KVR_JniNewString(env, KVR_System::getMachineInfo());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeSystem_jgetCountry(JNIEnv* env, jclass) {
  return KVR_JniNewString(env, KVR_System::getCountry());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeSystem_jgetOwnerName(JNIEnv* env, jclass) {
  return KVR_JniNewString(env, KVR_System::getApplicationFilePath());
}

// Fonts: the library draws with the font file of its resource folder, so the
// name is read and nothing is set.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeFont_jsetDefaultFont(JNIEnv* env, jclass,
                                                                                        jstring name) {
  std::string text;
  KVR_JniGetString(env, name, text);
}

}  // extern "C"
