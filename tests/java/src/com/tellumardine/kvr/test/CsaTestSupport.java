package com.tellumardine.kvr.test;

/**
 * Native help for the computed-show tests: the show CsaShowFunctionsTest
 * builds from Java, built in C++ alone, and device images of shows under
 * model limits of their own (image version 3, least significant byte first,
 * scenes numbered from 1).
 */
public final class CsaTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private CsaTestSupport() {}

  /**
   * The reference show, owned by Java; what it holds has no handles. Free it
   * with NativeShow.jdeleteAndCleanContents, then NativeCsaShow.jdeleteCsaShow.
   */
  public static native long referenceShow();

  /** The device image of the show, or null when it cannot be made. */
  public static native byte[] imageOf(long show);
}
