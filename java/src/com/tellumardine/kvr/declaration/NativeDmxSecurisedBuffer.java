package com.tellumardine.kvr.declaration;

/**
 * A sized array of DMX slot values with checked access: a refused access
 * records error 23 and changes nothing. Buffers made here belong to Java,
 * which frees them with jDeleteDmxSecurisedBuffer. The data arguments of the
 * copy functions are NativeByteArray handles, checked against the array's
 * size.
 */
public class NativeDmxSecurisedBuffer extends NativeObject {
  private NativeDmxSecurisedBuffer() {}

  public static native long jDmxSecurisedBuffer1(long size);

  /** A buffer of 512 slots. */
  public static native long jDmxSecurisedBuffer2();

  /** A copy of other; 0 when other is 0. */
  public static native long jDmxSecurisedBuffer3(long other);

  public static native void jDeleteDmxSecurisedBuffer(long buffer);

  public static native long jgetSize(long buffer);

  public static native void jsetSize(long buffer, long size);

  public static native long jgetValue(long buffer, long index);

  public static native void jsetValue(long buffer, long index, long value);

  /** Sets slot i to values[i] for every element. */
  public static native void jcopyBuffer(long buffer, int[] values);

  /** The first size bytes of the byte array into the first size slots. */
  public static native void jcopyFrom1(long buffer, long data, long size);

  /** The first size bytes of the byte array into the slots from offset on. */
  public static native void jcopyFrom2(long buffer, long offset, long data, long size);

  public static native void jcopyFrom3(long buffer, long other);

  /** The first size slots into the first size bytes of the byte array. */
  public static native void jcopyTo1(long buffer, long data, long size);

  /** size slots from offset on into the first size bytes of the byte array. */
  public static native void jcopyTo2(long buffer, long offset, long data, long size);

  /** Same size and no slot further than the low 8 bits of mask from its counterpart. */
  public static native boolean jisEqual(long buffer, long other, int mask);
}
