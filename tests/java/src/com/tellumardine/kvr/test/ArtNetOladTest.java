package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.tellumardine.kvr.KVR_VirtualArtNetInterface;
import com.tellumardine.kvr.declaration.NativeArtNetBusConfiguration;
import com.tellumardine.kvr.declaration.NativeArtNetInterface;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeNetwork;
import com.tellumardine.kvr.declaration.NativeVirtualArtNetInterface;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Java against a real, independent Art-Net node: the OLA daemon, in network
 * namespaces the test makes, with tshark on the library's side. Each test
 * makes its own network (olad's options differ), entered by the test thread
 * before the library exists, so that the library's socket and threads live
 * there.
 */
class ArtNetOladTest {
  static final int ART_NET = 3;

  /** The new ports a virtual node reports, as "node port address". */
  static class NewPorts extends KVR_VirtualArtNetInterface {
    final BlockingQueue<String> ports = new LinkedBlockingQueue<>();

    @Override
    public void onNewPort(long device, int portIndex, int portAddress) {
      ports.add(device + " " + portIndex + " " + portAddress);
    }
  }

  long library;
  long configuration;

  void start(boolean oladBroadcasts) {
    String why = ArtNetTestSupport.unavailable(true);
    assumeTrue(why.isEmpty(), why);
    assumeTrue(ArtNetTestSupport.enterOladNetwork(oladBroadcasts), ArtNetTestSupport.networkError());
    library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "Java Art-Net host", new ArtNetEnumerationTest.ArtNetOnly());
    assertTrue(NativeKVR.jenableBus(library, ART_NET), NativeKVR.jgetLastErrorDescription(library));
    configuration = NativeKVR.jgetBusConfiguration(library, ART_NET);
    assertNotEquals(0, configuration);
    NativeArtNetBusConfiguration.jsetEnumerationDelayTime(configuration, 300);
  }

  @AfterEach
  void stop() {
    NativeKVR.jdestroyInstance();
    ArtNetTestSupport.leaveNetwork();
    assertEquals(0, TestSupport.liveProxies());
  }

  boolean olad(String command) {
    return ArtNetTestSupport.runInOlad(command);
  }

  @Test
  void oladListsTheJavaNodeAndItsDmxOpensAnAutomaticPort() {
    start(true);
    long adapter = ArtNetTestSupport.newAdapterCopy();
    // Four ports on universes 0 to 3, and a port of its own for any other
    // universe that reaches it.
    long node = NativeArtNetBusConfiguration.jaddController(configuration, adapter, "Java Desk", "", 0, 0, true);
    NativeNetwork.jdeleteNetwork(adapter);
    assertNotEquals(0, node, NativeKVR.jgetLastErrorDescription(library));
    long virtual = TestSupport.artNetFacet(node, 18);
    NativeVirtualArtNetInterface.jsetReplyToPool(virtual, true);
    NativeVirtualArtNetInterface.jsetAutomaticPortCreation(virtual, true);
    NewPorts newPorts = new NewPorts();
    long proxy = NativeVirtualArtNetInterface.jaddNewPortListener(virtual, newPorts);
    assertNotEquals(0, proxy);
    // The enumeration puts the node among those the bus delivers to.
    assertTrue(NativeKVR.jenumerate(library), NativeKVR.jgetLastErrorDescription(library));

    // olad's output port 0 sends its universe 1, port 1 broadcasts universe
    // 5, which the node has no port for.
    int device = ArtNetTestSupport.oladArtNetDevice();
    assertTrue(olad("ola_patch -d " + device + " -p 0 -u 1"));
    assertTrue(olad("ola_patch -d " + device + " -p 1 -u 5"));
    String created = null;
    for (int attempt = 0; attempt < 5 && created == null; ++attempt) {
      assertTrue(olad("ola_set_dmx -u 5 -d 1,2,3"));
      created = poll(newPorts.ports);
    }
    assertEquals(node + " 4 5", created, "no port was created for olad's universe");
    assertEquals(5, NativeArtNetInterface.jgetPortCount(TestSupport.artNetFacet(node, 2)));

    // olad lists the node once it heard a reply (to the polls of the
    // library's enumerations).
    String listed = "";
    for (int attempt = 0; attempt < 10 && !listed.contains(ArtNetTestSupport.libraryAddress()); ++attempt) {
      assertTrue(NativeKVR.jenumerate(library), NativeKVR.jgetLastErrorDescription(library));
      listed = ArtNetTestSupport.oladOutput("ola_artnet -d " + device + " -u 1");
      assertNotNull(listed);
    }
    assertTrue(listed.contains(ArtNetTestSupport.libraryAddress()), "olad does not list the node: " + listed);
    NativeVirtualArtNetInterface.jremoveNewPortListener(virtual, proxy);
  }

  static String poll(BlockingQueue<String> queue) {
    try {
      return queue.poll(2, TimeUnit.SECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      return null;
    }
  }

  @Test
  void inputsFromJavaReachOladAsArtInput() {
    start(false);
    assertTrue(NativeKVR.jenumerate(library), NativeKVR.jgetLastErrorDescription(library));
    assertEquals(1, NativeKVR.jgetDeviceCount(library));
    long olad = NativeKVR.jgetDevice(library, 0);
    assertTrue(ArtNetTestSupport.openDevice(olad), NativeKVR.jgetLastErrorDescription(library));
    long artNet = TestSupport.artNetFacet(olad, 2);
    assertNotEquals(0, artNet);

    int capture = ArtNetTestSupport.startCapture("input.pcap");
    assertTrue(NativeArtNetInterface.jsetInput(artNet, new byte[] {1, 0, 0, 0}),
        NativeKVR.jgetLastErrorDescription(library));
    // A shorter array: the missing ports' bytes are 0.
    assertTrue(NativeArtNetInterface.jsetInput(artNet, new byte[] {0, 1}));
    assertTrue(NativeArtNetInterface.jsetInput(artNet, new byte[0]));
    ArtNetTestSupport.stopCapture(capture);
    ArtNetTestSupport.closeDevice(olad);

    String[] sent = ArtNetTestSupport.decodeCapture("input.pcap",
        "artnet.input && ip.src == " + ArtNetTestSupport.libraryAddress(),
        "-e artnet.input.input_1 -e artnet.input.input_2 -e artnet.input.input_3 -e artnet.input.input_4");
    assertNotNull(sent);
    assertEquals(List.of("0x01\t0x00\t0x00\t0x00", "0x00\t0x01\t0x00\t0x00", "0x00\t0x00\t0x00\t0x00"),
        List.of(sent));
  }
}
