/*
 * Converts text between Java strings and the library's two text types, and clears pending Java
 * exceptions. The narrow overload widens its text and hands it to the wide one, so that new Java
 * strings are made in one place.
 */
#include "KVR_JniConvert.h"

#include "kavrone/runtime/values/KVR_WString.h"

jstring KVR_JniNewString(JNIEnv* env, const KVR_WString& text) {
  jstring result = env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
  if (!result) env->ExceptionClear();
  return result;
}

jstring KVR_JniNewString(JNIEnv* env, const std::string& text) {
  KVR_WString wide;
  if (!wide.fromUtf8String(text)) wide = KVR_WString(text);
  return KVR_JniNewString(env, wide);
}

bool KVR_JniGetString(JNIEnv* env, jstring text, std::string& out) {
  if (!text) return false;
  jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return false;
  }
  out = KVR_WString(units).toUtf8String();
  return true;
}

bool KVR_JniClearException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  // Describing comes before clearing, because it prints the exception that is still pending.
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}
