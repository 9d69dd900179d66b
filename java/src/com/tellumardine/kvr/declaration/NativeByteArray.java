package com.tellumardine.kvr.declaration;

/**
 * A native byte vector that other functions take as an argument. It belongs
 * to Java, which frees it with jdeleteByteArray. An index at or beyond the
 * size is refused with error 23.
 */
public class NativeByteArray extends NativeObject {
  private NativeByteArray() {}

  public static native long jByteArray();

  public static native void jdeleteByteArray(long bytes);

  /** Appends the low 8 bits of value. */
  public static native void jadd(long bytes, short value);

  /** The byte at the index, 0 to 255; 0 for a refused index. */
  public static native int jget(long bytes, int index);

  public static native void jset(long bytes, int index, byte value);

  public static native long jsize(long bytes);

  public static native long jcapacity(long bytes);

  public static native boolean jisEmpty(long bytes);

  public static native void jclear(long bytes);

  public static native void jreserve(long bytes, long count);
}
