package com.tellumardine.kvr.declaration;

/**
 * Native functions of the library class of the same name without "Native".
 * The facet getters answer a handle of the facet's own companion class, or 0
 * (error 19) when the device has no such facet.
 */
public class NativeDevice extends NativeObject {
  private NativeDevice() {}

  public static native boolean jopen(long device, boolean fullOpen);

  /** Closes into the state (a device state number) with error code 0. */
  public static native void jclose(long device, int state);

  public static native boolean jisOpen(long device);

  public static native boolean jisCommunicationOpen(long device);

  public static native int jgetDeviceState(long device);

  public static native int jgetDeviceTypeId(long device);

  public static native String jgetDeviceTypeName(long device);

  public static native String jgetDeviceName(long device);

  public static native String jgetUID(long device);

  public static native int jgetOwnerBusType(long device);

  public static native boolean jisSuportedInterface(long device, int type);

  /** The facet of that interface type as a handle of its companion class, or 0. */
  public static native long jgetInterface(long device, int type);

  public static native long jgetUsbInterface(long device);

  public static native long jgetEthernetInterface(long device);

  public static native long jgetArtNetInterface(long device);

  public static native long jgetDmxIoInterface(long device);

  public static native long jgetDmxComputedStandAloneInterface(long device);

  public static native long jgetDmxSampledStandAloneInterface(long device);

  public static native long jgetRtcInterface(long device);

  public static native long jgetFirmwareManagementInterface(long device);

  public static native long jgetBootloaderInterface(long device);

  public static native long jgetRemoteControlInterface(long device);

  public static native long jgetZelSettingsInterface(long device);

  public static native long jgetFileManagerInterface(long device);

  public static native long jgetVirtualArtNetInterface(long device);

  public static native long jaddDeviceStateChangeListener(long owner, Object listener);

  public static native void jremoveDeviceStateChangeListener(long owner, long proxy);
}
