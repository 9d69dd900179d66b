package com.tellumardine.kvr.declaration;

/**
 * Native functions of the library class of the same name without "Native". The lists jgetSupportedEvent and
 * jgetSupportedProperties return are NativeStringList handles, the set jgetSupportedEventType returns a NativeIntSet
 * handle; the caller frees them with their class's jdelete.
 */
public class NativeRemoteControlInterface extends NativeObject {
  private NativeRemoteControlInterface() {}

  /** Starts remote control over the device's TCP connection. */
  public static native boolean jstartRemoteControling(long facet);

  public static native void jstopRemoteControling(long facet, int errorCode);

  public static native boolean jisRemoteControlStarted(long facet);

  /** The next status message reports every value; they arrive through the listeners. */
  public static native void jemitAllStatusValues(long facet);

  /** Only the low 32 bits of scene and value3 and the low 16 bits of value1 and value2 are used. */
  public static native boolean jtrigerScene(long facet, int action, long scene, int value1, int value2, long value3);

  public static native boolean jsendEvent(long facet, String event, int type, boolean flag);

  /** bytes: a NativeByteArray handle that receives the file's content. */
  public static native boolean jreadRemoteFile(long facet, String path, long bytes);

  public static native long jgetSupportedEvent(long facet);

  public static native long jgetSupportedProperties(long facet);

  public static native long jgetSupportedEventType(long facet, String event);

  /** Listener: an instance of com.tellumardine.kvr.KVR_RemoteControlInterface. The handle of its registration. */
  public static native long jaddListener(long facet, Object listener);

  public static native void jremoveListener(long facet, long proxy);
}
