#pragma once

#include <jni.h>

#include "KVR_JniHandles.h"
#include "KVR_JniProxies.h"
#include "kavrone/production/KVR_ZelDeviceProducer.h"

// Production progress of a Java factory tool: the main and sub steps and the
// operator's prompts reach the Java listener on the thread that drives the
// producer (the producer handle and the sub-step flag are not passed).
class KVR_JNI_API ListenerProducerProgress : public KVR_ZelDeviceProducer::CallBackOnProductionProgress,
                                             public KVR_JniProxy {
 public:
  ListenerProducerProgress(JNIEnv* env, jobject listener,
                           const char* className = "com/tellumardine/kvr/KVR_ZelDeviceProducer")
      : KVR_JniProxy(env, listener, className) {}
  void onProducerProgress(KVR_ZelDeviceProducer* producer, unsigned int step, unsigned int total,
                          const KVR_WString& text, bool isSubStep) override;
  void onAskUserAction(const std::string& text) override;
};

// The milliseconds a Java time-out stands for: whole milliseconds, 0 for a
// negative one or not a number, at most 2^32 - 1.
KVR_JNI_API unsigned int KVR_JniTimeoutMilliseconds(jfloat timeoutMs);

// How jopenProducedDevice waits for the produced device. A test replaces it
// to see the time-out it is given without waiting for it; null puts back the
// producer's own wait. Answers the one it replaced.
using KVR_JniProducedDeviceWait = KVR_Device* (*)(KVR_ZelDeviceProducer& producer, unsigned int timeoutMs);
KVR_JNI_API KVR_JniProducedDeviceWait KVR_JniSetProducedDeviceWait(KVR_JniProducedDeviceWait wait);
