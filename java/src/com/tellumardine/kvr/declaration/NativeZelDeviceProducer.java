package com.tellumardine.kvr.declaration;

/**
 * Native functions of the library class of the same name without "Native": the producer of the maker's devices for
 * a factory tool. A producer from jgetProducerForDevice belongs to the caller, who frees it with jdeleteProducer.
 */
public class NativeZelDeviceProducer extends NativeObject {
  private NativeZelDeviceProducer() {}

  /** A new producer for a device of that type id; 0 for a model that is not produced here. */
  public static native long jgetProducerForDevice(int typeId);

  public static native int jgetVersionNumber();

  public static native int jgetProducedDeviceTypeId(long producer);

  public static native int jgetMinSerialNumber(long producer);

  public static native int jgetMaxSerialNumber(long producer);

  /** Only the low 32 bits of serial are used. */
  public static native boolean jisSerialNumberValide(long producer, long serial);

  /** Only the low 32 bits of serial are used. */
  public static native String jgetProducedDeviceUID(long producer, long serial);

  /**
   * Waits for the produced device: whole milliseconds of timeoutMs, none when it is negative or not a number, at
   * most 2^32 - 1. The device's handle, or 0 after the time-out.
   */
  public static native long jopenProducedDevice(long producer, float timeoutMs);

  /** The model's post-production without a demo show. */
  public static native boolean jpostProductionAction(long producer, long device);

  /** Erases the show of the device. */
  public static native boolean jpostProductionWriteShow(long producer, long device);

  public static native boolean jtestDevice(long producer, long device);

  /** Listener: an instance of com.tellumardine.kvr.KVR_ZelDeviceProducer. The handle of its registration. */
  public static native long jaddCallBackOnProgress(long producer, Object listener);

  public static native void jremoveCallBackOnProgress(long producer, long proxy);

  /** Frees the producer and the listener registrations still made with it; nothing for 0. */
  public static native void jdeleteProducer(long producer);
}
