#include "runtime/KVR_JniThreadAttach.h"

#include "kavrone/runtime/KVR_Jni.h"

#if KAVRONE_WITH_JAVA

#include <jni.h>

#include <atomic>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

// The binding's load hook stores the VM once, before any other use; the
// library threads read it.
std::atomic<JavaVM*> g_javaVm{nullptr};

}  // namespace

JavaVM_* KVR_Jni_GetJavaVM() {
  return g_javaVm.load();
}

void KVR_Jni_SetJavaVM(JavaVM_* vm) {
  g_javaVm.store(vm);
}

bool KVR_JniHasVm() {
  return KVR_Jni_GetJavaVM() != nullptr;
}

JNIEnv_* KVR_JniExistingEnv() {
  JavaVM* vm = KVR_Jni_GetJavaVM();
  if (!vm) return nullptr;
  void* env = nullptr;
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

#else

// Built without Java: no binding can store a VM, so no thread ever attaches.
JavaVM_* KVR_Jni_GetJavaVM() {
  return nullptr;
}
void KVR_Jni_SetJavaVM(JavaVM_*) {}
bool KVR_JniHasVm() {
  return false;
}
JNIEnv_* KVR_JniExistingEnv() {
  return nullptr;
}
JNIEnv_* KVR_JniEnvForCurrentThread(bool& attached) {
  attached = false;
  return nullptr;
}
void KVR_JniDetachCurrentThread() {}

#endif
