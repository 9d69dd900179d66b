package com.tellumardine.kvr;

/** Device state listener: extend it and override onDeviceStateChange. */
public class KVR_Device {
  public void onDeviceStateChange(long device, int oldState, int newState) {}
}
