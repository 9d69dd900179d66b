package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeEthernetInterface extends NativeObject {
  private NativeEthernetInterface() {}

  /** The facet's own address (a NativeHostAddress handle that leaves with the device; never deleted by Java). */
  public static native long jgetLocalNetworkAddress(long facet);

  /** The facet's own mask, as jgetLocalNetworkAddress. */
  public static native long jgetNetworkMask(long facet);

  public static native boolean jcanModifyIpConf(long facet, int adapter);

  public static native boolean jcheckNetworkConnection(long facet);

  public static native boolean jisDhcpReleaseSupported(long facet);

  public static native boolean jreleaseDhcp(long facet);

  /**
   * Configures the adapter: address, mask and gateway are NativeHostAddress
   * handles; the low 8 bits of each element of bytes make the MAC; each
   * element of servers is an IPv4 address (the first number of the dotted
   * text in its most significant byte) of a name server.
   */
  public static native boolean jsetIpConf(long facet, int adapter, boolean enable, boolean dhcp, long address,
      long mask, long gateway, int[] bytes, int[] servers);

  /** Not offered: always false, the arguments are ignored. */
  public static native boolean jgetIpConf(
      long facet, int adapter, long address, long mask, long gateway, int[] bytes, int[] servers);

  /** Not offered: always false, the arguments are ignored. */
  public static native boolean jgetIpConfUsedField(long facet, int adapter, boolean[] flags, int[] dnsUsed);
}
