package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.tellumardine.kvr.KVR_ArtNetInterface;
import com.tellumardine.kvr.declaration.NativeArtNetBusConfiguration;
import com.tellumardine.kvr.declaration.NativeArtNetInterface;
import com.tellumardine.kvr.declaration.NativeHostAddress;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeNetwork;
import com.tellumardine.kvr.declaration.NativeVirtualArtNetInterface;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * The Art-Net bus configuration and the nodes' facets from Java, in a network
 * namespace of the test's own (its Art-Net port and its one adapter).
 */
class ArtNetConfigurationTest {
  static final int ART_NET = 3;
  static final int ART_NET_FACET = 2;
  static final int VIRTUAL_ART_NET_FACET = 18;
  static final int NOT_SUPPORTED = 19;
  static final int INVALID_HANDLE = 28;

  static class Changes extends KVR_ArtNetInterface {
    final List<Long> devices = new CopyOnWriteArrayList<>();

    @Override
    public void onConfigurationChanged(long device) {
      devices.add(device);
    }
  }

  long library;
  long configuration;
  long adapter;

  @BeforeAll
  static void enterNetwork() {
    String why = ArtNetTestSupport.unavailable(false);
    assumeTrue(why.isEmpty(), why);
    assumeTrue(ArtNetTestSupport.enterOwnNetwork(), ArtNetTestSupport.networkError());
  }

  @AfterAll
  static void leaveNetwork() {
    ArtNetTestSupport.leaveNetwork();
  }

  @BeforeEach
  void startLibrary() {
    library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "Java Art-Net host", new ArtNetEnumerationTest.ArtNetOnly());
    assertTrue(NativeKVR.jenableBus(library, ART_NET), NativeKVR.jgetLastErrorDescription(library));
    configuration = NativeKVR.jgetBusConfiguration(library, ART_NET);
    assertNotEquals(0, configuration);
    adapter = ArtNetTestSupport.newAdapterCopy();
    assertNotEquals(0, adapter, "no adapter in the namespace");
  }

  @AfterEach
  void destroyLibrary() {
    NativeKVR.jdestroyInstance();
    NativeNetwork.jdeleteNetwork(adapter);
    assertEquals(0, TestSupport.liveProxies());
  }

  long controller(String shortName, boolean createPorts) {
    long node = NativeArtNetBusConfiguration.jaddController(configuration, adapter, shortName, "", 0, 0, createPorts);
    assertNotEquals(0, node, NativeKVR.jgetLastErrorDescription(library));
    return node;
  }

  @Test
  void controllerTakesItsNamesAndPortsFromTheCall() {
    String adapterName = NativeNetwork.jgetName(adapter);
    long node = controller("Desk", true);
    // The configuration copied the adapter: the Java copy may go at once.
    NativeNetwork.jdeleteNetwork(adapter);
    adapter = 0;
    long artNet = TestSupport.artNetFacet(node, ART_NET_FACET);
    assertEquals("Desk", NativeArtNetInterface.jgetShortName(artNet));
    assertEquals("Desk " + adapterName, NativeArtNetInterface.jgetLongName(artNet));
    assertEquals(4, NativeArtNetInterface.jgetPortCount(artNet));
    assertEquals(3, NativeArtNetInterface.jgetCompletPortOutAddress(artNet, 3));
    assertEquals(1, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    assertEquals(node, NativeArtNetBusConfiguration.jgetVirtualDevice(configuration, 0));
    assertEquals(0, NativeArtNetBusConfiguration.jgetVirtualDevice(configuration,
        NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration)));
    // What Java is not given: the reply image and the switch programming.
    assertEquals(0, NativeArtNetInterface.jgetDeviceInfo(artNet));
    assertFalse(NativeArtNetInterface.jsetAddress(artNet, 1, 2, new byte[4], new byte[4]));
    assertEquals(NOT_SUPPORTED, NativeKVR.jgetLastError(library));
    // A node the library presents cannot be programmed as a remote one.
    assertFalse(NativeArtNetInterface.jsetInput(artNet, new byte[] {1}));
    assertEquals(NOT_SUPPORTED, NativeKVR.jgetLastError(library));
  }

  @Test
  void addingWithAStaleAdapterOrWithoutANameMakesNoNode() {
    long stale = ArtNetTestSupport.newAdapterCopy();
    NativeNetwork.jdeleteNetwork(stale);
    assertEquals(0, NativeArtNetBusConfiguration.jaddController(configuration, stale, "Desk", "", 0, 0, true));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    assertEquals(0, NativeArtNetBusConfiguration.jaddVirtualBroadcastNode(configuration, stale));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    assertEquals(0, NativeArtNetBusConfiguration.jaddController(configuration, adapter, "Desk", null, 0, 0, true));
    assertEquals(0, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    // Nor does a handle of another class stand for the configuration.
    assertEquals(0, NativeArtNetBusConfiguration.jaddController(library, adapter, "Desk", "", 0, 0, true));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
  }

  @Test
  void nodesForEveryAdapterCoverTheNamespacesOneAdapter() {
    NativeArtNetBusConfiguration.jaddControllerForAllNetworkAdapter(configuration, "All", null);
    assertEquals(0, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    NativeArtNetBusConfiguration.jaddControllerForAllNetworkAdapter(configuration, "All", "");
    assertEquals(1, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    long controller = NativeArtNetBusConfiguration.jgetVirtualDevice(configuration, 0);
    assertEquals("All", NativeArtNetInterface.jgetShortName(TestSupport.artNetFacet(controller, ART_NET_FACET)));
    NativeArtNetBusConfiguration.jaddVirtualBordcastNodeForAllNetworkAdapter(configuration);
    assertEquals(2, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
  }

  @Test
  void virtualDeviceTakesCopiesOfItsAddresses() {
    long address = NativeNetwork.jgetAddress(adapter);
    long mask = NativeNetwork.jgetNetworkMask(adapter);
    long node = NativeArtNetBusConfiguration.jaddVirtualDevice(configuration, address, mask);
    NativeHostAddress.jdeleteHostAddress(address);
    assertNotEquals(0, node, NativeKVR.jgetLastErrorDescription(library));
    assertEquals("Virtual Device", NativeArtNetInterface.jgetShortName(TestSupport.artNetFacet(node, ART_NET_FACET)));
    // A deleted address is refused before the library is called.
    assertEquals(0, NativeArtNetBusConfiguration.jaddVirtualDevice(configuration, address, mask));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    assertEquals(0, NativeArtNetBusConfiguration.jaddVirtualDevice(configuration, mask, address));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    NativeHostAddress.jdeleteHostAddress(mask);
    assertEquals(1, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
  }

  @Test
  void virtualNodeAnnouncesWhatJavaSets() {
    long node = controller("Desk", false);
    long artNet = TestSupport.artNetFacet(node, ART_NET_FACET);
    long virtual = TestSupport.artNetFacet(node, VIRTUAL_ART_NET_FACET);
    NativeVirtualArtNetInterface.jsetOemCode(virtual, 0xFFFF);
    assertEquals(65535, NativeArtNetInterface.jgetOem(artNet));
    NativeVirtualArtNetInterface.jsetOemCode(virtual, 0x12345);  // the low 16 bits
    assertEquals(0x2345, NativeArtNetInterface.jgetOem(artNet));
    NativeVirtualArtNetInterface.jsetArtNetProtocol(virtual, 3);
    assertEquals(3, NativeArtNetInterface.jgetArtNetProtocol(artNet));
    NativeVirtualArtNetInterface.jsetStyle(virtual, 6);
    assertEquals(6, NativeArtNetInterface.jgetStyleCode(artNet));
    NativeVirtualArtNetInterface.jsetEstaName(virtual, "KV");
    assertEquals("KV", NativeArtNetInterface.jgetEstaName(artNet));
    NativeVirtualArtNetInterface.jsetReplyToPool(virtual, true);
    assertTrue(NativeVirtualArtNetInterface.jisReplyingToPool(virtual));
    NativeVirtualArtNetInterface.jsetAutomaticPortCreation(virtual, false);
    assertFalse(NativeVirtualArtNetInterface.jgetAutomaticPortCreation(virtual));
    NativeArtNetInterface.jsetBroadcastSending(artNet, true);
    assertTrue(NativeArtNetInterface.jgetBroadcastSending(artNet));
    NativeArtNetBusConfiguration.jsetEnumerationDelayTime(configuration, 1234);
    assertEquals(1234, NativeArtNetBusConfiguration.jgetEnumerationDelayTime(configuration));
  }

  @Test
  void portTableEditsReachTheFacetAndTellTheListenersOnce() {
    long node = controller("Desk", false);
    long artNet = TestSupport.artNetFacet(node, ART_NET_FACET);
    long virtual = TestSupport.artNetFacet(node, VIRTUAL_ART_NET_FACET);
    NativeVirtualArtNetInterface.jsetArtNetProtocol(virtual, 3);
    assertEquals(0, NativeVirtualArtNetInterface.jaddNewPort(virtual, 0, true, 0x7FFF, true, 0x7FFF));
    // Addresses keep their low 16 bits.
    assertEquals(1, NativeVirtualArtNetInterface.jaddNewPort(virtual, 0, false, 0, true, 0x10005));
    assertEquals(32767, NativeArtNetInterface.jgetCompletPortOutAddress(artNet, 0));
    assertEquals(5, NativeArtNetInterface.jgetCompletPortOutAddress(artNet, 1));
    assertTrue(NativeArtNetInterface.jcanInputDataOntoArtNet(artNet, 0));
    assertTrue(NativeArtNetInterface.jcanOuputDataFromArtNet(artNet, 0));
    assertNotEquals(NativeArtNetInterface.jcanInputDataOntoArtNet(artNet, 1),
        NativeArtNetInterface.jcanOuputDataFromArtNet(artNet, 1));
    // The Art-Net facet is not the virtual-node facet.
    assertEquals(-1, NativeVirtualArtNetInterface.jaddNewPort(artNet, 0, true, 1, true, 1));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    Changes changes = new Changes();
    long proxy = NativeArtNetInterface.jaddConfigurationChangedListener(artNet, changes);
    NativeVirtualArtNetInterface.jremovePort(virtual, 1);
    assertEquals(1, NativeArtNetInterface.jgetPortCount(artNet));
    assertEquals(List.of(node), changes.devices);
    assertEquals(3, NativeArtNetInterface.jgetArtNetProtocol(artNet));
    // Indexes beyond the table change nothing and read as no port.
    NativeVirtualArtNetInterface.jremovePort(virtual, 5);
    NativeVirtualArtNetInterface.jsetPortAddress(virtual, 5, 0, true, 1, true, 1);
    assertEquals(1, NativeArtNetInterface.jgetPortCount(artNet));
    assertEquals(63, NativeArtNetInterface.jgetPortType(artNet, 5));
    NativeVirtualArtNetInterface.jsetPortAddress(virtual, 0, 0, true, 0x0102, true, 0x0203);
    assertEquals(0x0102, NativeArtNetInterface.jgetCompletPortInAddress(artNet, 0));
    assertEquals(0x0203, NativeArtNetInterface.jgetCompletPortOutAddress(artNet, 0));
    NativeArtNetInterface.jremoveConfigurationChangedListener(artNet, proxy);
  }

  @Test
  void removedNodesLeaveTheirHandlesStale() {
    long first = controller("One", true);
    long second = controller("Two", true);
    long broadcast = NativeArtNetBusConfiguration.jaddVirtualBroadcastNode(configuration, adapter);
    assertNotEquals(0, broadcast, NativeKVR.jgetLastErrorDescription(library));
    long firstFacet = TestSupport.artNetFacet(first, ART_NET_FACET);
    long secondFacet = TestSupport.artNetFacet(second, ART_NET_FACET);
    assertEquals(3, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));

    NativeArtNetBusConfiguration.jremoveVirtualDevice2(configuration, first);
    assertEquals(2, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    assertNull(NativeArtNetInterface.jgetShortName(firstFacet));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    // The removed node's handle again: refused, nothing else removed.
    NativeArtNetBusConfiguration.jremoveVirtualDevice2(configuration, first);
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    assertEquals("Two", NativeArtNetInterface.jgetShortName(secondFacet));

    NativeArtNetBusConfiguration.jremoveVirtualDevice1(configuration, 7);  // beyond the list
    assertEquals(2, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    NativeArtNetBusConfiguration.jremoveVirtualDevice1(configuration, 0);
    assertEquals(1, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    NativeArtNetBusConfiguration.jremoveAllVirtualDevice(configuration);
    assertEquals(0, NativeArtNetBusConfiguration.jgetVirtualDeviceCount(configuration));
    assertEquals(0, NativeArtNetInterface.jgetPortCount(secondFacet));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
    assertFalse(ArtNetTestSupport.openDevice(broadcast));
    assertEquals(INVALID_HANDLE, NativeKVR.jgetLastError(library));
  }
}
