package com.tellumardine.kvr;

/** Listener of the ports a virtual Art-Net node opens: extend it and override onNewPort. */
public class KVR_VirtualArtNetInterface {
  public void onNewPort(long device, int portIndex, int portAddress) {}
}
