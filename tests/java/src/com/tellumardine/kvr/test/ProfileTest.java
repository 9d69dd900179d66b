package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.KVR_SoftwareProfile;
import com.tellumardine.kvr.declaration.NativeKVR;
import java.lang.ref.WeakReference;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

class ProfileTest {
  /** Supports no bus and records the bus questions it is asked. */
  static class RecordingProfile extends KVR_SoftwareProfile {
    final List<Integer> asked = new CopyOnWriteArrayList<>();

    @Override
    public boolean getBusSupport(int busType) {
      asked.add(busType);
      return false;
    }

    @Override
    public boolean updateDeviceListOnManualChange(int busType) {
      return busType == 3;
    }
  }

  @AfterEach
  void destroyLibrary() {
    NativeKVR.jdestroyInstance();
  }

  @Test
  void javaProfileAnswersTheLibrary() {
    long library = NativeKVR.jKVR();
    RecordingProfile profile = new RecordingProfile();
    NativeKVR.jsetSoftware(library, 7, "Java host", profile);
    assertEquals(7, NativeKVR.jgetSoftware(library));
    assertFalse(TestSupport.isStandardProfile());
    // setSoftware asked about the four bus types; the Art-Net one is 3.
    assertTrue(profile.asked.contains(3), profile.asked.toString());
    profile.asked.clear();
    assertFalse(TestSupport.askBusSupport(3));
    assertEquals(List.of(3), profile.asked);
    assertTrue(TestSupport.askUpdateDeviceListOnManualChange(3));
    assertFalse(TestSupport.askUpdateDeviceListOnManualChange(2));
  }

  @Test
  void nullProfileSetsTheStandardOne() {
    long library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 3, "Java host", null);
    assertEquals(3, NativeKVR.jgetSoftware(library));
    assertTrue(TestSupport.isStandardProfile());
  }

  @Test
  void missingProfileMethodAnswersFalseWithNothingPending() {
    int bits = TestSupport.askProxyUpdateDeviceList(new BareProfile(), "com/tellumardine/kvr/test/BareProfile", 3);
    assertEquals(0, bits);
  }

  @Test
  void nullNameSetsNothing() {
    long library = NativeKVR.jKVR();
    int before = TestSupport.liveProxies();
    NativeKVR.jsetSoftware(library, 5, null, new RecordingProfile());
    assertEquals(-1, NativeKVR.jgetSoftware(library));
    assertEquals(before, TestSupport.liveProxies());
  }

  @Test
  void refusedProfileIsReleasedAtOnce() {
    long library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "first", new RecordingProfile());
    int before = TestSupport.liveProxies();
    WeakReference<Object> second = new WeakReference<>(new RecordingProfile());
    NativeKVR.jsetSoftware(library, 2, "second", second.get());
    assertEquals(1, NativeKVR.jgetSoftware(library));
    assertEquals(before, TestSupport.liveProxies());
    assertTrue(collected(second));
  }

  @Test
  void profileIsReleasedWithTheLibrary() {
    long library = NativeKVR.jKVR();
    WeakReference<Object> profile = new WeakReference<>(new RecordingProfile());
    NativeKVR.jsetSoftware(library, 1, "Java host", profile.get());
    NativeKVR.jdestroyInstance();
    assertTrue(collected(profile));
  }

  /** Whether the object goes once nothing but the reference holds it. */
  static boolean collected(WeakReference<?> reference) {
    for (int attempt = 0; attempt < 50 && reference.get() != null; ++attempt) {
      System.gc();
      try {
        Thread.sleep(10);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    return reference.get() == null;
  }
}
