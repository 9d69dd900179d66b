#pragma once

struct JNIEnv_;

// Attachment of library threads to the Java VM that the Java binding stored.
// Without a stored VM every call answers null or does nothing.
bool KVR_JniHasVm();
// The calling thread's environment when it is already attached, else null.
JNIEnv_* KVR_JniExistingEnv();
// The calling thread's environment, attaching it when needed; attached tells
// whether this call attached it.
JNIEnv_* KVR_JniEnvForCurrentThread(bool& attached);
void KVR_JniDetachCurrentThread();
