package com.tellumardine.kvr.declaration;

/** The DMX input/output facet of a device; its handle and its universes' leave with the device. */
public class NativeDmxIoInterface extends NativeObject {
  private NativeDmxIoInterface() {}

  public static native long jgetUniversesCount(long dmxIo);

  /** The universe's handle, or 0 (error 23) for an index at or beyond the count. */
  public static native long jgetDmxUniverse(long dmxIo, long index);

  public static native boolean jsetDmxIoMode(long dmxIo);
}
