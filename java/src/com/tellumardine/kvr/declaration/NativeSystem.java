package com.tellumardine.kvr.declaration;

/** Information about the machine and the host process. */
public class NativeSystem extends NativeObject {
  private NativeSystem() {}

  public static native String jgetMachineUID();

  public static native String jgetHachedMachineUID();

  public static native String jgetMachineInfo();

  public static native String jgetCountry();

  /** The full path of the host process's executable. */
  public static native String jgetOwnerName();
}
