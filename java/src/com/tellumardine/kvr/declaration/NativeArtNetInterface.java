package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeArtNetInterface extends NativeObject {
  private NativeArtNetInterface() {}

  public static native long jaddConfigurationChangedListener(long owner, Object listener);

  public static native void jremoveConfigurationChangedListener(long owner, long proxy);
}
