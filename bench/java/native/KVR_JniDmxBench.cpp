// The C++ side of the Java DMX benchmark: one null universe that Java and
// C++ both drive, the C++ baselines timed here, and a DMX-in callback that
// forwards each frame to a Java object the way the binding's proxies do.
#include <jni.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "JniLoopbackDmx.h"
#include "KVR_JniHandles.h"
#include "KVR_JniProxies.h"
#include "com_tellumardine_kvr_bench_DmxBench.h"

namespace {

// Null means no universe is open: newNullUniverse makes the device only then, and
// deleteNullUniverse puts it back to null.
JniLoopbackDmxDevice* g_device = nullptr;

jlong elapsedNanos(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// The handle is read back as KVR_DmxUniverse, the type newNullUniverse registers it under, and
// only then cast down. A universe of another class gives null, so callers test the result before
// use.
JniLoopbackUniverse* universeOf(jlong handle) {
  return dynamic_cast<JniLoopbackUniverse*>(KVR_JniHandles::get<KVR_DmxUniverse>(handle));
}

class CountingCallback : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    // cppDmxInNanos compares this with the number of frames it asked for.
    ++frames;
    slots += frame.getSize();
  }
  uint64_t frames = 0;
  uint64_t slots = 0;
};

// Calls onDmxIn(int universe, int status, int size) of the Java object,
// looking the method up at every call as the binding's proxies do.
class JavaCallback : public KVR_DmxInEvent::DmxInEventCallBack, public KVR_JniProxy {
 public:
  JavaCallback(JNIEnv* env, jobject listener)
      : KVR_JniProxy(env, listener, "com/tellumardine/kvr/bench/DmxBench$Counter") {}
  void onDmxIn(KVR_Device*, unsigned int universeNumber, unsigned int status,
               const KVR_DmxSecuredBuffer& frame) override {
    JNIEnv* env = nullptr;
    jmethodID method = nullptr;
    // When the proxy can't supply an environment and a method, the frame is skipped and nothing is
    // called. The signature stands for three ints and no result, so it must change together with
    // the Java method and the arguments below.
    if (!prepare("onDmxIn", "(III)V", env, method)) return;
    callVoid(env, method, static_cast<jint>(universeNumber), static_cast<jint>(status),
             static_cast<jint>(frame.getSize()));
  }
};

// Delivers count frames of 512 slots to the universe's DMX-in callbacks.
jlong deliverFrames(JniLoopbackUniverse* universe, jint count) {
  // Allocated before the clock starts, so the time covers the loop alone.
  std::vector<unsigned char> frame(512, 0x5A);
  auto start = std::chrono::steady_clock::now();
  for (jint i = 0; i < count; ++i) {
    // The first slot changes with each frame, so no two successive frames are equal: frame 255
    // carries 255 and frame 256 wraps to 0.
    frame[0] = static_cast<unsigned char>(i);
    universe->deliver(frame.data(), static_cast<unsigned int>(frame.size()));
  }
  return elapsedNanos(start);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_bench_DmxBench_newNullUniverse(JNIEnv*, jclass) {
  // One device at a time: a second call gets 0 until deleteNullUniverse has run.
  if (g_device) return 0;
  g_device = new JniLoopbackDmxDevice(1, false);
  g_device->open(true);
  jlong device = KVR_JniHandles::deviceHandle(g_device);
  // Each handle is made with its owner's handle, device first, then its DMX interface, then the
  // universe, so this order can't change.
  jlong dmxIo = KVR_JniHandles::handleOf(static_cast<KVR_DmxIoInterface*>(&g_device->dmxIo()), device);
  KVR_DmxUniverse* universe = g_device->dmxIo().getDmxUniverse(0);
  // The device stays in place on this failure, so deleteNullUniverse has to run before another
  // attempt.
  if (!universe || !universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) return 0;
  return KVR_JniHandles::handleOf(universe, dmxIo);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_bench_DmxBench_deleteNullUniverse(JNIEnv*, jclass) {
  if (!g_device) return;
  // The device leaves the handle table while its pointer is still valid; after the delete, the
  // table would hold a dangling one.
  KVR_JniHandles::leave(KVR_JniKind::Device, static_cast<KVR_Device*>(g_device));
  delete g_device;
  g_device = nullptr;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_bench_DmxBench_cppSendDmxNanos(JNIEnv*, jclass, jlong universe,
                                                                                 jlong buffer, jint count) {
  JniLoopbackUniverse* target = universeOf(universe);
  KVR_DmxSecuredBuffer* frame = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(buffer);
  if (!target || !frame) return -1;
  auto start = std::chrono::steady_clock::now();
  for (jint i = 0; i < count; ++i) {
    // One refused send voids the run, so a returned time stands for exactly count accepted frames.
    // It is the total, not the time per frame.
    if (!target->sendDmx(*frame)) return -1;
  }
  return elapsedNanos(start);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_bench_DmxBench_framesWritten(JNIEnv*, jclass, jlong universe) {
  JniLoopbackUniverse* target = universeOf(universe);
  return target ? target->framesWritten() : -1;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_bench_DmxBench_cppDmxInNanos(JNIEnv*, jclass, jlong universe,
                                                                               jint count) {
  JniLoopbackUniverse* target = universeOf(universe);
  if (!target) return -1;
  CountingCallback callback;
  // The callback lives on this stack frame, so it must be removed before the function returns.
  // Adding and removing it fall outside the timed span.
  target->addDmxInCallBack(&callback);
  jlong nanos = deliverFrames(target, count);
  target->removeDmxInCallBack(&callback);
  // With count 1000, 999 arrivals give -1. A count of 0 passes with a near-zero time, while a
  // negative count delivers nothing, converts to a huge unsigned value and gives -1.
  return callback.frames == static_cast<uint64_t>(count) ? nanos : -1;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_bench_DmxBench_javaDmxInNanos(JNIEnv* env, jclass, jlong universe,
                                                                                jobject listener, jint count) {
  JniLoopbackUniverse* target = universeOf(universe);
  if (!target) return -1;
  JavaCallback callback(env, listener);
  // Checked before registration, so an unusable listener never joins the universe's callbacks.
  if (!callback.isUsable()) return -1;
  target->addDmxInCallBack(&callback);
  jlong nanos = deliverFrames(target, count);
  target->removeDmxInCallBack(&callback);
  return nanos;
}

}  // extern "C"
