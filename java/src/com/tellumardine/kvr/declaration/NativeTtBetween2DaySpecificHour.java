package com.tellumardine.kvr.declaration;

/** A trigger from one coded day to another at one time. */
public class NativeTtBetween2DaySpecificHour extends NativeObject {
  private NativeTtBetween2DaySpecificHour() {}

  public static native long jTtBetween2DaySpecificHour();

  public static native int jgetStartingDay(long trigger);

  public static native int jgetEndingDay(long trigger);

  public static native void jsetStartingDay(long trigger, int day);

  public static native void jsetEndingDay(long trigger, int day);
}
