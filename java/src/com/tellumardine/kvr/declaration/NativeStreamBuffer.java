package com.tellumardine.kvr.declaration;

/**
 * A stream buffer that reads a copy of a byte array's content as it was when
 * the buffer was made: changing or deleting the array afterwards does not
 * touch it. It belongs to Java, which frees it with jdeleteStreamBuffer.
 */
public class NativeStreamBuffer extends NativeObject {
  private NativeStreamBuffer() {}

  public static native long jStreamBuffer(long bytes);

  /** Streams made over the buffer keep reading it until they are deleted too. */
  public static native void jdeleteStreamBuffer(long buffer);
}
