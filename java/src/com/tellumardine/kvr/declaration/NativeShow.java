package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeShow extends NativeObject {
  private NativeShow() {}

  public static native long jgetSceneCount(long show);

  public static native long jgetChannelsCount(long show);

  public static native void jsetChannelsCount(long show, long count);

  public static native long jgetFirstChannel(long show);

  public static native void jsetFisrtChannel(long show, int channel);

  public static native void jaddHighPrecisionChannel(long show, long msb, long lsb);

  public static native void jremoveHighPrecisionChannel(long show, long msb, long lsb);

  public static native long jchannelSetting(long show, long channel);

  public static native void jaddCustomFile1(long show, String name, long bytes);

  public static native void jaddCustomFile2(long show, String name, long stream, double size);

  public static native void jdeleteAndCleanContents(long show);

  public static native void jdeleteShow(long show);
}
