#pragma once

#include <kavrone/runtime/KVR_Export.h>

struct JavaVM_;

// The Java VM stored by the Java binding's load hook, or null when the
// library was not loaded through Java.
KVR_API JavaVM_* KVR_Jni_GetJavaVM();
// Stores the VM that KVR_Jni_GetJavaVM answers; called by the Java
// binding's load hook. Without Java support it does nothing.
KVR_API void KVR_Jni_SetJavaVM(JavaVM_* vm);
