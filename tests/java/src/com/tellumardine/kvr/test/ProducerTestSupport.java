package com.tellumardine.kvr.test;

/**
 * Native help of the producer and remote-control tests (libkavrone-jni-test): a recording producer, a recording
 * wait for the produced device, and a simulated Brane3A on the loopback network.
 */
public final class ProducerTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private ProducerTestSupport() {}

  /**
   * Makes getProducerForDevice(typeId) give a recording producer: its post-production records the show id, its device
   * test reports step 1 of 2 "Test \u00e9clairage" and asks "Press the button"; produced type 57, serials 1 to 10.
   */
  public static native boolean registerRecordingProducer(int typeId);

  /** Puts back what registerRecordingProducer replaced. */
  public static native void unregisterRecordingProducer();

  /** The show id of the last post-production of a recording producer; -1 before any. */
  public static native int lastShowId();

  /** Recording producers made and not yet deleted. */
  public static native int liveRecordingProducers();

  /**
   * With on, jopenProducedDevice records the time-out it is given and then waits 0 ms with the producer's own wait;
   * off puts back the producer's own wait.
   */
  public static native void recordWaits(boolean on);

  /** The time-out of the last recorded wait in milliseconds; -1 before any. */
  public static native long lastWait();

  /**
   * A simulated Brane3A (firmware 2.10) at 127.0.0.host and the library's model for it, listed on the ZelNet bus: the
   * device's handle, or 0.
   */
  public static native long openBrane3A(int host);

  /** Whether the simulator's remote-control side took a connection (bounded wait). */
  public static native boolean waitForRemoteConnection();

  /**
   * Sends a status message of the format (0 to 4; version for format 4) unasked on the remote-control connection,
   * cut to keptBytes when that is positive and shorter.
   */
  public static native boolean sendStatusMessage(int format, int scene, int dimmer, String sceneName, int version,
      int keptBytes);

  /** Stops remote control, closes the device and ends the simulator. */
  public static native void closeBrane3A();

  /**
   * A remote-control facet of no device as a handle: it records each call it is made as a line ("start 0", "emit
   * all", "trigger action scene value1 value2 value3", "event name type flag") and reads every file as "content of "
   * and its name.
   */
  public static native long newRecordingRemoteControl();

  /** The recording facet's last call. */
  public static native String lastRemoteControlCall();

  public static native void deleteRecordingRemoteControl();

  /** A new empty byte container (the class NativeByteArray handles designate). */
  public static native long newByteArray();

  /** The container's bytes as text; frees it. */
  public static native String takeByteArrayText(long bytes);
}
