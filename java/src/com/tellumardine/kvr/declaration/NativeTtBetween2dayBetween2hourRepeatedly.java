package com.tellumardine.kvr.declaration;

/** A trigger from one coded day to another, repeatedly between two times. */
public class NativeTtBetween2dayBetween2hourRepeatedly extends NativeObject {
  private NativeTtBetween2dayBetween2hourRepeatedly() {}

  public static native long jTtBetween2dayBetween2hourRepeatedly();

  public static native int jgetStartingDay(long trigger);

  public static native int jgetEndingDay(long trigger);

  public static native void jsetStartingDay(long trigger, int day);

  public static native void jsetEndingDay(long trigger, int day);
}
