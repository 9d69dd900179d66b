package com.tellumardine.kvr.declaration;

/**
 * Base of the native companion classes: loading any of them loads the
 * binding's library (libkavrone-jni) once, from java.library.path.
 */
public class NativeObject {
  static {
    System.loadLibrary("kavrone-jni");
  }

  protected NativeObject() {}

  /** Records code and message as the calling thread's last library error. */
  public static native void jKVR_SetErrorD(int code, String message, boolean log, String source, int line);
}
