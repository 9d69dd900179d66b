#include "KVR_JniProxies.h"

#include <atomic>
#include <cstdarg>

#include "KVR_JniConvert.h"
#include "kavrone/runtime/KVR_Thread.h"

namespace {

// Signatures of the Java methods the proxies call.
constexpr const char* kProgressSignature = "(JIILjava/lang/String;)V";

std::atomic<int> g_liveProxies{0};

}  // namespace

int KVR_JniProxy::liveCount() {
  return g_liveProxies.load();
}

KVR_JniProxy::KVR_JniProxy(JNIEnv* env, jobject listener, const char* className) {
  ++g_liveProxies;
  if (!env || !listener) return;
  jclass found = env->FindClass(className);
  if (!found) {
    env->ExceptionClear();
    return;
  }
  if (env->IsInstanceOf(listener, found)) {
    m_listener = env->NewGlobalRef(listener);
    m_class = static_cast<jclass>(env->NewGlobalRef(found));
  }
  env->DeleteLocalRef(found);
}

KVR_JniProxy::~KVR_JniProxy() {
  --g_liveProxies;
  JNIEnv* env = KVR_Thread::getCurrentJniEnv(true);
  if (!env) return;
  if (m_listener) env->DeleteGlobalRef(m_listener);
  if (m_class) env->DeleteGlobalRef(m_class);
}

bool KVR_JniProxy::prepare(const char* name, const char* signature, JNIEnv*& env, jmethodID& method) const {
  if (!isUsable()) return false;
  env = KVR_Thread::getCurrentJniEnv(true);
  if (!env) return false;
  method = env->GetMethodID(m_class, name, signature);
  if (!method) {
    // A host class without the method: nothing to call, and nothing pending.
    env->ExceptionClear();
    return false;
  }
  return true;
}

void KVR_JniProxy::callVoid(JNIEnv* env, jmethodID method, ...) const {
  va_list arguments;
  va_start(arguments, method);
  env->CallVoidMethodV(m_listener, method, arguments);
  va_end(arguments);
  KVR_JniClearException(env);
}

bool KVR_JniProxy::callBoolean(JNIEnv* env, jmethodID method, ...) const {
  va_list arguments;
  va_start(arguments, method);
  jboolean answer = env->CallBooleanMethodV(m_listener, method, arguments);
  va_end(arguments);
  if (KVR_JniClearException(env)) return false;
  return answer != JNI_FALSE;
}

bool KVR_JniProxy::ask(const char* name, const char* signature) const {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  return prepare(name, signature, env, method) && callBoolean(env, method);
}

bool KVR_JniProxy::ask(const char* name, const char* signature, jint argument) const {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  return prepare(name, signature, env, method) && callBoolean(env, method, argument);
}

void ListenerEnumerate::onBusError(KVR_BusType busType, KVR_ErrorCode error) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("OnBusError", "(II)V", env, method)) callVoid(env, method, jint(busType), jint(error));
}

void ListenerEnumerate::onDeviceFound(KVR_BusType, int status, std::string name, std::string description) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (!prepare("OnDeviceFound", "(ILjava/lang/String;Ljava/lang/String;)V", env, method)) return;
  KVR_JniLocalRef javaName(env, KVR_JniNewString(env, name));
  KVR_JniLocalRef javaDescription(env, KVR_JniNewString(env, description));
  // Called virtually, so that the host's override runs.
  callVoid(env, method, jint(status), javaName.get(), javaDescription.get());
}

void ListenerEnumerate::onEndEnumerate(KVR_ErrorCode error) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("OnEndEnumerate", "(I)V", env, method)) callVoid(env, method, jint(error));
}

bool ListenerHotPlug::onDeviceArrival(KVR_Device* device, int status, const KVR_BusType& busType,
                                      const std::string& typeName, const std::string& description) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (!prepare("onDeviceArrival", "(JIILjava/lang/String;Ljava/lang/String;)Z", env, method)) return false;
  KVR_JniLocalRef javaType(env, KVR_JniNewString(env, typeName));
  KVR_JniLocalRef javaDescription(env, KVR_JniNewString(env, description));
  bool known = KVR_JniHandles::contains(KVR_JniKind::Device, device);
  bool kept = callBoolean(env, method, KVR_JniHandles::deviceHandle(device), jint(status), jint(busType),
                          javaType.get(), javaDescription.get());
  // A bus frees a device that no listener keeps without destroying it: a
  // handle made for this offer alone goes with the refusal.
  if (!kept && !known && device) KVR_JniHandles::leave(KVR_JniKind::Device, device);
  return kept;
}

bool ListenerHotPlug::onDeviceLeft(KVR_Device* device, const KVR_BusType& busType) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (!prepare("onDeviceLeft", "(JI)Z", env, method)) return false;
  return callBoolean(env, method, KVR_JniHandles::deviceHandle(device), jint(busType));
}

void ListenerHotPlug::onDeviceListChanged() {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("onDeviceListChanged", "()V", env, method)) callVoid(env, method);
}

void ListenerStateDevice::onDeviceStateChange(KVR_Device*, KVR_DeviceState oldState, KVR_DeviceState newState) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("onDeviceStateChange", "(JII)V", env, method)) {
    callVoid(env, method, m_deviceHandle, jint(oldState), jint(newState));
  }
}

void KVR_JniProgressProxy::progress(const char* name, KVR_Device* device, int done, int total,
                                    const KVR_WString& text) const {
  JNIEnv* env = KVR_Thread::getCurrentJniEnv(true);
  if (!env || !isUsable()) return;
  // The text is made first: a progress report is mostly its text.
  KVR_JniLocalRef javaText(env, KVR_JniNewString(env, text));
  jmethodID method = nullptr;
  if (prepare(name, kProgressSignature, env, method)) {
    callVoid(env, method, KVR_JniHandles::deviceHandle(device), jint(done), jint(total), javaText.get());
  }
}

void ListenerFirmwareManagement::onFirmwareUpdatingProgress(KVR_Device* device, int done, int total,
                                                            const KVR_WString& text) {
  progress("onFirmwareUpdatingProgress", device, done, total, text);
}

void ListenerBootLoaderInterface::onFirmwareUpdatingProgress(KVR_Device* device, int done, int total,
                                                             const KVR_WString& text) {
  progress("onFirmwareUpdatingProgress", device, done, total, text);
}

void ListenerDmxComputedStandAlone::onStandAloneWritingProgress(KVR_Device* sender, uint32_t progressValue,
                                                                uint32_t maxProgress, const KVR_WString& text) {
  progress("onStandAloneWritingProgress", sender, static_cast<int>(progressValue), static_cast<int>(maxProgress), text);
}

void ListenerDmxComputedStandAlone::onStandAloneReadingProgress(KVR_Device* sender, uint32_t progressValue,
                                                                uint32_t maxProgress, const KVR_WString& text) {
  progress("onStandAloneReadingProgress", sender, static_cast<int>(progressValue), static_cast<int>(maxProgress), text);
}

void ListenerNewPort::onNewPort(KVR_Device* device, unsigned int portIndex, uint16_t portAddress) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("onNewPort", "(JII)V", env, method)) {
    callVoid(env, method, KVR_JniHandles::deviceHandle(device), static_cast<jint>(portIndex), jint(portAddress));
  }
}

void ListenerConfigurationChanged::onConfigurationChanged(KVR_Device* device) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("onConfigurationChanged", "(J)V", env, method)) {
    callVoid(env, method, KVR_JniHandles::deviceHandle(device));
  }
}

void ListenerRemoteControl::onPropertyChange(const std::string& name, const KVR_WString& value) {
  JNIEnv* env = KVR_Thread::getCurrentJniEnv(true);
  if (!env || !isUsable()) return;
  KVR_JniLocalRef javaName(env, KVR_JniNewString(env, name));
  KVR_JniLocalRef javaValue(env, KVR_JniNewString(env, value));
  jmethodID method = nullptr;
  if (prepare("onPropertyChange", "(Ljava/lang/String;Ljava/lang/String;)V", env, method)) {
    callVoid(env, method, javaName.get(), javaValue.get());
  }
}

void ListenerRemoteControl::onPropertyChange(const std::string& name, int value) {
  JNIEnv* env = KVR_Thread::getCurrentJniEnv(true);
  if (!env || !isUsable()) return;
  KVR_JniLocalRef javaName(env, KVR_JniNewString(env, name));
  jmethodID method = nullptr;
  if (prepare("onPropertyChange", "(Ljava/lang/String;I)V", env, method)) {
    callVoid(env, method, javaName.get(), jint(value));
  }
}

void ListenerRemoteControl::onConnexionClosed(KVR_ErrorCode code) {
  JNIEnv* env = nullptr;
  jmethodID method = nullptr;
  if (prepare("onConnexionClosed", "(I)V", env, method)) callVoid(env, method, jint(code));
}

bool ProfileProxy::enumerateUsedDevice() const {
  return ask("enumerateUsedDevice", "()Z");
}

bool ProfileProxy::enumerateCloseAllDevices() const {
  return ask("enumerateCloseAllDevices", "()Z");
}

bool ProfileProxy::getBusSupport(KVR_BusType type) const {
  return ask("getBusSupport", "(I)Z", jint(type));
}

bool ProfileProxy::updateDeviceListOnManualChange(KVR_BusType type) const {
  return ask("updateDeviceListOnManualChange", "(I)Z", jint(type));
}
