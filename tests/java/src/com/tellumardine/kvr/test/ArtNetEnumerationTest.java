package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.KVR;
import com.tellumardine.kvr.KVR_ArtNetInterface;
import com.tellumardine.kvr.KVR_SoftwareProfile;
import com.tellumardine.kvr.KVR_VirtualArtNetInterface;
import com.tellumardine.kvr.declaration.NativeArtNetInterface;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeVirtualArtNetInterface;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

class ArtNetEnumerationTest {
  private static final int ART_NET = 3;
  private static final int ART_NET_FACET = 2;
  private static final int VIRTUAL_ART_NET_FACET = 18;

  static class ArtNetOnly extends KVR_SoftwareProfile {
    @Override
    public boolean getBusSupport(int busType) {
      return busType == ART_NET;
    }

    @Override
    public boolean updateDeviceListOnManualChange(int busType) {
      return true;
    }
  }

  /** Records the devices found and the thread that reported each. */
  static class Found extends KVR {
    final List<String> devices = new CopyOnWriteArrayList<>();
    final List<Thread> threads = new CopyOnWriteArrayList<>();
    final List<Integer> ends = new CopyOnWriteArrayList<>();

    @Override
    public void OnDeviceFound(int status, String name, String description) {
      devices.add(name + " | " + description);
      threads.add(Thread.currentThread());
    }

    @Override
    public void OnEndEnumerate(int errorCode) {
      ends.add(errorCode);
    }
  }

  @AfterEach
  void destroyLibrary() {
    NativeKVR.jdestroyInstance();
    assertEquals(0, TestSupport.liveProxies());
  }

  @Test
  void enumerationReportsTheVirtualNodeToJava() {
    long library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "Java Art-Net host", new ArtNetOnly());
    long node = TestSupport.addLoopbackVirtualNode(library, 300);
    assertNotEquals(0, node);
    // A listener that throws first: the enumeration goes on to the next one.
    NativeKVR.jaddCallBackEnumerate(library, new KVR() {
      @Override
      public void OnDeviceFound(int status, String name, String description) {
        throw new IllegalStateException("thrown by the host on purpose");
      }
    });
    Found found = new Found();
    NativeKVR.jaddCallBackEnumerate(library, found);
    assertTrue(NativeKVR.jenumerate(library), NativeKVR.jgetLastErrorDescription(library));
    assertTrue(found.devices.stream().anyMatch(d -> d.contains("Virtual Device")), found.devices.toString());
    for (Thread thread : found.threads) assertNotEquals(Thread.currentThread(), thread);
    assertEquals(List.of(0), found.ends);
    assertTrue(NativeKVR.jgetDeviceCount(library) >= 1);
    assertNotEquals(0, NativeKVR.jgetDevice(library, 0));
  }

  @Test
  void nodeFacetListenersComeAndGo() {
    long library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "Java Art-Net host", new ArtNetOnly());
    long node = TestSupport.addLoopbackVirtualNode(library, 300);
    long artNet = TestSupport.artNetFacet(node, ART_NET_FACET);
    long virtual = TestSupport.artNetFacet(node, VIRTUAL_ART_NET_FACET);
    assertNotEquals(0, artNet);
    assertNotEquals(0, virtual);
    int before = TestSupport.liveProxies();
    long configuration = NativeArtNetInterface.jaddConfigurationChangedListener(artNet, new KVR_ArtNetInterface());
    long ports = NativeVirtualArtNetInterface.jaddNewPortListener(virtual, new KVR_VirtualArtNetInterface());
    assertNotEquals(0, configuration);
    assertNotEquals(0, ports);
    assertEquals(before + 2, TestSupport.liveProxies());
    // The facets are not each other's class.
    assertEquals(0, NativeVirtualArtNetInterface.jaddNewPortListener(artNet, new KVR_VirtualArtNetInterface()));
    NativeArtNetInterface.jremoveConfigurationChangedListener(artNet, configuration);
    NativeVirtualArtNetInterface.jremoveNewPortListener(virtual, ports);
    assertEquals(before, TestSupport.liveProxies());
    // Disabling the bus ends the node's handles with it.
    NativeKVR.jdisableBus(library, ART_NET);
    assertEquals(0, NativeArtNetInterface.jaddConfigurationChangedListener(artNet, new KVR_ArtNetInterface()));
    assertEquals(28, NativeKVR.jgetLastError(library));
  }
}
