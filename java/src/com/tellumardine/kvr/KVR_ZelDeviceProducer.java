package com.tellumardine.kvr;

/** Production listener: extend it and override what you need. */
public class KVR_ZelDeviceProducer {
  public void onProducerProgress(int step, int total, String text) {}

  public void onAskUserAction(String text) {}
}
