package com.tellumardine.kvr.declaration;

/** Native functions of the library class of the same name without "Native". */
public class NativeSceneIndex extends NativeObject {
  private NativeSceneIndex() {}

  public static native void jinit(long index);

  public static native long jgetIndex(long index);

  public static native long jgetIndexAndNext(long index);

  public static native long jgetMaxIndex(long index);

  public static native long jgetSceneCount(long index);

  public static native long jgetCurrentPage(long index);

  public static native boolean jgoNextpage(long index);

  public static native boolean jisSceneIndexValide(long index);

  public static native String jgetCurrentSceneEnglishName(long index);

  public static native String jgetEnglishNameForIndex(long index, long scene);

  public static native long jgetPageForScene(long index, long scene);

  public static native long jgetIndexForCounter(long index, long counter);

  public static native long jgetIndexforPageAndSceneIndex(long index, long page, long scene);

  public static native void jdeleteSceneIndex(long index);
}
