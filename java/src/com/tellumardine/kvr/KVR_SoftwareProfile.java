package com.tellumardine.kvr;

/**
 * The host's policy, given to NativeKVR.jsetSoftware: extend it and override
 * what differs. The library asks it from its own threads.
 */
public class KVR_SoftwareProfile {
  public boolean enumerateUsedDevice() {
    return false;
  }

  public boolean enumerateCloseAllDevices() {
    return false;
  }

  /** Bus types 0 to 3 (3 is Art-Net). */
  public boolean getBusSupport(int busType) {
    return false;
  }

  public boolean updateDeviceListOnManualChange(int busType) {
    return false;
  }
}
