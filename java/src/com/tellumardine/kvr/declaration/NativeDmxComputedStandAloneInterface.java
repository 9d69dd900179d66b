package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeDmxComputedStandAloneInterface extends NativeObject {
  private NativeDmxComputedStandAloneInterface() {}

  public static native String jgetDefaultProjectDirectory();

  public static native int jgetStandAloneType(long facet);

  public static native long jgetMaxSceneCount(long facet);

  public static native long jgetMaxTimeTriggerCount(long facet);

  public static native long jgetMaxChannelCount(long facet);

  public static native long jgetMaxPortTriggerCount(long facet);

  public static native long jgetMaxShowSize(long facet);

  public static native long jcreateSceneIndex(long facet);

  public static native boolean jcheckShow(long facet, long show);

  public static native boolean jwriteShow1(long facet, long show);

  public static native boolean jwriteShow2(long facet, long show);

  public static native boolean jreadShow(long facet, long show);

  public static native boolean jreadProjectFile1(long facet, String file, long show, String directory);

  public static native boolean jreadProjectFile2(long facet, String file, long show);

  public static native boolean jwriteShowAndProjectFile1(
      long facet, long show, String file, long stream, String directory);

  public static native boolean jwriteShowAndProjectFile2(long facet, long show, String file, long stream);

  public static native boolean jwriteShowAndProjectFile3(long facet, long show, String file, long bytes);

  public static native boolean jeraseShow(long facet);

  public static native boolean jenterStandAloneMode(long facet);

  public static native boolean jleaveStandAloneMode(long facet);

  public static native void jdeleteDmxComputedStandAloneInterface(long facet);

  public static native long jaddCallBackOnProgress(long owner, Object listener);

  public static native void jremoveCallBackOnProgress(long owner, long proxy);
}
