// The DMX tests' native side: a loop-back device whose DMX facet Java reaches
// by handle, and what its universes' transport was handed.
#include <jni.h>

#include <istream>
#include <map>
#include <mutex>
#include <vector>

#include "JniLoopbackDmx.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_test_DmxTestSupport.h"

namespace {

std::mutex g_devicesMutex;
std::map<jlong, JniLoopbackDmxDevice*> g_devices;

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_DmxTestSupport_newLoopbackDevice(JNIEnv*, jclass, jint universes,
                                                                                        jboolean open) {
  auto* device = new JniLoopbackDmxDevice(static_cast<unsigned int>(universes), true);
  if (open) device->open(true);
  jlong handle = KVR_JniHandles::deviceHandle(device);
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  g_devices[handle] = device;
  return handle;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_DmxTestSupport_dmxIoFacet(JNIEnv*, jclass, jlong device) {
  KVR_Device* owner = KVR_JniHandles::get<KVR_Device>(device);
  if (!owner) return 0;
  return KVR_JniHandles::handleOf(owner->getInterface<KVR_InterfaceType_DmxIo>(), device);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_DmxTestSupport_framesWritten(JNIEnv*, jclass, jlong universe) {
  auto* loopback = dynamic_cast<JniLoopbackUniverse*>(KVR_JniHandles::get<KVR_DmxUniverse>(universe));
  return loopback ? loopback->framesWritten() : -1;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DmxTestSupport_deleteLoopbackDevice(JNIEnv*, jclass,
                                                                                          jlong handle) {
  JniLoopbackDmxDevice* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    auto it = g_devices.find(handle);
    if (it == g_devices.end()) return;
    device = it->second;
    g_devices.erase(it);
  }
  KVR_JniHandles::leave(KVR_JniKind::Device, static_cast<KVR_Device*>(device));
  delete device;
}

JNIEXPORT jintArray JNICALL Java_com_tellumardine_kvr_test_DmxTestSupport_readStream(JNIEnv* env, jclass,
                                                                                     jlong stream) {
  std::istream* in = KVR_JniHandles::get<std::istream>(stream);
  if (!in) return nullptr;
  std::vector<jint> read;
  for (int byte = in->get(); byte != std::char_traits<char>::eof(); byte = in->get()) read.push_back(byte);
  jintArray result = env->NewIntArray(static_cast<jsize>(read.size()));
  if (result) env->SetIntArrayRegion(result, 0, static_cast<jsize>(read.size()), read.data());
  return result;
}

}  // extern "C"
