package com.tellumardine.kvr;

/** Progress listener of stand-alone show transfers: extend it and override what you need. */
public class KVR_DmxComputedStandAloneInterface {
  public void onStandAloneWritingProgress(long device, int progress, int maxProgress, String text) {}

  public void onStandAloneReadingProgress(long device, int progress, int maxProgress, String text) {}
}
