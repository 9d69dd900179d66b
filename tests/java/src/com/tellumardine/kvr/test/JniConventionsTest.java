package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.KVR_Device;
import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeObject;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class JniConventionsTest {
  private static final int INVALID_ARGUMENT = 28;

  @AfterEach
  void destroyLibrary() {
    NativeKVR.jdestroyInstance();
  }

  @Test
  @Order(1)
  void loadingTheBindingMakesNoSingleton() throws Exception {
    Class.forName("com.tellumardine.kvr.declaration.NativeKVR");
    assertFalse(TestSupport.isInstanceStarted());
  }

  @Test
  void oneHandlePerLibraryUntilItsDestruction() {
    long first = NativeKVR.jKVR();
    assertNotEquals(0, first);
    assertEquals(first, NativeKVR.jKVR());
    NativeKVR.jdestroyInstance();
    long second = NativeKVR.jKVR();
    assertNotEquals(0, second);
    assertNotEquals(first, second);
    // The first library's handle is stale now.
    assertEquals(-1, NativeKVR.jgetSoftware(first));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(second));
  }

  @Test
  void errorSetterMapsUnknownCodesToOne() {
    long library = NativeKVR.jKVR();
    TestSupport.captureWarnings();
    int[][] cases = {{155, 1}, {154, 154}, {200, 1}, {0, 0}, {-5, -5}};
    for (int[] c : cases) {
      NativeObject.jKVR_SetErrorD(c[0], "set by Java", false, "JniConventionsTest.java", 1);
      assertEquals(c[1], NativeKVR.jgetLastError(library), "code " + c[0]);
    }
    assertEquals("Unknown Error Code:155\nUnknown Error Code:200\n", TestSupport.takeWarnings());
    // A null text is taken as empty; the code is still recorded.
    NativeObject.jKVR_SetErrorD(24, null, false, null, 0);
    assertEquals(24, NativeKVR.jgetLastError(library));
  }

  @Test
  void libraryAnswersBeforeAnySoftware() {
    long library = NativeKVR.jKVR();
    assertEquals(15, NativeKVR.jgetBackEndVersionNumber());
    assertEquals(0, NativeKVR.jgetCompilationDate());
    assertTrue(NativeKVR.jgetVersionName().startsWith("1.10.5"));
    assertFalse(NativeKVR.jenumerateAsync(library));
    assertEquals(24, NativeKVR.jgetLastError(library));
    assertEquals(0, NativeKVR.jgetDevice(library, NativeKVR.jgetDeviceCount(library)));
    assertEquals(0, NativeKVR.jwaitForDeviceWithUID(library, null, 60000, true));
  }

  @Test
  void handlesNeverIssuedOrOfAnotherClassAreRefused() {
    long library = NativeKVR.jKVR();
    long neverIssued = library + 1000;
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals(0, NativeKVR.jgetDevice(neverIssued, 0));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertFalse(NativeKVR.jenableBus(0, 3));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
    // The library's handle is not a device.
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals(0, NativeDevice.jaddDeviceStateChangeListener(library, new KVR_Device()));
    assertEquals(INVALID_ARGUMENT, NativeKVR.jgetLastError(library));
  }

  @Test
  void textsCrossAsUtf16() {
    long library = NativeKVR.jKVR();
    // Outside the BMP, so not modified UTF-8's form of it.
    String message = "Lampe \uD83D\uDCA1 \u00e9t\u00e9";
    NativeObject.jKVR_SetErrorD(24, message, false, "JniConventionsTest.java", 1);
    assertTrue(NativeKVR.jgetLastErrorDescription(library).contains(message),
        NativeKVR.jgetLastErrorDescription(library));
  }
}
