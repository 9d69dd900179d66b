#pragma once

#include <jni.h>

#include <iosfwd>
#include <vector>

// What leaves the binding's shared library besides the JNI functions: the
// handle registry, the conversions and the proxies, for the tests' own native
// library.
#define KVR_JNI_API __attribute__((visibility("default")))

class KVR_JniProxy;
// The library, devices, bus configurations, the firmware, bootloader and
// computed stand-alone facets, Art-Net nodes, DMX buffers and universes,
// addresses and networks
class KVR_Kavrone;
class KVR_Device;
class KVR_BusConfiguration;
class KVR_ArtNetBusConfiguration;
class KVR_FirmwareManagementInterface;
class KVR_BootloaderInterface;
class KVR_DmxComputedStandAloneInterface;
class KVR_VirtualArtNetInterface;
class KVR_ArtNetInterface;
class KVR_DmxSecuredBuffer;
class KVR_DmxUniverse;
class KVR_HostAddress;
class KVR_Network;
// More facets
class KVR_Interface;
class KVR_UsbInterface;
class KVR_EthernetInterface;
class KVR_DmxSampledStandAloneInterface;
class KVR_RtcInterface;
class KVR_RemoteControlInterface;
class KVR_ZelSettingsInterface;
class KVR_FileManagerInterface;
// The DMX facet, DMX timings and byte streams
class KVR_DmxIoInterface;
class KVR_DmxTuning;
class KVR_StreamBuffer;
// Computed shows, their scenes, steps, time triggers, scene indexes and
// channel settings
class KVR_CsaShow;
class KVR_CsaScene;
class KVR_CsaStep;
class KVR_TimeTrigger;
class KVR_SceneIndex;
class KVR_ChannelSetting;
// The factory producer
class KVR_ZelDeviceProducer;

// The class of the object behind a handle: the library class its Java
// companion class names, or the kind of proxy.
enum class KVR_JniKind {
  // The library, devices, bus configurations, the firmware, bootloader and
  // computed stand-alone facets, Art-Net nodes, the listener proxies, byte
  // arrays, DMX buffers and universes, addresses and networks
  Library,
  Device,
  BusConfiguration,
  ArtNetBusConfiguration,
  FirmwareManagementInterface,
  BootloaderInterface,
  DmxComputedStandAloneInterface,
  VirtualArtNetInterface,
  ArtNetInterface,
  ListenerEnumerate,
  ListenerHotPlug,
  ListenerStateDevice,
  ListenerFirmwareManagement,
  ListenerBootLoaderInterface,
  ListenerDmxComputedStandAlone,
  ListenerNewPort,
  ListenerConfigurationChanged,
  ByteArray,
  DmxSecuredBuffer,
  DmxUniverse,
  HostAddress,
  Network,
  // More facets
  Interface,
  UsbInterface,
  EthernetInterface,
  DmxSampledStandAloneInterface,
  RtcInterface,
  RemoteControlInterface,
  ZelSettingsInterface,
  FileManagerInterface,
  // The DMX facet, DMX timings and byte streams
  DmxIoInterface,
  DmxTuning,
  StreamBuffer,
  IStream,
  // Computed shows, their scenes, steps, time triggers, scene indexes and
  // channel settings
  // (Java's show and scene classes designate the computed ones; a trigger
  // of any kind enters as its base class.)
  CsaShow,
  CsaScene,
  CsaStep,
  TimeTrigger,
  SceneIndex,
  ChannelSetting,
  // The factory producer, the producer and remote-control listener proxies,
  // and the containers of the remote-control calls
  ZelDeviceProducer,
  ListenerProducerProgress,
  ListenerRemoteControl,
  StringList,  // std::vector<std::string>
  IntSet,      // std::set<KVR_RemoteControlInterface::EventType>
};

template <class T>
struct KVR_JniKindOf;
#define KVR_JNI_KIND(Class, Kind)                           \
  template <>                                               \
  struct KVR_JniKindOf<Class> {                             \
    static constexpr KVR_JniKind value = KVR_JniKind::Kind; \
  };
KVR_JNI_KIND(KVR_Kavrone, Library)
KVR_JNI_KIND(KVR_Device, Device)
KVR_JNI_KIND(KVR_BusConfiguration, BusConfiguration)
KVR_JNI_KIND(KVR_ArtNetBusConfiguration, ArtNetBusConfiguration)
KVR_JNI_KIND(KVR_FirmwareManagementInterface, FirmwareManagementInterface)
KVR_JNI_KIND(KVR_BootloaderInterface, BootloaderInterface)
KVR_JNI_KIND(KVR_DmxComputedStandAloneInterface, DmxComputedStandAloneInterface)
KVR_JNI_KIND(KVR_VirtualArtNetInterface, VirtualArtNetInterface)
KVR_JNI_KIND(KVR_ArtNetInterface, ArtNetInterface)
KVR_JNI_KIND(std::vector<unsigned char>, ByteArray)
KVR_JNI_KIND(KVR_DmxSecuredBuffer, DmxSecuredBuffer)
KVR_JNI_KIND(KVR_DmxUniverse, DmxUniverse)
KVR_JNI_KIND(KVR_HostAddress, HostAddress)
KVR_JNI_KIND(KVR_Network, Network)
// More facets
KVR_JNI_KIND(KVR_Interface, Interface)
KVR_JNI_KIND(KVR_UsbInterface, UsbInterface)
KVR_JNI_KIND(KVR_EthernetInterface, EthernetInterface)
KVR_JNI_KIND(KVR_DmxSampledStandAloneInterface, DmxSampledStandAloneInterface)
KVR_JNI_KIND(KVR_RtcInterface, RtcInterface)
KVR_JNI_KIND(KVR_RemoteControlInterface, RemoteControlInterface)
KVR_JNI_KIND(KVR_ZelSettingsInterface, ZelSettingsInterface)
KVR_JNI_KIND(KVR_FileManagerInterface, FileManagerInterface)
// The DMX facet, DMX timings and byte streams
KVR_JNI_KIND(KVR_DmxIoInterface, DmxIoInterface)
KVR_JNI_KIND(KVR_DmxTuning, DmxTuning)
KVR_JNI_KIND(KVR_StreamBuffer, StreamBuffer)
KVR_JNI_KIND(std::istream, IStream)
// Computed shows, their scenes, steps, time triggers, scene indexes and
// channel settings
KVR_JNI_KIND(KVR_CsaShow, CsaShow)
KVR_JNI_KIND(KVR_CsaScene, CsaScene)
KVR_JNI_KIND(KVR_CsaStep, CsaStep)
KVR_JNI_KIND(KVR_TimeTrigger, TimeTrigger)
KVR_JNI_KIND(KVR_SceneIndex, SceneIndex)
KVR_JNI_KIND(KVR_ChannelSetting, ChannelSetting)
// The factory producer
KVR_JNI_KIND(KVR_ZelDeviceProducer, ZelDeviceProducer)
#undef KVR_JNI_KIND

// Native objects cross to Java as handles: ids of this registry of live
// objects, never addresses. Ids start at 1 and are never reused (so a proxy's
// id fits a Java int); one live object keeps one id; 0 is no object. An
// entry holds the pointer as the class of its kind, so a handle of another
// kind, an id never issued or one whose object has left is refused with
// error 28 and the caller returns its failure value without calling the
// library.
//
// Java-owned objects (the proxies, and the values Java makes with a
// constructor function: buffers, byte arrays, shows...) enter when made and
// leave when Java deletes them; the values outlive the library's
// destruction, since Java still holds and frees them.
// Library-owned ones leave when their owner destroys them: an entry names
// its owner's handle and the bus type it belongs to, and leaving takes every
// entry it owns with it (a device its facets). Everything leaves at the
// library's destruction.
class KVR_JNI_API KVR_JniHandles {
 public:
  // The handle of a library-owned object, entering it when it is not live;
  // 0 for null. owner is the handle whose leaving ends this one (0: none but
  // the library). A device that enters is watched: it leaves when it is
  // destroyed.
  static jlong handleOf(KVR_JniKind kind, void* object, jlong owner = 0, int busType = -1);
  template <class T>
  static jlong handleOf(T* object, jlong owner = 0, int busType = -1) {
    return handleOf(KVR_JniKindOf<T>::value, object, owner, busType);
  }
  static jlong deviceHandle(KVR_Device* device);

  // Whether the object has a live handle of that kind.
  static bool contains(KVR_JniKind kind, const void* object);

  // The object of a live handle of that kind; null with error 28 otherwise.
  static void* find(KVR_JniKind kind, jlong handle);
  template <class T>
  static T* get(jlong handle) {
    return static_cast<T*>(find(KVR_JniKindOf<T>::value, handle));
  }
  // find, and while the entry is still held, hold(device, context) for the
  // device the handle belongs to (itself for a device, else the nearest
  // device among its owners; no call when there is none). A device leaves
  // before its bus frees it, so a call the caller enters there keeps the
  // device and its facets alive until the caller lets go, even when another
  // thread destroys it meanwhile.
  static void* findHeld(KVR_JniKind kind, jlong handle, void (*hold)(KVR_Device* device, void* context), void* context);

  // A new proxy, registered with the object of owner: its new handle.
  static jlong enterProxy(KVR_JniKind kind, KVR_JniProxy* proxy, jlong owner);
  // The proxy of a live handle of that kind registered with owner, taken
  // out of the registry (the caller unregisters and deletes it); null with
  // error 28 otherwise.
  static KVR_JniProxy* takeProxy(KVR_JniKind kind, jlong handle, jlong owner);

  // A new Java-owned value: its new handle (0 for null). It stays until
  // takeOwned; the caller gave up nothing else.
  static jlong enterOwned(KVR_JniKind kind, void* object);
  template <class T>
  static jlong enterOwned(T* object) {
    return enterOwned(KVR_JniKindOf<T>::value, object);
  }
  // The Java-owned value of a live handle of that kind, taken out of the
  // registry (the caller deletes it); null for 0 without an error, null
  // with error 28 for any other handle that is not such a value.
  static void* takeOwned(KVR_JniKind kind, jlong handle);
  template <class T>
  static T* takeOwned(jlong handle) {
    return static_cast<T*>(takeOwned(KVR_JniKindOf<T>::value, handle));
  }
  // Hands a Java-owned value over to a library or container object that
  // now frees it: its handle stays live but owned by owner (it leaves with
  // owner) and takeOwned refuses it. False with error 28 when the handle is
  // not a Java-owned value of that kind.
  static bool handOver(KVR_JniKind kind, jlong handle, jlong owner);
  // The reverse: a live handle of that kind becomes a Java-owned value
  // again (a container gave the object up). False with error 28 when the
  // handle is not live or of another kind.
  static bool reclaim(KVR_JniKind kind, jlong handle);
  // The handle of a live entry of that kind for the object; 0 when none.
  static jlong existingHandle(KVR_JniKind kind, const void* object);
  // The owner of a live handle that is not a proxy: the container or device
  // it leaves with; 0 for a Java-owned value, none, or a handle not live.
  static jlong ownerOf(jlong handle);

  // The object and everything it owns leave.
  static void leave(KVR_JniKind kind, const void* object);
  // Every library-owned object of that bus type leaves (-2: of every bus).
  static void leaveBus(int busType);
  // The library's destruction: every entry but the Java-owned values
  // leaves; the proxies that were still registered are handed back for
  // deletion.
  static std::vector<KVR_JniProxy*> clear();
};
