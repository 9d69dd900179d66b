package com.tellumardine.kvr.declaration;

/** A trigger on one coded day, repeatedly between two times. */
public class NativeTtSpecificDayBetween2hourRepeatedly extends NativeObject {
  private NativeTtSpecificDayBetween2hourRepeatedly() {}

  public static native long jTtSpecificDayBetween2hourRepeatedly();

  public static native int jgetTriggedDay(long trigger);

  public static native void jsetTriggerDay(long trigger, int day);
}
