package com.tellumardine.kvr.declaration;

/** A set of numbers the library returned (the event types of a remote-control event), in ascending order. */
public class NativeIntSet extends NativeObject {
  private NativeIntSet() {}

  public static native int jsize(long set);

  /** The index-th number in ascending order, or 0 when index is outside the set. */
  public static native int jget(long set, int index);

  /** Frees the set; nothing for 0. */
  public static native void jdelete(long set);
}
