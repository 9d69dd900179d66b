package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import com.tellumardine.kvr.declaration.NativeHostAddress;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeNetwork;
import com.tellumardine.kvr.declaration.NativeObject;
import com.tellumardine.kvr.declaration.NativeSystem;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class NetworkFunctionsTest {
  private static final int INVALID_ARGUMENT = 28;

  private static long library;
  // Java-owned addresses a test made, freed after it.
  private final List<Long> addresses = new ArrayList<>();

  @BeforeAll
  static void makeLibrary() {
    library = NativeKVR.jKVR();
  }

  @AfterAll
  static void destroyLibrary() {
    NativeKVR.jdestroyInstance();
  }

  @AfterEach
  void freeAddresses() {
    addresses.forEach(NativeHostAddress::jdeleteHostAddress);
  }

  private long kept(long address) {
    assertNotEquals(0, address);
    addresses.add(address);
    return address;
  }

  private static int lastError() { return NativeKVR.jgetLastError(library); }

  @Test
  void addressesFromBytesUseTheirLowEightBits() {
    Object[][] cases = {
        {new int[] {192, 168, 1, 20}, "192.168.1.20", 0xC0A80114},
        {new int[] {256, 1, 1, 1}, "0.1.1.1", 0x00010101},
        {new int[] {-1, 0x1FF, 0, 300}, "255.255.0.44", 0xFFFF002C},
        {new int[] {127, 0, 0, 1}, "127.0.0.1", 0x7F000001},
    };
    for (Object[] c : cases) {
      int[] b = (int[]) c[0];
      String text = (String) c[1];
      long address = kept(NativeHostAddress.jKVR_HostAddress1(b[0], b[1], b[2], b[3]));
      assertEquals(text, NativeHostAddress.jtoString(address));
      assertEquals((int) c[2], NativeHostAddress.jtoIPv4Address(address), text);
      assertTrue(NativeHostAddress.jisIpv4(address), text);
      assertTrue(NativeHostAddress.jisValid(address), text);
      assertFalse(NativeHostAddress.jisIpv6(address), text);
      assertEquals(b[0] == 127, NativeHostAddress.jisLoopbackAddress(address), text);
      // The same address from its 32-bit value.
      assertEquals(text, NativeHostAddress.jtoString(kept(NativeHostAddress.jKVR_HostAddress2((int) c[2]))));
    }
  }

  @Test
  void portsAndReassignment() {
    long address = kept(NativeHostAddress.jKVR_HostAddress1(10, 0, 0, 1));
    assertEquals(0, NativeHostAddress.jgetPort(address));
    // The low 16 bits, read back widened with zeros.
    NativeHostAddress.jsetPort(address, 0x1FFFE);
    assertEquals(0xFFFE, NativeHostAddress.jgetPort(address));
    NativeHostAddress.jassignFrom1(address, 1, 2, 3, 260);
    assertEquals("1.2.3.4", NativeHostAddress.jtoString(address));
    assertEquals(0, NativeHostAddress.jgetPort(address), "assignment clears the port");
    NativeHostAddress.jassignFrom2(address, 0x7F000002);
    assertEquals("127.0.0.2", NativeHostAddress.jtoString(address));
    assertTrue(NativeHostAddress.jisLoopbackAddress(address));
  }

  @Test
  void deletedAddressesAreStale() {
    NativeHostAddress.jdeleteHostAddress(0);
    long address = NativeHostAddress.jKVR_HostAddress1(1, 1, 1, 1);
    NativeHostAddress.jdeleteHostAddress(address);
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals("", NativeHostAddress.jtoString(address));
    assertEquals(INVALID_ARGUMENT, lastError());
    assertFalse(NativeHostAddress.jisValid(address));
  }

  @Test
  void nameLookupsGiveCopiesThatOutliveTheCall() {
    Object result = NativeHostAddress.jgetHostsByName("127.0.0.1");
    List<?> list = assertInstanceOf(ArrayList.class, result);
    assertEquals(1, list.size());
    long first = kept(assertInstanceOf(Long.class, list.get(0)));
    long again = kept((Long) assertInstanceOf(List.class, NativeHostAddress.jgetHostsByName("127.0.0.1")).get(0));
    assertNotEquals(first, again, "each lookup makes its own copy");
    assertEquals("127.0.0.1", NativeHostAddress.jtoString(first));
    NativeHostAddress.jassignFrom1(again, 10, 0, 0, 9);
    assertEquals("127.0.0.1", NativeHostAddress.jtoString(first));

    long single = kept(NativeHostAddress.jgetHostByName("127.0.0.1"));
    assertEquals(0x7F000001, NativeHostAddress.jtoIPv4Address(single));

    // A name that resolves to nothing (an empty one needs no name server) gives an empty list.
    assertEquals(0, assertInstanceOf(ArrayList.class, NativeHostAddress.jgetHostsByName("")).size());
    assertNull(NativeHostAddress.jgetHostsByName(null));
    assertEquals(0, NativeHostAddress.jgetHostByName(null));
  }

  @Test
  void anAdapterCopyKeepsItsValuesAfterTheListIsReread() {
    ArrayList<Long> adapters = NativeNetwork.jgetUsedNetworks();
    try {
      assumeFalse(adapters.isEmpty(), "this machine has no IPv4 adapter besides the loopback");
      long adapter = adapters.get(0);
      long address = kept(NativeNetwork.jgetAddress(adapter));
      long mask = kept(NativeNetwork.jgetNetworkMask(adapter));
      long broadcast = kept(NativeNetwork.jgetNetworkBordcastAddress(adapter));
      String name = NativeNetwork.jgetName(adapter);
      String maskText = NativeHostAddress.jtoString(mask);
      assertFalse(name.isEmpty());
      assertFalse(NativeNetwork.jisLoopBack(adapter));
      assertTrue(NativeNetwork.jisReachable(adapter, address));
      assertTrue(NativeNetwork.jisReachable(adapter, broadcast));
      // The same host part on another network.
      int outside = NativeHostAddress.jtoIPv4Address(address) ^ NativeHostAddress.jtoIPv4Address(mask);
      assertFalse(NativeNetwork.jisReachable(adapter, kept(NativeHostAddress.jKVR_HostAddress2(outside))));
      assertEquals(NativeHostAddress.jtoIPv4Address(address) | ~NativeHostAddress.jtoIPv4Address(mask),
          NativeHostAddress.jtoIPv4Address(broadcast));

      NativeKVR.jrefreshNetworksList(library);
      assertEquals(maskText, NativeHostAddress.jtoString(mask));
      assertEquals(maskText, NativeHostAddress.jtoString(kept(NativeNetwork.jgetNetworkMask(adapter))));
      assertEquals(name, NativeNetwork.jgetName(adapter));

      // The copies are Java's: they outlive the library too.
      NativeKVR.jdestroyInstance();
      assertEquals(name, NativeNetwork.jgetName(adapter));
      library = NativeKVR.jKVR();
    } finally {
      adapters.forEach(NativeNetwork::jdeleteNetwork);
    }
    NativeObject.jKVR_SetErrorD(0, "", false, "", 0);
    assertEquals("", NativeNetwork.jgetName(adapters.get(0)));
    assertEquals(INVALID_ARGUMENT, lastError());
    assertFalse(NativeNetwork.jisReachable(adapters.get(0), 0));
  }

  @Test
  void systemInformationOfThisProcess() {
    // The JVM's own launcher runs this test.
    assertTrue(NativeSystem.jgetOwnerName().endsWith("/java"), NativeSystem.jgetOwnerName());
    assertFalse(NativeSystem.jgetMachineInfo().isEmpty());
    assertEquals(NativeSystem.jgetHachedMachineUID(), NativeSystem.jgetHachedMachineUID());
  }
}
