package com.tellumardine.kvr.declaration;

/** Coded days and hours of the time triggers, and the freeing of a trigger. */
public class NativeTimeTrigger extends NativeObject {
  private NativeTimeTrigger() {}

  /** month x 100 + day. */
  public static native int jtoCodedDay(int day, int month);

  /** hour x 60 + minute. */
  public static native int jtoCodedHour(int hour, int minute);

  /** Frees a trigger of any kind, first taking it out of the scene that holds it. */
  public static native void jdeleteTimeTrigger(long trigger);
}
