/*
 * Hands out the JNI environment of the calling thread, attaching the thread to the Java VM when
 * needed. The attached flag tells whether this very call did so: only then is a later
 * KVR_JniDetachCurrentThread the caller's to make.
 */
#include "KVR_JniThreadAttach.h"

#include <jni.h>

#include "kavrone/KVR_HighResolutionTimer.h"
#include "kavrone/KVR_Jni.h"
#include "kavrone/KVR_Object.h"

namespace {

// The binding's load hook stores the VM once, before any other use.
JavaVM* g_javaVm = nullptr;

}  // namespace

JavaVM_* KVR_Jni_GetJavaVM() { return g_javaVm; }

bool KVR_JniHasVm() { return KVR_Jni_GetJavaVM() != nullptr; }

JNIEnv_* KVR_JniExistingEnv() {
  JavaVM* vm = KVR_Jni_GetJavaVM();
  if (!vm) return nullptr;
  void* env = nullptr;
  // GetEnv fails for a thread that is not attached, so this look-up never attaches one.
  if (vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

JNIEnv_* KVR_JniEnvForCurrentThread(bool& attached) {
  attached = false;
  JavaVM* vm = KVR_Jni_GetJavaVM();
  if (!vm) return nullptr;
  if (JNIEnv* env = KVR_JniExistingEnv()) return env;
  KVR_HighResolutionTimer timer;
  void* env = nullptr;
  if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
  KVR_Object::KVR_StaticInfoStream("KVR_Thread")
      << "[JniEnvForCurrentThread]AttachCurrentThread took "
      << static_cast<double>(timer.getElapsedMicroSeconds()) / 1000.0 << std::endl;
  attached = true;
  return static_cast<JNIEnv*>(env);
}

void KVR_JniDetachCurrentThread() {
  if (JavaVM* vm = KVR_Jni_GetJavaVM()) vm->DetachCurrentThread();
}
