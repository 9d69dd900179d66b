package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeVirtualArtNetInterface extends NativeObject {
  private NativeVirtualArtNetInterface() {}

  public static native void jsetReplyToPool(long facet, boolean on);

  public static native boolean jisReplyingToPool(long facet);

  public static native void jsetOemCode(long facet, int code);

  public static native void jsetEstaName(long facet, String name);

  public static native void jsetStyle(long facet, int style);

  public static native void jsetArtNetProtocol(long facet, int protocol);

  public static native int jaddNewPort(long facet, int portType, boolean input, int inAddress, boolean output,
      int outAddress);

  public static native void jremovePort(long facet, int index);

  public static native void jsetAutomaticPortCreation(long facet, boolean on);

  public static native boolean jgetAutomaticPortCreation(long facet);

  public static native void jsetPortAddress(long facet, int index, int portType, boolean input, int inAddress,
      boolean output, int outAddress);

  public static native long jaddNewPortListener(long owner, Object listener);

  public static native void jremoveNewPortListener(long owner, long proxy);
}
