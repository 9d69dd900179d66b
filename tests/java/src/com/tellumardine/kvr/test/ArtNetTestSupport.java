package com.tellumardine.kvr.test;

import com.tellumardine.kvr.declaration.NativeNetwork;

/**
 * Native help for the Art-Net tests: the private network the test thread
 * moves into (the library's threads and sockets made from it live there
 * too), the adapter of that network, devices opened and closed, and
 * tshark captures beside the OLA daemon.
 */
public final class ArtNetTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private ArtNetTestSupport() {}

  /** Why this machine cannot make the network (not root, a tool missing); empty when it can. */
  public static native String unavailable(boolean withOlad);

  /** Moves the calling thread into a namespace of its own with one adapter; false with networkError. */
  public static native boolean enterOwnNetwork();

  /**
   * Moves the calling thread into the library's side of a network shared
   * with olad (which sends its DMX by broadcast when told).
   */
  public static native boolean enterOladNetwork(boolean alwaysBroadcast);

  public static native String networkError();

  /** Removes the network and brings the thread back; after the library's destruction. */
  public static native void leaveNetwork();

  public static native String oladAddress();

  public static native String libraryAddress();

  /** olad's device number of its Art-Net device. */
  public static native int oladArtNetDevice();

  /**
   * A copy of the first adapter in use that is not the loopback one (a
   * NativeNetwork handle, freed with jdeleteNetwork); 0 when none.
   */
  public static long newAdapterCopy() {
    long found = 0;
    for (long network : NativeNetwork.jgetUsedNetworks()) {
      if (found == 0 && !NativeNetwork.jisLoopBack(network)) {
        found = network;
      } else {
        NativeNetwork.jdeleteNetwork(network);
      }
    }
    return found;
  }

  public static native boolean openDevice(long device);

  public static native void closeDevice(long device);

  public static native boolean runInOlad(String command);

  /** What the command run beside olad printed; null when it failed. */
  public static native String oladOutput(String command);

  /** A tshark capture of the Art-Net port into the file name; running once it sees traffic. */
  public static native int startCapture(String name);

  /** Ends a capture once everything sent before is in its file. */
  public static native void stopCapture(int capture);

  /** The lines tshark prints for the packets passing the filter, with the fields; null on failure. */
  public static native String[] decodeCapture(String name, String filter, String fields);
}
