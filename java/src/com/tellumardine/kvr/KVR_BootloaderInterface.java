package com.tellumardine.kvr;

/** Firmware update progress listener: extend it and override the method. */
public class KVR_BootloaderInterface {
  public void onFirmwareUpdatingProgress(long device, int done, int total, String text) {}
}
