package com.tellumardine.kvr.declaration;

/** The library singleton. Every instance method takes the handle jKVR returns. */
public class NativeKVR extends NativeObject {
  private NativeKVR() {}

  public static native long jKVR();

  public static native void jdestroyInstance();

  public static native String jgetVersionName();

  public static native int jgetBackEndVersionNumber();

  public static native long jgetCompilationDate();

  public static native void jsetSoftware(long library, int software, String name, Object profile);

  public static native int jgetSoftware(long library);

  public static native boolean jenableBus(long library, int busType);

  public static native void jdisableBus(long library, int busType);

  public static native boolean jenumerate(long library);

  public static native boolean jenumerateAsync(long library);

  public static native boolean jenumerateAsyncIsRunning(long library);

  public static native boolean jenumerateAsyncWaitFor(long library);

  public static native long jgetDeviceCount(long library);

  public static native long jgetDevice(long library, long index);

  public static native long jwaitForDeviceWithUID(long library, String uid, int timeout, boolean flag);

  public static native long jgetBusConfiguration(long library, int busType);

  public static native int jgetLastError(long library);

  public static native String jgetLastErrorDescription(long library);

  public static native void jrefreshNetworksList(long library);

  public static native long jaddCallBackEnumerate(long library, Object listener);

  public static native void jremoveCallBackEnumerate(long library, long proxy);

  public static native long jaddCallBackHotPlug(long library, Object listener);

  public static native void jremoveCallBackHotPlug(long library, int proxy);
}
