package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.KVR_ZelDeviceProducer;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeZelDeviceProducer;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class ProducerFunctionsTest {
  private static final int INVALID_ARGUMENT = 28;
  private static final int KELTO10A = 57;
  // A type id no model is produced for.
  private static final int RECORDING = 1;

  static class Progress extends KVR_ZelDeviceProducer {
    final List<String> seen = new CopyOnWriteArrayList<>();
    final boolean throwing;

    Progress(boolean throwing) {
      this.throwing = throwing;
    }

    Progress() {
      this(false);
    }

    @Override
    public void onProducerProgress(int step, int total, String text) {
      seen.add(step + "/" + total + " " + text);
      if (throwing) throw new IllegalStateException("a host listener that throws");
    }

    @Override
    public void onAskUserAction(String text) {
      seen.add("ask " + text);
      if (throwing) throw new IllegalStateException("a host listener that throws");
    }
  }

  private long library;
  private long producer;
  private long device;

  @BeforeEach
  void registerRecordingProducer() {
    library = NativeKVR.jKVR();
    assertTrue(ProducerTestSupport.registerRecordingProducer(RECORDING));
  }

  @AfterEach
  void cleanUp() {
    ProducerTestSupport.recordWaits(false);
    NativeZelDeviceProducer.jdeleteProducer(producer);
    if (device != 0) TestSupport.deleteFakeDevice(device);
    ProducerTestSupport.unregisterRecordingProducer();
    assertEquals(0, ProducerTestSupport.liveRecordingProducers());
    NativeKVR.jdestroyInstance();
    assertEquals(0, TestSupport.liveProxies());
  }

  private long recordingProducer() {
    producer = NativeZelDeviceProducer.jgetProducerForDevice(RECORDING);
    assertNotEquals(0, producer);
    return producer;
  }

  @Test
  void kelto10AProducerAnswersItsSerialRangeAndUids() {
    assertEquals(19, NativeZelDeviceProducer.jgetVersionNumber());
    producer = NativeZelDeviceProducer.jgetProducerForDevice(KELTO10A);
    assertNotEquals(0, producer);
    assertEquals(KELTO10A, NativeZelDeviceProducer.jgetProducedDeviceTypeId(producer));
    assertEquals(175001, NativeZelDeviceProducer.jgetMinSerialNumber(producer));
    assertEquals(210000, NativeZelDeviceProducer.jgetMaxSerialNumber(producer));
    assertEquals("ZEL:KELTO10A:175001", NativeZelDeviceProducer.jgetProducedDeviceUID(producer, 175001));
    assertTrue(NativeZelDeviceProducer.jisSerialNumberValide(producer, 175001));
    assertFalse(NativeZelDeviceProducer.jisSerialNumberValide(producer, 175000));
    // Only the low 32 bits of a serial count.
    long high = 1L << 32;
    assertTrue(NativeZelDeviceProducer.jisSerialNumberValide(producer, high | 175001));
    assertEquals("ZEL:KELTO10A:175001", NativeZelDeviceProducer.jgetProducedDeviceUID(producer, high | 175001));
    // A type id no model is produced for.
    assertEquals(0, NativeZelDeviceProducer.jgetProducerForDevice(15));
  }

  @Test
  void openProducedDeviceWaitsForTheWholeMillisecondsOfItsTimeOut() {
    recordingProducer();
    ProducerTestSupport.recordWaits(true);
    Object[][] cases = {
      {1500.9f, 1500L}, {-5.0f, 0L}, {Float.NaN, 0L}, {0.4f, 0L}, {Float.NEGATIVE_INFINITY, 0L},
      {4294967040.0f, 4294967040L}, {5e9f, 4294967295L}, {Float.POSITIVE_INFINITY, 4294967295L},
    };
    for (Object[] each : cases) {
      assertEquals(0, NativeZelDeviceProducer.jopenProducedDevice(producer, (Float) each[0]));
      assertEquals((Long) each[1], ProducerTestSupport.lastWait(), "time-out " + each[0]);
    }
  }

  @Test
  void progressReachesTheListenerUntilItIsRemoved() {
    recordingProducer();
    device = TestSupport.newFakeDevice("ZEL:TEST:1");
    Progress progress = new Progress();
    long proxy = NativeZelDeviceProducer.jaddCallBackOnProgress(producer, progress);
    assertNotEquals(0, proxy);
    // The producer's own wait, of no time: the device never comes.
    assertEquals(0, NativeZelDeviceProducer.jopenProducedDevice(producer, -5.0f));
    assertTrue(NativeZelDeviceProducer.jtestDevice(producer, device));
    assertEquals(List.of("0/0 Waiting for the device to restart", "1/2 Test \u00e9clairage", "ask Press the button"),
        progress.seen);
    NativeZelDeviceProducer.jremoveCallBackOnProgress(producer, proxy);
    assertEquals(0, TestSupport.liveProxies());
    assertTrue(NativeZelDeviceProducer.jtestDevice(producer, device));
    assertEquals(3, progress.seen.size());
    // Removed twice, or 0: nothing happens, the second is refused.
    NativeZelDeviceProducer.jremoveCallBackOnProgress(producer, 0);
    NativeZelDeviceProducer.jremoveCallBackOnProgress(producer, proxy);
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
  }

  @Test
  void aThrowingListenerLeavesNoExceptionPendingAndTheOthersAreStillTold() {
    recordingProducer();
    device = TestSupport.newFakeDevice("ZEL:TEST:3");
    Progress throwing = new Progress(true);
    Progress after = new Progress();
    long first = NativeZelDeviceProducer.jaddCallBackOnProgress(producer, throwing);
    long second = NativeZelDeviceProducer.jaddCallBackOnProgress(producer, after);
    assertTrue(NativeZelDeviceProducer.jtestDevice(producer, device));
    List<String> expected = List.of("1/2 Test \u00e9clairage", "ask Press the button");
    assertEquals(expected, throwing.seen);
    assertEquals(expected, after.seen);
    NativeZelDeviceProducer.jremoveCallBackOnProgress(producer, first);
    NativeZelDeviceProducer.jremoveCallBackOnProgress(producer, second);
  }

  @Test
  void aListenerMayRemoveItselfFromItsOwnNotification() {
    recordingProducer();
    device = TestSupport.newFakeDevice("ZEL:TEST:4");
    long[] proxy = new long[1];
    List<String> seen = new CopyOnWriteArrayList<>();
    KVR_ZelDeviceProducer leaving = new KVR_ZelDeviceProducer() {
      @Override
      public void onProducerProgress(int step, int total, String text) {
        seen.add(text);
        NativeZelDeviceProducer.jremoveCallBackOnProgress(producer, proxy[0]);
      }
    };
    proxy[0] = NativeZelDeviceProducer.jaddCallBackOnProgress(producer, leaving);
    assertTrue(NativeZelDeviceProducer.jtestDevice(producer, device));
    assertEquals(0, TestSupport.liveProxies());
    assertTrue(NativeZelDeviceProducer.jtestDevice(producer, device));
    assertEquals(List.of("Test \u00e9clairage"), seen);
  }

  @Test
  void postProductionPassesNoShowAndAForeignDeviceHandleIsRefused() {
    recordingProducer();
    device = TestSupport.newFakeDevice("ZEL:TEST:2");
    assertTrue(NativeZelDeviceProducer.jpostProductionAction(producer, device));
    assertEquals(0, ProducerTestSupport.lastShowId());
    // The fake device has no stand-alone facet to erase.
    assertFalse(NativeZelDeviceProducer.jpostProductionWriteShow(producer, device));
    // A producer handle where a device is expected, and the reverse.
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertFalse(NativeZelDeviceProducer.jtestDevice(producer, producer));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    assertEquals(0, NativeZelDeviceProducer.jgetProducedDeviceTypeId(device));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    // A listener that is not a production listener.
    assertEquals(0, NativeZelDeviceProducer.jaddCallBackOnProgress(producer, new Object()));
  }

  @Test
  void deletingAProducerFreesItAndTheRegistrationsMadeWithIt() {
    recordingProducer();
    Progress progress = new Progress();
    assertNotEquals(0, NativeZelDeviceProducer.jaddCallBackOnProgress(producer, progress));
    assertEquals(1, ProducerTestSupport.liveRecordingProducers());
    // The library's end leaves a producer and its listener to the Java side.
    NativeKVR.jdestroyInstance();
    library = NativeKVR.jKVR();
    assertEquals(1, TestSupport.liveProxies());
    assertEquals(1, NativeZelDeviceProducer.jgetMinSerialNumber(producer));

    NativeZelDeviceProducer.jdeleteProducer(producer);
    assertEquals(0, ProducerTestSupport.liveRecordingProducers());
    assertEquals(0, TestSupport.liveProxies());
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals("", NativeZelDeviceProducer.jgetProducedDeviceUID(producer, 1));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    // Deleted twice, or 0: nothing.
    NativeZelDeviceProducer.jdeleteProducer(producer);
    NativeZelDeviceProducer.jdeleteProducer(0);
    producer = 0;
  }
}
