package com.tellumardine.kvr.declaration;

import java.util.ArrayList;

/**
 * Local network adapters. A handle designates a copy of an adapter that
 * belongs to Java (it keeps its values when the library re-reads the
 * adapters), freed with jdeleteNetwork. Addresses come back as new
 * NativeHostAddress copies.
 */
public class NativeNetwork extends NativeObject {
  private NativeNetwork() {}

  /**
   * Copies of the adapters the library uses, in its order, as it last read
   * them (NativeKVR.jrefreshNetworksList reads them again).
   */
  public static native ArrayList<Long> jgetUsedNetworks();

  public static native void jdeleteNetwork(long network);

  public static native String jgetName(long network);

  public static native long jgetAddress(long network);

  public static native long jgetNetworkMask(long network);

  public static native long jgetNetworkBordcastAddress(long network);

  public static native boolean jisLoopBack(long network);

  public static native boolean jisReachable(long network, long address);

  /** Whether the maker's server answers; probed once, again when force is true. */
  public static native boolean jisKvrBrevandolegroupComReachable(boolean force);
}
