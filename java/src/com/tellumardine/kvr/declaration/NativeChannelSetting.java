package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeChannelSetting extends NativeObject {
  private NativeChannelSetting() {}

  public static native int jgetChannelType(long setting);

  public static native void jsetChannelType(long setting, int type);

  public static native boolean jisDimmer(long setting);

  public static native void jsetDimmer(long setting, boolean on);

  public static native boolean jisFade(long setting);

  public static native void jsetFade(long setting, boolean on);
}
