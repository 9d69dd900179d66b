// The functions of the device producer for a Java factory tool and its
// progress proxy.
#include "KVR_JniProducer.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHeld.h"
#include "com_tellumardine_kvr_declaration_NativeZelDeviceProducer.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

std::atomic<KVR_JniProducedDeviceWait> g_wait{nullptr};

// The progress registrations by producer handle. A producer is the Java
// side's, and so are its registrations: they outlive the library's
// destruction with it and go when it is deleted.
std::mutex g_registrationsMutex;
std::map<jlong, std::vector<jlong>> g_registrations;

KVR_ZelDeviceProducer* producerOf(jlong handle) {
  return KVR_JniHandles::get<KVR_ZelDeviceProducer>(handle);
}

// Takes the registration out of the producer's list; false with error 28
// when the producer has no such registration.
bool forgetRegistration(jlong producer, jlong proxy) {
  {
    std::lock_guard<std::mutex> lock(g_registrationsMutex);
    auto found = g_registrations.find(producer);
    if (found != g_registrations.end()) {
      std::vector<jlong>& proxies = found->second;
      for (auto it = proxies.begin(); it != proxies.end(); ++it) {
        if (*it != proxy) continue;
        proxies.erase(it);
        if (proxies.empty()) g_registrations.erase(found);
        return true;
      }
    }
  }
  KVR_Object::setErrorD(KVR_Error_InvalidArgument, "unknown listener handle, or one registered elsewhere", true,
                        __FILE__, __LINE__);
  return false;
}

void unregisterAndDelete(KVR_ZelDeviceProducer& producer, jlong proxyHandle) {
  auto* proxy = static_cast<ListenerProducerProgress*>(
      KVR_JniHandles::takeOwned(KVR_JniKind::ListenerProducerProgress, proxyHandle));
  if (!proxy) return;
  producer.removeCallBackOnProgress(proxy);
  delete proxy;
}

KVR_Device* producerWait(KVR_ZelDeviceProducer& producer, unsigned int timeoutMs) {
  KVR_JniProducedDeviceWait wait = g_wait.load();
  return wait ? wait(producer, timeoutMs) : producer.getProducedDevice(timeoutMs, false);
}

jboolean toJava(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

// An operation of the producer on a device; false when either handle is not
// what it names.
template <class Operation>
jboolean onDevice(jlong producerHandle, jlong deviceHandle, Operation operation) {
  KVR_ZelDeviceProducer* producer = producerOf(producerHandle);
  if (!producer) return JNI_FALSE;
  KVR_JniHeld<KVR_Device> device(deviceHandle);
  return toJava(device && operation(*producer, *device));
}

}  // namespace

void ListenerProducerProgress::onProducerProgress(KVR_ZelDeviceProducer*, unsigned int step, unsigned int total,
                                                  const KVR_WString& text, bool) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (!prepare("onProducerProgress", "(IILjava/lang/String;)V", env, method)) return;
  KVR_JniLocalRef javaText(env, KVR_JniNewString(env, text));
  callVoid(env, method, static_cast<jint>(step), static_cast<jint>(total), javaText.get());
}

void ListenerProducerProgress::onAskUserAction(const std::string& text) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (!prepare("onAskUserAction", "(Ljava/lang/String;)V", env, method)) return;
  KVR_JniLocalRef javaText(env, KVR_JniNewString(env, text));
  callVoid(env, method, javaText.get());
}

unsigned int KVR_JniTimeoutMilliseconds(jfloat timeoutMs) {
  // 2^32 as a float: every float below it truncates into an unsigned int.
  constexpr jfloat limit = 4294967296.0f;
  if (std::isnan(timeoutMs) || timeoutMs <= 0.0f) return 0;
  if (timeoutMs >= limit) return 0xFFFFFFFFu;
  return static_cast<unsigned int>(timeoutMs);
}

KVR_JniProducedDeviceWait KVR_JniSetProducedDeviceWait(KVR_JniProducedDeviceWait wait) {
  return g_wait.exchange(wait);
}

extern "C" {

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jgetProducerForDevice(JNIEnv*, jclass, jint typeId) {
  return KVR_JniHandles::enterOwned(KVR_ZelDeviceProducer::getProducerForDevice(typeId));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jgetVersionNumber(JNIEnv*,
                                                                                                       jclass) {
  return static_cast<jint>(KVR_ZelDeviceProducer::getVersionNumber());
}

JNIEXPORT jint JNICALL
Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jgetProducedDeviceTypeId(JNIEnv*, jclass, jlong handle) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  return producer ? static_cast<jint>(producer->getProducedDeviceTypeId()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jgetMinSerialNumber(JNIEnv*,
                                                                                                         jclass,
                                                                                                         jlong handle) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  return producer ? static_cast<jint>(producer->getMinSerialNumber()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jgetMaxSerialNumber(JNIEnv*,
                                                                                                         jclass,
                                                                                                         jlong handle) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  return producer ? static_cast<jint>(producer->getMaxSerialNumber()) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jisSerialNumberValide(
    JNIEnv*, jclass, jlong handle, jlong serial) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  return toJava(producer && producer->isSerialNumberValid(static_cast<unsigned int>(serial & 0xFFFFFFFF)));
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jgetProducedDeviceUID(
    JNIEnv* env, jclass, jlong handle, jlong serial) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  if (!producer) return KVR_JniNewString(env, std::string());
  return KVR_JniNewString(env, producer->getProducedDeviceUID(static_cast<unsigned int>(serial & 0xFFFFFFFF)));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jopenProducedDevice(
    JNIEnv*, jclass, jlong handle, jfloat timeoutMs) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  if (!producer) return 0;
  return KVR_JniHandles::deviceHandle(producerWait(*producer, KVR_JniTimeoutMilliseconds(timeoutMs)));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jpostProductionAction(
    JNIEnv*, jclass, jlong handle, jlong deviceHandle) {
  // Without a demo show: the model erases the device's show.
  return onDevice(handle, deviceHandle, [](KVR_ZelDeviceProducer& producer, KVR_Device& device) {
    return producer.postProduction(device, 0);
  });
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jpostProductionWriteShow(
    JNIEnv*, jclass, jlong handle, jlong deviceHandle) {
  return onDevice(handle, deviceHandle, [](KVR_ZelDeviceProducer& producer, KVR_Device& device) {
    return producer.postProductionWriteShow(device, 0);
  });
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jtestDevice(
    JNIEnv*, jclass, jlong handle, jlong deviceHandle) {
  return onDevice(handle, deviceHandle,
                  [](KVR_ZelDeviceProducer& producer, KVR_Device& device) { return producer.testDevice(device); });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jaddCallBackOnProgress(
    JNIEnv* env, jclass, jlong handle, jobject listener) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  if (!producer) return 0;
  auto* proxy = KVR_JniMakeProxy<ListenerProducerProgress>(env, listener);
  if (!proxy) return 0;
  jlong proxyHandle = KVR_JniHandles::enterOwned(KVR_JniKind::ListenerProducerProgress, proxy);
  {
    std::lock_guard<std::mutex> lock(g_registrationsMutex);
    g_registrations[handle].push_back(proxyHandle);
  }
  producer->addCallBackOnProgress(proxy);
  return proxyHandle;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jremoveCallBackOnProgress(
    JNIEnv*, jclass, jlong handle, jlong proxyHandle) {
  KVR_ZelDeviceProducer* producer = producerOf(handle);
  if (!producer || proxyHandle == 0) return;
  if (forgetRegistration(handle, proxyHandle)) unregisterAndDelete(*producer, proxyHandle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeZelDeviceProducer_jdeleteProducer(JNIEnv*, jclass,
                                                                                                     jlong handle) {
  auto* producer = KVR_JniHandles::takeOwned<KVR_ZelDeviceProducer>(handle);
  if (!producer) return;
  std::vector<jlong> proxies;
  {
    std::lock_guard<std::mutex> lock(g_registrationsMutex);
    auto found = g_registrations.find(handle);
    if (found != g_registrations.end()) {
      proxies.swap(found->second);
      g_registrations.erase(found);
    }
  }
  for (jlong proxy : proxies) unregisterAndDelete(*producer, proxy);
  delete producer;
}

}  // extern "C"
