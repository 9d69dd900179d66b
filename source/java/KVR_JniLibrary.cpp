// The load hook, the error setter and the functions of the library singleton.
#include <jni.h>

#include <string>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniProxies.h"
#include "com_tellumardine_kvr_declaration_NativeKVR.h"
#include "com_tellumardine_kvr_declaration_NativeObject.h"
#include "kavrone/artnet/KVR_ArtNetBusConfiguration.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Jni.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

KVR_Kavrone* library(jlong handle) {
  return KVR_JniHandles::get<KVR_Kavrone>(handle);
}

// Deletes every proxy still registered once the objects they were
// registered with are gone.
void deleteProxies(const std::vector<KVR_JniProxy*>& proxies) {
  for (KVR_JniProxy* proxy : proxies) delete proxy;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  KVR_Jni_SetJavaVM(vm);
  return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeObject_jKVR_1SetErrorD(JNIEnv* env, jclass,
                                                                                          jint code, jstring message,
                                                                                          jboolean log, jstring source,
                                                                                          jint line) {
  if (code >= KVR_ErrorCodeCount) {
    KVR_Object::KVR_StaticWarningStream("KavroneJava") << "Unknown Error Code:" << code << std::endl;
    code = KVR_Error_UnknownError;
  }
  std::string messageText;
  std::string sourceText;
  if (message) KVR_JniGetString(env, message, messageText);
  if (source) KVR_JniGetString(env, source, sourceText);
  KVR_Object::setErrorD(code, messageText, log != JNI_FALSE, sourceText, static_cast<unsigned int>(line));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jKVR(JNIEnv* env, jclass) {
  if (!KVR_Jni_GetJavaVM() && env) {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) == JNI_OK) KVR_Jni_SetJavaVM(vm);
  }
  return KVR_JniHandles::handleOf(&libKavrone());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jdestroyInstance(JNIEnv*, jclass) {
  KVR_Kavrone::destroyInstance();
  deleteProxies(KVR_JniHandles::clear());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetVersionName(JNIEnv* env, jclass) {
  return KVR_JniNewString(env, KVR_Kavrone::getVersionName());
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetBackEndVersionNumber(JNIEnv*, jclass) {
  return KVR_Kavrone::getBackEndVersionNumber();
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetCompilationDate(JNIEnv*, jclass) {
  return 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jsetSoftware(JNIEnv* env, jclass, jlong handle,
                                                                                    jint software, jstring name,
                                                                                    jobject profile) {
  KVR_Kavrone* kavrone = library(handle);
  if (!kavrone) return;
  std::string nameText;
  if (!KVR_JniGetString(env, name, nameText)) return;
  KVR_SoftwareProfile* chosen = nullptr;
  if (profile) {
    auto* proxy = new ProfileProxy(env, profile);
    if (!proxy->isUsable()) {
      delete proxy;
      KVR_Object::setErrorD(KVR_Error_InvalidArgument, "the profile is not a KVR_SoftwareProfile", true, __FILE__,
                            __LINE__);
      return;
    }
    chosen = proxy;
  } else {
    chosen = KVR_Kavrone::StandardSoftwareProfile();
  }
  bool alreadySet = kavrone->getSoftware() != -1;
  kavrone->setSoftware(software, nameText, chosen);
  // A refused profile is not the library's: it would never be freed.
  if (chosen && (alreadySet || &kavrone->getSoftwareProfile() != chosen)) delete chosen;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetSoftware(JNIEnv*, jclass, jlong handle) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone ? kavrone->getSoftware() : -1;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jenableBus(JNIEnv*, jclass, jlong handle,
                                                                                      jint busType) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone && kavrone->enableBus(busType) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jdisableBus(JNIEnv*, jclass, jlong handle,
                                                                                   jint busType) {
  KVR_Kavrone* kavrone = library(handle);
  if (!kavrone) return;
  kavrone->disableBus(busType);
  if (!kavrone->isBusEnabled(busType)) KVR_JniHandles::leaveBus(busType);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jenumerate(JNIEnv*, jclass, jlong handle) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone && kavrone->enumerate(true, true, true) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jenumerateAsync(JNIEnv*, jclass,
                                                                                           jlong handle) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone && kavrone->enumerateAssyncStart(true, true, true) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jenumerateAsyncIsRunning(JNIEnv*, jclass,
                                                                                                    jlong handle) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone && kavrone->enumerateAssyncIsRunning() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jenumerateAsyncWaitFor(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone && kavrone->enumerateAssyncWaitFor() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetDeviceCount(JNIEnv*, jclass, jlong handle) {
  KVR_Kavrone* kavrone = library(handle);
  return kavrone ? static_cast<jlong>(kavrone->getDeviceCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetDevice(JNIEnv*, jclass, jlong handle,
                                                                                   jlong index) {
  KVR_Kavrone* kavrone = library(handle);
  if (!kavrone) return 0;
  return KVR_JniHandles::deviceHandle(kavrone->getDevice(static_cast<unsigned int>(index & 0xFFFFFFFF)));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jwaitForDeviceWithUID(JNIEnv* env, jclass,
                                                                                              jlong handle, jstring uid,
                                                                                              jint timeout,
                                                                                              jboolean flag) {
  KVR_Kavrone* kavrone = library(handle);
  if (!kavrone) return 0;
  std::string uidText;
  if (!KVR_JniGetString(env, uid, uidText)) {
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "no UID", true, __FILE__, __LINE__);
    return 0;
  }
  return KVR_JniHandles::deviceHandle(
      kavrone->waitForDeviceWithUID(uidText, static_cast<unsigned int>(timeout), flag != JNI_FALSE, false));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetBusConfiguration(JNIEnv*, jclass,
                                                                                             jlong handle,
                                                                                             jint busType) {
  KVR_Kavrone* kavrone = library(handle);
  if (!kavrone) return 0;
  KVR_BusConfiguration* configuration = kavrone->getBusConfiguration(busType);
  if (!configuration) return 0;
  // The Art-Net one is used as the Art-Net class.
  if (auto* artNet = dynamic_cast<KVR_ArtNetBusConfiguration*>(configuration)) {
    return KVR_JniHandles::handleOf(artNet, 0, busType);
  }
  return KVR_JniHandles::handleOf(configuration, 0, busType);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetLastError(JNIEnv*, jclass, jlong handle) {
  library(handle);
  return KVR_Object::getLastError();
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jgetLastErrorDescription(JNIEnv* env, jclass,
                                                                                                   jlong handle) {
  library(handle);
  return KVR_JniNewString(env, KVR_Object::getLastErrorDescription());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jrefreshNetworksList(JNIEnv*, jclass,
                                                                                            jlong handle) {
  if (KVR_Kavrone* kavrone = library(handle)) kavrone->refreshNetworksList();
}

}  // extern "C"
