package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native" (none bound yet). */
public class NativeTtBetween2dayBetween2hourRepeatedly extends NativeObject {
  private NativeTtBetween2dayBetween2hourRepeatedly() {}
}
