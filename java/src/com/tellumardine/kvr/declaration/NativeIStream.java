package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native" (none bound yet). */
public class NativeIStream extends NativeObject {
  private NativeIStream() {}
}
