package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.KVR;
import com.tellumardine.kvr.KVR_Device;
import com.tellumardine.kvr.KVR_FirmwareManagementInterface;
import com.tellumardine.kvr.KVR_RemoteControlInterface;
import com.tellumardine.kvr.declaration.NativeBootloaderInterface;
import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeDmxComputedStandAloneInterface;
import com.tellumardine.kvr.declaration.NativeFirmwareManagementInterface;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import java.lang.ref.WeakReference;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

class ListenerTest {
  private static final int INVALID_ARGUMENT = 28;
  private static final int STATE_DESTROYED = 12;

  /** Answers arrivals with a fixed value and records what it was told. */
  static class Arrivals extends KVR {
    final boolean answer;
    final List<String> seen = new CopyOnWriteArrayList<>();

    Arrivals(boolean answer) {
      this.answer = answer;
    }

    @Override
    public boolean onDeviceArrival(long device, int status, int busType, String typeName, String description) {
      seen.add(device + " " + status + " " + busType + " " + typeName + " " + description);
      return answer;
    }
  }

  static class States extends KVR_Device {
    final List<String> seen = new CopyOnWriteArrayList<>();

    @Override
    public void onDeviceStateChange(long device, int oldState, int newState) {
      seen.add(device + ":" + oldState + ">" + newState);
    }
  }

  @AfterEach
  void destroyLibrary() {
    NativeKVR.jdestroyInstance();
    assertEquals(0, TestSupport.liveProxies());
  }

  @Test
  void arrivalAnswerReachesTheLibrary() {
    for (boolean answer : new boolean[] {true, false}) {
      for (boolean onNewThread : new boolean[] {false, true}) {
        Arrivals listener = new Arrivals(answer);
        assertEquals(answer,
            TestSupport.hotPlugArrival(listener, 4, 3, "ART NET DEVICE", "\u00e9clairage", onNewThread));
        assertEquals(List.of("0 4 3 ART NET DEVICE \u00e9clairage"), listener.seen);
      }
    }
  }

  @Test
  void refusedArrivalTakesItsHandleAlong() {
    NativeKVR.jKVR();
    assertEquals(3, TestSupport.offerNewDevice(new Arrivals(true)));
    assertEquals(0, TestSupport.offerNewDevice(new Arrivals(false)));
  }

  @Test
  void throwingListenerAnswersFalseAndLeavesNothingPending() {
    KVR listener = new KVR() {
      @Override
      public boolean onDeviceArrival(long device, int status, int busType, String typeName, String description) {
        throw new IllegalStateException("thrown by the host on purpose");
      }
    };
    assertFalse(TestSupport.hotPlugArrival(listener, 0, 3, "", "", true));
    assertFalse(TestSupport.hotPlugArrival(listener, 0, 3, "", "", false));
  }

  @Test
  void missingMethodAnswersFalseWithNothingPending() {
    assertEquals(0, TestSupport.hotPlugLeft(new BareListener(), "com/tellumardine/kvr/test/BareListener"));
    // The base class's own method answers false too.
    assertEquals(0, TestSupport.hotPlugLeft(new KVR(), "com/tellumardine/kvr/KVR"));
  }

  @Test
  void progressTextArrivesUnchanged() {
    List<String> texts = new CopyOnWriteArrayList<>();
    KVR_FirmwareManagementInterface listener = new KVR_FirmwareManagementInterface() {
      @Override
      public void onFirmwareUpdatingProgress(long device, int done, int total, String text) {
        texts.add(done + "/" + total + " " + text);
      }
    };
    String text = "Mise \u00e0 jour \uD83D\uDD27 \u65e5\u672c";
    TestSupport.firmwareProgress(listener, 3, 9, text);
    assertEquals(List.of("3/9 " + text), texts);
  }

  @Test
  void remoteControlPropertiesReachJavaButZoneRecordsDoNot() {
    List<String> seen = new CopyOnWriteArrayList<>();
    KVR_RemoteControlInterface listener = new KVR_RemoteControlInterface() {
      @Override
      public void onPropertyChange(String name, String value) {
        seen.add(name + "=" + value);
      }

      @Override
      public void onPropertyChange(String name, int value) {
        seen.add(name + "#" + value);
      }

      @Override
      public void onConnexionClosed(int errorCode) {
        seen.add("closed " + errorCode);
      }
    };
    TestSupport.remoteControlEvents(listener, "Sc\u00e8ne", "Soir\u00e9e \uD83C\uDF19", 42, 13);
    assertEquals(List.of("Sc\u00e8ne=Soir\u00e9e \uD83C\uDF19", "Sc\u00e8ne#42", "closed 13"), seen);
  }

  @Test
  void stateListenerFollowsTheDeviceUntilRemoved() {
    NativeKVR.jKVR();
    long device = TestSupport.newFakeDevice("FAKE:1");
    try {
      States states = new States();
      WeakReference<States> reference = new WeakReference<>(states);
      int before = TestSupport.liveProxies();
      long proxy = NativeDevice.jaddDeviceStateChangeListener(device, states);
      assertNotEquals(0, proxy);
      TestSupport.setFakeDeviceState(device, 5);
      assertEquals(List.of(device + ":0>5"), states.seen);
      NativeDevice.jremoveDeviceStateChangeListener(device, proxy);
      assertEquals(before, TestSupport.liveProxies());
      TestSupport.setFakeDeviceState(device, 0);
      assertEquals(1, states.seen.size());
      states = null;
      assertTrue(ProfileTest.collected(reference));
    } finally {
      TestSupport.deleteFakeDevice(device);
    }
  }

  @Test
  void destroyedDeviceLeavesTheRegistry() {
    long library = NativeKVR.jKVR();
    long device = TestSupport.newFakeDevice("FAKE:2");
    try {
      States states = new States();
      long proxy = NativeDevice.jaddDeviceStateChangeListener(device, states);
      TestSupport.setFakeDeviceState(device, STATE_DESTROYED);
      // The listener still hears the state in which the device left, with its handle.
      assertEquals(List.of(device + ":0>" + STATE_DESTROYED), states.seen);
      NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
      assertEquals(0, NativeDevice.jaddDeviceStateChangeListener(device, new States()));
      assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
      NativeDevice.jremoveDeviceStateChangeListener(device, proxy);
      assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    } finally {
      TestSupport.deleteFakeDevice(device);
    }
  }

  @Test
  void proxyHandlesAreCheckedAgainstTheirOwnerAndClass() {
    long library = NativeKVR.jKVR();
    long first = TestSupport.newFakeDevice("FAKE:3");
    long second = TestSupport.newFakeDevice("FAKE:4");
    try {
      long proxy = NativeDevice.jaddDeviceStateChangeListener(first, new States());
      int live = TestSupport.liveProxies();
      NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
      NativeDevice.jremoveDeviceStateChangeListener(second, proxy);
      assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
      NativeKVR.jremoveCallBackEnumerate(library, proxy);
      assertEquals(live, TestSupport.liveProxies());
      // A device is not a facet of any of the progress classes.
      for (long handle : new long[] {
               NativeFirmwareManagementInterface.jaddCallBackOnProgress(first, new KVR_FirmwareManagementInterface()),
               NativeBootloaderInterface.jaddCallBackOnProgress(first, new Object()),
               NativeDmxComputedStandAloneInterface.jaddCallBackOnProgress(first, new Object())}) {
        assertEquals(0, handle);
      }
      // A listener that is not of its listener class is refused.
      NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
      assertEquals(0, NativeDevice.jaddDeviceStateChangeListener(first, new Object()));
      assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
      assertEquals(live, TestSupport.liveProxies());
    } finally {
      TestSupport.deleteFakeDevice(first);
      TestSupport.deleteFakeDevice(second);
    }
  }

  @Test
  void libraryListenersComeAndGo() {
    long library = NativeKVR.jKVR();
    int before = TestSupport.liveProxies();
    long enumerate = NativeKVR.jaddCallBackEnumerate(library, new KVR());
    long hotPlug = NativeKVR.jaddCallBackHotPlug(library, new KVR());
    assertNotEquals(0, enumerate);
    assertNotEquals(0, hotPlug);
    assertEquals(before + 2, TestSupport.liveProxies());
    // Each handle names its own kind of proxy.
    NativeKVR.jremoveCallBackEnumerate(library, hotPlug);
    assertEquals(before + 2, TestSupport.liveProxies());
    NativeKVR.jremoveCallBackHotPlug(library, (int) hotPlug);
    NativeKVR.jremoveCallBackEnumerate(library, enumerate);
    assertEquals(before, TestSupport.liveProxies());
    // Left registered: jdestroyInstance deletes it (checked after each test).
    NativeKVR.jaddCallBackEnumerate(library, new KVR());
  }
}
