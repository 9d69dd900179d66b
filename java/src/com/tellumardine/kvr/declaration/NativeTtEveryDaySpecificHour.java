package com.tellumardine.kvr.declaration;

/** A trigger every day at one time, or at a time relative to sunrise or sunset. */
public class NativeTtEveryDaySpecificHour extends NativeObject {
  private NativeTtEveryDaySpecificHour() {}

  public static native long jTtEveryDaySpecificHour1();

  /** At a coded hour. */
  public static native long jTtEveryDaySpecificHour2(int hour);

  public static native long jTtEveryDaySpecificHour3(int hour, int minute);

  public static native int jgetTriggerHour(long trigger);

  public static native void jsetTriggerHour1(long trigger, int hour);

  public static native void jsetTriggerHour2(long trigger, int hour, int minute);

  public static native int jgetSunHourMode(long trigger);

  public static native void jsetSunHourMode(long trigger, int mode);

  public static native int jAfterSunrise(int hours, int minutes);

  public static native int jAfterSunset(int hours, int minutes);

  public static native int jBeforeSunrise(int hours, int minutes);

  public static native int jBeforeSunset(int hours, int minutes);
}
