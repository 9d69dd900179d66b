// The functions of the Art-Net bus configuration, of the Art-Net facet of
// any node and of the facet of the nodes the library presents itself.
#include <jni.h>

#include <cstdint>
#include <string>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniHeld.h"
#include "com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration.h"
#include "com_tellumardine_kvr_declaration_NativeArtNetInterface.h"
#include "com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface.h"
#include "kavrone/artnet/KVR_ArtNetBusConfiguration.h"
#include "kavrone/artnet/KVR_ArtNetInterface.h"
#include "kavrone/artnet/KVR_VirtualArtNetInterface.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"

namespace {

using Configuration = KVR_ArtNetBusConfiguration;
using ArtNet = KVR_ArtNetInterface;
using Virtual = KVR_VirtualArtNetInterface;

// The object of a handle for one call: null, with error 28 recorded, when the
// handle is stale, unknown or of another class; while it is in use its
// device is held, so a node removed by another thread meanwhile outlives the
// call. Every call of this file reaches its object through it.
template <class T>
using Target = KVR_JniHeld<T>;

jboolean toJava(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

// A node the configuration returned, as a device handle that leaves when the
// node is destroyed.
jlong nodeHandle(KVR_Device* node) {
  return KVR_JniHandles::deviceHandle(node);
}

// The Java text, or false with the error recorded when there is none.
bool fetch(JNIEnv* env, jstring text, std::string& out) {
  if (KVR_JniGetString(env, text, out)) return true;
  KVR_Object::setErrorD(KVR_Error_InvalidArgument, "no text", true, __FILE__, __LINE__);
  return false;
}

// The text of a facet getter, or null for a stale handle.
template <class Facet, class Getter>
jstring text(JNIEnv* env, jlong handle, Getter getter) {
  Target<Facet> facet(handle);
  return facet ? KVR_JniNewString(env, getter(*facet)) : nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jgetVirtualDeviceCount(
    JNIEnv*, jclass, jlong handle) {
  Target<Configuration> configuration(handle);
  return configuration ? static_cast<jint>(configuration->getVirtualDeviceCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jgetVirtualDevice(
    JNIEnv*, jclass, jlong handle, jint index) {
  Target<Configuration> configuration(handle);
  return configuration ? nodeHandle(configuration->getVirtualDevice(static_cast<unsigned int>(index))) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jremoveVirtualDevice1(
    JNIEnv*, jclass, jlong handle, jint index) {
  if (Target<Configuration> configuration(handle); configuration) {
    configuration->removeVirtualDevice(static_cast<unsigned int>(index));
  }
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jremoveVirtualDevice2(
    JNIEnv*, jclass, jlong handle, jlong device) {
  Target<Configuration> configuration(handle);
  if (!configuration) return;
  if (KVR_Device* node = KVR_JniHandles::get<KVR_Device>(device)) configuration->removeVirtualDevice(node);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jremoveAllVirtualDevice(
    JNIEnv*, jclass, jlong handle) {
  if (Target<Configuration> configuration(handle); configuration) {
    configuration->removeAllVirtualDevice();
  }
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jaddVirtualDevice(
    JNIEnv*, jclass, jlong handle, jlong address, jlong mask) {
  Target<Configuration> configuration(handle);
  if (!configuration) return 0;
  const KVR_HostAddress* nodeAddress = KVR_JniHandles::get<KVR_HostAddress>(address);
  if (!nodeAddress) return 0;
  const KVR_HostAddress* nodeMask = KVR_JniHandles::get<KVR_HostAddress>(mask);
  if (!nodeMask) return 0;
  // Copies: another Java thread may delete the values meanwhile.
  const KVR_HostAddress addressCopy(*nodeAddress);
  const KVR_HostAddress maskCopy(*nodeMask);
  return nodeHandle(configuration->addVirtualDevice(addressCopy, maskCopy));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jaddController(
    JNIEnv* env, jclass, jlong handle, jlong network, jstring shortName, jstring longName, jint net, jint subNet,
    jboolean createPorts) {
  Target<Configuration> configuration(handle);
  if (!configuration) return 0;
  const KVR_Network* adapter = KVR_JniHandles::get<KVR_Network>(network);
  if (!adapter) return 0;
  const KVR_Network adapterCopy(*adapter);
  std::string shortText;
  std::string longText;
  if (!fetch(env, shortName, shortText) || !fetch(env, longName, longText)) return 0;
  return nodeHandle(configuration->addController(adapterCopy, shortText, longText, static_cast<unsigned int>(net),
                                                 static_cast<unsigned int>(subNet), createPorts != JNI_FALSE));
}

JNIEXPORT void JNICALL
Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jaddControllerForAllNetworkAdapter(
    JNIEnv* env, jclass, jlong handle, jstring shortName, jstring longName) {
  Target<Configuration> configuration(handle);
  if (!configuration) return;
  std::string shortText;
  std::string longText;
  if (!fetch(env, shortName, shortText) || !fetch(env, longName, longText)) return;
  configuration->addControllerForAllNetworkAdapter(shortText, longText);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jaddVirtualBroadcastNode(
    JNIEnv*, jclass, jlong handle, jlong network) {
  Target<Configuration> configuration(handle);
  if (!configuration) return 0;
  const KVR_Network* adapter = KVR_JniHandles::get<KVR_Network>(network);
  if (!adapter) return 0;
  const KVR_Network adapterCopy(*adapter);
  return nodeHandle(configuration->addVirtualBrodcastNode(adapterCopy));
}

JNIEXPORT void JNICALL
Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jaddVirtualBordcastNodeForAllNetworkAdapter(
    JNIEnv*, jclass, jlong handle) {
  if (Target<Configuration> configuration(handle); configuration) {
    configuration->addVirtualBordcastNodeForAllNetworkAdapter();
  }
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jsetEnumerationDelayTime(
    JNIEnv*, jclass, jlong handle, jint milliseconds) {
  if (Target<Configuration> configuration(handle); configuration) {
    configuration->setEnumerationDelayTime(static_cast<unsigned int>(milliseconds));
  }
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetBusConfiguration_jgetEnumerationDelayTime(
    JNIEnv*, jclass, jlong handle) {
  Target<Configuration> configuration(handle);
  return configuration ? static_cast<jint>(configuration->getEnumerationDelayTime()) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetInput(JNIEnv* env, jclass,
                                                                                                 jlong handle,
                                                                                                 jbyteArray inputs) {
  Target<ArtNet> facet(handle);
  if (!facet) return JNI_FALSE;
  if (!inputs) {
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "no input array", true, __FILE__, __LINE__);
    return JNI_FALSE;
  }
  // Element i is port i's input byte, element 0 in the lowest byte; a
  // shorter array leaves the missing ports' bytes 0 (their inputs enabled).
  const jsize length = env->GetArrayLength(inputs);
  jbyte* elements = env->GetByteArrayElements(inputs, nullptr);
  if (!elements) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "cannot read the input array", true, __FILE__, __LINE__);
    return JNI_FALSE;
  }
  uint32_t packed = 0;
  for (jsize i = 0; i < length && i < 4; ++i) {
    packed |= static_cast<uint32_t>(static_cast<uint8_t>(elements[i])) << (8 * i);
  }
  env->ReleaseByteArrayElements(inputs, elements, 0);
  return toJava(facet->setInput(packed));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetOem(JNIEnv*, jclass,
                                                                                           jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getOem()) : 0;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetOemName(JNIEnv* env, jclass,
                                                                                                  jlong handle) {
  return text<ArtNet>(env, handle, [](ArtNet& node) { return node.getOemName(); });
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetEstaName(JNIEnv* env, jclass,
                                                                                                   jlong handle) {
  return text<ArtNet>(env, handle, [](ArtNet& node) { return node.getEstaName(); });
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetShortName(JNIEnv* env, jclass,
                                                                                                    jlong handle) {
  return text<ArtNet>(env, handle, [](ArtNet& node) { return node.getShortName(); });
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetShortName(JNIEnv* env,
                                                                                                     jclass,
                                                                                                     jlong handle,
                                                                                                     jstring name) {
  Target<ArtNet> facet(handle);
  std::string nameText;
  if (!facet || !fetch(env, name, nameText)) return JNI_FALSE;
  return toJava(facet->setShortName(nameText));
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetLongName(JNIEnv* env, jclass,
                                                                                                   jlong handle) {
  return text<ArtNet>(env, handle, [](ArtNet& node) { return node.getLongName(); });
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetLongName(JNIEnv* env, jclass,
                                                                                                    jlong handle,
                                                                                                    jstring name) {
  Target<ArtNet> facet(handle);
  std::string nameText;
  if (!facet || !fetch(env, name, nameText)) return JNI_FALSE;
  return toJava(facet->setLongName(nameText));
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetNodeReport(JNIEnv* env,
                                                                                                     jclass,
                                                                                                     jlong handle) {
  return text<ArtNet>(env, handle, [](ArtNet& node) { return node.getNodeReport(); });
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetAddress(JNIEnv*, jclass,
                                                                                                   jlong handle, jint,
                                                                                                   jint, jbyteArray,
                                                                                                   jbyteArray) {
  // Programming the switches is not offered to Java: the node is left as it
  // is.
  if (KVR_JniHandles::get<ArtNet>(handle)) {
    KVR_Object::setErrorD(KVR_Error_NotSupported, "setting the address switches is not available here", true, __FILE__,
                          __LINE__);
  }
  return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetAddressNodeConfig(
    JNIEnv*, jclass, jlong handle, jint command) {
  Target<ArtNet> facet(handle);
  return facet ? toJava(facet->setAddressNodeConfig(static_cast<uint8_t>(command))) : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetDeviceInfo(JNIEnv*, jclass,
                                                                                                   jlong handle) {
  // The reply image is not handed to Java.
  KVR_JniHandles::get<ArtNet>(handle);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetPortCount(JNIEnv*, jclass,
                                                                                                 jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getPortCount()) : 0;
}

JNIEXPORT jbyte JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetNetSwitch(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jbyte>(facet->getNetSwitch()) : 0;
}

JNIEXPORT jbyte JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetSubSwitch(JNIEnv*, jclass,
                                                                                                  jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jbyte>(facet->getSubSwitch()) : 0;
}

JNIEXPORT jbyte JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetPortInAddress(JNIEnv*, jclass,
                                                                                                      jlong handle,
                                                                                                      jint port) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jbyte>(facet->getPortInAddress(static_cast<unsigned int>(port))) : 0;
}

JNIEXPORT jbyte JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetPortOutAddress(JNIEnv*, jclass,
                                                                                                       jlong handle,
                                                                                                       jint port) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jbyte>(facet->getPortOutAddress(static_cast<unsigned int>(port))) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetCommonPortAddress(JNIEnv*,
                                                                                                         jclass,
                                                                                                         jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getCommonPortAddress()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetCompletPortInAddress(
    JNIEnv*, jclass, jlong handle, jint port) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getCompletPortInAddress(static_cast<unsigned int>(port))) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetCompletPortOutAddress(
    JNIEnv*, jclass, jlong handle, jint port) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getCompletPortOutAddress(static_cast<unsigned int>(port))) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetPortType(JNIEnv*, jclass,
                                                                                                jlong handle,
                                                                                                jint port) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getPortType(static_cast<unsigned int>(port))) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jcanOuputDataFromArtNet(
    JNIEnv*, jclass, jlong handle, jint port) {
  Target<ArtNet> facet(handle);
  return facet ? toJava(facet->canOuputDataFromArtNet(static_cast<unsigned int>(port))) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jcanInputDataOntoArtNet(
    JNIEnv*, jclass, jlong handle, jint port) {
  Target<ArtNet> facet(handle);
  return facet ? toJava(facet->canInputDataOntoArtNet(static_cast<unsigned int>(port))) : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetArtNetProtocol(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getArtNetProtocol()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetStyleCode(JNIEnv*, jclass,
                                                                                                 jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getStyleCode()) : 0;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetStyleName(JNIEnv* env, jclass,
                                                                                                    jlong handle) {
  return text<ArtNet>(env, handle, [](ArtNet& node) { return node.getStyleName(); });
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jisCrappyArtNetDevice(JNIEnv*, jclass, jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? toJava(facet->isCrappyArtNetDevice()) : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetUdpPort(JNIEnv*, jclass,
                                                                                               jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? static_cast<jint>(facet->getUdpPort()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetPerformPeriodicPool(
    JNIEnv*, jclass, jlong handle, jboolean on) {
  if (Target<ArtNet> facet(handle); facet) facet->setPerformPeriodicPool(on != JNI_FALSE);
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetPerformPeriodicPool(JNIEnv*, jclass, jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? toJava(facet->getPerformPeriodicPool()) : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jsetBroadcastSending(JNIEnv*, jclass,
                                                                                                        jlong handle,
                                                                                                        jboolean on) {
  if (Target<ArtNet> facet(handle); facet) facet->setBrodcastSending(on != JNI_FALSE);
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeArtNetInterface_jgetBroadcastSending(JNIEnv*, jclass, jlong handle) {
  Target<ArtNet> facet(handle);
  return facet ? toJava(facet->getBrodcastSending()) : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetReplyToPool(JNIEnv*,
                                                                                                          jclass,
                                                                                                          jlong handle,
                                                                                                          jboolean on) {
  if (Target<Virtual> facet(handle); facet) facet->setReplyToPool(on != JNI_FALSE);
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jisReplyingToPool(JNIEnv*, jclass, jlong handle) {
  Target<Virtual> facet(handle);
  return facet ? toJava(facet->isReplyingToPool()) : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetOemCode(JNIEnv*, jclass,
                                                                                                      jlong handle,
                                                                                                      jint code) {
  if (Target<Virtual> facet(handle); facet) facet->setOemCode(static_cast<uint16_t>(code));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetEstaName(JNIEnv* env,
                                                                                                       jclass,
                                                                                                       jlong handle,
                                                                                                       jstring name) {
  Target<Virtual> facet(handle);
  std::string nameText;
  if (facet && fetch(env, name, nameText)) facet->setEstaName(nameText);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetStyle(JNIEnv*, jclass,
                                                                                                    jlong handle,
                                                                                                    jint style) {
  if (Target<Virtual> facet(handle); facet) facet->setStyle(static_cast<KVR_ArtNetTypesAndConstants::StyleCode>(style));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetArtNetProtocol(
    JNIEnv*, jclass, jlong handle, jint protocol) {
  if (Target<Virtual> facet(handle); facet) facet->setArtNetProtocol(static_cast<uint32_t>(protocol));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jaddNewPort(
    JNIEnv*, jclass, jlong handle, jint portType, jboolean input, jint inAddress, jboolean output, jint outAddress) {
  Target<Virtual> facet(handle);
  return facet ? static_cast<jint>(facet->addNewPort(static_cast<uint32_t>(portType), input != JNI_FALSE,
                                                     static_cast<uint16_t>(inAddress), output != JNI_FALSE,
                                                     static_cast<uint16_t>(outAddress)))
               : -1;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jremovePort(JNIEnv*, jclass,
                                                                                                      jlong handle,
                                                                                                      jint index) {
  if (Target<Virtual> facet(handle); facet) facet->removePort(static_cast<unsigned int>(index));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetAutomaticPortCreation(
    JNIEnv*, jclass, jlong handle, jboolean on) {
  if (Target<Virtual> facet(handle); facet) facet->setAutomaticPortCreation(on != JNI_FALSE);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jgetAutomaticPortCreation(
    JNIEnv*, jclass, jlong handle) {
  Target<Virtual> facet(handle);
  return facet ? toJava(facet->getAutomaticPortCreation()) : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeVirtualArtNetInterface_jsetPortAddress(
    JNIEnv*, jclass, jlong handle, jint index, jint portType, jboolean input, jint inAddress, jboolean output,
    jint outAddress) {
  if (Target<Virtual> facet(handle); facet)
    facet->setPortAddress(static_cast<unsigned int>(index), static_cast<uint32_t>(portType), input != JNI_FALSE,
                          static_cast<uint16_t>(inAddress), output != JNI_FALSE, static_cast<uint16_t>(outAddress));
}

}  // extern "C"
