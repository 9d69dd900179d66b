package com.tellumardine.kvr;

/** Remote-control state listener: extend it and override what you need. */
public class KVR_RemoteControlInterface {
  public void onPropertyChange(String name, String value) {}

  public void onPropertyChange(String name, int value) {}

  public void onConnexionClosed(int errorCode) {}
}
