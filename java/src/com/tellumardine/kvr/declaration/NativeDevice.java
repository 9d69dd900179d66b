package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeDevice extends NativeObject {
  private NativeDevice() {}

  public static native long jaddDeviceStateChangeListener(long owner, Object listener);

  public static native void jremoveDeviceStateChangeListener(long owner, long proxy);
}
