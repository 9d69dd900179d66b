package com.tellumardine.kvr.declaration;

/** Fonts. */
public class NativeFont extends NativeObject {
  private NativeFont() {}

  /** Accepted and ignored: the library draws with the font of its resource folder. */
  public static native void jsetDefaultFont(String name);
}
