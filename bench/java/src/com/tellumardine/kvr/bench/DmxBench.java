package com.tellumardine.kvr.bench;

import com.tellumardine.kvr.declaration.NativeDmxSecurisedBuffer;
import com.tellumardine.kvr.declaration.NativeDmxUniverse;
import com.tellumardine.kvr.declaration.NativeKVR;
import java.util.Arrays;

/**
 * What the Java binding costs on the DMX path, against the same null
 * universe driven from C++ in the same run: nanoseconds per jsendDmx against
 * sendDmx, and DMX-in callbacks per second reaching a Java listener against
 * a C++ one. A bounded run that prints numbers; it fails only when the set-up
 * does not work.
 */
public final class DmxBench {
  static {
    System.loadLibrary("kavrone-jni");
    System.loadLibrary("kavrone-jni-bench");
  }

  private static final int ROUNDS = 7;
  private static final int SENDS = 200_000;
  private static final int FRAMES_IN = 100_000;

  /** The Java listener the DMX-in frames reach. */
  public static final class Counter {
    long frames;
    long slots;

    public void onDmxIn(int universe, int status, int size) {
      ++frames;
      slots += size;
    }
  }

  private DmxBench() {}

  static native long newNullUniverse();

  static native void deleteNullUniverse();

  static native long cppSendDmxNanos(long universe, long buffer, int count);

  static native int framesWritten(long universe);

  static native long cppDmxInNanos(long universe, int count);

  static native long javaDmxInNanos(long universe, Object listener, int count);

  private static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    return sorted[sorted.length / 2];
  }

  private static long javaSendNanos(long universe, long buffer, int count) {
    long start = System.nanoTime();
    for (int i = 0; i < count; ++i) {
      if (!NativeDmxUniverse.jsendDmx(universe, buffer)) return -1;
    }
    return System.nanoTime() - start;
  }

  private static void fail(String what) {
    System.err.println("java_dmx_bench: " + what);
    System.exit(1);
  }

  public static void main(String[] args) {
    long library = NativeKVR.jKVR();
    long universe = newNullUniverse();
    long buffer = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer2();
    if (universe == 0 || buffer == 0) fail("no null universe or buffer");
    for (int i = 0; i < 512; ++i) NativeDmxSecurisedBuffer.jsetValue(buffer, i, (i * 37) & 0xFF);

    // Warm-up: the JIT compiles the loops and the native calls settle.
    if (javaSendNanos(universe, buffer, SENDS) < 0 || cppSendDmxNanos(universe, buffer, SENDS) < 0) {
      fail("a send was refused, error " + NativeKVR.jgetLastError(library));
    }
    javaDmxInNanos(universe, new Counter(), FRAMES_IN / 10);
    cppDmxInNanos(universe, FRAMES_IN / 10);

    double[] javaSend = new double[ROUNDS];
    double[] cppSend = new double[ROUNDS];
    double[] javaIn = new double[ROUNDS];
    double[] cppIn = new double[ROUNDS];
    for (int round = 0; round < ROUNDS; ++round) {
      int before = framesWritten(universe);
      javaSend[round] = (double) javaSendNanos(universe, buffer, SENDS) / SENDS;
      cppSend[round] = (double) cppSendDmxNanos(universe, buffer, SENDS) / SENDS;
      if (framesWritten(universe) - before != 2 * SENDS) fail("frames were lost on the way out");

      Counter counter = new Counter();
      long javaNanos = javaDmxInNanos(universe, counter, FRAMES_IN);
      long cppNanos = cppDmxInNanos(universe, FRAMES_IN);
      if (javaNanos <= 0 || cppNanos <= 0 || counter.frames != FRAMES_IN || counter.slots != 512L * FRAMES_IN) {
        fail("DMX-in frames did not all arrive");
      }
      javaIn[round] = FRAMES_IN * 1e9 / javaNanos;
      cppIn[round] = FRAMES_IN * 1e9 / cppNanos;
      System.out.printf("round %d: send %.1f ns (Java) / %.1f ns (C++); DMX-in %.0f/s (Java) / %.0f/s (C++)%n",
          round + 1, javaSend[round], cppSend[round], javaIn[round], cppIn[round]);
    }

    double js = median(javaSend);
    double cs = median(cppSend);
    double ji = median(javaIn);
    double ci = median(cppIn);
    System.out.printf("jsendDmx: %.1f ns per frame, C++ sendDmx: %.1f ns, ratio Java/C++ %.2f (median of %d x %d)%n",
        js, cs, js / cs, ROUNDS, SENDS);
    System.out.printf(
        "DMX-in callbacks: %.0f per second to Java, %.0f per second to C++, ratio Java/C++ %.3f (median of %d x %d)%n",
        ji, ci, ji / ci, ROUNDS, FRAMES_IN);

    NativeDmxSecurisedBuffer.jDeleteDmxSecurisedBuffer(buffer);
    deleteNullUniverse();
    NativeKVR.jdestroyInstance();
  }
}
