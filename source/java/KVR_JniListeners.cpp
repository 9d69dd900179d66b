// The add and remove functions of the listener proxies.
#include <jni.h>

#include <new>

#include "KVR_JniHandles.h"
#include "KVR_JniHeld.h"
#include "KVR_JniProxies.h"
#include "com_tellumardine_kvr_declaration_NativeArtNetInterface.h"
#include "com_tellumardine_kvr_declaration_NativeBootloaderInterface.h"
#include "com_tellumardine_kvr_declaration_NativeDevice.h"
#include "com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface.h"
#include "com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface.h"
#include "com_tellumardine_kvr_declaration_NativeKVR.h"
#include "com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

// Makes a proxy for listener, enters it and registers it with the object of
// ownerHandle; its handle, or 0 with the error recorded.
template <class Proxy, class Owner, class Register>
jlong addProxy(JNIEnv* env, jlong ownerHandle, jobject listener, KVR_JniKind kind, Register registerProxy) {
  // A device owner is held while the proxy is registered with it.
  KVR_JniHeld<Owner> owner(ownerHandle);
  if (!owner) return 0;
  Proxy* proxy = new (std::nothrow) Proxy(env, listener);
  if (!proxy) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return 0;
  }
  if (!proxy->isUsable()) {
    delete proxy;
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "the listener is not an instance of its listener class", true,
                          __FILE__, __LINE__);
    return 0;
  }
  jlong handle = KVR_JniHandles::enterProxy(kind, proxy, ownerHandle);
  registerProxy(&*owner, proxy);
  return handle;
}

// Unregisters the proxy of proxyHandle from the object of ownerHandle and
// deletes it; nothing but error 28 when either handle is not what it names.
template <class Proxy, class Owner, class Unregister>
void removeProxy(jlong ownerHandle, jlong proxyHandle, KVR_JniKind kind, Unregister unregisterProxy) {
  KVR_JniHeld<Owner> owner(ownerHandle);
  if (!owner) return;
  KVR_JniProxy* taken = KVR_JniHandles::takeProxy(kind, proxyHandle, ownerHandle);
  if (!taken) return;
  Proxy* proxy = static_cast<Proxy*>(taken);
  unregisterProxy(&*owner, proxy);
  delete proxy;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jaddCallBackEnumerate(JNIEnv* env, jclass,
                                                                                              jlong library,
                                                                                              jobject listener) {
  return addProxy<ListenerEnumerate, KVR_Kavrone>(
      env, library, listener, KVR_JniKind::ListenerEnumerate,
      [](KVR_Kavrone* owner, ListenerEnumerate* proxy) { owner->addCallBackEnumerate(proxy); });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jremoveCallBackEnumerate(JNIEnv*, jclass,
                                                                                                jlong library,
                                                                                                jlong proxy) {
  removeProxy<ListenerEnumerate, KVR_Kavrone>(
      library, proxy, KVR_JniKind::ListenerEnumerate,
      [](KVR_Kavrone* owner, ListenerEnumerate* listener) { owner->removeCallBackEnumerate(listener); });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jaddCallBackHotPlug(JNIEnv* env, jclass,
                                                                                            jlong library,
                                                                                            jobject listener) {
  return addProxy<ListenerHotPlug, KVR_Kavrone>(
      env, library, listener, KVR_JniKind::ListenerHotPlug,
      [](KVR_Kavrone* owner, ListenerHotPlug* proxy) { static_cast<KVR_Bus*>(owner)->addCallBackHotPlug(proxy); });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeKVR_jremoveCallBackHotPlug(JNIEnv*, jclass,
                                                                                              jlong library,
                                                                                              jint proxy) {
  removeProxy<ListenerHotPlug, KVR_Kavrone>(library, proxy, KVR_JniKind::ListenerHotPlug,
                                            [](KVR_Kavrone* owner, ListenerHotPlug* listener) {
                                              static_cast<KVR_Bus*>(owner)->removeCallBackHotPlug(listener);
                                            });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jaddDeviceStateChangeListener(
    JNIEnv* env, jclass, jlong device, jobject listener) {
  return addProxy<ListenerStateDevice, KVR_Device>(env, device, listener, KVR_JniKind::ListenerStateDevice,
                                                   [device](KVR_Device* owner, ListenerStateDevice* proxy) {
                                                     proxy->setDeviceHandle(device);
                                                     owner->addDeviceStateChangeListener(proxy);
                                                   });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jremoveDeviceStateChangeListener(
    JNIEnv*, jclass, jlong device, jlong proxy) {
  // The form that waits for a call of the listener in progress on another
  // thread, so that the proxy can be deleted right after.
  removeProxy<ListenerStateDevice, KVR_Device>(
      device, proxy, KVR_JniKind::ListenerStateDevice,
      [](KVR_Device* owner, ListenerStateDevice* listener) { owner->removeDeviceStateChangeListener(listener); });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jaddCallBackOnProgress(
    JNIEnv* env, jclass, jlong facet, jobject listener) {
  return addProxy<ListenerFirmwareManagement, KVR_FirmwareManagementInterface>(
      env, facet, listener, KVR_JniKind::ListenerFirmwareManagement,
      [](KVR_FirmwareManagementInterface* owner, ListenerFirmwareManagement* proxy) {
        owner->addCallBackOnProgress(proxy);
      });
}

JNIEXPORT void JNICALL
Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jremoveCallBackOnProgress(JNIEnv*, jclass,
                                                                                                  jlong facet,
                                                                                                  jlong proxy) {
  removeProxy<ListenerFirmwareManagement, KVR_FirmwareManagementInterface>(
      facet, proxy, KVR_JniKind::ListenerFirmwareManagement,
      [](KVR_FirmwareManagementInterface* owner, ListenerFirmwareManagement* listener) {
        owner->removeCallBackOnProgress(listener);
      });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jaddCallBackOnProgress(
    JNIEnv* env, jclass, jlong facet, jobject listener) {
  return addProxy<ListenerBootLoaderInterface, KVR_BootloaderInterface>(
      env, facet, listener, KVR_JniKind::ListenerBootLoaderInterface,
      [](KVR_BootloaderInterface* owner, ListenerBootLoaderInterface* proxy) { owner->addCallBackOnProgress(proxy); });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jremoveCallBackOnProgress(
    JNIEnv*, jclass, jlong facet, jlong proxy) {
  removeProxy<ListenerBootLoaderInterface, KVR_BootloaderInterface>(
      facet, proxy, KVR_JniKind::ListenerBootLoaderInterface,
      [](KVR_BootloaderInterface* owner, ListenerBootLoaderInterface* listener) {
        owner->removeCallBackOnProgress(listener);
      });
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jaddCallBackOnProgress(JNIEnv* env, jclass,
                                                                                                  jlong facet,
                                                                                                  jobject listener) {
  return addProxy<ListenerDmxComputedStandAlone, KVR_DmxComputedStandAloneInterface>(
      env, facet, listener, KVR_JniKind::ListenerDmxComputedStandAlone,
      [](KVR_DmxComputedStandAloneInterface* owner, ListenerDmxComputedStandAlone* proxy) {
        owner->addCallBackOnProgress(proxy);
      });
}

JNIEXPORT void JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jremoveCallBackOnProgress(JNIEnv*, jclass,
                                                                                                     jlong facet,
                                                                                                     jlong proxy) {
  removeProxy<ListenerDmxComputedStandAlone, KVR_DmxComputedStandAloneInterface>(
      facet, proxy, KVR_JniKind::ListenerDmxComputedStandAlone,
      [](KVR_DmxComputedStandAloneInterface* owner, ListenerDmxComputedStandAlone* listener) {
        owner->removeCallBackOnProgress(listener);
      });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jaddNewPortListener(
    JNIEnv* env, jclass, jlong facet, jobject listener) {
  return addProxy<ListenerNewPort, KVR_VirtualArtNetInterface>(
      env, facet, listener, KVR_JniKind::ListenerNewPort,
      [](KVR_VirtualArtNetInterface* owner, ListenerNewPort* proxy) { owner->addNewPortListener(proxy); });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jremoveNewPortListener(
    JNIEnv*, jclass, jlong facet, jlong proxy) {
  removeProxy<ListenerNewPort, KVR_VirtualArtNetInterface>(
      facet, proxy, KVR_JniKind::ListenerNewPort,
      [](KVR_VirtualArtNetInterface* owner, ListenerNewPort* listener) { owner->removeNewPortListener(listener); });
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jaddConfigurationChangedListener(
    JNIEnv* env, jclass, jlong facet, jobject listener) {
  return addProxy<ListenerConfigurationChanged, KVR_ArtNetInterface>(
      env, facet, listener, KVR_JniKind::ListenerConfigurationChanged,
      [](KVR_ArtNetInterface* owner, ListenerConfigurationChanged* proxy) {
        owner->addConfigurationChangedListener(proxy);
      });
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jremoveConfigurationChangedListener(
    JNIEnv*, jclass, jlong facet, jlong proxy) {
  removeProxy<ListenerConfigurationChanged, KVR_ArtNetInterface>(
      facet, proxy, KVR_JniKind::ListenerConfigurationChanged,
      [](KVR_ArtNetInterface* owner, ListenerConfigurationChanged* listener) {
        owner->removeConfigurationChangedListener(listener);
      });
}

}  // extern "C"
