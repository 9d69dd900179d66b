package com.tellumardine.kvr.declaration;

/**
 * An input stream reading from a NativeStreamBuffer. It belongs to Java,
 * which frees it with jdeleteIStream; it keeps its stream buffer alive until
 * then.
 */
public class NativeIStream extends NativeObject {
  private NativeIStream() {}

  public static native long jIStream(long buffer);

  public static native void jdeleteIStream(long stream);
}
