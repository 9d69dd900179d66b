package com.tellumardine.kvr.test;

/**
 * Native helpers of the show tests: a device whose computed stand-alone facet
 * keeps its show memory and project files in memory and logs the calls it
 * gets, and computed shows built in C++ as the Java side builds them.
 */
public final class ShowTestSupport {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-test");
  }

  private ShowTestSupport() {}

  /** A device with a computed stand-alone facet (format 3, scenes 1 to 16). */
  public static native long newStandAloneDevice();

  public static native void deleteStandAloneDevice(long device);

  /** The device's facet, owned by the device. */
  public static native long standAloneFacet(long device);

  /** A facet of no device, owned by Java. */
  public static native long ownedFacet();

  public static native void setShowMemory(long device, long bytes);

  /** The show and project-file calls the facet got since the last take. */
  public static native String takeFacetLog(long device);

  /** The image the device holds. */
  public static native byte[] storedImage(long device);

  /** The image the library makes of the show for the device's model. */
  public static native byte[] imageOf(long device, long show);

  /** A project file the device holds under directory\name, or null. */
  public static native byte[] projectFileOf(long device, String path);

  /** Stores the show's project document on the device under directory\name. */
  public static native void storeShowDocument(long device, String path, long show);

  public static native void storeProjectFile(long device, String path, String content);

  /** A Java-owned computed show with the channels, first channel 1. */
  public static native long newShow(int channels);

  /**
   * A scene of steps (channel c of step s holding value + s + c) handed to
   * the show under number, its steps handed to it: the scene's handle.
   */
  public static native long addScene(long show, int number, int steps, int value);

  /** Puts a scene the show holds under one more number as well. */
  public static native void holdAlsoUnder(long show, int number, long scene);

  /** A Java-owned scene made for the show and held by nothing. */
  public static native long newScene(long show);

  /** The handle of step i of the scene, 0 when it has none. */
  public static native long stepOf(long scene, int i);

  /** How many entries of the show hold the scene. */
  public static native int sceneNumbersHolding(long show, long scene);

  /** A Java-owned every-day trigger. */
  public static native long newTrigger(int hour, int minute);

  /** Frees a Java-owned step; false when the step is not Java's. */
  public static native boolean deleteStep(long step);

  /** Frees a Java-owned trigger; false when the trigger is not Java's. */
  public static native boolean deleteTrigger(long trigger);

  /** A Java-owned byte array of size bytes of 0xEE. */
  public static native long newByteArray(int size);

  public static native byte[] bytesOf(long bytes);

  public static native void deleteByteArray(long bytes);

  /** A Java-owned stream over the text. */
  public static native long newStream(String content);

  public static native void deleteStream(long stream);

  /** The size a custom file was given; -1 none of that name, -2 a byte array's. */
  public static native long customFileSize(long show, String name);

  /**
   * A show holding scenes without handles, as one read from a device does:
   * one scene under two numbers, another under a third.
   */
  public static native long showWithUnhandledScenes();

  /** How many scenes of showWithUnhandledScenes are still alive. */
  public static native int countedScenesAlive();
}
