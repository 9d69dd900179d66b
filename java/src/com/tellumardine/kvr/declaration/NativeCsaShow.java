package com.tellumardine.kvr.declaration;

/** A computed show: its scenes by scene number. Java owns a show it makes and frees it with jdeleteCsaShow. */
public class NativeCsaShow extends NativeObject {
  private NativeCsaShow() {}

  /** A show of channels channels whose first channel (counted from 1) is firstChannel. */
  public static native long jCsaShow1(long channels, long firstChannel);

  /** A show of channels channels from channel 1. */
  public static native long jCsaShow2(long channels);

  /** A show of 512 channels from channel 1. */
  public static native long jCsaShow3();

  /** The scene under that number, or 0. */
  public static native long jgetScene(long show, long index);

  /**
   * Puts a scene that Java owns under that number (0 leaves an empty entry);
   * the scene it replaces is Java's again.
   */
  public static native void jsetScene(long show, long index, long scene);

  /** Takes the scene of that number out; it is Java's again. */
  public static native void jremoveScene(long show, long index);

  /** Frees the show; the scenes it holds that Java has handles of are Java's again. */
  public static native void jdeleteCsaShow(long show);
}
