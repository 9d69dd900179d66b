package com.tellumardine.kvr.declaration;

/** A step of a computed scene: a value per channel, a fade time and a wait time. */
public class NativeCsaStep extends NativeObject {
  private NativeCsaStep() {}

  /** A new step for the show, as many channels long. */
  public static native long jCsaStep(long show);

  public static native long jgetChannelsCount(long step);

  public static native void jsetChannelsCount(long step, long count);

  public static native int jgetValue(long step, long channel);

  public static native void jsetValue(long step, long channel, int value);

  public static native int jgetValueAtTick1(long step, long channel, long tick);

  /** The value at tick fading from previous, a NativeByteArray of at least the step's channels count. */
  public static native int jgetValueAtTick2(long step, long channel, long tick, long previous);

  public static native long jgetFadeTime(long step);

  public static native void jsetFadeTime(long step, long time);

  public static native long jgetWaitTime(long step);

  public static native void jsetWaitTime(long step, long time);

  public static native int jgetFadeTick(long step);

  public static native void jsetFadeTick(long step, int ticks);

  public static native int jgetWaitTick(long step);

  public static native void jsetWaitTick(long step, int ticks);

  public static native long jgetDuration(long step);

  public static native long jgetDurationInTick(long step);

  /** Milliseconds of one tick. */
  public static native long jgetTimeGranularity();

  /** The longest fade in milliseconds. */
  public static native int jgetMaxTime();

  /** Frees the step, first taking it out of the scene that holds it. */
  public static native void jdeleteCsaStep(long step);
}
