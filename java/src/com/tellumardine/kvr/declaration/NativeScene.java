package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeScene extends NativeObject {
  private NativeScene() {}

  public static native String jgetName(long scene);

  public static native void jsetName(long scene, String name);

  public static native int jgetLoopCount(long scene);

  public static native void jsetLoopCount(long scene, int count);

  public static native boolean jgetUseNextScene(long scene);

  public static native void jsetUseNextScene(long scene, boolean use);

  public static native int jgetNextSceneIndex(long scene);

  public static native void jsetNextSceneIndex(long scene, int index);

  public static native boolean jisJumpedScene(long scene);

  public static native void jsetJumpedScene(long scene, boolean jumped);

  public static native int jgetPortTriger(long scene);

  public static native void jsetPortTriger(long scene, byte port);

  public static native long jgetTimeTriggerCount(long scene);

  public static native long jgetTimeTriger(long scene, long index);

  public static native void jaddTimeTriger(long scene, long trigger);

  public static native void jsetTimeTrigger(long scene, long index, long trigger);

  public static native void jremoveTimeTriger(long scene, long index);

  public static native long jgetPicture(long scene);

  public static native void jsetPicture(long scene, long stream);

  public static native boolean jisValid(long scene);

  public static native long jgetDurationCycle(long scene);

  public static native int jgetValueAt(long scene, long channel, long time);

  public static native void jgetValuesAt(long scene, long values, long time);

  public static native void jdeleteAndCleanContents(long scene);

  public static native void jdeleteScene(long scene);
}
