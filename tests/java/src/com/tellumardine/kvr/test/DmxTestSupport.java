package com.tellumardine.kvr.test;

/**
 * A loop-back DMX device of the tests' native library: every frame one of
 * its universes sends comes back into that universe's input.
 */
public final class DmxTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private DmxTestSupport() {}

  /** A new loop-back device with that many universes, opened when open; it lives until deleteLoopbackDevice. */
  public static native long newLoopbackDevice(int universes, boolean open);

  /** The device's DMX facet as a handle that leaves with the device. */
  public static native long dmxIoFacet(long device);

  /** The frames the universe's transport was handed; -1 for a handle that is not a loop-back universe. */
  public static native int framesWritten(long universe);

  public static native void deleteLoopbackDevice(long device);

  /** What is left to read from a NativeIStream handle, byte by byte (0 to 255); null for a bad handle. */
  public static native int[] readStream(long stream);
}
