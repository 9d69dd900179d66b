package com.tellumardine.kvr.test;

/** A profile class that answers the bus question only. */
public class BareProfile {
  public boolean getBusSupport(int busType) {
    return busType == 3;
  }
}
