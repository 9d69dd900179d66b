package com.tellumardine.kvr.declaration;

/** One DMX port of a device. Buffers are NativeDmxSecurisedBuffer handles. */
public class NativeDmxUniverse extends NativeObject {
  private NativeDmxUniverse() {}

  /** Sends the buffer's slots; false, sending nothing, for a buffer handle of 0. */
  public static native boolean jsendDmx(long universe, long buffer);

  /** Copies the last received frame into the buffer (resized to it); false for a buffer handle of 0. */
  public static native boolean jreceiveDmx(long universe, long buffer);

  public static native long jgetChannelCount(long universe);

  public static native int jgetIoMode(long universe);

  public static native boolean jsetIoMode(long universe, int mode);

  public static native boolean jisIoModeSupported(long universe, int mode);

  public static native boolean jisSuportDmxTuning(long universe);

  /** The universe's timing set (it belongs to the universe), or 0. */
  public static native long jgetTuning(long universe);
}
