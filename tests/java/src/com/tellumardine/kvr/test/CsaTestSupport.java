package com.tellumardine.kvr.test;

/**
 * Native help for the computed-show tests: byte arrays Java owns, the
 * device image of a show under fixed model limits (image version 3, least
 * significant byte first, scenes numbered from 1), and the same show built
 * in C++.
 */
public final class CsaTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private CsaTestSupport() {}

  /** A new byte array of size zeros, owned by Java, as a NativeByteArray handle. */
  public static native long newByteArray(int size);

  /** Sets the byte at i of a byte array. */
  public static native void setByte(long bytes, int i, int value);

  /** Frees a byte array made by newByteArray. */
  public static native void deleteByteArray(long bytes);

  /** The show's channels count and first channel (counted from 1). */
  public static native long channelsCount(long show);

  public static native long firstChannel(long show);

  /** The show's entries, empty ones included. */
  public static native long sceneCount(long show);

  /** The device image of the show, or null when it cannot be made. */
  public static native byte[] imageOf(long show);

  /** The image of the reference show, built in C++ alone. */
  public static native byte[] referenceImage();

  /**
   * A new show, owned by Java, read from an image; 0 when the image does
   * not read. Free it with freeReadShow.
   */
  public static native long readImage(byte[] image);

  /** Cleans and frees a show made by readImage, with every handle of what it held. */
  public static native void freeReadShow(long show);

  /** Gives a trigger Java owns to a scene, as a scene's owner would. */
  public static native void addTrigger(long scene, long trigger);

  /** The scene's time triggers. */
  public static native int triggerCount(long scene);
}
