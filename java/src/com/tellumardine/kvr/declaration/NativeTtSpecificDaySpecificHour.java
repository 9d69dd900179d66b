package com.tellumardine.kvr.declaration;

/** A trigger on one coded day at one time. */
public class NativeTtSpecificDaySpecificHour extends NativeObject {
  private NativeTtSpecificDaySpecificHour() {}

  public static native long jTtSpecificDaySpecificHour1();

  public static native long jTtSpecificDaySpecificHour2(int day, int month, int hour, int minute);

  /** On a coded day at a coded hour. */
  public static native long jTtSpecificDaySpecificHour3(int day, int hour);

  public static native int jgetTriggedDay(long trigger);

  public static native void jsetTriggerDay(long trigger, int day);
}
