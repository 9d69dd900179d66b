#pragma once

#include <jni.h>

#include <new>
#include <string>

#include "KVR_JniHandles.h"
#include "kavrone/artnet/KVR_ArtNetInterface.h"
#include "kavrone/artnet/KVR_VirtualArtNetInterface.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/core/KVR_SoftwareProfile.h"
#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/facets/KVR_RemoteControlInterface.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"

// Carries library calls into one Java object: holds global references to the
// object and to the Java class whose methods it calls. It may be called from
// any library thread at once; it changes nothing after construction.
class KVR_JNI_API KVR_JniProxy {
 public:
  // className in slash form ("com/tellumardine/kvr/KVR"). The proxy is
  // usable when the class was found and listener is one of its instances.
  KVR_JniProxy(JNIEnv* env, jobject listener, const char* className);
  // Releases both global references on the deleting thread's environment.
  virtual ~KVR_JniProxy();
  KVR_JniProxy(const KVR_JniProxy&) = delete;
  KVR_JniProxy& operator=(const KVR_JniProxy&) = delete;

  bool isUsable() const { return m_listener && m_class; }
  // The proxies made and not yet deleted.
  static int liveCount();

 protected:
  // The calling thread's environment (attached when needed) and the method,
  // looked up at every call; false when either is missing, with no
  // exception left pending.
  bool prepare(const char* name, const char* signature, JNIEnv*& env, jmethodID& method) const;
  // Calls the method; a Java exception is described and cleared, and a
  // boolean answer is then false.
  void callVoid(JNIEnv* env, jmethodID method, ...) const;
  bool callBoolean(JNIEnv* env, jmethodID method, ...) const;
  // A call without arguments that answers a boolean: false when the method is
  // missing or throws.
  bool ask(const char* name, const char* signature) const;
  bool ask(const char* name, const char* signature, jint argument) const;

 private:
  jobject m_listener = nullptr;
  jclass m_class = nullptr;
};

class KVR_JNI_API ListenerEnumerate : public KVR_Kavrone::CallBackEnumerate, public KVR_JniProxy {
 public:
  ListenerEnumerate(JNIEnv* env, jobject listener, const char* className = "com/tellumardine/kvr/KVR")
      : KVR_JniProxy(env, listener, className) {}
  void onBusError(KVR_BusType busType, KVR_ErrorCode error) override;
  void onDeviceFound(KVR_BusType busType, int status, std::string name, std::string description) override;
  void onEndEnumerate(KVR_ErrorCode error) override;
};

class KVR_JNI_API ListenerHotPlug : public KVR_Bus::CallBackHotPlug, public KVR_JniProxy {
 public:
  ListenerHotPlug(JNIEnv* env, jobject listener, const char* className = "com/tellumardine/kvr/KVR")
      : KVR_JniProxy(env, listener, className) {}
  bool onDeviceArrival(KVR_Device* device, int status, const KVR_BusType& busType, const std::string& typeName,
                       const std::string& description) override;
  bool onDeviceLeft(KVR_Device* device, const KVR_BusType& busType) override;
  void onDeviceListChanged() override;
};

class KVR_JNI_API ListenerStateDevice : public KVR_Device::DeviceStateChangeListener, public KVR_JniProxy {
 public:
  ListenerStateDevice(JNIEnv* env, jobject listener, const char* className = "com/tellumardine/kvr/KVR_Device")
      : KVR_JniProxy(env, listener, className) {}
  void onDeviceStateChange(KVR_Device* device, KVR_DeviceState oldState, KVR_DeviceState newState) override;
  // The handle Java registered the listener with: the one its notifications
  // carry, even for the state in which the device leaves the registry.
  void setDeviceHandle(jlong handle) { m_deviceHandle = handle; }

 private:
  jlong m_deviceHandle = 0;
};

// The progress text of a firmware update, for both progress proxies.
class KVR_JNI_API KVR_JniProgressProxy : public KVR_JniProxy {
 public:
  using KVR_JniProxy::KVR_JniProxy;

 protected:
  void progress(const char* name, KVR_Device* device, int done, int total, const KVR_WString& text) const;
};

class KVR_JNI_API ListenerFirmwareManagement : public KVR_FirmwareManagementInterface::CallBackOnProgress,
                                               public KVR_JniProgressProxy {
 public:
  ListenerFirmwareManagement(JNIEnv* env, jobject listener,
                             const char* className = "com/tellumardine/kvr/KVR_FirmwareManagementInterface")
      : KVR_JniProgressProxy(env, listener, className) {}
  void onFirmwareUpdatingProgress(KVR_Device* device, int done, int total, const KVR_WString& text) override;
};

class KVR_JNI_API ListenerBootLoaderInterface : public KVR_BootloaderInterface::CallBackOnProgress,
                                                public KVR_JniProgressProxy {
 public:
  ListenerBootLoaderInterface(JNIEnv* env, jobject listener,
                              const char* className = "com/tellumardine/kvr/KVR_BootloaderInterface")
      : KVR_JniProgressProxy(env, listener, className) {}
  void onFirmwareUpdatingProgress(KVR_Device* device, int done, int total, const KVR_WString& text) override;
};

class KVR_JNI_API ListenerDmxComputedStandAlone : public KVR_DmxComputedStandAloneInterface::CallBackOnProgress,
                                                  public KVR_JniProgressProxy {
 public:
  ListenerDmxComputedStandAlone(JNIEnv* env, jobject listener,
                                const char* className = "com/tellumardine/kvr/KVR_DmxComputedStandAloneInterface")
      : KVR_JniProgressProxy(env, listener, className) {}
  void onStandAloneWritingProgress(KVR_Device* sender, uint32_t progress, uint32_t maxProgress,
                                   const KVR_WString& text) override;
  void onStandAloneReadingProgress(KVR_Device* sender, uint32_t progress, uint32_t maxProgress,
                                   const KVR_WString& text) override;
};

class KVR_JNI_API ListenerNewPort : public KVR_VirtualArtNetInterface::NewPortListener, public KVR_JniProxy {
 public:
  ListenerNewPort(JNIEnv* env, jobject listener,
                  const char* className = "com/tellumardine/kvr/KVR_VirtualArtNetInterface")
      : KVR_JniProxy(env, listener, className) {}
  void onNewPort(KVR_Device* device, unsigned int portIndex, uint16_t portAddress) override;
};

class KVR_JNI_API ListenerConfigurationChanged : public KVR_ArtNetInterface::ConfigurationChangedListener,
                                                 public KVR_JniProxy {
 public:
  ListenerConfigurationChanged(JNIEnv* env, jobject listener,
                               const char* className = "com/tellumardine/kvr/KVR_ArtNetInterface")
      : KVR_JniProxy(env, listener, className) {}
  void onConfigurationChanged(KVR_Device* device) override;
};

// Remote-control state: properties and the end of the connection reach Java;
// zone records do not.
class KVR_JNI_API ListenerRemoteControl : public KVR_RemoteControlInterface::StateListener, public KVR_JniProxy {
 public:
  ListenerRemoteControl(JNIEnv* env, jobject listener,
                        const char* className = "com/tellumardine/kvr/KVR_RemoteControlInterface")
      : KVR_JniProxy(env, listener, className) {}
  void onPropertyChange(const std::string& name, const KVR_WString& value) override;
  void onPropertyChange(const std::string& name, int value) override;
  void onZoneRecord(const unsigned char*) override {}
  void onConnexionClosed(KVR_ErrorCode code) override;
};

// The software profile of a Java host: asks the Java profile object. The
// library owns it once setSoftware accepted it and deletes it with itself.
class KVR_JNI_API ProfileProxy : public KVR_SoftwareProfile, public KVR_JniProxy {
 public:
  ProfileProxy(JNIEnv* env, jobject profile, const char* className = "com/tellumardine/kvr/KVR_SoftwareProfile")
      : KVR_JniProxy(env, profile, className) {}
  bool enumerateUsedDevice() const override;
  bool enumerateCloseAllDevices() const override;
  bool getBusSupport(KVR_BusType type) const override;
  bool shouldBeDeletedByKVR() const override { return true; }
  bool updateDeviceListOnManualChange(KVR_BusType type) const override;
  bool isInInternetOfflineMode() const override { return false; }
};

// A new proxy of that class for the Java listener; null with error 11 when it
// cannot be allocated, or 28 when the listener is not an instance of the
// proxy's Java class.
template <class Proxy>
Proxy* KVR_JniMakeProxy(JNIEnv* env, jobject listener) {
  auto* proxy = new (std::nothrow) Proxy(env, listener);
  if (!proxy) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  if (!proxy->isUsable()) {
    delete proxy;
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "the listener is not an instance of its listener class", true,
                          __FILE__, __LINE__);
    return nullptr;
  }
  return proxy;
}
