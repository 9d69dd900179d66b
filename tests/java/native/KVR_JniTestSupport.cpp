// The Java tests' native side: fake devices entered as handles, the library's
// warning stream, and the binding's proxies called directly so that their
// answers can be checked from Java.
#include <jni.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniProxies.h"
#include "com_tellumardine_kvr_test_TestSupport.h"
#include "kavrone/artnet/KVR_ArtNetBusConfiguration.h"
#include "kavrone/artnet/KVR_ArtNetInterface.h"
#include "kavrone/artnet/KVR_VirtualArtNetInterface.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Interface.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_WString.h"

namespace {

// A device with no transport whose state the test sets.
class JavaFakeDevice : public KVR_Device {
 public:
  explicit JavaFakeDevice(std::string uid) : KVR_Object("JavaFakeDevice"), m_uid(std::move(uid)) {}
  KVR_DeviceTypeId getDeviceTypeId() const override { return 0; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return false; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return m_uid; }
  void putInState(KVR_DeviceState state) { setDeviceState(state, KVR_Error_NoError); }

 private:
  std::string m_uid;
};

// The fake devices by handle, kept apart from the registry so that a device
// that has left it can still be deleted.
std::mutex g_fakesMutex;
std::map<jlong, JavaFakeDevice*> g_fakes;

std::mutex g_warningsMutex;
std::ostringstream g_warnings;

int answerBits(JNIEnv* env, bool answer) {
  return (answer ? 1 : 0) | (env->ExceptionCheck() ? 2 : 0);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_TestSupport_captureWarnings(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_warningsMutex);
  g_warnings.str("");
  KVR_Kavrone::setWarningStream(&g_warnings);
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_TestSupport_takeWarnings(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_warningsMutex);
  // The capture ends here: warnings are discarded again.
  KVR_Kavrone::setWarningStream(nullptr);
  std::string text = g_warnings.str();
  g_warnings.str("");
  return KVR_JniNewString(env, text);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_TestSupport_newFakeDevice(JNIEnv* env, jclass, jstring uid) {
  std::string uidText;
  KVR_JniGetString(env, uid, uidText);
  auto* device = new JavaFakeDevice(uidText);
  jlong handle = KVR_JniHandles::deviceHandle(device);
  std::lock_guard<std::mutex> lock(g_fakesMutex);
  g_fakes[handle] = device;
  return handle;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_TestSupport_setFakeDeviceState(JNIEnv*, jclass, jlong handle,
                                                                                     jint state) {
  std::lock_guard<std::mutex> lock(g_fakesMutex);
  auto it = g_fakes.find(handle);
  if (it != g_fakes.end()) it->second->putInState(state);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_TestSupport_deleteFakeDevice(JNIEnv*, jclass, jlong handle) {
  JavaFakeDevice* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_fakesMutex);
    auto it = g_fakes.find(handle);
    if (it == g_fakes.end()) return;
    device = it->second;
    g_fakes.erase(it);
  }
  KVR_JniHandles::leave(KVR_JniKind::Device, device);
  delete device;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_TestSupport_askBusSupport(JNIEnv*, jclass, jint busType) {
  return libKavrone().getSoftwareProfile().getBusSupport(busType) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_TestSupport_askUpdateDeviceListOnManualChange(JNIEnv*, jclass,
                                                                                                        jint busType) {
  return libKavrone().getSoftwareProfile().updateDeviceListOnManualChange(busType) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_TestSupport_isStandardProfile(JNIEnv*, jclass) {
  KVR_SoftwareProfile& profile = libKavrone().getSoftwareProfile();
  return dynamic_cast<ProfileProxy*>(&profile) == nullptr ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_TestSupport_askProxyUpdateDeviceList(JNIEnv* env, jclass,
                                                                                           jobject profile,
                                                                                           jstring className,
                                                                                           jint busType) {
  std::string name;
  KVR_JniGetString(env, className, name);
  ProfileProxy proxy(env, profile, name.c_str());
  return answerBits(env, proxy.updateDeviceListOnManualChange(busType));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_TestSupport_hotPlugLeft(JNIEnv* env, jclass, jobject listener,
                                                                              jstring className) {
  std::string name;
  KVR_JniGetString(env, className, name);
  ListenerHotPlug proxy(env, listener, name.c_str());
  return answerBits(env, proxy.onDeviceLeft(nullptr, KVR_BusType_ArtNet));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_TestSupport_hotPlugArrival(JNIEnv* env, jclass,
                                                                                     jobject listener, jint status,
                                                                                     jint busType, jstring typeName,
                                                                                     jstring description,
                                                                                     jboolean onNewThread) {
  std::string type;
  std::string text;
  KVR_JniGetString(env, typeName, type);
  KVR_JniGetString(env, description, text);
  ListenerHotPlug proxy(env, listener);
  bool answer = false;
  KVR_BusType bus = busType;
  if (onNewThread) {
    // A thread the VM has never seen: the proxy attaches it; it detaches
    // itself before it ends.
    std::thread thread([&] {
      answer = proxy.onDeviceArrival(nullptr, status, bus, type, text);
      KVR_Thread::detachJni();
    });
    thread.join();
  } else {
    answer = proxy.onDeviceArrival(nullptr, status, bus, type, text);
  }
  return answer ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_TestSupport_offerNewDevice(JNIEnv* env, jclass,
                                                                                 jobject listener) {
  JavaFakeDevice device("FAKE:offered");
  ListenerHotPlug proxy(env, listener);
  bool kept = proxy.onDeviceArrival(&device, 0, KVR_BusType_ArtNet, "ART NET DEVICE", "offered");
  bool listed = KVR_JniHandles::contains(KVR_JniKind::Device, &device);
  KVR_JniHandles::leave(KVR_JniKind::Device, &device);
  return (kept ? 1 : 0) | (listed ? 2 : 0);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_TestSupport_remoteControlEvents(JNIEnv* env, jclass,
                                                                                      jobject listener, jstring name,
                                                                                      jstring text, jint value,
                                                                                      jint code) {
  std::string nameText;
  std::string valueText;
  KVR_JniGetString(env, name, nameText);
  KVR_JniGetString(env, text, valueText);
  KVR_WString wide;
  wide.fromUtf8String(valueText);
  ListenerRemoteControl proxy(env, listener);
  proxy.onPropertyChange(nameText, wide);
  proxy.onPropertyChange(nameText, static_cast<int>(value));
  unsigned char record[KVR_RemoteControlInterface::ZoneRecordSize] = {1};
  proxy.onZoneRecord(record);
  proxy.onConnexionClosed(code);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_TestSupport_firmwareProgress(JNIEnv* env, jclass,
                                                                                   jobject listener, jint done,
                                                                                   jint total, jstring text) {
  std::string utf8;
  KVR_JniGetString(env, text, utf8);
  KVR_WString wide;
  wide.fromUtf8String(utf8);
  ListenerFirmwareManagement proxy(env, listener);
  proxy.onFirmwareUpdatingProgress(nullptr, done, total, wide);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_TestSupport_addLoopbackVirtualNode(JNIEnv*, jclass,
                                                                                          jlong library,
                                                                                          jint enumerationDelayMs) {
  KVR_Kavrone* kavrone = KVR_JniHandles::get<KVR_Kavrone>(library);
  if (!kavrone) return 0;
  auto* configuration = kavrone->getBusConfiguration<KVR_BusType_ArtNet>();
  if (!configuration) return 0;
  configuration->setEnumerationDelayTime(static_cast<unsigned int>(enumerationDelayMs));
  return KVR_JniHandles::deviceHandle(
      configuration->addVirtualDevice(KVR_HostAddress(127, 0, 0, 1), KVR_HostAddress(255, 0, 0, 0)));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_TestSupport_artNetFacet(JNIEnv*, jclass, jlong handle,
                                                                               jint type) {
  KVR_Device* device = KVR_JniHandles::get<KVR_Device>(handle);
  if (!device) return 0;
  KVR_Interface* facet = device->getInterface(type);
  if (type == KVR_InterfaceType_VirtualArtNet) {
    return KVR_JniHandles::handleOf(dynamic_cast<KVR_VirtualArtNetInterface*>(facet), handle);
  }
  return KVR_JniHandles::handleOf(dynamic_cast<KVR_ArtNetInterface*>(facet), handle);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_TestSupport_isInstanceStarted(JNIEnv*, jclass) {
  return KVR_Kavrone::isInstanceStarted() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_TestSupport_liveProxies(JNIEnv*, jclass) {
  return KVR_JniProxy::liveCount();
}

}  // extern "C"
