package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.KVR_RemoteControlInterface;
import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeIntSet;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeRemoteControlInterface;
import com.tellumardine.kvr.declaration.NativeStringList;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class RemoteControlFunctionsTest {
  private static final int OUT_OF_BOUNDS = 23;
  private static final int INVALID_ARGUMENT = 28;
  private static final int FIRMWARE_TOO_OLD = 36;
  // Bounded waits for what the receive thread reports; the tests never judge how long it took.
  private static final long LIMIT_SECONDS = 30;

  /** Every notification in order: "name=value" for numbers, "name:text" for texts. */
  static class Heard extends KVR_RemoteControlInterface {
    final List<String> seen = new CopyOnWriteArrayList<>();
    final CountDownLatch statusEnded = new CountDownLatch(1);
    final CountDownLatch closed = new CountDownLatch(1);
    final boolean throwOnTexts;

    Heard(boolean throwOnTexts) {
      this.throwOnTexts = throwOnTexts;
    }

    Heard() {
      this(false);
    }

    @Override
    public void onPropertyChange(String name, String value) {
      seen.add(name + ":" + value);
      if (throwOnTexts) throw new IllegalStateException("a host listener that throws");
    }

    @Override
    public void onPropertyChange(String name, int value) {
      seen.add(name + "=" + value);
      if (name.equals("EndStatusMessage")) statusEnded.countDown();
    }

    @Override
    public void onConnexionClosed(int errorCode) {
      seen.add("closed " + errorCode);
      closed.countDown();
    }
  }

  private static int nextHost = 240;
  private long library;
  private long facet;

  @BeforeEach
  void openSimulatedBrane3A() {
    library = NativeKVR.jKVR();
    long device = ProducerTestSupport.openBrane3A(nextHost++);
    assertNotEquals(0, device);
    facet = NativeDevice.jgetRemoteControlInterface(device);
    assertNotEquals(0, facet, NativeKVR.jgetLastErrorDescription(library));
  }

  @AfterEach
  void closeSimulatedBrane3A() {
    ProducerTestSupport.closeBrane3A();
    NativeKVR.jdestroyInstance();
    assertEquals(0, TestSupport.liveProxies());
  }

  private static List<String> texts(long list) {
    List<String> texts = new ArrayList<>();
    for (int i = 0; i < NativeStringList.jsize(list); ++i) texts.add(NativeStringList.jget(list, i));
    return texts;
  }

  @Test
  void statusMessageReachesTheListenerAndAnOlderFormatEndsRemoteControl() throws InterruptedException {
    Heard heard = new Heard();
    long proxy = NativeRemoteControlInterface.jaddListener(facet, heard);
    assertNotEquals(0, proxy);
    // A listener that throws on every text: its exception is cleared, the receive thread goes on.
    Heard throwing = new Heard(true);
    long throwingProxy = NativeRemoteControlInterface.jaddListener(facet, throwing);
    assertTrue(NativeRemoteControlInterface.jstartRemoteControling(facet), NativeKVR.jgetLastErrorDescription(library));
    assertTrue(NativeRemoteControlInterface.jisRemoteControlStarted(facet));
    assertTrue(ProducerTestSupport.waitForRemoteConnection());

    assertTrue(ProducerTestSupport.sendStatusMessage(1, 3, 99, "Show", 4, 0));
    assertTrue(heard.statusEnded.await(LIMIT_SECONDS, TimeUnit.SECONDS));
    assertEquals("Version=1", heard.seen.get(0));
    assertTrue(heard.seen.contains("SceneNumber=3"));
    assertTrue(heard.seen.contains("SceneName:Show"));
    assertTrue(heard.seen.contains("DimmerValue=99"));
    assertEquals("EndStatusMessage=1", heard.seen.get(heard.seen.size() - 1));
    assertTrue(throwing.statusEnded.await(LIMIT_SECONDS, TimeUnit.SECONDS));
    assertEquals(heard.seen, throwing.seen);

    // The device's own events: known ones go out, others are refused.
    assertTrue(NativeRemoteControlInterface.jsendEvent(facet, "Dimmer", 128, false));
    assertFalse(NativeRemoteControlInterface.jsendEvent(facet, "dimmer", 1, false));
    assertFalse(NativeRemoteControlInterface.jsendEvent(facet, null, 1, false));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));

    // A format-4 message of version 3 comes from a firmware too old: the device ends remote control.
    assertTrue(ProducerTestSupport.sendStatusMessage(4, 0, 0, "", 3, 11));
    assertTrue(heard.closed.await(LIMIT_SECONDS, TimeUnit.SECONDS));
    assertEquals("closed " + FIRMWARE_TOO_OLD, heard.seen.get(heard.seen.size() - 1));
    assertFalse(NativeRemoteControlInterface.jisRemoteControlStarted(facet));

    NativeRemoteControlInterface.jremoveListener(facet, proxy);
    NativeRemoteControlInterface.jremoveListener(facet, throwingProxy);
    assertEquals(0, TestSupport.liveProxies());
  }

  @Test
  void stoppingTellsTheListenerWithTheCodeUntilItIsRemoved() {
    Heard heard = new Heard();
    long proxy = NativeRemoteControlInterface.jaddListener(facet, heard);
    assertTrue(NativeRemoteControlInterface.jstartRemoteControling(facet), NativeKVR.jgetLastErrorDescription(library));
    NativeRemoteControlInterface.jstopRemoteControling(facet, 13);
    assertFalse(NativeRemoteControlInterface.jisRemoteControlStarted(facet));
    assertEquals(List.of("closed 13"), heard.seen);

    NativeRemoteControlInterface.jremoveListener(facet, proxy);
    assertTrue(NativeRemoteControlInterface.jstartRemoteControling(facet), NativeKVR.jgetLastErrorDescription(library));
    NativeRemoteControlInterface.jstopRemoteControling(facet, 0);
    assertEquals(List.of("closed 13"), heard.seen);
    // Removed twice: refused; a listener of another class is not taken.
    NativeRemoteControlInterface.jremoveListener(facet, proxy);
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    assertEquals(0, NativeRemoteControlInterface.jaddListener(facet, new Object()));
  }

  @Test
  void supportedEventsPropertiesAndEventTypesComeAsJavaOwnedCopies() {
    long events = NativeRemoteControlInterface.jgetSupportedEvent(facet);
    assertEquals(List.of("Set", "OnOff", "Right", "Scene", "Speed", "Hand", "Cancel", "Left", "Dimmer", "Color",
        "Slider"), texts(events));
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals("", NativeStringList.jget(events, 11));
    assertEquals(OUT_OF_BOUNDS, NativeKVR.jgetLastError(library));
    assertEquals("", NativeStringList.jget(events, -1));

    long properties = NativeRemoteControlInterface.jgetSupportedProperties(facet);
    List<String> names = texts(properties);
    assertEquals(28, names.size(), names.toString());
    assertEquals(List.of("Version", "SceneNumber", "SceneName"), names.subList(0, 3));
    assertEquals("Authenticated", names.get(27));

    Object[][] cases = {{"Slider", new int[] {1, 2, 3, 8}}, {"Dimmer", new int[] {1, 2, 3}}};
    for (Object[] each : cases) {
      long types = NativeRemoteControlInterface.jgetSupportedEventType(facet, (String) each[0]);
      int[] expected = (int[]) each[1];
      assertEquals(expected.length, NativeIntSet.jsize(types), (String) each[0]);
      for (int i = 0; i < expected.length; ++i) assertEquals(expected[i], NativeIntSet.jget(types, i));
      assertEquals(0, NativeIntSet.jget(types, expected.length));
      NativeIntSet.jdelete(types);
      // Freed: its handle is stale.
      NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
      assertEquals(0, NativeIntSet.jsize(types));
      assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    }
    assertEquals(0, NativeRemoteControlInterface.jgetSupportedEventType(facet, null));

    // A list is no set.
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals(0, NativeIntSet.jsize(events));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    NativeStringList.jdelete(events);
    NativeStringList.jdelete(properties);
    NativeStringList.jdelete(0);
    assertEquals(0, NativeStringList.jsize(events));
  }

  @Test
  void argumentsReachTheFacetAsItsOperationsTakeThem() {
    long recording = ProducerTestSupport.newRecordingRemoteControl();
    try {
      assertTrue(NativeRemoteControlInterface.jstartRemoteControling(recording));
      assertEquals("start 0", ProducerTestSupport.lastRemoteControlCall());
      NativeRemoteControlInterface.jemitAllStatusValues(recording);
      assertEquals("emit all", ProducerTestSupport.lastRemoteControlCall());
      // The low 32 bits of scene and value3, the low 16 of value1 and value2.
      assertTrue(NativeRemoteControlInterface.jtrigerScene(recording, 5, (1L << 32) | 7, 0x12345, -1, (1L << 33) | 9));
      assertEquals("trigger 5 7 9029 65535 9", ProducerTestSupport.lastRemoteControlCall());
      assertTrue(NativeRemoteControlInterface.jsendEvent(recording, "Sc\u00e8ne", 3, true));
      assertEquals("event Sc\u00e8ne 3 1", ProducerTestSupport.lastRemoteControlCall());

      long bytes = ProducerTestSupport.newByteArray();
      assertTrue(NativeRemoteControlInterface.jreadRemoteFile(recording, "Sc\u00e8ne.bin", bytes));
      assertEquals("content of Sc\u00e8ne.bin", ProducerTestSupport.takeByteArrayText(bytes));
      NativeRemoteControlInterface.jstopRemoteControling(recording, 0);
      assertFalse(NativeRemoteControlInterface.jisRemoteControlStarted(recording));
    } finally {
      ProducerTestSupport.deleteRecordingRemoteControl();
    }
    // The facet has gone: its handle is stale.
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertFalse(NativeRemoteControlInterface.jisRemoteControlStarted(recording));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
  }

  @Test
  void aFileIsReadOnlyIntoAByteArrayHandle() {
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertFalse(NativeRemoteControlInterface.jreadRemoteFile(facet, "show.bin", 0));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    assertFalse(NativeRemoteControlInterface.jreadRemoteFile(facet, "show.bin", facet));
    assertFalse(NativeRemoteControlInterface.jreadRemoteFile(facet, null, 0));
  }
}
