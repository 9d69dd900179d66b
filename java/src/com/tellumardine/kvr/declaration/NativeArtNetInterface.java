package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeArtNetInterface extends NativeObject {
  private NativeArtNetInterface() {}

  /**
   * Programs the inputs of ports 0 to 3: element i is port i's input byte
   * (bit 0 set disables the input); missing elements count as 0.
   */
  public static native boolean jsetInput(long facet, byte[] inputs);

  public static native int jgetOem(long facet);

  public static native String jgetOemName(long facet);

  public static native String jgetEstaName(long facet);

  public static native String jgetShortName(long facet);

  public static native boolean jsetShortName(long facet, String name);

  public static native String jgetLongName(long facet);

  public static native boolean jsetLongName(long facet, String name);

  public static native String jgetNodeReport(long facet);

  /** Not supported: always false; the arguments are ignored and the node is not programmed. */
  public static native boolean jsetAddress(long facet, int net, int subNet, byte[] switchIn, byte[] switchOut);

  public static native boolean jsetAddressNodeConfig(long facet, int command);

  /** Not supported: always 0. */
  public static native long jgetDeviceInfo(long facet);

  public static native int jgetPortCount(long facet);

  public static native byte jgetNetSwitch(long facet);

  public static native byte jgetSubSwitch(long facet);

  public static native byte jgetPortInAddress(long facet, int port);

  public static native byte jgetPortOutAddress(long facet, int port);

  public static native int jgetCommonPortAddress(long facet);

  public static native int jgetCompletPortInAddress(long facet, int port);

  public static native int jgetCompletPortOutAddress(long facet, int port);

  public static native int jgetPortType(long facet, int port);

  public static native boolean jcanOuputDataFromArtNet(long facet, int port);

  public static native boolean jcanInputDataOntoArtNet(long facet, int port);

  public static native int jgetArtNetProtocol(long facet);

  public static native int jgetStyleCode(long facet);

  public static native String jgetStyleName(long facet);

  public static native boolean jisCrappyArtNetDevice(long facet);

  public static native int jgetUdpPort(long facet);

  public static native void jsetPerformPeriodicPool(long facet, boolean on);

  public static native boolean jgetPerformPeriodicPool(long facet);

  public static native void jsetBroadcastSending(long facet, boolean on);

  public static native boolean jgetBroadcastSending(long facet);

  public static native long jaddConfigurationChangedListener(long owner, Object listener);

  public static native void jremoveConfigurationChangedListener(long owner, long proxy);
}
