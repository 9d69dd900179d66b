package com.tellumardine.kvr.test;

/**
 * The device tests' native side (in libkavrone-jni-test): a fake device whose
 * Ethernet, file, firmware, bootloader and settings facets record each call,
 * and the Java-owned values those facets' functions take.
 */
public final class DeviceTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private DeviceTestSupport() {}

  /** A new recording device (type 7, bus type 0, name "Désk5") as a handle. */
  public static native long newDevice(String uid);

  /** Frees the device as its bus does: it leaves at once, or when the last call on it ends. */
  public static native void freeDevice(long device);

  /** Replaces the device's file manager with a new one, as a full open does. */
  public static native void replaceFileManager(long device);

  /** Stops telling the device's state-change listeners, as some exchanges of a family do. */
  public static native void muteStateChanges(long device);

  /** Recording devices made and not yet deleted. */
  public static native int liveDevices();

  /** The calls the device's facets received since the last take, one a line. */
  public static native String takeCalls(long device);

  /** While not 0, the UID read and the compatibility question fail with that error. */
  public static native void setFailure(long device, int code);

  public static native void setHardwareUid(long device, int a, int b, int c, int d);

  public static native void setMemorySize(long device, long size);

  public static native void setFirmwareCompatible(long device, boolean compatible);

  /** The next formatMemory or readFile of any recording device waits until releaseCall. */
  public static native void holdNextCall();

  /** Waits (bounded) until a held call has begun; false when none came. */
  public static native boolean awaitCallHeld();

  public static native void releaseCall();

  public static native long newByteArray(byte[] content);

  public static native byte[] byteArrayContent(long bytes);

  public static native void deleteByteArray(long bytes);

  /** An input stream over the text's UTF-8 bytes. */
  public static native long newStream(String content);

  public static native void deleteStream(long stream);

  public static native long newHostAddress(int a, int b, int c, int d);

  public static native String hostAddressText(long address);

  public static native void deleteHostAddress(long address);

  /** Removes a virtual Art-Net node the library hosts. */
  public static native void removeVirtualNode(long library, long node);

  /** The calling thread's last library error. */
  public static native int lastError();

  public static native void clearLastError();
}
