package com.tellumardine.kvr.declaration;

/**
 * Native functions of the library class of the same name without "Native":
 * the virtual Art-Net nodes the library presents and the enumeration delay.
 * Nodes come back as NativeDevice handles; networks and addresses go in as
 * NativeNetwork and NativeHostAddress handles, copied by the call.
 */
public class NativeArtNetBusConfiguration extends NativeObject {
  private NativeArtNetBusConfiguration() {}

  public static native int jgetVirtualDeviceCount(long configuration);

  public static native long jgetVirtualDevice(long configuration, int index);

  public static native void jremoveVirtualDevice1(long configuration, int index);

  public static native void jremoveVirtualDevice2(long configuration, long device);

  public static native void jremoveAllVirtualDevice(long configuration);

  public static native long jaddVirtualDevice(long configuration, long address, long mask);

  public static native long jaddController(long configuration, long network, String shortName, String longName,
      int net, int subNet, boolean createPorts);

  public static native void jaddControllerForAllNetworkAdapter(long configuration, String shortName,
      String longName);

  public static native long jaddVirtualBroadcastNode(long configuration, long network);

  public static native void jaddVirtualBordcastNodeForAllNetworkAdapter(long configuration);

  public static native void jsetEnumerationDelayTime(long configuration, int milliseconds);

  public static native int jgetEnumerationDelayTime(long configuration);
}
