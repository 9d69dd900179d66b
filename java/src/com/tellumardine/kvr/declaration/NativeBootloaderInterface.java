package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeBootloaderInterface extends NativeObject {
  private NativeBootloaderInterface() {}

  public static native int jgetLibraryFirmareVersion(long facet, int channel);

  public static native int jgetLibraryFirmareDate(long facet, int channel);

  public static native boolean jupdateFirmware(long facet, int channel);

  public static native boolean jdestroyfirmware(long facet);

  public static native boolean jexitBootloaderMode(long facet, boolean flag);

  /** Leaves the bootloader and attaches the reappearing device to the NativeDevice device. */
  public static native boolean jexitBootloaderModeAndSynchronizeDevice(long facet, boolean flag, long device);

  public static native int jgetSerialNumber(long facet);

  public static native String jgetUserFirmwareChannelName(long facet, int channel);

  /** The four UID words in lower-case hexadecimal joined by "-"; "" when they cannot be read. */
  public static native String jgetHardwareUID(long facet);

  public static native long jaddCallBackOnProgress(long owner, Object listener);

  public static native void jremoveCallBackOnProgress(long owner, long proxy);
}
