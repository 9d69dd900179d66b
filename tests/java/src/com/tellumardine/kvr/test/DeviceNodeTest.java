package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeKVR;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The device functions on a device of the library's own: a virtual Art-Net node on the loopback address. */
class DeviceNodeTest {
  private static final int ART_NET = 3;
  private static final int INVALID_ARGUMENT = 28;

  @AfterEach
  void destroyLibrary() {
    NativeKVR.jdestroyInstance();
  }

  @Test
  void aRemovedNodesHandlesAreRefused() {
    long library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "Java device host", new ArtNetEnumerationTest.ArtNetOnly());
    long node = TestSupport.addLoopbackVirtualNode(library, 300);
    assertNotEquals(0, node);
    assertEquals(ART_NET, NativeDevice.jgetOwnerBusType(node));
    long virtual = NativeDevice.jgetVirtualArtNetInterface(node);
    assertNotEquals(0, virtual);
    // One handle per facet, whichever getter gave it.
    assertEquals(virtual, NativeDevice.jgetInterface(node, 18));
    assertEquals(virtual, TestSupport.artNetFacet(node, 18));
    assertEquals(TestSupport.artNetFacet(node, 2), NativeDevice.jgetArtNetInterface(node));

    DeviceTestSupport.removeVirtualNode(library, node);
    assertEquals("", NativeDevice.jgetUID(node));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    assertEquals(0, NativeDevice.jgetVirtualArtNetInterface(node));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
  }
}
