package com.tellumardine.kvr.declaration;

/** A list of texts the library returned (the supported events or properties of a remote control). */
public class NativeStringList extends NativeObject {
  private NativeStringList() {}

  public static native int jsize(long list);

  /** The text at index, or an empty text when index is outside the list. */
  public static native String jget(long list, int index);

  /** Frees the list; nothing for 0. */
  public static native void jdelete(long list);
}
