package com.tellumardine.kvr.declaration;

/** A trigger every day, repeatedly between two times. */
public class NativeTtEveryDayBetween2hourRepeatedly extends NativeObject {
  private NativeTtEveryDayBetween2hourRepeatedly() {}

  public static native long jTtEveryDayBetween2hourRepeatedly();

  public static native int jgetStartingHour(long trigger);

  public static native int jgetEndingHour(long trigger);

  public static native int jgetRepeatHour(long trigger);

  public static native void jsetStartingHour(long trigger, int hour);

  public static native void jsetEndingHour(long trigger, int hour);

  public static native void jsetRepeatHour(long trigger, int hour);
}
