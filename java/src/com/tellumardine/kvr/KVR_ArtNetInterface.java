package com.tellumardine.kvr;

/** Listener of an Art-Net node's configuration changes: extend it and override onConfigurationChanged. */
public class KVR_ArtNetInterface {
  public void onConfigurationChanged(long device) {}
}
