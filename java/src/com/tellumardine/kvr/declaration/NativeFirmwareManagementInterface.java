package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeFirmwareManagementInterface extends NativeObject {
  private NativeFirmwareManagementInterface() {}

  public static native long jaddCallBackOnProgress(long owner, Object listener);

  public static native void jremoveCallBackOnProgress(long owner, long proxy);
}
