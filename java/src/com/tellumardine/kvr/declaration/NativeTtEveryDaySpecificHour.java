package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native" (none bound yet). */
public class NativeTtEveryDaySpecificHour extends NativeObject {
  private NativeTtEveryDaySpecificHour() {}
}
