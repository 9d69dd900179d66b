// The functions of devices and of their facets: Ethernet set-up, file
// storage, firmware management, the bootloader and the maker's settings.
// Each call holds its device for its duration (see Held), so a device that
// its bus frees meanwhile outlives the call, and a handle of a device that has
// gone gives error 28.
#include <jni.h>

#include <cstdio>
#include <istream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniHeld.h"
#include "com_tellumardine_kvr_declaration_NativeBootloaderInterface.h"
#include "com_tellumardine_kvr_declaration_NativeDevice.h"
#include "com_tellumardine_kvr_declaration_NativeEthernetInterface.h"
#include "com_tellumardine_kvr_declaration_NativeFileManagerInterface.h"
#include "com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface.h"
#include "com_tellumardine_kvr_declaration_NativeZelSettingsInterface.h"
#include "kavrone/artnet/KVR_ArtNetInterface.h"
#include "kavrone/artnet/KVR_VirtualArtNetInterface.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Interface.h"
#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/facets/KVR_RemoteControlInterface.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_WString.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/shows/KVR_DmxSampledStandAloneInterface.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "kavrone/zel/usb/KVR_UsbInterface.h"

namespace {

template <class T>
using Held = KVR_JniHeld<T>;

// A device replaces (and deletes) its file manager when it is opened fully
// again, so a file-manager handle is used only while it is still one of its
// device's file managers; otherwise it leaves the registry and is refused
// with error 28, without touching the deleted object.
bool isCurrent(const Held<KVR_FileManagerInterface>& facet) {
  if (!facet) return false;
  KVR_Device* device = facet.device();
  if (!device) return true;
  for (KVR_InterfaceType type : {KVR_InterfaceType_FileManager, KVR_InterfaceType_ZelFatFsFileManager}) {
    if (dynamic_cast<KVR_FileManagerInterface*>(device->getInterface(type)) == &*facet) return true;
  }
  KVR_JniHandles::leave(KVR_JniKind::FileManagerInterface, &*facet);
  KVR_Object::setErrorD(KVR_Error_InvalidArgument, "stale handle: the device replaced its file manager", true, __FILE__,
                        __LINE__);
  return false;
}

jboolean toJava(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

void refuse(KVR_ErrorCode code, const char* what) {
  KVR_Object::setErrorD(code, what, true, __FILE__, __LINE__);
}

// A path from Java; false (error 28) for a null or unreadable string.
bool pathOf(JNIEnv* env, jstring path, std::string& out) {
  if (KVR_JniGetString(env, path, out)) return true;
  refuse(KVR_Error_InvalidArgument, "no path");
  return false;
}

// The facet as a handle of the companion class of its interface type (that of
// the plain facet for a type without one), leaving with the device; 0 when it
// is missing or not of its type's class.
template <class Facet>
jlong facetAs(KVR_Interface* facet, jlong device) {
  Facet* typed = dynamic_cast<Facet*>(facet);
  if (!typed) {
    refuse(KVR_Error_NotSupported, "the facet is not of its type's class");
    return 0;
  }
  return KVR_JniHandles::handleOf(typed, device);
}

jlong facetHandle(KVR_Interface* facet, KVR_InterfaceType type, jlong device) {
  if (!facet) return 0;
  switch (type) {
    case KVR_InterfaceType_Usb:
      return facetAs<KVR_UsbInterface>(facet, device);
    case KVR_InterfaceType_Ethernet:
      return facetAs<KVR_EthernetInterface>(facet, device);
    case KVR_InterfaceType_ArtNet:
      return facetAs<KVR_ArtNetInterface>(facet, device);
    case KVR_InterfaceType_DmxIo:
      return facetAs<KVR_DmxIoInterface>(facet, device);
    case KVR_InterfaceType_DmxComputedStandAlone:
      return facetAs<KVR_DmxComputedStandAloneInterface>(facet, device);
    case KVR_InterfaceType_DmxSampledStandAlone:
      return facetAs<KVR_DmxSampledStandAloneInterface>(facet, device);
    case KVR_InterfaceType_Rtc:
      return facetAs<KVR_RtcInterface>(facet, device);
    case KVR_InterfaceType_FirmwareManagement:
      return facetAs<KVR_FirmwareManagementInterface>(facet, device);
    case KVR_InterfaceType_Bootloader:
      return facetAs<KVR_BootloaderInterface>(facet, device);
    case KVR_InterfaceType_RemoteControl:
      return facetAs<KVR_RemoteControlInterface>(facet, device);
    case KVR_InterfaceType_ZelSettings:
      return facetAs<KVR_ZelSettingsInterface>(facet, device);
    case KVR_InterfaceType_FileManager:
    case KVR_InterfaceType_ZelFatFsFileManager:
      return facetAs<KVR_FileManagerInterface>(facet, device);
    case KVR_InterfaceType_VirtualArtNet:
      return facetAs<KVR_VirtualArtNetInterface>(facet, device);
    default:
      return KVR_JniHandles::handleOf(facet, device);
  }
}

// The device's facet of that type as a handle; 0 (the device records error
// 19) when it has none.
jlong facetOf(jlong handle, KVR_InterfaceType type) {
  Held<KVR_Device> device(handle);
  if (!device) return 0;
  return facetHandle(device->getInterface(type), type, handle);
}

// The elements of a Java int array; false (error 28) for a null reference or
// one the VM cannot read.
bool intsOf(JNIEnv* env, jintArray array, std::vector<jint>& out) {
  if (!array) {
    refuse(KVR_Error_InvalidArgument, "no array");
    return false;
  }
  jsize length = env->GetArrayLength(array);
  jint* elements = env->GetIntArrayElements(array, nullptr);
  if (!elements) {
    refuse(KVR_Error_OutOfMemory, "the array cannot be read");
    return false;
  }
  out.assign(elements, elements + length);
  env->ReleaseIntArrayElements(array, elements, 0);
  return true;
}

}  // namespace

extern "C" {

// Devices.

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jopen(JNIEnv*, jclass, jlong handle,
                                                                                    jboolean fullOpen) {
  Held<KVR_Device> device(handle);
  return device ? toJava(device->open(fullOpen != JNI_FALSE)) : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jclose(JNIEnv*, jclass, jlong handle,
                                                                                 jint state) {
  Held<KVR_Device> device(handle);
  if (device) device->close(state, KVR_Error_NoError);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jisOpen(JNIEnv*, jclass, jlong handle) {
  Held<KVR_Device> device(handle);
  return device ? toJava(device->isOpen()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jisCommunicationOpen(JNIEnv*, jclass,
                                                                                                   jlong handle) {
  Held<KVR_Device> device(handle);
  return device ? toJava(device->isCommunicationOpen()) : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDeviceState(JNIEnv*, jclass,
                                                                                          jlong handle) {
  Held<KVR_Device> device(handle);
  return device ? device->getDeviceState() : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDeviceTypeId(JNIEnv*, jclass,
                                                                                           jlong handle) {
  Held<KVR_Device> device(handle);
  return device ? device->getDeviceTypeId() : 0;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDeviceTypeName(JNIEnv* env, jclass,
                                                                                                jlong handle) {
  Held<KVR_Device> device(handle);
  return KVR_JniNewString(env, device ? device->getDeviceTypeName() : std::string());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDeviceName(JNIEnv* env, jclass,
                                                                                            jlong handle) {
  Held<KVR_Device> device(handle);
  return KVR_JniNewString(env, device ? device->getDeviceName() : KVR_WString());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetUID(JNIEnv* env, jclass,
                                                                                     jlong handle) {
  Held<KVR_Device> device(handle);
  return KVR_JniNewString(env, device ? device->getUID() : std::string());
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetOwnerBusType(JNIEnv*, jclass,
                                                                                           jlong handle) {
  Held<KVR_Device> device(handle);
  return device ? device->getOwnerBusType() : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jisSuportedInterface(JNIEnv*, jclass,
                                                                                                   jlong handle,
                                                                                                   jint type) {
  Held<KVR_Device> device(handle);
  return device ? toJava(device->isInterfaceSupported(type)) : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetInterface(JNIEnv*, jclass, jlong handle,
                                                                                         jint type) {
  return facetOf(handle, type);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetUsbInterface(JNIEnv*, jclass,
                                                                                            jlong handle) {
  return facetOf(handle, KVR_InterfaceType_Usb);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetEthernetInterface(JNIEnv*, jclass,
                                                                                                 jlong handle) {
  return facetOf(handle, KVR_InterfaceType_Ethernet);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetArtNetInterface(JNIEnv*, jclass,
                                                                                               jlong handle) {
  return facetOf(handle, KVR_InterfaceType_ArtNet);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDmxIoInterface(JNIEnv*, jclass,
                                                                                              jlong handle) {
  return facetOf(handle, KVR_InterfaceType_DmxIo);
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDmxComputedStandAloneInterface(JNIEnv*, jclass, jlong handle) {
  return facetOf(handle, KVR_InterfaceType_DmxComputedStandAlone);
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDevice_jgetDmxSampledStandAloneInterface(JNIEnv*, jclass, jlong handle) {
  return facetOf(handle, KVR_InterfaceType_DmxSampledStandAlone);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetRtcInterface(JNIEnv*, jclass,
                                                                                            jlong handle) {
  return facetOf(handle, KVR_InterfaceType_Rtc);
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDevice_jgetFirmwareManagementInterface(JNIEnv*, jclass, jlong handle) {
  return facetOf(handle, KVR_InterfaceType_FirmwareManagement);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetBootloaderInterface(JNIEnv*, jclass,
                                                                                                   jlong handle) {
  return facetOf(handle, KVR_InterfaceType_Bootloader);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetRemoteControlInterface(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  return facetOf(handle, KVR_InterfaceType_RemoteControl);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetZelSettingsInterface(JNIEnv*, jclass,
                                                                                                    jlong handle) {
  return facetOf(handle, KVR_InterfaceType_ZelSettings);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetFileManagerInterface(JNIEnv*, jclass,
                                                                                                    jlong handle) {
  return facetOf(handle, KVR_InterfaceType_FileManager);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDevice_jgetVirtualArtNetInterface(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  return facetOf(handle, KVR_InterfaceType_VirtualArtNet);
}

// Ethernet set-up.

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jgetLocalNetworkAddress(JNIEnv*, jclass, jlong handle) {
  Held<KVR_EthernetInterface> facet(handle);
  if (!facet) return 0;
  // The facet's own address: it leaves with the facet, Java never frees it.
  return KVR_JniHandles::handleOf(const_cast<KVR_HostAddress*>(&facet->getLocalNetworkAddress()), handle);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jgetNetworkMask(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  Held<KVR_EthernetInterface> facet(handle);
  if (!facet) return 0;
  return KVR_JniHandles::handleOf(const_cast<KVR_HostAddress*>(&facet->getNetworkMask()), handle);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jcanModifyIpConf(
    JNIEnv*, jclass, jlong handle, jint adapter) {
  Held<KVR_EthernetInterface> facet(handle);
  return facet ? toJava(facet->canModifyIpConf(static_cast<uint32_t>(adapter))) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jcheckNetworkConnection(JNIEnv*, jclass, jlong handle) {
  Held<KVR_EthernetInterface> facet(handle);
  return facet ? toJava(facet->checkNetworkConnection(0)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jisDhcpReleaseSupported(JNIEnv*, jclass, jlong handle) {
  Held<KVR_EthernetInterface> facet(handle);
  return facet ? toJava(facet->isDhcpReleaseSupported()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jreleaseDhcp(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  Held<KVR_EthernetInterface> facet(handle);
  return facet ? toJava(facet->releaseDhcp()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jsetIpConf(
    JNIEnv* env, jclass, jlong handle, jint adapter, jboolean enable, jboolean dhcp, jlong address, jlong mask,
    jlong gateway, jintArray bytes, jintArray servers) {
  Held<KVR_EthernetInterface> facet(handle);
  if (!facet) return JNI_FALSE;
  // Copies, so that a Java thread deleting an address meanwhile cannot reach
  // the call.
  std::optional<KVR_HostAddress> addresses[3];
  const jlong handles[3] = {address, mask, gateway};
  for (int i = 0; i < 3; ++i) {
    const KVR_HostAddress* given = KVR_JniHandles::get<KVR_HostAddress>(handles[i]);
    if (!given) return JNI_FALSE;
    addresses[i].emplace(*given);
  }
  std::vector<jint> macElements;
  std::vector<jint> serverElements;
  if (!intsOf(env, bytes, macElements) || !intsOf(env, servers, serverElements)) return JNI_FALSE;
  std::vector<uint8_t> mac;
  for (jint element : macElements) mac.push_back(static_cast<uint8_t>(element & 0xFF));
  std::list<KVR_HostAddress> dns;
  for (jint element : serverElements) dns.emplace_back(static_cast<unsigned int>(element));
  return toJava(facet->setIpConf(static_cast<uint32_t>(adapter), enable != JNI_FALSE, dhcp != JNI_FALSE, *addresses[0],
                                 *addresses[1], *addresses[2], mac, dns));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jgetIpConf(
    JNIEnv*, jclass, jlong, jint, jlong, jlong, jlong, jintArray, jintArray) {
  refuse(KVR_Error_NotSupported, "reading the IP configuration is not offered to Java");
  return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeEthernetInterface_jgetIpConfUsedField(
    JNIEnv*, jclass, jlong, jint, jbooleanArray, jintArray) {
  refuse(KVR_Error_NotSupported, "reading the IP configuration fields is not offered to Java");
  return JNI_FALSE;
}

// File storage.

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeFileManagerInterface_jgetMemorySize(JNIEnv*, jclass,
                                                                                                        jlong handle) {
  Held<KVR_FileManagerInterface> facet(handle);
  return isCurrent(facet) ? static_cast<jlong>(facet->getMemorySize()) : 0;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeFileManagerInterface_jformatMemory(JNIEnv*, jclass, jlong handle) {
  Held<KVR_FileManagerInterface> facet(handle);
  return isCurrent(facet) ? toJava(facet->formatMemory()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeFileManagerInterface_jreadFile(
    JNIEnv* env, jclass, jlong handle, jstring path, jlong bytes) {
  Held<KVR_FileManagerInterface> facet(handle);
  std::string name;
  if (!isCurrent(facet) || !pathOf(env, path, name)) return JNI_FALSE;
  if (!KVR_JniHandles::get<std::vector<unsigned char>>(bytes)) return JNI_FALSE;
  // Read into a vector of the call's own and stored after the transfer, so
  // that a Java thread deleting the byte array meanwhile cannot make the
  // transfer write into freed memory.
  std::vector<unsigned char> content;
  if (!facet->readFile(name, content, true)) return JNI_FALSE;
  auto* target = KVR_JniHandles::get<std::vector<unsigned char>>(bytes);
  if (!target) return JNI_FALSE;
  target->swap(content);
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeFileManagerInterface_jwriteFile1(
    JNIEnv* env, jclass, jlong handle, jstring path, jlong bytes) {
  Held<KVR_FileManagerInterface> facet(handle);
  std::string name;
  if (!isCurrent(facet) || !pathOf(env, path, name)) return JNI_FALSE;
  const auto* given = KVR_JniHandles::get<std::vector<unsigned char>>(bytes);
  if (!given) return JNI_FALSE;
  // A copy for the transfer, as for jreadFile.
  const std::vector<unsigned char> content(*given);
  return toJava(facet->writeFile(name, content));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeFileManagerInterface_jwriteFile2(
    JNIEnv* env, jclass, jlong handle, jstring path, jlong stream) {
  Held<KVR_FileManagerInterface> facet(handle);
  std::string name;
  if (!isCurrent(facet) || !pathOf(env, path, name)) return JNI_FALSE;
  std::istream* input = KVR_JniHandles::get<std::istream>(stream);
  return input ? toJava(facet->writeFile(name, *input, 0)) : JNI_FALSE;
}

// Firmware management.

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jBCDVersionToString(
    JNIEnv* env, jclass, jint version) {
  return KVR_JniNewString(env, KVR_FirmwareManagementInterface::BCDVersionToString(version));
}

JNIEXPORT jint JNICALL
Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jgetDeviceFirmwareVersion(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? static_cast<jint>(facet->getDeviceFirmwareVersion() & 0xFFFF) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jgetDeviceFirmwareDate(
    JNIEnv*, jclass, jlong handle) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? static_cast<jint>(static_cast<uint32_t>(facet->getDeviceFirmwareDate())) : 0;
}

JNIEXPORT jint JNICALL
Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jgetLibraryFirmareVersion(JNIEnv*, jclass,
                                                                                                  jlong handle,
                                                                                                  jint channel) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? static_cast<jint>(facet->getLibraryFirmareVersion(channel)) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jgetLibraryFirmareDate(
    JNIEnv*, jclass, jlong handle, jint channel) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? static_cast<jint>(static_cast<uint32_t>(facet->getLibraryFirmareDate(channel))) : 0;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jisDeviceFirmwareCompatible(JNIEnv*, jclass,
                                                                                                    jlong handle) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  if (!facet) return JNI_FALSE;
  bool compatible = false;
  return toJava(facet->isDeviceFirmwareCompatible(compatible) && compatible);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jcanUpdatefirmware(
    JNIEnv*, jclass, jlong handle) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? toJava(facet->canUpdatefirmware()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jupdateFirmware(
    JNIEnv*, jclass, jlong handle, jint channel) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? toJava(facet->updateFirmware(channel)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jEnterBootloaderMode(
    JNIEnv*, jclass, jlong handle) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  return facet ? toJava(facet->enterBootloaderMode(true)) : JNI_FALSE;
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeFirmwareManagementInterface_jEnterBootloaderModeAndGetDevice(
    JNIEnv*, jclass, jlong handle, jboolean flag) {
  Held<KVR_FirmwareManagementInterface> facet(handle);
  if (!facet) return 0;
  return KVR_JniHandles::deviceHandle(facet->enterBootloaderModeAndGetDevice(flag != JNI_FALSE));
}

// The bootloader.

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jgetLibraryFirmareVersion(
    JNIEnv*, jclass, jlong handle, jint channel) {
  Held<KVR_BootloaderInterface> facet(handle);
  return facet ? static_cast<jint>(facet->getLibraryFirmareVersion(channel)) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jgetLibraryFirmareDate(
    JNIEnv*, jclass, jlong handle, jint channel) {
  Held<KVR_BootloaderInterface> facet(handle);
  return facet ? static_cast<jint>(static_cast<uint32_t>(facet->getLibraryFirmareDate(channel))) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jupdateFirmware(
    JNIEnv*, jclass, jlong handle, jint channel) {
  Held<KVR_BootloaderInterface> facet(handle);
  return facet ? toJava(facet->updateFirmware(channel)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jdestroyfirmware(JNIEnv*, jclass, jlong handle) {
  Held<KVR_BootloaderInterface> facet(handle);
  return facet ? toJava(facet->destroyfirmware()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jexitBootloaderMode(
    JNIEnv*, jclass, jlong handle, jboolean flag) {
  Held<KVR_BootloaderInterface> facet(handle);
  return facet ? toJava(facet->exitBootloaderMode(flag != JNI_FALSE)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jexitBootloaderModeAndSynchronizeDevice(
    JNIEnv*, jclass, jlong handle, jboolean flag, jlong deviceHandle) {
  Held<KVR_BootloaderInterface> facet(handle);
  if (!facet) return JNI_FALSE;
  // The application-mode device the reappearing one is attached to; held
  // like the bootloader's own.
  Held<KVR_Device> device(deviceHandle);
  if (!device) return JNI_FALSE;
  return toJava(facet->exitBootloaderModeAndSynchronizeDevice(flag != JNI_FALSE, &*device));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jgetSerialNumber(JNIEnv*, jclass,
                                                                                                        jlong handle) {
  Held<KVR_BootloaderInterface> facet(handle);
  return facet ? static_cast<jint>(facet->getSerialNumber()) : 0;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jgetUserFirmwareChannelName(
    JNIEnv* env, jclass, jlong handle, jint channel) {
  Held<KVR_BootloaderInterface> facet(handle);
  return KVR_JniNewString(env, facet ? facet->getUserFirmwareChannelName(channel) : std::string());
}

JNIEXPORT jstring JNICALL
Java_com_tellumardine_kvr_declaration_NativeBootloaderInterface_jgetHardwareUID(JNIEnv* env, jclass, jlong handle) {
  Held<KVR_BootloaderInterface> facet(handle);
  unsigned int uid[4] = {0, 0, 0, 0};
  // A failed read leaves the words unset: an empty text, with the
  // bootloader's error as the last error.
  if (!facet || !facet->getHardwareUID(uid)) return KVR_JniNewString(env, std::string());
  char text[4 * 9];
  std::snprintf(text, sizeof text, "%x-%x-%x-%x", uid[0], uid[1], uid[2], uid[3]);
  return KVR_JniNewString(env, std::string(text));
}

// The maker's device settings.

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeZelSettingsInterface_jgetName(JNIEnv* env, jclass,
                                                                                                    jlong handle) {
  Held<KVR_ZelSettingsInterface> facet(handle);
  return KVR_JniNewString(env, facet ? facet->getName() : KVR_WString());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeZelSettingsInterface_jsetName(JNIEnv* env, jclass,
                                                                                                 jlong handle,
                                                                                                 jstring name) {
  Held<KVR_ZelSettingsInterface> facet(handle);
  std::string text;
  if (!facet) return;
  if (!KVR_JniGetString(env, name, text)) return refuse(KVR_Error_InvalidArgument, "no name");
  facet->setName(text);
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeZelSettingsInterface_jgetPassword(JNIEnv* env,
                                                                                                        jclass,
                                                                                                        jlong handle) {
  Held<KVR_ZelSettingsInterface> facet(handle);
  return KVR_JniNewString(env, facet ? facet->getPassword() : std::string());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeZelSettingsInterface_jsetPassword(JNIEnv* env,
                                                                                                     jclass,
                                                                                                     jlong handle,
                                                                                                     jstring password) {
  Held<KVR_ZelSettingsInterface> facet(handle);
  std::string text;
  if (!facet) return;
  // The password is never echoed into the error text.
  if (!KVR_JniGetString(env, password, text)) return refuse(KVR_Error_InvalidArgument, "no password");
  facet->setPassword(text);
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeZelSettingsInterface_jgetSettingsCount(JNIEnv*, jclass, jlong handle) {
  Held<KVR_ZelSettingsInterface> facet(handle);
  return facet ? static_cast<jlong>(facet->getSettingsCount()) : 0;
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeZelSettingsInterface_jstoreSettings(JNIEnv*, jclass, jlong handle) {
  Held<KVR_ZelSettingsInterface> facet(handle);
  return facet ? toJava(facet->storeSettings(false)) : JNI_FALSE;
}

}  // extern "C"
