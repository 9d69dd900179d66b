package com.tellumardine.kvr.declaration;

/**
 * IPv4 host addresses. Every address a function here returns is a new copy
 * that belongs to Java, which frees it with jdeleteHostAddress.
 */
public class NativeHostAddress extends NativeObject {
  private NativeHostAddress() {}

  /** The address a.b.c.d from the low 8 bits of each value. */
  public static native long jKVR_HostAddress1(int a, int b, int c, int d);

  public static native long jKVR_HostAddress2(int address);

  public static native void jdeleteHostAddress(long address);

  public static native void jassignFrom1(long address, int a, int b, int c, int d);

  public static native void jassignFrom2(long address, int ipv4);

  public static native int jgetPort(long address);

  public static native void jsetPort(long address, int port);

  public static native boolean jisIpv4(long address);

  public static native boolean jisIpv6(long address);

  public static native boolean jisLoopbackAddress(long address);

  public static native boolean jisValid(long address);

  public static native int jtoIPv4Address(long address);

  public static native String jtoString(long address);

  /** The first address of the name; 0 for a null name. */
  public static native long jgetHostByName(String name);

  /** A java.util.ArrayList of Long handles, one per address; null for a null name. */
  public static native Object jgetHostsByName(String name);
}
