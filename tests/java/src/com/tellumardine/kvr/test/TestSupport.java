package com.tellumardine.kvr.test;

/**
 * The tests' own native library (libkavrone-jni-test, never installed):
 * fake devices and library objects as handles, and direct calls of the
 * binding's proxies.
 */
public final class TestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private TestSupport() {}

  /** Collects the library's warning stream from now on. */
  public static native void captureWarnings();

  /** What the warning stream received since captureWarnings; ends the capture. */
  public static native String takeWarnings();

  /** A new fake device (bus type 0) as a handle; it lives until deleteFakeDevice. */
  public static native long newFakeDevice(String uid);

  /** Puts the fake device into the state, telling its listeners. */
  public static native void setFakeDeviceState(long device, int state);

  /** Deletes a fake device made by newFakeDevice. */
  public static native void deleteFakeDevice(long device);

  /** The profile's answers as the library asks them. */
  public static native boolean askBusSupport(int busType);

  public static native boolean askUpdateDeviceListOnManualChange(int busType);

  public static native boolean isStandardProfile();

  /**
   * Asks a profile proxy made for the object with the class it looks its
   * methods up in: bit 0 the answer, bit 1 an exception left pending.
   */
  public static native int askProxyUpdateDeviceList(Object profile, String className, int busType);

  /** A hot-plug proxy's departure answer the same way (bits as above). */
  public static native int hotPlugLeft(Object listener, String className);

  /** A hot-plug proxy's arrival answer, asked on a thread the VM does not know when onNewThread. */
  public static native boolean hotPlugArrival(Object listener, int status, int busType, String typeName,
      String description, boolean onNewThread);

  /**
   * Offers a device that has no handle yet to a hot-plug proxy, as a bus
   * does on an arrival, then frees it: bit 0 the answer, bit 1 whether the
   * device still had a handle after the offer.
   */
  public static native int offerNewDevice(Object listener);

  /**
   * Tells a remote-control proxy, in order: text property, numeric property,
   * a zone record, the end of the connection with the code.
   */
  public static native void remoteControlEvents(Object listener, String name, String text, int value, int code);

  /** A progress notification of a firmware proxy with the text. */
  public static native void firmwareProgress(Object listener, int done, int total, String text);

  /** Hosts a virtual Art-Net node on the loopback address; its handle. */
  public static native long addLoopbackVirtualNode(long library, int enumerationDelayMs);

  /** The node's Art-Net facet (2) or virtual Art-Net facet (18) as a handle. */
  public static native long artNetFacet(long device, int type);

  /** Whether the library singleton exists, without making it. */
  public static native boolean isInstanceStarted();

  /** The proxies still made and not deleted. */
  public static native int liveProxies();
}
