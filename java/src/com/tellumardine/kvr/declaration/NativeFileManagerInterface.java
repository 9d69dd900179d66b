package com.tellumardine.kvr.declaration;

/**
 * Native functions of the library class of the same name without "Native".
 * The file functions answer false without a call for a null path or a
 * second handle of 0.
 */
public class NativeFileManagerInterface extends NativeObject {
  private NativeFileManagerInterface() {}

  /** The storage size in bytes. */
  public static native long jgetMemorySize(long facet);

  public static native boolean jformatMemory(long facet);

  /** Reads the whole file into the NativeByteArray bytes. */
  public static native boolean jreadFile(long facet, String path, long bytes);

  /** Writes the content of the NativeByteArray bytes as the file. */
  public static native boolean jwriteFile1(long facet, String path, long bytes);

  /** Writes what the NativeIStream stream gives as the file (size 0: the kind reads it to its end). */
  public static native boolean jwriteFile2(long facet, String path, long stream);
}
