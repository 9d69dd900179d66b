package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeFirmwareManagementInterface extends NativeObject {
  private NativeFirmwareManagementInterface() {}

  public static native String jBCDVersionToString(int version);

  public static native int jgetDeviceFirmwareVersion(long facet);

  public static native int jgetDeviceFirmwareDate(long facet);

  public static native int jgetLibraryFirmareVersion(long facet, int channel);

  public static native int jgetLibraryFirmareDate(long facet, int channel);

  /** True only when the device could be asked and its firmware is compatible. */
  public static native boolean jisDeviceFirmwareCompatible(long facet);

  public static native boolean jcanUpdatefirmware(long facet);

  public static native boolean jupdateFirmware(long facet, int channel);

  public static native boolean jEnterBootloaderMode(long facet);

  /** The device in bootloader mode as a NativeDevice handle, or 0. */
  public static native long jEnterBootloaderModeAndGetDevice(long facet, boolean flag);

  public static native long jaddCallBackOnProgress(long owner, Object listener);

  public static native void jremoveCallBackOnProgress(long owner, long proxy);
}
