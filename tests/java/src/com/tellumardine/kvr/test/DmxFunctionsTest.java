package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.declaration.NativeByteArray;
import com.tellumardine.kvr.declaration.NativeDmxIoInterface;
import com.tellumardine.kvr.declaration.NativeDmxSecurisedBuffer;
import com.tellumardine.kvr.declaration.NativeDmxUniverse;
import com.tellumardine.kvr.declaration.NativeIStream;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeStreamBuffer;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class DmxFunctionsTest {
  private static final int NO_ERROR = 0;
  private static final int DEVICE_NOT_OPENED = 12;
  private static final int NOT_SUPPORTED = 19;
  private static final int OUT_OF_BOUNDS = 23;
  private static final int USAGE_ERROR = 24;
  private static final int INVALID_ARGUMENT = 28;
  private static final int OUTPUT = 1;

  private static long library;
  // Java-owned values a test made, freed after it.
  private final List<Long> buffers = new ArrayList<>();
  private final List<Long> arrays = new ArrayList<>();

  @BeforeAll
  static void makeLibrary() {
    library = NativeKVR.jKVR();
  }

  @AfterAll
  static void destroyLibrary() {
    NativeKVR.jdestroyInstance();
  }

  @AfterEach
  void freeValues() {
    buffers.forEach(NativeDmxSecurisedBuffer::jDeleteDmxSecurisedBuffer);
    arrays.forEach(NativeByteArray::jdeleteByteArray);
  }

  private static void clearError() { NativeObject.jKVR_SetErrorD(NO_ERROR, "", false, "", 0); }

  private static int lastError() { return NativeKVR.jgetLastError(library); }

  private long buffer(int size, int fill) {
    long buffer = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer1(size);
    assertNotEquals(0, buffer);
    buffers.add(buffer);
    for (int i = 0; i < size; ++i) NativeDmxSecurisedBuffer.jsetValue(buffer, i, fill);
    return buffer;
  }

  private long bytes(int count, int first) {
    long bytes = NativeByteArray.jByteArray();
    assertNotEquals(0, bytes);
    arrays.add(bytes);
    for (int i = 0; i < count; ++i) NativeByteArray.jadd(bytes, (short) (first + i));
    return bytes;
  }

  private static int[] values(long buffer) {
    int[] values = new int[(int) NativeDmxSecurisedBuffer.jgetSize(buffer)];
    for (int i = 0; i < values.length; ++i) values[i] = (int) NativeDmxSecurisedBuffer.jgetValue(buffer, i);
    return values;
  }

  private static int[] bytesOf(long bytes) {
    int[] values = new int[(int) NativeByteArray.jsize(bytes)];
    for (int i = 0; i < values.length; ++i) values[i] = NativeByteArray.jget(bytes, i);
    return values;
  }

  @Test
  void constructorsMakeOwnedBuffersAndCopies() {
    long standard = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer2();
    buffers.add(standard);
    assertEquals(512, NativeDmxSecurisedBuffer.jgetSize(standard));
    assertEquals(0, NativeDmxSecurisedBuffer.jDmxSecurisedBuffer3(0));

    long original = buffer(4, 9);
    long copy = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer3(original);
    buffers.add(copy);
    NativeDmxSecurisedBuffer.jsetValue(original, 0, 1);
    assertArrayEquals(new int[] {9, 9, 9, 9}, values(copy), "a copy is its own storage");

    // setValue keeps the low 8 bits; setSize keeps the first values and zeroes the new ones.
    NativeDmxSecurisedBuffer.jsetValue(copy, 1, 0x1FE);
    NativeDmxSecurisedBuffer.jsetSize(copy, 6);
    assertArrayEquals(new int[] {9, 0xFE, 9, 9, 0, 0}, values(copy));

    // Deleting 0 does nothing; a deleted buffer's handle is stale.
    NativeDmxSecurisedBuffer.jDeleteDmxSecurisedBuffer(0);
    long gone = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer1(3);
    NativeDmxSecurisedBuffer.jDeleteDmxSecurisedBuffer(gone);
    clearError();
    assertEquals(0, NativeDmxSecurisedBuffer.jgetSize(gone));
    assertEquals(INVALID_ARGUMENT, lastError());
  }

  @Test
  void copyBufferSetsTheLeadingSlotsOnly() {
    long buffer = buffer(8, 7);
    NativeDmxSecurisedBuffer.jcopyBuffer(buffer, new int[] {255, 0, 128});
    assertArrayEquals(new int[] {255, 0, 128, 7, 7, 7, 7, 7}, values(buffer));
    NativeDmxSecurisedBuffer.jcopyBuffer(buffer, new int[0]);
    assertEquals(255, NativeDmxSecurisedBuffer.jgetValue(buffer, 0));

    // The elements past the size meet the buffer's own check.
    long small = buffer(2, 0);
    clearError();
    NativeDmxSecurisedBuffer.jcopyBuffer(small, new int[] {1, 2, 3});
    assertArrayEquals(new int[] {1, 2}, values(small));
    assertEquals(OUT_OF_BOUNDS, lastError());
  }

  @Test
  void rawCopiesGoThroughByteArraysCheckedAgainstTheirSize() {
    // {what, offset or -1 for the form without one, array length, count, expected error}
    int[][] from = {
        {512, -1, 512, 600, OUT_OF_BOUNDS}, // more than the array holds
        {512, -1, 600, 600, OUT_OF_BOUNDS}, // more than the buffer holds
        {512, -1, 3, 3, NO_ERROR},
        {512, 510, 3, 3, OUT_OF_BOUNDS},
        {512, 509, 3, 3, NO_ERROR},
        {512, 0, 2, 3, OUT_OF_BOUNDS},
    };
    for (int[] c : from) {
      String label = "copyFrom offset " + c[1] + " array " + c[2] + " count " + c[3];
      long buffer = buffer(c[0], 0);
      long data = bytes(c[2], 1);
      clearError();
      if (c[1] < 0) {
        NativeDmxSecurisedBuffer.jcopyFrom1(buffer, data, c[3]);
      } else {
        NativeDmxSecurisedBuffer.jcopyFrom2(buffer, c[1], data, c[3]);
      }
      assertEquals(c[4], lastError(), label);
      int start = Math.max(c[1], 0);
      int[] expected = new int[c[0]];
      if (c[4] == NO_ERROR) {
        for (int i = 0; i < c[3]; ++i) expected[start + i] = 1 + i;
      }
      assertArrayEquals(expected, values(buffer), label);
    }

    int[][] to = {
        {-1, 4, 4, NO_ERROR},
        {-1, 3, 4, OUT_OF_BOUNDS},
        {1, 4, 3, NO_ERROR},
        {6, 4, 3, OUT_OF_BOUNDS},
    };
    for (int[] c : to) {
      String label = "copyTo offset " + c[0] + " array " + c[1] + " count " + c[2];
      long buffer = buffer(8, 0);
      for (int i = 0; i < 8; ++i) NativeDmxSecurisedBuffer.jsetValue(buffer, i, 10 + i);
      long data = bytes(c[1], 0);
      clearError();
      if (c[0] < 0) {
        NativeDmxSecurisedBuffer.jcopyTo1(buffer, data, c[2]);
      } else {
        NativeDmxSecurisedBuffer.jcopyTo2(buffer, c[0], data, c[2]);
      }
      assertEquals(c[3], lastError(), label);
      int[] expected = new int[c[1]];
      for (int i = 0; i < c[1]; ++i) expected[i] = i;
      if (c[3] == NO_ERROR) {
        for (int i = 0; i < c[2]; ++i) expected[i] = 10 + Math.max(c[0], 0) + i;
      }
      assertArrayEquals(expected, bytesOf(data), label);
    }

    // Anything but a byte-array handle is refused: an address never works.
    long buffer = buffer(4, 5);
    long other = buffer(4, 6);
    for (long data : new long[] {0, other, 0x7f0000001000L}) {
      clearError();
      NativeDmxSecurisedBuffer.jcopyFrom1(buffer, data, 1);
      NativeDmxSecurisedBuffer.jcopyTo2(buffer, 0, data, 1);
      assertEquals(INVALID_ARGUMENT, lastError(), "data " + data);
    }
    assertArrayEquals(new int[] {5, 5, 5, 5}, values(buffer));
    assertArrayEquals(new int[] {6, 6, 6, 6}, values(other));
  }

  @Test
  void copyFromAnotherBufferAndCompare() {
    long target = buffer(4, 0);
    long source = buffer(3, 200);
    NativeDmxSecurisedBuffer.jcopyFrom3(target, source);
    assertArrayEquals(new int[] {200, 200, 200, 0}, values(target));
    clearError();
    NativeDmxSecurisedBuffer.jcopyFrom3(source, target);
    assertEquals(OUT_OF_BOUNDS, lastError(), "a larger source");

    long near = buffer(3, 203);
    // The tolerance is the low 8 bits of the mask.
    assertTrue(NativeDmxSecurisedBuffer.jisEqual(source, near, 3));
    assertFalse(NativeDmxSecurisedBuffer.jisEqual(source, near, 2));
    assertFalse(NativeDmxSecurisedBuffer.jisEqual(source, near, 0x102));
    assertFalse(NativeDmxSecurisedBuffer.jisEqual(source, target, 255), "sizes differ");
    clearError();
    assertFalse(NativeDmxSecurisedBuffer.jisEqual(source, 0, 255));
    assertEquals(INVALID_ARGUMENT, lastError());
  }

  @Test
  void byteArraysStoreLowBitsAndRefuseIndexesPastTheSize() {
    long bytes = bytes(0, 0);
    assertTrue(NativeByteArray.jisEmpty(bytes));
    NativeByteArray.jadd(bytes, (short) 0x1FF);
    NativeByteArray.jadd(bytes, (short) -1);
    NativeByteArray.jadd(bytes, (short) 7);
    assertArrayEquals(new int[] {0xFF, 0xFF, 7}, bytesOf(bytes));
    NativeByteArray.jset(bytes, 2, (byte) 0x80);
    assertEquals(0x80, NativeByteArray.jget(bytes, 2));

    for (int index : new int[] {3, -1, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
      clearError();
      assertEquals(0, NativeByteArray.jget(bytes, index), "get " + index);
      assertEquals(OUT_OF_BOUNDS, lastError(), "get " + index);
      clearError();
      NativeByteArray.jset(bytes, index, (byte) 1);
      assertEquals(OUT_OF_BOUNDS, lastError(), "set " + index);
    }
    assertArrayEquals(new int[] {0xFF, 0xFF, 0x80}, bytesOf(bytes));

    NativeByteArray.jreserve(bytes, 1000);
    assertTrue(NativeByteArray.jcapacity(bytes) >= 1000);
    NativeByteArray.jclear(bytes);
    assertEquals(0, NativeByteArray.jsize(bytes));
    assertTrue(NativeByteArray.jisEmpty(bytes));

    // A deleted array's handle is stale; deleting 0 does nothing.
    NativeByteArray.jdeleteByteArray(0);
    long gone = NativeByteArray.jByteArray();
    NativeByteArray.jdeleteByteArray(gone);
    clearError();
    NativeByteArray.jadd(gone, (short) 1);
    assertEquals(INVALID_ARGUMENT, lastError());
  }

  @Test
  void streamsReadTheBytesAsTheyWereWhenTheBufferWasMade() {
    long bytes = NativeByteArray.jByteArray();
    for (int value : new int[] {1, 2, 250}) NativeByteArray.jadd(bytes, (short) value);
    long streamBuffer = NativeStreamBuffer.jStreamBuffer(bytes);
    assertNotEquals(0, streamBuffer);
    long stream = NativeIStream.jIStream(streamBuffer);
    assertNotEquals(0, stream);

    // Neither a change of the array, nor its deletion, nor the stream buffer's reaches the stream.
    NativeByteArray.jset(bytes, 0, (byte) 9);
    NativeByteArray.jadd(bytes, (short) 4);
    long second = NativeStreamBuffer.jStreamBuffer(bytes);
    NativeByteArray.jdeleteByteArray(bytes);
    NativeStreamBuffer.jdeleteStreamBuffer(streamBuffer);
    assertArrayEquals(new int[] {1, 2, 250}, DmxTestSupport.readStream(stream));
    NativeIStream.jdeleteIStream(stream);

    long secondStream = NativeIStream.jIStream(second);
    assertArrayEquals(new int[] {9, 2, 250, 4}, DmxTestSupport.readStream(secondStream));
    NativeIStream.jdeleteIStream(secondStream);
    NativeStreamBuffer.jdeleteStreamBuffer(second);

    // An empty array gives a stream at its end at once.
    long empty = NativeByteArray.jByteArray();
    long emptyBuffer = NativeStreamBuffer.jStreamBuffer(empty);
    long emptyStream = NativeIStream.jIStream(emptyBuffer);
    assertArrayEquals(new int[0], DmxTestSupport.readStream(emptyStream));
    NativeIStream.jdeleteIStream(emptyStream);
    NativeStreamBuffer.jdeleteStreamBuffer(emptyBuffer);
    NativeByteArray.jdeleteByteArray(empty);

    clearError();
    assertEquals(0, NativeStreamBuffer.jStreamBuffer(bytes), "a deleted array");
    assertEquals(INVALID_ARGUMENT, lastError());
    clearError();
    assertEquals(0, NativeIStream.jIStream(streamBuffer), "a deleted stream buffer");
    assertEquals(INVALID_ARGUMENT, lastError());
    NativeStreamBuffer.jdeleteStreamBuffer(0);
    NativeIStream.jdeleteIStream(0);
  }

  @Test
  void aFrameSentOnALoopBackUniverseComesBack() {
    long device = DmxTestSupport.newLoopbackDevice(2, true);
    try {
      long dmxIo = DmxTestSupport.dmxIoFacet(device);
      assertEquals(2, NativeDmxIoInterface.jgetUniversesCount(dmxIo));
      assertTrue(NativeDmxIoInterface.jsetDmxIoMode(dmxIo));
      clearError();
      assertEquals(0, NativeDmxIoInterface.jgetDmxUniverse(dmxIo, 2));
      assertEquals(OUT_OF_BOUNDS, lastError());
      long universe = NativeDmxIoInterface.jgetDmxUniverse(dmxIo, 1);
      assertNotEquals(0, universe);
      // The low 32 bits of the index.
      assertEquals(universe, NativeDmxIoInterface.jgetDmxUniverse(dmxIo, 0x100000001L));
      assertEquals(512, NativeDmxUniverse.jgetChannelCount(universe));

      long frame = buffer(512, 0);
      NativeDmxSecurisedBuffer.jcopyBuffer(frame, new int[] {255, 0, 128, 64});

      // A universe not in the Output mode refuses the frame.
      clearError();
      assertEquals(-1, NativeDmxUniverse.jgetIoMode(universe));
      assertFalse(NativeDmxUniverse.jsendDmx(universe, frame));
      assertEquals(USAGE_ERROR, lastError());
      assertEquals(0, DmxTestSupport.framesWritten(universe));

      assertTrue(NativeDmxUniverse.jisIoModeSupported(universe, OUTPUT));
      assertTrue(NativeDmxUniverse.jsetIoMode(universe, OUTPUT));
      assertEquals(OUTPUT, NativeDmxUniverse.jgetIoMode(universe));
      // Without a buffer nothing is sent, even in the Output mode.
      clearError();
      assertFalse(NativeDmxUniverse.jsendDmx(universe, 0));
      assertEquals(INVALID_ARGUMENT, lastError());
      assertFalse(NativeDmxUniverse.jreceiveDmx(universe, 0));
      assertEquals(0, DmxTestSupport.framesWritten(universe));
      assertTrue(NativeDmxUniverse.jsendDmx(universe, frame));
      assertEquals(1, DmxTestSupport.framesWritten(universe));

      long received = buffer(8, 1);
      assertTrue(NativeDmxUniverse.jreceiveDmx(universe, received));
      assertEquals(512, NativeDmxSecurisedBuffer.jgetSize(received));
      assertTrue(NativeDmxSecurisedBuffer.jisEqual(frame, received, 0));

      clearError();
      assertFalse(NativeDmxUniverse.jisSuportDmxTuning(universe));
      assertEquals(0, NativeDmxUniverse.jgetTuning(universe));
      assertEquals(NOT_SUPPORTED, lastError());

      // The facet and its universes leave with their device.
      DmxTestSupport.deleteLoopbackDevice(device);
      device = 0;
      clearError();
      assertFalse(NativeDmxUniverse.jsendDmx(universe, frame));
      assertEquals(INVALID_ARGUMENT, lastError());
      clearError();
      assertEquals(0, NativeDmxIoInterface.jgetUniversesCount(dmxIo));
      assertEquals(INVALID_ARGUMENT, lastError());
    } finally {
      if (device != 0) DmxTestSupport.deleteLoopbackDevice(device);
    }
  }

  @Test
  void aClosedDeviceSendsNothing() {
    long device = DmxTestSupport.newLoopbackDevice(1, false);
    try {
      long universe = NativeDmxIoInterface.jgetDmxUniverse(DmxTestSupport.dmxIoFacet(device), 0);
      assertTrue(NativeDmxUniverse.jsetIoMode(universe, OUTPUT));
      clearError();
      assertFalse(NativeDmxUniverse.jsendDmx(universe, buffer(512, 3)));
      assertEquals(DEVICE_NOT_OPENED, lastError());
      assertEquals(0, DmxTestSupport.framesWritten(universe));
    } finally {
      DmxTestSupport.deleteLoopbackDevice(device);
    }
  }
}
