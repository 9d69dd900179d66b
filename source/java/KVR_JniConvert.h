#pragma once

#include <jni.h>

#include <string>

#include "KVR_JniHandles.h"

class KVR_WString;

// Texts out: a new local Java string over the text's UTF-16 units (library
// narrow texts are UTF-8; one that is not is widened byte by byte); null
// when the VM cannot make it, with nothing left pending.
KVR_JNI_API jstring KVR_JniNewString(JNIEnv* env, const std::string& text);
KVR_JNI_API jstring KVR_JniNewString(JNIEnv* env, const KVR_WString& text);
// Texts in: the Java string's UTF-16 units as standard UTF-8; false for a
// null reference or a string the VM cannot read.
KVR_JNI_API bool KVR_JniGetString(JNIEnv* env, jstring text, std::string& out);
// After a call into Java: describes and clears a pending exception; true
// when there was one.
KVR_JNI_API bool KVR_JniClearException(JNIEnv* env);

// A local reference deleted at the end of its scope, so that a thread that
// stays attached keeps none.
class KVR_JniLocalRef {
 public:
  KVR_JniLocalRef(JNIEnv* env, jobject object) : m_env(env), m_object(object) {}
  ~KVR_JniLocalRef() {
    if (m_object) m_env->DeleteLocalRef(m_object);
  }
  KVR_JniLocalRef(const KVR_JniLocalRef&) = delete;
  KVR_JniLocalRef& operator=(const KVR_JniLocalRef&) = delete;
  jobject get() const { return m_object; }

 private:
  JNIEnv* m_env;
  jobject m_object;
};
