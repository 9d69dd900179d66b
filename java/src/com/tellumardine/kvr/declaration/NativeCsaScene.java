package com.tellumardine.kvr.declaration;

/** A scene of a computed show: its steps. Java owns a scene it makes until a show holds it. */
public class NativeCsaScene extends NativeObject {
  private NativeCsaScene() {}

  /** A new scene for the show. */
  public static native long jcsaScene(long show);

  public static native long jgetStepsCount(long scene);

  /** The step at that position, or 0 past the end. */
  public static native long jgetStep(long scene, long index);

  /** Appends a step that Java owns; the scene holds it from then on. */
  public static native void jaddStep(long scene, long step);

  /** Puts a step that Java owns at that position; the one it replaces is Java's again. */
  public static native void jsetStep(long scene, long index, long step);

  /** Takes the step at that position out; it is Java's again. */
  public static native void jremoveStep(long scene, long index);

  public static native void jsetChannelsCountCsaScene(long scene, long count);

  public static native boolean jgetFadeTransition(long scene);

  public static native void jsetFadeTransition(long scene, boolean on);

  /** Not supported from Java: always false, the arguments ignored. */
  public static native boolean jloadFromByteArray(long scene, long bytes, int version, int order, int index);

  /** Frees the scene, first taking it out of the show that holds it. */
  public static native void jdeleteCsaScene(long scene);
}
