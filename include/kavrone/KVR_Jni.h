#pragma once

struct JavaVM_;

// The Java VM stored by the Java binding's load hook, or null when the
// library was not loaded through Java.
JavaVM_* KVR_Jni_GetJavaVM();
