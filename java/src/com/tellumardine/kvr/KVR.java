package com.tellumardine.kvr;

/**
 * Enumeration and hot-plug listener of the library: extend it and override
 * what you need; the library calls these methods on its own threads.
 */
public class KVR {
  public void OnBusError(int busType, int errorCode) {}

  public void OnDeviceFound(int status, String name, String description) {}

  public void OnEndEnumerate(int errorCode) {}

  /** A device arrived outside an enumeration; true keeps it. */
  public boolean onDeviceArrival(long device, int status, int busType, String typeName, String description) {
    return false;
  }

  /** A device left; true when the host handled it. */
  public boolean onDeviceLeft(long device, int busType) {
    return false;
  }

  public void onDeviceListChanged() {}
}
