package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeZelSettingsInterface extends NativeObject {
  private NativeZelSettingsInterface() {}

  public static native String jgetName(long facet);

  public static native void jsetName(long facet, String name);

  public static native String jgetPassword(long facet);

  public static native void jsetPassword(long facet, String password);

  public static native long jgetSettingsCount(long facet);

  /** Writes the changed settings to the device, which then restarts. */
  public static native boolean jstoreSettings(long facet);
}
