package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.declaration.NativeDmxComputedStandAloneInterface;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeSceneIndex;
import com.tellumardine.kvr.declaration.NativeShow;
import java.util.Arrays;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class StandAloneFunctionsTest {
  private static final int USAGE_ERROR = 24;
  private static final int SHOW_LOAD_FAILED = 27;
  private static final int INVALID_ARGUMENT = 28;

  private long library;
  private long device;
  private long facet;
  private long show;

  @BeforeEach
  void makeDevice() {
    library = NativeKVR.jKVR();
    device = ShowTestSupport.newStandAloneDevice();
    facet = ShowTestSupport.standAloneFacet(device);
    show = ShowTestSupport.newShow(4);
    ShowTestSupport.addScene(show, 1, 2, 10);
    ShowTestSupport.addScene(show, 2, 1, 100);
  }

  @AfterEach
  void deleteDevice() {
    NativeShow.jdeleteAndCleanContents(show);
    NativeShow.jdeleteShow(show);
    ShowTestSupport.deleteStandAloneDevice(device);
    NativeKVR.jdestroyInstance();
  }

  private void clearError() { NativeObject.jKVR_SetErrorD(0, "", false, "", 0); }

  private int lastError() { return NativeKVR.jgetLastError(library); }

  @Test
  void limitsComeFromTheModelAndTheWholeMemorySize() {
    assertEquals("Show1", NativeDmxComputedStandAloneInterface.jgetDefaultProjectDirectory());
    assertEquals(1, NativeDmxComputedStandAloneInterface.jgetStandAloneType(facet));
    assertEquals(16, NativeDmxComputedStandAloneInterface.jgetMaxSceneCount(facet));
    assertEquals(8, NativeDmxComputedStandAloneInterface.jgetMaxTimeTriggerCount(facet));
    assertEquals(512, NativeDmxComputedStandAloneInterface.jgetMaxChannelCount(facet));
    assertEquals(4, NativeDmxComputedStandAloneInterface.jgetMaxPortTriggerCount(facet));
    // Above 4 GiB the size is not cut to its low 32 bits.
    ShowTestSupport.setShowMemory(device, 5L << 30);
    assertEquals(5L << 30, NativeDmxComputedStandAloneInterface.jgetMaxShowSize(facet));
  }

  @Test
  void writesUseExactlyTheDefaultDirectory() {
    String directory = NativeDmxComputedStandAloneInterface.jgetDefaultProjectDirectory();
    byte[] expected = ShowTestSupport.imageOf(device, show);
    assertNotEquals(0, expected.length);
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShow2(facet, show));
    assertEquals("writeShow " + directory + " erase;", ShowTestSupport.takeFacetLog(device));
    assertArrayEquals(expected, ShowTestSupport.storedImage(device));
    // The one-argument form writes the same way.
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShow1(facet, show));
    assertEquals("writeShow " + directory + " erase;", ShowTestSupport.takeFacetLog(device));
    assertArrayEquals(expected, ShowTestSupport.storedImage(device));
  }

  @Test
  void aReadShowGivesTheSameImage() {
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShow2(facet, show));
    long read = ShowTestSupport.newShow(4);
    assertTrue(NativeDmxComputedStandAloneInterface.jreadShow(facet, read));
    assertEquals(2, NativeShow.jgetSceneCount(read));
    assertArrayEquals(ShowTestSupport.storedImage(device), ShowTestSupport.imageOf(device, read));
    NativeShow.jdeleteAndCleanContents(read);
    NativeShow.jdeleteShow(read);
  }

  @Test
  void aShowHandleOfZeroIsRefusedWithoutACall() {
    clearError();
    assertFalse(NativeDmxComputedStandAloneInterface.jcheckShow(facet, 0));
    assertEquals(INVALID_ARGUMENT, lastError());
    assertTrue(NativeDmxComputedStandAloneInterface.jcheckShow(facet, show));
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShow1(facet, 0));
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShow2(facet, 0));
    assertFalse(NativeDmxComputedStandAloneInterface.jreadShow(facet, 0));
    assertFalse(NativeDmxComputedStandAloneInterface.jreadProjectFile2(facet, "show.xml", 0));
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile3(facet, 0, "notes.bin", 0));
    long bytes = ShowTestSupport.newByteArray(3);
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile3(facet, show, "notes.bin", 0));
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile3(facet, show, null, bytes));
    assertFalse(NativeDmxComputedStandAloneInterface.jreadProjectFile1(facet, "show.xml", show, null));
    assertFalse(NativeDmxComputedStandAloneInterface.jreadProjectFile2(facet, null, show));
    assertEquals("", ShowTestSupport.takeFacetLog(device));
    ShowTestSupport.deleteByteArray(bytes);
  }

  @Test
  void aProjectFileIsReadAsTheShowsDocument() {
    String directory = NativeDmxComputedStandAloneInterface.jgetDefaultProjectDirectory();
    ShowTestSupport.storeShowDocument(device, directory + "\\show.xml", show);
    ShowTestSupport.storeShowDocument(device, "Other\\show.xml", show);
    for (int form = 1; form <= 2; ++form) {
      long read = ShowTestSupport.newShow(4);
      boolean done = form == 1
          ? NativeDmxComputedStandAloneInterface.jreadProjectFile1(facet, "show.xml", read, "Other")
          : NativeDmxComputedStandAloneInterface.jreadProjectFile2(facet, "show.xml", read);
      assertTrue(done, "form " + form);
      assertEquals(
          "readProjectFile " + (form == 1 ? "Other" : directory) + " show.xml;", ShowTestSupport.takeFacetLog(device));
      assertEquals(2, NativeShow.jgetSceneCount(read));
      assertArrayEquals(ShowTestSupport.imageOf(device, show), ShowTestSupport.imageOf(device, read));
      NativeShow.jdeleteAndCleanContents(read);
      NativeShow.jdeleteShow(read);
    }
  }

  @Test
  void aProjectFileThatIsNoShowDocumentIsRefused() {
    String[] contents = {
        "not xml at all",
        "<?xml version=\"1.0\"?><!DOCTYPE show [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><show>&e;</show>",
        "<?xml version=\"1.0\"?><scene/>",
    };
    for (String content : contents) {
      ShowTestSupport.storeProjectFile(device, "Show1\\bad.xml", content);
      long read = ShowTestSupport.newShow(4);
      clearError();
      assertFalse(NativeDmxComputedStandAloneInterface.jreadProjectFile2(facet, "bad.xml", read), content);
      assertEquals(SHOW_LOAD_FAILED, lastError(), content);
      assertEquals(0, NativeShow.jgetSceneCount(read));
      NativeShow.jdeleteAndCleanContents(read);
      NativeShow.jdeleteShow(read);
    }
    // A show that holds scenes is not read into.
    ShowTestSupport.storeShowDocument(device, "Show1\\show.xml", show);
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShow2(facet, show));
    ShowTestSupport.takeFacetLog(device);
    clearError();
    assertFalse(NativeDmxComputedStandAloneInterface.jreadProjectFile2(facet, "show.xml", show));
    assertEquals(USAGE_ERROR, lastError());
    assertFalse(NativeDmxComputedStandAloneInterface.jreadShow(facet, show));
    assertEquals(USAGE_ERROR, lastError());
    assertEquals("", ShowTestSupport.takeFacetLog(device));
    assertEquals(2, NativeShow.jgetSceneCount(show));
    // A file the device does not have.
    assertFalse(NativeDmxComputedStandAloneInterface.jreadProjectFile2(facet, "missing.xml", show));
  }

  @Test
  void aProjectFileFromBytesIsAddedThenTheShowWritten() {
    long bytes = ShowTestSupport.newByteArray(5);
    ShowTestSupport.takeFacetLog(device);
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile3(facet, show, "notes.bin", bytes));
    assertEquals("writeShow Show1 erase;", ShowTestSupport.takeFacetLog(device));
    assertEquals(-2, ShowTestSupport.customFileSize(show, "notes.bin"));
    // The show keeps a pointer to the bytes: they outlive it here.
    NativeShow.jdeleteAndCleanContents(show);
    NativeShow.jdeleteShow(show);
    show = 0;
    ShowTestSupport.deleteByteArray(bytes);
  }

  @Test
  void projectFilesFromStreams() {
    long stream = ShowTestSupport.newStream("project");
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile2(facet, show, "p.txt", 0));
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile1(facet, show, "p.txt", stream, null));
    assertEquals("", ShowTestSupport.takeFacetLog(device));
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile1(facet, show, "p.txt", stream, "Dir"));
    assertEquals("writeShow Dir erase;", ShowTestSupport.takeFacetLog(device));
    assertTrue(NativeDmxComputedStandAloneInterface.jwriteShowAndProjectFile2(facet, show, "q.txt", stream));
    assertEquals("writeShow Show1 erase;", ShowTestSupport.takeFacetLog(device));
    NativeShow.jdeleteAndCleanContents(show);
    NativeShow.jdeleteShow(show);
    show = 0;
    ShowTestSupport.deleteStream(stream);
  }

  @Test
  void eraseAndStandAloneMode() {
    assertTrue(NativeDmxComputedStandAloneInterface.jeraseShow(facet));
    byte[] filled = new byte[256];
    Arrays.fill(filled, (byte) 0xFF);
    assertArrayEquals(filled, ShowTestSupport.storedImage(device));
    assertTrue(NativeDmxComputedStandAloneInterface.jenterStandAloneMode(facet));
    assertTrue(NativeDmxComputedStandAloneInterface.jleaveStandAloneMode(facet));
    assertEquals("enter;leave;", ShowTestSupport.takeFacetLog(device));
  }

  @Test
  void theModelsSceneIndexBelongsToJava() {
    long index = NativeDmxComputedStandAloneInterface.jcreateSceneIndex(facet);
    assertNotEquals(0, index);
    NativeSceneIndex.jinit(index);
    assertEquals(16, NativeSceneIndex.jgetSceneCount(index));
    assertEquals(16, NativeSceneIndex.jgetMaxIndex(index));
    assertTrue(NativeSceneIndex.jisSceneIndexValide(index));
    assertEquals(1, NativeSceneIndex.jgetIndexAndNext(index));
    assertEquals(2, NativeSceneIndex.jgetIndex(index));
    assertEquals(3, NativeSceneIndex.jgetIndexForCounter(index, 2));
    assertFalse(NativeSceneIndex.jgetEnglishNameForIndex(index, 3).isEmpty());
    NativeSceneIndex.jdeleteSceneIndex(index);
    clearError();
    assertEquals(0, NativeSceneIndex.jgetSceneCount(index));
    assertEquals(INVALID_ARGUMENT, lastError());
    NativeSceneIndex.jdeleteSceneIndex(0);
  }

  @Test
  void onlyAFacetJavaOwnsIsDeleted() {
    NativeDmxComputedStandAloneInterface.jdeleteDmxComputedStandAloneInterface(0);
    clearError();
    NativeDmxComputedStandAloneInterface.jdeleteDmxComputedStandAloneInterface(facet);
    assertEquals(USAGE_ERROR, lastError());
    assertEquals(16, NativeDmxComputedStandAloneInterface.jgetMaxSceneCount(facet));

    long owned = ShowTestSupport.ownedFacet();
    assertEquals(16, NativeDmxComputedStandAloneInterface.jgetMaxSceneCount(owned));
    NativeDmxComputedStandAloneInterface.jdeleteDmxComputedStandAloneInterface(owned);
    clearError();
    assertEquals(0, NativeDmxComputedStandAloneInterface.jgetMaxSceneCount(owned));
    assertEquals(INVALID_ARGUMENT, lastError());
  }

  @Test
  void theFacetLeavesWithItsDevice() {
    ShowTestSupport.deleteStandAloneDevice(device);
    clearError();
    assertFalse(NativeDmxComputedStandAloneInterface.jwriteShow2(facet, show));
    assertEquals(INVALID_ARGUMENT, lastError());
    assertNull(ShowTestSupport.storedImage(device));
  }
}
