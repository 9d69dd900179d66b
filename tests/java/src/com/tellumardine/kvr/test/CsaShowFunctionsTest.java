package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.declaration.NativeChannelSetting;
import com.tellumardine.kvr.declaration.NativeCsaScene;
import com.tellumardine.kvr.declaration.NativeCsaShow;
import com.tellumardine.kvr.declaration.NativeCsaStep;
import com.tellumardine.kvr.declaration.NativeDmxComputedStandAloneInterface;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeScene;
import com.tellumardine.kvr.declaration.NativeShow;
import com.tellumardine.kvr.declaration.NativeTimeTrigger;
import com.tellumardine.kvr.declaration.NativeTtBetween2DaySpecificHour;
import com.tellumardine.kvr.declaration.NativeTtBetween2dayBetween2hourRepeatedly;
import com.tellumardine.kvr.declaration.NativeTtEveryDayBetween2hourRepeatedly;
import com.tellumardine.kvr.declaration.NativeTtEveryDaySpecificHour;
import com.tellumardine.kvr.declaration.NativeTtSpecificDayBetween2hourRepeatedly;
import com.tellumardine.kvr.declaration.NativeTtSpecificDaySpecificHour;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class CsaShowFunctionsTest {
  private static final int OUT_OF_BOUNDS = 23;
  private static final int INVALID_ARGUMENT = 28;

  private long library;
  private final List<Long> shows = new ArrayList<>();

  @BeforeEach
  void startLibrary() {
    library = NativeKVR.jKVR();
  }

  @AfterEach
  void freeShows() {
    for (long show : shows) NativeCsaShow.jdeleteCsaShow(show);
    NativeKVR.jdestroyInstance();
  }

  private long show(long channels) {
    long show = NativeCsaShow.jCsaShow2(channels);
    assertNotEquals(0, show);
    shows.add(show);
    return show;
  }

  /** The error of the calls since the last check; cleared for the next one. */
  private void assertLastError(int code, String what) {
    assertEquals(code, NativeKVR.jgetLastError(library), what);
    NativeObject.jKVR_SetErrorD(0, "", false, "CsaShowFunctionsTest.java", 0);
  }

  private static long step(long show, int firstValue, long fade, long wait) {
    long step = NativeCsaStep.jCsaStep(show);
    for (int c = 0; c < NativeCsaStep.jgetChannelsCount(step); ++c)
      NativeCsaStep.jsetValue(step, c, firstValue + c * 10);
    NativeCsaStep.jsetFadeTime(step, fade);
    NativeCsaStep.jsetWaitTime(step, wait);
    return step;
  }

  @Test
  void overloadsReachTheDocumentedDefaults() {
    long[][] cases = {
        {NativeCsaShow.jCsaShow3(), 512, 1},
        {NativeCsaShow.jCsaShow2(24), 24, 1},
        {NativeCsaShow.jCsaShow1(16, 5), 16, 5},
    };
    for (long[] c : cases) {
      shows.add(c[0]);
      assertEquals(c[1], NativeShow.jgetChannelsCount(c[0]));
      assertEquals(c[2], NativeShow.jgetFirstChannel(c[0]));
    }
  }

  @Test
  void codedValuesAndConstants() {
    assertEquals(1225, NativeTimeTrigger.jtoCodedDay(25, 12));
    assertEquals(1439, NativeTimeTrigger.jtoCodedHour(23, 59));
    // Kept to 16 bits.
    assertEquals((700 * 100 + 5) & 0xFFFF, NativeTimeTrigger.jtoCodedDay(5, 700));
    assertEquals(0xB2A, NativeTtEveryDaySpecificHour.jAfterSunrise(1, 30));
    assertEquals(0x12C1, NativeTtEveryDaySpecificHour.jBeforeSunset(0, 15));
    assertEquals(((12 + 2) * 60 + 5) | 0x1000, NativeTtEveryDaySpecificHour.jAfterSunset(2, 5));
    assertEquals(((12 - 3) * 60 - 10) | 0x800, NativeTtEveryDaySpecificHour.jBeforeSunrise(3, 10));
    // No range is kept: 13 hours before the sun is below zero in 32 bits.
    assertEquals((-60) | 0x800, NativeTtEveryDaySpecificHour.jBeforeSunrise(13, 0));
    assertEquals(40, NativeCsaStep.jgetTimeGranularity());
    assertEquals(2621400, NativeCsaStep.jgetMaxTime());
    long scene = NativeCsaScene.jcsaScene(show(4));
    assertFalse(NativeCsaScene.jloadFromByteArray(scene, 0, 3, 0, 0));
    NativeCsaScene.jdeleteCsaScene(scene);
  }

  @Test
  void triggerFieldsAndKinds() {
    long everyDay = NativeTtEveryDaySpecificHour.jTtEveryDaySpecificHour3(8, 30);
    assertEquals(510, NativeTtEveryDaySpecificHour.jgetTriggerHour(everyDay));
    NativeTtEveryDaySpecificHour.jsetTriggerHour1(everyDay, 0x10000 + 75);
    assertEquals(75, NativeTtEveryDaySpecificHour.jgetTriggerHour(everyDay));
    NativeTtEveryDaySpecificHour.jsetSunHourMode(everyDay, 1);
    assertEquals(1, NativeTtEveryDaySpecificHour.jgetSunHourMode(everyDay));
    assertEquals(1234,
        NativeTtEveryDaySpecificHour.jgetTriggerHour(NativeTtEveryDaySpecificHour.jTtEveryDaySpecificHour2(1234)));

    long oneDay = NativeTtSpecificDaySpecificHour.jTtSpecificDaySpecificHour2(25, 12, 20, 0);
    assertEquals(1225, NativeTtSpecificDaySpecificHour.jgetTriggedDay(oneDay));
    // A one-day trigger is an every-day trigger with a day.
    assertEquals(1200, NativeTtEveryDaySpecificHour.jgetTriggerHour(oneDay));
    NativeTtSpecificDaySpecificHour.jsetTriggerDay(oneDay, 101);
    assertEquals(101, NativeTtSpecificDaySpecificHour.jgetTriggedDay(oneDay));
    long coded = NativeTtSpecificDaySpecificHour.jTtSpecificDaySpecificHour3(704, 90);
    assertEquals(704, NativeTtSpecificDaySpecificHour.jgetTriggedDay(coded));
    assertEquals(90, NativeTtEveryDaySpecificHour.jgetTriggerHour(coded));

    long repeated = NativeTtEveryDayBetween2hourRepeatedly.jTtEveryDayBetween2hourRepeatedly();
    NativeTtEveryDayBetween2hourRepeatedly.jsetStartingHour(repeated, 600);
    NativeTtEveryDayBetween2hourRepeatedly.jsetEndingHour(repeated, 720);
    NativeTtEveryDayBetween2hourRepeatedly.jsetRepeatHour(repeated, 15);
    assertEquals(600, NativeTtEveryDayBetween2hourRepeatedly.jgetStartingHour(repeated));
    assertEquals(720, NativeTtEveryDayBetween2hourRepeatedly.jgetEndingHour(repeated));
    assertEquals(15, NativeTtEveryDayBetween2hourRepeatedly.jgetRepeatHour(repeated));

    long dayRepeated = NativeTtSpecificDayBetween2hourRepeatedly.jTtSpecificDayBetween2hourRepeatedly();
    NativeTtSpecificDayBetween2hourRepeatedly.jsetTriggerDay(dayRepeated, 3201);
    assertEquals(3201, NativeTtSpecificDayBetween2hourRepeatedly.jgetTriggedDay(dayRepeated));

    long between = NativeTtBetween2DaySpecificHour.jTtBetween2DaySpecificHour();
    NativeTtBetween2DaySpecificHour.jsetStartingDay(between, 301);
    NativeTtBetween2DaySpecificHour.jsetEndingDay(between, 1031);
    assertEquals(301, NativeTtBetween2DaySpecificHour.jgetStartingDay(between));
    assertEquals(1031, NativeTtBetween2DaySpecificHour.jgetEndingDay(between));

    long betweenRepeated = NativeTtBetween2dayBetween2hourRepeatedly.jTtBetween2dayBetween2hourRepeatedly();
    NativeTtBetween2dayBetween2hourRepeatedly.jsetStartingDay(betweenRepeated, 1201);
    NativeTtBetween2dayBetween2hourRepeatedly.jsetEndingDay(betweenRepeated, 1224);
    assertEquals(1201, NativeTtBetween2dayBetween2hourRepeatedly.jgetStartingDay(betweenRepeated));
    assertEquals(1224, NativeTtBetween2dayBetween2hourRepeatedly.jgetEndingDay(betweenRepeated));

    // A trigger of another kind, or a handle of another class, is refused.
    assertEquals(0, NativeTtEveryDaySpecificHour.jgetTriggerHour(repeated));
    assertLastError(INVALID_ARGUMENT, "repeated trigger read as one at one time");
    assertEquals(0, NativeTtBetween2DaySpecificHour.jgetStartingDay(betweenRepeated));
    assertLastError(INVALID_ARGUMENT, "repeated trigger read as one at one time");
    assertEquals(0, NativeTtSpecificDaySpecificHour.jgetTriggedDay(show(2)));
    assertLastError(INVALID_ARGUMENT, "show read as a trigger");

    for (long t : new long[] {everyDay, oneDay, coded, repeated, dayRepeated, between, betweenRepeated})
      NativeTimeTrigger.jdeleteTimeTrigger(t);
    assertEquals(0, NativeTtBetween2DaySpecificHour.jgetStartingDay(between));
    assertLastError(INVALID_ARGUMENT, "freed trigger");
    NativeTimeTrigger.jdeleteTimeTrigger(0);
  }

  @Test
  void stepChannelsAndTimes() {
    long show = show(4);
    long step = NativeCsaStep.jCsaStep(show);
    assertEquals(4, NativeCsaStep.jgetChannelsCount(step));
    NativeCsaStep.jsetValue(step, 3, 0x1FF);
    assertEquals(0xFF, NativeCsaStep.jgetValue(step, 3));
    assertEquals(0xFF, NativeCsaStep.jgetValueAtTick1(step, 3, 0));

    // Channels past the end are refused, nothing written.
    NativeCsaStep.jsetValue(step, 4, 7);
    assertLastError(OUT_OF_BOUNDS, "value past the end");
    assertEquals(0, NativeCsaStep.jgetValue(step, 4));
    assertLastError(OUT_OF_BOUNDS, "value past the end");
    // Only the low 32 bits of a channel count.
    assertEquals(0xFF, NativeCsaStep.jgetValueAtTick1(step, 0x1_0000_0003L, 0));
    assertLastError(0, "channel with high bits set");

    NativeCsaStep.jsetFadeTime(step, 1000);
    NativeCsaStep.jsetWaitTime(step, 500);
    assertEquals(1000, NativeCsaStep.jgetFadeTime(step));
    assertEquals(500, NativeCsaStep.jgetWaitTime(step));
    assertEquals(25, NativeCsaStep.jgetFadeTick(step));
    assertEquals(1500, NativeCsaStep.jgetDuration(step));
    NativeCsaStep.jsetWaitTick(step, 0x10000 + 10);
    assertEquals(10, NativeCsaStep.jgetWaitTick(step));
    assertEquals(35, NativeCsaStep.jgetDurationInTick(step));

    // The fade from the previous values (0xEE each), which come as a byte
    // array. A channel without the fade flag jumps at once.
    long previous = ShowTestSupport.newByteArray(4);
    assertEquals(0xFF, NativeCsaStep.jgetValueAtTick2(step, 3, 0, previous));
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(step, 2, 12, previous));
    NativeChannelSetting.jsetFade(NativeShow.jchannelSetting(show, 3), true);
    assertEquals(0xEE, NativeCsaStep.jgetValueAtTick2(step, 3, 0, previous));
    int halfway = NativeCsaStep.jgetValueAtTick2(step, 3, 12, previous);
    assertTrue(halfway > 0xEE && halfway < 0xFF, "halfway value " + halfway);
    assertEquals(0xFF, NativeCsaStep.jgetValueAtTick2(step, 3, 25, previous));
    long tooShort = ShowTestSupport.newByteArray(3);
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(step, 0, 25, tooShort));
    assertLastError(OUT_OF_BOUNDS, "fewer previous values than channels");
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(step, 0, 25, step));
    assertLastError(INVALID_ARGUMENT, "a step as the previous values");

    // A step longer than its show: the show has no setting for the extra
    // channels.
    NativeCsaStep.jsetChannelsCount(step, 6);
    assertEquals(6, NativeCsaStep.jgetChannelsCount(step));
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(step, 5, 25, previous));
    assertLastError(OUT_OF_BOUNDS, "previous values of the old count");
    long longer = ShowTestSupport.newByteArray(6);
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(step, 5, 0, longer));
    assertLastError(OUT_OF_BOUNDS, "channel past the show's");
    ShowTestSupport.deleteByteArray(longer);
    // A step shorter than its show, for the LSB of a pair whose MSB it lacks.
    long shorter = NativeCsaStep.jCsaStep(show);
    NativeCsaStep.jsetChannelsCount(shorter, 2);
    NativeShow.jaddHighPrecisionChannel(show, 3, 1);
    NativeChannelSetting.jsetFade(NativeShow.jchannelSetting(show, 1), true);
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(shorter, 1, 0, previous));
    assertLastError(OUT_OF_BOUNDS, "pair's MSB past the step");
    NativeCsaStep.jdeleteCsaStep(shorter);
    // A step whose show has been freed.
    long freedShow = NativeCsaShow.jCsaShow2(4);
    long orphan = NativeCsaStep.jCsaStep(freedShow);
    NativeCsaShow.jdeleteCsaShow(freedShow);
    assertEquals(0, NativeCsaStep.jgetValueAtTick2(orphan, 0, 0, previous));
    assertLastError(INVALID_ARGUMENT, "step of a freed show");
    NativeCsaStep.jdeleteCsaStep(orphan);

    ShowTestSupport.deleteByteArray(previous);
    ShowTestSupport.deleteByteArray(tooShort);
    NativeCsaStep.jdeleteCsaStep(step);
    assertEquals(0, NativeCsaStep.jgetChannelsCount(step));
    assertLastError(INVALID_ARGUMENT, "freed step");
    NativeCsaStep.jdeleteCsaStep(0);
  }

  @Test
  void sceneHoldsItsStepsOnce() {
    long show = show(2);
    long scene = NativeCsaScene.jcsaScene(show);
    long other = NativeCsaScene.jcsaScene(show);
    long first = NativeCsaStep.jCsaStep(show);
    long second = NativeCsaStep.jCsaStep(show);
    NativeCsaScene.jaddStep(scene, first);
    NativeCsaScene.jaddStep(scene, second);
    assertEquals(2, NativeCsaScene.jgetStepsCount(scene));
    assertEquals(first, NativeCsaScene.jgetStep(scene, 0));
    assertEquals(second, NativeCsaScene.jgetStep(scene, 1));
    assertEquals(0, NativeCsaScene.jgetStep(scene, 2));
    assertLastError(OUT_OF_BOUNDS, "step past the end");

    // A held step goes to no second place.
    NativeCsaScene.jaddStep(other, first);
    assertLastError(INVALID_ARGUMENT, "step held by another scene");
    assertEquals(0, NativeCsaScene.jgetStepsCount(other));
    NativeCsaScene.jaddStep(scene, first);
    assertEquals(2, NativeCsaScene.jgetStepsCount(scene));
    long foreign = NativeCsaStep.jCsaStep(show(3));
    NativeCsaScene.jaddStep(scene, foreign);
    assertLastError(INVALID_ARGUMENT, "step of another show");
    NativeCsaScene.jsetStep(scene, 0, foreign);
    assertLastError(INVALID_ARGUMENT, "step of another show");
    assertEquals(first, NativeCsaScene.jgetStep(scene, 0));
    NativeCsaStep.jdeleteCsaStep(foreign);

    // Replaced and removed steps are Java's again: freeing them works.
    long third = NativeCsaStep.jCsaStep(show);
    NativeCsaScene.jsetStep(scene, 0, third);
    assertEquals(third, NativeCsaScene.jgetStep(scene, 0));
    NativeCsaScene.jsetStep(scene, 5, first);
    assertLastError(OUT_OF_BOUNDS, "set past the end");
    NativeCsaScene.jaddStep(other, first);
    assertEquals(1, NativeCsaScene.jgetStepsCount(other));
    NativeCsaScene.jremoveStep(scene, 1);
    assertEquals(1, NativeCsaScene.jgetStepsCount(scene));
    NativeCsaStep.jdeleteCsaStep(second);
    assertEquals(0, NativeCsaStep.jgetChannelsCount(second));
    assertLastError(INVALID_ARGUMENT, "freed step");

    // Freeing a held step takes it out of its scene first.
    NativeCsaStep.jdeleteCsaStep(third);
    assertEquals(0, NativeCsaScene.jgetStepsCount(scene));

    NativeCsaScene.jsetChannelsCountCsaScene(other, 5);
    assertEquals(5, NativeCsaStep.jgetChannelsCount(first));
    NativeCsaScene.jsetFadeTransition(other, true);
    assertTrue(NativeCsaScene.jgetFadeTransition(other));

    // Freeing a scene gives its steps and triggers back to Java.
    long trigger = NativeTtEveryDaySpecificHour.jTtEveryDaySpecificHour1();
    NativeScene.jaddTimeTriger(other, trigger);
    NativeCsaScene.jdeleteCsaScene(other);
    assertEquals(5, NativeCsaStep.jgetChannelsCount(first));
    NativeCsaStep.jdeleteCsaStep(first);
    NativeTimeTrigger.jdeleteTimeTrigger(trigger);
    assertEquals(0, NativeTtEveryDaySpecificHour.jgetTriggerHour(trigger));
    assertLastError(INVALID_ARGUMENT, "freed trigger");
    NativeCsaScene.jdeleteCsaScene(scene);
  }

  @Test
  void freeingHeldScenesAndTriggers() {
    long show = NativeCsaShow.jCsaShow2(2);
    long kept = NativeCsaScene.jcsaScene(show);
    long freed = NativeCsaScene.jcsaScene(show);
    NativeCsaShow.jsetScene(show, 1, kept);
    NativeCsaShow.jsetScene(show, 2, freed);
    assertEquals(freed, NativeCsaShow.jgetScene(show, 2));
    assertEquals(0, NativeCsaShow.jgetScene(show, 3));

    // A held scene goes to no second place, and a show takes no scene made
    // for another show.
    NativeCsaShow.jsetScene(show, 3, kept);
    assertLastError(INVALID_ARGUMENT, "scene already held");
    long otherShow = show(2);
    long foreign = NativeCsaScene.jcsaScene(otherShow);
    NativeCsaShow.jsetScene(show, 3, foreign);
    assertLastError(INVALID_ARGUMENT, "scene of another show");
    assertEquals(2, NativeShow.jgetSceneCount(show));
    NativeCsaScene.jdeleteCsaScene(foreign);

    // Freeing a held scene takes it out of its show; its handle is gone.
    NativeCsaScene.jdeleteCsaScene(freed);
    assertEquals(1, NativeShow.jgetSceneCount(show));
    assertEquals(0, NativeCsaShow.jgetScene(show, 2));
    assertEquals(0, NativeCsaScene.jgetStepsCount(freed));
    assertLastError(INVALID_ARGUMENT, "freed scene");

    // A freed held trigger leaves its scene.
    long trigger = NativeTtBetween2DaySpecificHour.jTtBetween2DaySpecificHour();
    NativeScene.jaddTimeTriger(kept, trigger);
    assertEquals(1, NativeScene.jgetTimeTriggerCount(kept));
    NativeTimeTrigger.jdeleteTimeTrigger(trigger);
    assertEquals(0, NativeScene.jgetTimeTriggerCount(kept));

    // Replaced and removed scenes are Java's again.
    long replacement = NativeCsaScene.jcsaScene(show);
    NativeCsaShow.jsetScene(show, 1, replacement);
    NativeCsaShow.jsetScene(show, 2, kept);
    assertEquals(kept, NativeCsaShow.jgetScene(show, 2));
    NativeCsaShow.jremoveScene(show, 1);
    assertEquals(1, NativeShow.jgetSceneCount(show));
    NativeCsaScene.jdeleteCsaScene(replacement);
    assertEquals(0, NativeCsaScene.jgetStepsCount(replacement));
    assertLastError(INVALID_ARGUMENT, "freed scene");

    // Freeing the show gives its scene back to Java.
    NativeCsaShow.jdeleteCsaShow(show);
    assertEquals(0, NativeShow.jgetSceneCount(show));
    assertLastError(INVALID_ARGUMENT, "freed show");
    NativeCsaScene.jsetFadeTransition(kept, true);
    assertTrue(NativeCsaScene.jgetFadeTransition(kept));
    NativeCsaScene.jdeleteCsaScene(kept);
    NativeCsaShow.jdeleteCsaShow(0);
  }

  /** Builds from Java the show that CsaTestSupport.referenceImage builds in C++. */
  private long javaBuiltShow(List<Long> made) {
    long show = NativeCsaShow.jCsaShow1(8, 1);
    long first = NativeCsaScene.jcsaScene(show);
    NativeCsaScene.jsetFadeTransition(first, true);
    long[] firstSteps = {step(show, 5, 1000, 2000), step(show, 100, 400, 0)};
    for (long s : firstSteps) NativeCsaScene.jaddStep(first, s);
    long everyDay = NativeTtEveryDaySpecificHour.jTtEveryDaySpecificHour3(8, 30);
    long repeated = NativeTtEveryDayBetween2hourRepeatedly.jTtEveryDayBetween2hourRepeatedly();
    NativeTtEveryDayBetween2hourRepeatedly.jsetStartingHour(repeated, 600);
    NativeTtEveryDayBetween2hourRepeatedly.jsetEndingHour(repeated, 720);
    NativeTtEveryDayBetween2hourRepeatedly.jsetRepeatHour(repeated, 15);
    long oneDay = NativeTtSpecificDaySpecificHour.jTtSpecificDaySpecificHour2(25, 12, 20, 0);
    for (long t : new long[] {everyDay, repeated, oneDay}) NativeScene.jaddTimeTriger(first, t);
    NativeCsaShow.jsetScene(show, 1, first);

    long second = NativeCsaScene.jcsaScene(show);
    long secondStep = step(show, 1, 0, 80);
    NativeCsaScene.jaddStep(second, secondStep);
    long onDay = NativeTtSpecificDayBetween2hourRepeatedly.jTtSpecificDayBetween2hourRepeatedly();
    NativeTtSpecificDayBetween2hourRepeatedly.jsetTriggerDay(onDay, NativeTimeTrigger.jtoCodedDay(1, 1));
    NativeTtEveryDayBetween2hourRepeatedly.jsetStartingHour(onDay, 60);
    NativeTtEveryDayBetween2hourRepeatedly.jsetEndingHour(onDay, 120);
    NativeTtEveryDayBetween2hourRepeatedly.jsetRepeatHour(onDay, 5);
    long between = NativeTtBetween2DaySpecificHour.jTtBetween2DaySpecificHour();
    NativeTtBetween2DaySpecificHour.jsetStartingDay(between, 301);
    NativeTtBetween2DaySpecificHour.jsetEndingDay(between, 1031);
    NativeTtEveryDaySpecificHour.jsetTriggerHour1(between, NativeTtEveryDaySpecificHour.jAfterSunset(0, 30));
    long betweenRepeated = NativeTtBetween2dayBetween2hourRepeatedly.jTtBetween2dayBetween2hourRepeatedly();
    NativeTtBetween2dayBetween2hourRepeatedly.jsetStartingDay(betweenRepeated, 1201);
    NativeTtBetween2dayBetween2hourRepeatedly.jsetEndingDay(betweenRepeated, 1224);
    NativeTtEveryDayBetween2hourRepeatedly.jsetStartingHour(betweenRepeated, 1080);
    NativeTtEveryDayBetween2hourRepeatedly.jsetEndingHour(betweenRepeated, 1320);
    NativeTtEveryDayBetween2hourRepeatedly.jsetRepeatHour(betweenRepeated, 30);
    for (long t : new long[] {onDay, between, betweenRepeated}) NativeScene.jaddTimeTriger(second, t);
    NativeCsaShow.jsetScene(show, 2, second);

    for (long h : new long[] {first, second, firstSteps[0], firstSteps[1], secondStep}) made.add(h);
    for (long h : new long[] {everyDay, repeated, oneDay, onDay, between, betweenRepeated}) made.add(h);
    return show;
  }

  @Test
  void javaBuiltShowGivesTheImageOfTheSameShowBuiltInCpp() {
    List<Long> made = new ArrayList<>();
    long show = javaBuiltShow(made);
    shows.add(show);
    long reference = CsaTestSupport.referenceShow();
    byte[] image = CsaTestSupport.imageOf(show);
    assertNotNull(image);
    assertArrayEquals(CsaTestSupport.imageOf(reference), image);

    // Written through a device's stand-alone facet, and read back.
    long device = ShowTestSupport.newStandAloneDevice();
    try {
      long facet = ShowTestSupport.standAloneFacet(device);
      assertTrue(NativeDmxComputedStandAloneInterface.jwriteShow1(facet, show));
      byte[] stored = ShowTestSupport.storedImage(device);
      assertArrayEquals(ShowTestSupport.imageOf(device, reference), stored);
      long read = NativeCsaShow.jCsaShow1(8, 1);
      shows.add(read);
      assertTrue(NativeDmxComputedStandAloneInterface.jreadShow(facet, read));
      assertArrayEquals(stored, ShowTestSupport.imageOf(device, read));
      assertEquals(2, NativeShow.jgetSceneCount(read));
      long scene = NativeCsaShow.jgetScene(read, 1);
      assertEquals(2, NativeCsaScene.jgetStepsCount(scene));
      assertEquals(3, NativeScene.jgetTimeTriggerCount(scene));
      long step = NativeCsaScene.jgetStep(scene, 1);
      assertEquals(100 + 3 * 10, NativeCsaStep.jgetValue(step, 3));
      assertEquals(400, NativeCsaStep.jgetFadeTime(step));
      NativeShow.jdeleteAndCleanContents(read);
      // The handles of what the clean freed are gone.
      assertEquals(0, NativeCsaStep.jgetFadeTime(step));
      assertLastError(INVALID_ARGUMENT, "step of a cleaned show");
    } finally {
      ShowTestSupport.deleteStandAloneDevice(device);
      NativeShow.jdeleteAndCleanContents(reference);
      NativeCsaShow.jdeleteCsaShow(reference);
    }

    // A held scene freed first is out of the show, so the clean frees it once.
    NativeCsaScene.jdeleteCsaScene(made.get(1));
    assertEquals(0, NativeCsaShow.jgetScene(show, 2));
    NativeShow.jdeleteAndCleanContents(show);
    assertEquals(0, NativeShow.jgetSceneCount(show));
    for (long h : new long[] {made.get(0), made.get(1)}) {
      assertEquals(0, NativeCsaScene.jgetStepsCount(h));
      assertLastError(INVALID_ARGUMENT, "scene after the clean");
    }
    assertEquals(0, NativeCsaStep.jgetFadeTime(made.get(2)));
    assertLastError(INVALID_ARGUMENT, "step after the clean");
    // The freed scene's step and triggers were given back to Java.
    NativeCsaStep.jdeleteCsaStep(made.get(4));
    for (long h : made.subList(8, 11)) NativeTimeTrigger.jdeleteTimeTrigger(h);
    assertEquals(0, NativeTtBetween2DaySpecificHour.jgetStartingDay(made.get(9)));
    assertLastError(INVALID_ARGUMENT, "freed trigger");
  }
}
