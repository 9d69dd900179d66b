package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.declaration.NativeChannelSetting;
import com.tellumardine.kvr.declaration.NativeCsaShow;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeScene;
import com.tellumardine.kvr.declaration.NativeShow;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class ShowFunctionsTest {
  private static final int OUT_OF_BOUNDS = 23;
  private static final int INVALID_ARGUMENT = 28;

  private long library;
  private long show;
  private long scene;

  @BeforeEach
  void makeShow() {
    library = NativeKVR.jKVR();
    show = ShowTestSupport.newShow(4);
    scene = ShowTestSupport.addScene(show, 1, 2, 10);
  }

  @AfterEach
  void deleteShow() {
    NativeShow.jdeleteAndCleanContents(show);
    NativeShow.jdeleteShow(show);
    NativeKVR.jdestroyInstance();
  }

  private void clearError() { NativeObject.jKVR_SetErrorD(0, "", false, "", 0); }

  private int lastError() { return NativeKVR.jgetLastError(library); }

  /** Whether the scene handle is refused as stale. */
  private boolean sceneIsGone(long handle) {
    clearError();
    NativeScene.jgetLoopCount(handle);
    return lastError() == INVALID_ARGUMENT;
  }

  @Test
  void showChannels() {
    assertEquals(4, NativeShow.jgetChannelsCount(show));
    assertEquals(1, NativeShow.jgetSceneCount(show));
    NativeShow.jsetFisrtChannel(show, 17);
    assertEquals(17, NativeShow.jgetFirstChannel(show));
    // Only the low 32 bits of the count are used.
    NativeShow.jsetChannelsCount(show, (1L << 32) | 6);
    assertEquals(6, NativeShow.jgetChannelsCount(show));
  }

  @Test
  void channelSettingsOfTheShow() {
    long setting = NativeShow.jchannelSetting(show, 2);
    assertNotEquals(0, setting);
    assertEquals(setting, NativeShow.jchannelSetting(show, 2));
    NativeChannelSetting.jsetChannelType(setting, 25);
    NativeChannelSetting.jsetDimmer(setting, true);
    NativeChannelSetting.jsetFade(setting, true);
    assertEquals(25, NativeChannelSetting.jgetChannelType(setting));
    assertTrue(NativeChannelSetting.jisDimmer(setting));
    assertTrue(NativeChannelSetting.jisFade(setting));
    NativeChannelSetting.jsetFade(setting, false);
    assertFalse(NativeChannelSetting.jisFade(setting));

    clearError();
    assertEquals(0, NativeShow.jchannelSetting(show, 4));
    assertEquals(OUT_OF_BOUNDS, lastError());

    // Resizing moves the settings: the old handles leave.
    NativeShow.jsetChannelsCount(show, 300);
    clearError();
    assertEquals(0, NativeChannelSetting.jgetChannelType(setting));
    assertEquals(INVALID_ARGUMENT, lastError());
    long moved = NativeShow.jchannelSetting(show, 2);
    assertEquals(25, NativeChannelSetting.jgetChannelType(moved));
    // And they leave with the show.
    NativeShow.jdeleteAndCleanContents(show);
    NativeShow.jdeleteShow(show);
    show = 0;
    clearError();
    assertFalse(NativeChannelSetting.jisDimmer(moved));
    assertEquals(INVALID_ARGUMENT, lastError());
  }

  @Test
  void customFiles() {
    long bytes = ShowTestSupport.newByteArray(8);
    NativeShow.jaddCustomFile1(show, "bytes.bin", 0);
    assertEquals(-1, ShowTestSupport.customFileSize(show, "bytes.bin"));
    NativeShow.jaddCustomFile1(show, "bytes.bin", bytes);
    assertEquals(-2, ShowTestSupport.customFileSize(show, "bytes.bin"));

    long stream = ShowTestSupport.newStream("0123456789");
    double[] sizes = {1024.0, 0.5, -3.0, Double.NaN, 1e30, 4294967296.0};
    long[] passed = {1024, 0, 0, 0, -1L, 4294967296L};
    for (int i = 0; i < sizes.length; ++i) {
      NativeShow.jaddCustomFile2(show, "s", stream, sizes[i]);
      assertEquals(passed[i], ShowTestSupport.customFileSize(show, "s"), "size " + sizes[i]);
    }
    // No file without a stream: it would be read through a null stream.
    clearError();
    NativeShow.jaddCustomFile2(show, "none", 0, 5.0);
    assertEquals(INVALID_ARGUMENT, lastError());
    assertEquals(-1, ShowTestSupport.customFileSize(show, "none"));
    NativeShow.jdeleteAndCleanContents(show);
    NativeShow.jdeleteShow(show);
    show = 0;
    ShowTestSupport.deleteByteArray(bytes);
    ShowTestSupport.deleteStream(stream);
  }

  @Test
  void sceneNamesRoundTripAsUtf16() {
    for (String name : new String[] {"Kitchen", "Scène", "", "\u8336\uD83C\uDFB5"}) {
      NativeScene.jsetName(scene, name);
      assertEquals(name, NativeScene.jgetName(scene));
    }
    NativeScene.jsetName(scene, null);
    assertEquals("\u8336\uD83C\uDFB5", NativeScene.jgetName(scene));
  }

  @Test
  void sceneFieldsTakeTheirWidth() {
    NativeScene.jsetPortTriger(scene, (byte) -1);
    assertEquals(255, NativeScene.jgetPortTriger(scene));
    NativeScene.jsetPortTriger(scene, (byte) 7);
    assertEquals(7, NativeScene.jgetPortTriger(scene));
    NativeScene.jsetLoopCount(scene, 0x12C);
    assertEquals(0x2C, NativeScene.jgetLoopCount(scene));
    NativeScene.jsetNextSceneIndex(scene, 0x1FFFE);
    assertEquals(0xFFFE, NativeScene.jgetNextSceneIndex(scene));
    NativeScene.jsetUseNextScene(scene, true);
    assertTrue(NativeScene.jgetUseNextScene(scene));
    NativeScene.jsetJumpedScene(scene, true);
    assertTrue(NativeScene.jisJumpedScene(scene));
    assertTrue(NativeScene.jisValid(scene));
    assertEquals(240, NativeScene.jgetDurationCycle(scene));
    long empty = ShowTestSupport.newScene(show);
    assertFalse(NativeScene.jisValid(empty));
    NativeScene.jdeleteScene(empty);
  }

  @Test
  void valuesGoOnlyIntoAByteArrayLargeEnough() {
    long shortArray = ShowTestSupport.newByteArray(3);
    clearError();
    NativeScene.jgetValuesAt(scene, shortArray, 0);
    assertEquals(OUT_OF_BOUNDS, lastError());
    assertArrayEquals(new byte[] {(byte) 0xEE, (byte) 0xEE, (byte) 0xEE}, ShowTestSupport.bytesOf(shortArray));
    clearError();
    NativeScene.jgetValuesAt(scene, 12345, 0);
    assertEquals(INVALID_ARGUMENT, lastError());

    long values = ShowTestSupport.newByteArray(5);
    for (long time : new long[] {0, 100, 200}) {
      NativeScene.jgetValuesAt(scene, values, time);
      byte[] got = ShowTestSupport.bytesOf(values);
      for (int c = 0; c < 4; ++c) {
        assertEquals(got[c] & 0xFF, NativeScene.jgetValueAt(scene, c, time), "channel " + c + " at " + time);
      }
      // Past the show's channels nothing is written.
      assertEquals((byte) 0xEE, got[4]);
    }
    // In the first step's wait the first step's values hold.
    assertEquals(11, NativeScene.jgetValueAt(scene, 1, 0));
    clearError();
    assertEquals(0, NativeScene.jgetValueAt(scene, 4, 0));
    assertEquals(OUT_OF_BOUNDS, lastError());
    ShowTestSupport.deleteByteArray(shortArray);
    ShowTestSupport.deleteByteArray(values);
  }

  @Test
  void triggersHaveOneHolder() {
    long trigger = ShowTestSupport.newTrigger(7, 30);
    NativeScene.jaddTimeTriger(scene, trigger);
    assertEquals(1, NativeScene.jgetTimeTriggerCount(scene));
    assertEquals(trigger, NativeScene.jgetTimeTriger(scene, 0));
    assertEquals(0, NativeScene.jgetTimeTriger(scene, 1));
    // A held trigger is not Java's to give again or to free.
    long other = ShowTestSupport.newScene(show);
    clearError();
    NativeScene.jaddTimeTriger(other, trigger);
    assertEquals(INVALID_ARGUMENT, lastError());
    assertEquals(0, NativeScene.jgetTimeTriggerCount(other));
    assertFalse(ShowTestSupport.deleteTrigger(trigger));

    long replacement = ShowTestSupport.newTrigger(8, 0);
    clearError();
    NativeScene.jsetTimeTrigger(scene, 1, replacement);
    assertEquals(OUT_OF_BOUNDS, lastError());
    NativeScene.jsetTimeTrigger(scene, 0, replacement);
    assertEquals(replacement, NativeScene.jgetTimeTriger(scene, 0));
    // The replaced one is Java's again.
    assertTrue(ShowTestSupport.deleteTrigger(trigger));

    clearError();
    NativeScene.jremoveTimeTriger(scene, 3);
    assertEquals(OUT_OF_BOUNDS, lastError());
    NativeScene.jremoveTimeTriger(scene, 0);
    assertEquals(0, NativeScene.jgetTimeTriggerCount(scene));
    assertTrue(ShowTestSupport.deleteTrigger(replacement));
    NativeScene.jdeleteScene(other);
  }

  @Test
  void cleaningASceneRetiresWhatItFrees() {
    long trigger = ShowTestSupport.newTrigger(7, 30);
    NativeScene.jaddTimeTriger(scene, trigger);
    long step = ShowTestSupport.stepOf(scene, 0);
    assertNotEquals(0, step);
    NativeScene.jdeleteAndCleanContents(scene);
    assertFalse(NativeScene.jisValid(scene));
    clearError();
    assertEquals(0, NativeScene.jgetTimeTriggerCount(scene));
    assertEquals(0, lastError());
    assertFalse(ShowTestSupport.deleteTrigger(trigger));
    assertFalse(ShowTestSupport.deleteStep(step));
  }

  @Test
  void deletingAHeldSceneTakesItOutOfItsShow() {
    long trigger = ShowTestSupport.newTrigger(7, 30);
    NativeScene.jaddTimeTriger(scene, trigger);
    long step = ShowTestSupport.stepOf(scene, 1);
    long kept = ShowTestSupport.addScene(show, 2, 1, 50);
    assertEquals(2, NativeShow.jgetSceneCount(show));

    NativeScene.jdeleteScene(scene);
    assertTrue(sceneIsGone(scene));
    assertEquals(1, NativeShow.jgetSceneCount(show));
    // What the scene held is Java's again.
    assertTrue(ShowTestSupport.deleteTrigger(trigger));
    assertTrue(ShowTestSupport.deleteStep(step));

    // Cleaning the show frees only the scene it still holds, and retires it.
    long keptStep = ShowTestSupport.stepOf(kept, 0);
    NativeShow.jdeleteAndCleanContents(show);
    assertEquals(0, NativeShow.jgetSceneCount(show));
    assertTrue(sceneIsGone(kept));
    assertFalse(ShowTestSupport.deleteStep(keptStep));
  }

  @Test
  void deletingAShowLeavesItsScenesToJava() {
    long number2 = ShowTestSupport.addScene(show, 2, 1, 50);
    NativeShow.jdeleteShow(show);
    show = 0;
    assertFalse(sceneIsGone(scene));
    assertEquals(0, NativeScene.jgetLoopCount(scene));
    for (long held : new long[] {scene, number2}) {
      long step = ShowTestSupport.stepOf(held, 0);
      NativeScene.jdeleteAndCleanContents(held);
      NativeScene.jdeleteScene(held);
      assertTrue(sceneIsGone(held));
      assertFalse(ShowTestSupport.deleteStep(step));
    }
    NativeShow.jdeleteShow(0);
    NativeScene.jdeleteScene(0);
  }

  @Test
  void aSceneHeldUnderTwoNumbersIsTakenOutOfBoth() {
    long copy = ShowTestSupport.newShow(4);
    long shared = ShowTestSupport.addScene(copy, 1, 1, 0);
    ShowTestSupport.holdAlsoUnder(copy, 3, shared);
    assertEquals(2, ShowTestSupport.sceneNumbersHolding(copy, shared));
    NativeScene.jdeleteAndCleanContents(shared);
    NativeScene.jdeleteScene(shared);
    assertEquals(0, NativeShow.jgetSceneCount(copy));
    NativeShow.jdeleteAndCleanContents(copy);
    NativeShow.jdeleteShow(copy);
  }

  @Test
  void aPictureIsHandedOverAndGivenBack() {
    long picture = ShowTestSupport.newStream("png");
    assertNotEquals(0, picture);
    NativeScene.jsetPicture(scene, picture);
    assertEquals(picture, NativeScene.jgetPicture(scene));
    // Held by the scene, it is not Java's to free.
    clearError();
    ShowTestSupport.deleteStream(picture);
    assertEquals(INVALID_ARGUMENT, lastError());
    // Replaced or taken away, it is Java's again.
    NativeScene.jsetPicture(scene, 0);
    assertEquals(0, NativeScene.jgetPicture(scene));
    clearError();
    ShowTestSupport.deleteStream(picture);
    assertEquals(0, lastError());

    long freed = ShowTestSupport.newStream("jpg");
    NativeScene.jsetPicture(scene, freed);
    NativeScene.jdeleteAndCleanContents(scene);
    assertEquals(0, NativeScene.jgetPicture(scene));
    clearError();
    ShowTestSupport.deleteStream(freed);
    assertEquals(INVALID_ARGUMENT, lastError());
  }

  @Test
  void deletingAShowFreesTheScenesNoHandleReachesOnceEach() {
    long held = ShowTestSupport.showWithUnhandledScenes();
    assertEquals(2, ShowTestSupport.countedScenesAlive());
    NativeShow.jdeleteShow(held);
    assertEquals(0, ShowTestSupport.countedScenesAlive());

    long computed = ShowTestSupport.showWithUnhandledScenes();
    NativeCsaShow.jdeleteCsaShow(computed);
    assertEquals(0, ShowTestSupport.countedScenesAlive());
  }
}
