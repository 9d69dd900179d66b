package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeVirtualArtNetInterface extends NativeObject {
  private NativeVirtualArtNetInterface() {}

  public static native long jaddNewPortListener(long owner, Object listener);

  public static native void jremoveNewPortListener(long owner, long proxy);
}
