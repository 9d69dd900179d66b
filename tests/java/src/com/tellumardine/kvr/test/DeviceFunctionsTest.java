package com.tellumardine.kvr.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tellumardine.kvr.declaration.NativeBootloaderInterface;
import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeEthernetInterface;
import com.tellumardine.kvr.declaration.NativeFileManagerInterface;
import com.tellumardine.kvr.declaration.NativeFirmwareManagementInterface;
import com.tellumardine.kvr.declaration.NativeZelSettingsInterface;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.LongUnaryOperator;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class DeviceFunctionsTest {
  private static final int NOT_SUPPORTED = 19;
  private static final int INVALID_ARGUMENT = 28;

  private long device;

  @BeforeEach
  void makeDevice() {
    device = DeviceTestSupport.newDevice("REC:1");
  }

  @AfterEach
  void freeDevice() {
    DeviceTestSupport.freeDevice(device);
  }

  @Test
  void deviceAnswersThroughItsHandle() {
    assertEquals("Désk5", NativeDevice.jgetDeviceName(device));
    assertEquals("REC:1", NativeDevice.jgetUID(device));
    assertEquals(7, NativeDevice.jgetDeviceTypeId(device));
    assertEquals(0, NativeDevice.jgetOwnerBusType(device));
    assertEquals(0, NativeDevice.jgetDeviceState(device));
    assertFalse(NativeDevice.jisOpen(device));
    assertTrue(NativeDevice.jisSuportedInterface(device, 16));
    assertFalse(NativeDevice.jisSuportedInterface(device, 3));
  }

  @Test
  void missingFacetsGiveNoHandleAndNotSupported() {
    Map<String, LongUnaryOperator> getters = new LinkedHashMap<>();
    getters.put("jgetInterface(3)", d -> NativeDevice.jgetInterface(d, 3));
    getters.put("jgetInterface(99)", d -> NativeDevice.jgetInterface(d, 99));
    getters.put("usb", NativeDevice::jgetUsbInterface);
    getters.put("art-net", NativeDevice::jgetArtNetInterface);
    getters.put("dmx io", NativeDevice::jgetDmxIoInterface);
    getters.put("computed stand-alone", NativeDevice::jgetDmxComputedStandAloneInterface);
    getters.put("sampled stand-alone", NativeDevice::jgetDmxSampledStandAloneInterface);
    getters.put("rtc", NativeDevice::jgetRtcInterface);
    getters.put("remote control", NativeDevice::jgetRemoteControlInterface);
    getters.put("virtual art-net", NativeDevice::jgetVirtualArtNetInterface);
    for (Map.Entry<String, LongUnaryOperator> getter : getters.entrySet()) {
      DeviceTestSupport.clearLastError();
      assertEquals(0, getter.getValue().applyAsLong(device), getter.getKey());
      assertEquals(NOT_SUPPORTED, DeviceTestSupport.lastError(), getter.getKey());
    }
  }

  @Test
  void presentFacetsAreHandlesOfTheirOwnClass() {
    long ethernet = NativeDevice.jgetEthernetInterface(device);
    long files = NativeDevice.jgetFileManagerInterface(device);
    assertNotEquals(0, ethernet);
    assertNotEquals(0, files);
    // The generic getter gives the same handle, usable with the facet's class.
    assertEquals(ethernet, NativeDevice.jgetInterface(device, 1));
    assertEquals(files, NativeDevice.jgetInterface(device, 16));
    assertEquals(NativeDevice.jgetBootloaderInterface(device), NativeDevice.jgetInterface(device, 11));
    assertTrue(NativeEthernetInterface.jcheckNetworkConnection(ethernet));
    // A facet handle is not a handle of another facet class.
    DeviceTestSupport.clearLastError();
    assertFalse(NativeFileManagerInterface.jformatMemory(ethernet));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    assertEquals("checkNetworkConnection 0\n", DeviceTestSupport.takeCalls(device));
  }

  @Test
  void handlesOfAFreedDeviceAndItsFacetsAreRefused() {
    long ethernet = NativeDevice.jgetEthernetInterface(device);
    long files = NativeDevice.jgetFileManagerInterface(device);
    long address = NativeEthernetInterface.jgetLocalNetworkAddress(ethernet);
    int live = DeviceTestSupport.liveDevices();
    DeviceTestSupport.freeDevice(device);
    assertEquals(live - 1, DeviceTestSupport.liveDevices());
    assertEquals("", NativeDevice.jgetDeviceName(device));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    assertEquals(0, NativeDevice.jgetEthernetInterface(device));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    assertFalse(NativeEthernetInterface.jcheckNetworkConnection(ethernet));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    assertFalse(NativeFileManagerInterface.jformatMemory(files));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    // The facet's own address left with it.
    assertEquals("", DeviceTestSupport.hostAddressText(address));
  }

  @Test
  void aCallInProgressKeepsTheDeviceUntilItEnds() throws Exception {
    freeDuringACall(false);
  }

  @Test
  void aDeviceDestroyedUntoldIsRefusedToo() throws Exception {
    freeDuringACall(true);
  }

  // Frees the device while one Java thread's call runs on it; another thread
  // and this one are refused meanwhile, and the call in progress ends well.
  private void freeDuringACall(boolean untold) throws Exception {
    long files = NativeDevice.jgetFileManagerInterface(device);
    int live = DeviceTestSupport.liveDevices();
    if (untold) DeviceTestSupport.muteStateChanges(device);
    DeviceTestSupport.holdNextCall();
    AtomicBoolean formatted = new AtomicBoolean();
    Thread caller = new Thread(() -> formatted.set(NativeFileManagerInterface.jformatMemory(files)));
    caller.start();
    try {
      assertTrue(DeviceTestSupport.awaitCallHeld());
      DeviceTestSupport.freeDevice(device);
      // The bus let it go, but the call still runs on it.
      assertEquals(live, DeviceTestSupport.liveDevices());
      AtomicReference<String> name = new AtomicReference<>();
      AtomicInteger error = new AtomicInteger();
      Thread other = new Thread(() -> {
        name.set(NativeDevice.jgetDeviceName(device));
        error.set(DeviceTestSupport.lastError());
      });
      other.start();
      other.join();
      assertEquals("", name.get());
      assertEquals(INVALID_ARGUMENT, error.get());
      assertFalse(NativeFileManagerInterface.jformatMemory(files));
      assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    } finally {
      DeviceTestSupport.releaseCall();
      caller.join();
    }
    assertTrue(formatted.get());
    // The call that ended last deleted the device.
    assertEquals(live - 1, DeviceTestSupport.liveDevices());
  }

  @Test
  void ipConfigurationPassesBytesAndServers() {
    long ethernet = NativeDevice.jgetEthernetInterface(device);
    long address = DeviceTestSupport.newHostAddress(192, 168, 1, 20);
    long mask = DeviceTestSupport.newHostAddress(255, 255, 255, 0);
    long gateway = DeviceTestSupport.newHostAddress(192, 168, 1, 1);
    try {
      int[] mac = {0x101, 2, 3, 4, 5, 0xFFFF};
      assertTrue(NativeEthernetInterface.jsetIpConf(ethernet, 1, true, false, address, mask, gateway, mac, new int[0]));
      assertTrue(NativeEthernetInterface.jsetIpConf(
          ethernet, 0, false, true, address, mask, gateway, new int[0], new int[] {0xC0A80101, 0x08080808}));
      assertEquals("setIpConf 1 true false 192.168.1.20 255.255.255.0 192.168.1.1 mac=01:02:03:04:05:ff dns=[]\n"
              + "setIpConf 0 false true 192.168.1.20 255.255.255.0 192.168.1.1 mac= dns=[192.168.1.1,8.8.8.8]\n",
          DeviceTestSupport.takeCalls(device));
      // A handle that is no address, a null array, and the readers the
      // binding does not offer: false without a call.
      assertFalse(
          NativeEthernetInterface.jsetIpConf(ethernet, 0, true, false, address, ethernet, gateway, mac, new int[0]));
      assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
      assertFalse(
          NativeEthernetInterface.jsetIpConf(ethernet, 0, true, false, address, mask, gateway, null, new int[0]));
      assertFalse(NativeEthernetInterface.jgetIpConf(ethernet, 0, address, mask, gateway, mac, new int[0]));
      assertFalse(NativeEthernetInterface.jgetIpConfUsedField(ethernet, 0, new boolean[3], new int[1]));
      assertEquals("", DeviceTestSupport.takeCalls(device));
    } finally {
      DeviceTestSupport.deleteHostAddress(address);
      DeviceTestSupport.deleteHostAddress(mask);
      DeviceTestSupport.deleteHostAddress(gateway);
    }
  }

  @Test
  void facetAddressesBelongToTheFacet() {
    long ethernet = NativeDevice.jgetEthernetInterface(device);
    long address = NativeEthernetInterface.jgetLocalNetworkAddress(ethernet);
    assertEquals("10.0.0.7", DeviceTestSupport.hostAddressText(address));
    assertEquals(address, NativeEthernetInterface.jgetLocalNetworkAddress(ethernet));
    assertEquals("255.255.0.0", DeviceTestSupport.hostAddressText(NativeEthernetInterface.jgetNetworkMask(ethernet)));
    // Java cannot free what the facet owns.
    DeviceTestSupport.deleteHostAddress(address);
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    assertEquals("10.0.0.7", DeviceTestSupport.hostAddressText(address));
  }

  @Test
  void fileFunctionsMoveContentThroughByteArraysAndStreams() {
    long files = NativeDevice.jgetFileManagerInterface(device);
    long bytes = DeviceTestSupport.newByteArray(new byte[] {1, 2});
    long stream = DeviceTestSupport.newStream("hi");
    try {
      assertTrue(NativeFileManagerInterface.jwriteFile1(files, "/a", bytes));
      assertTrue(NativeFileManagerInterface.jwriteFile2(files, "/b", stream));
      assertTrue(NativeFileManagerInterface.jreadFile(files, "/show.bin", bytes));
      assertArrayEquals(new byte[] {(byte) 0xCA, (byte) 0xFE, 1}, DeviceTestSupport.byteArrayContent(bytes));
      assertEquals(
          "writeFile /a 01:02\nwriteStream /b 0 68:69\nreadFile /show.bin true\n", DeviceTestSupport.takeCalls(device));
      // No byte array, no stream, no path, or a handle of another class:
      // false, and the device hears nothing.
      assertFalse(NativeFileManagerInterface.jreadFile(files, "/show.bin", 0));
      assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
      assertFalse(NativeFileManagerInterface.jwriteFile1(files, "/a", 0));
      assertFalse(NativeFileManagerInterface.jwriteFile2(files, "/b", 0));
      assertFalse(NativeFileManagerInterface.jwriteFile2(files, "/b", bytes));
      assertFalse(NativeFileManagerInterface.jreadFile(files, null, bytes));
      assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
      assertEquals("", DeviceTestSupport.takeCalls(device));
    } finally {
      DeviceTestSupport.deleteByteArray(bytes);
      DeviceTestSupport.deleteStream(stream);
    }
  }

  @Test
  void aReplacedFileManagersHandleIsRefused() {
    long old = NativeDevice.jgetFileManagerInterface(device);
    DeviceTestSupport.replaceFileManager(device);
    assertFalse(NativeFileManagerInterface.jformatMemory(old));
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    long current = NativeDevice.jgetFileManagerInterface(device);
    assertNotEquals(old, current);
    assertTrue(NativeFileManagerInterface.jformatMemory(current));
    assertEquals("formatMemory\n", DeviceTestSupport.takeCalls(device));
  }

  @Test
  void aByteArrayDeletedDuringARead() throws Exception {
    long files = NativeDevice.jgetFileManagerInterface(device);
    long bytes = DeviceTestSupport.newByteArray(new byte[0]);
    DeviceTestSupport.holdNextCall();
    AtomicBoolean read = new AtomicBoolean(true);
    AtomicInteger error = new AtomicInteger();
    Thread reader = new Thread(() -> {
      read.set(NativeFileManagerInterface.jreadFile(files, "/show.bin", bytes));
      error.set(DeviceTestSupport.lastError());
    });
    reader.start();
    try {
      assertTrue(DeviceTestSupport.awaitCallHeld());
      DeviceTestSupport.deleteByteArray(bytes);
    } finally {
      DeviceTestSupport.releaseCall();
      reader.join();
    }
    // The content has nowhere to go: false, and nothing written into the
    // deleted array.
    assertFalse(read.get());
    assertEquals(INVALID_ARGUMENT, error.get());
  }

  @Test
  void memorySizeKeepsAllSixtyFourBits() {
    DeviceTestSupport.setMemorySize(device, 0x1_0000_0200L);
    assertEquals(
        0x1_0000_0200L, NativeFileManagerInterface.jgetMemorySize(NativeDevice.jgetFileManagerInterface(device)));
  }

  @Test
  void firmwareManagementForwards() {
    long firmware = NativeDevice.jgetFirmwareManagementInterface(device);
    assertEquals("1.24", NativeFirmwareManagementInterface.jBCDVersionToString(0x124));
    assertEquals(0xFFFF, NativeFirmwareManagementInterface.jgetDeviceFirmwareVersion(firmware));
    assertEquals(0xF0000000, NativeFirmwareManagementInterface.jgetDeviceFirmwareDate(firmware));
    assertEquals(0x101, NativeFirmwareManagementInterface.jgetLibraryFirmareVersion(firmware, 1));
    assertEquals(1002, NativeFirmwareManagementInterface.jgetLibraryFirmareDate(firmware, 2));
    assertTrue(NativeFirmwareManagementInterface.jcanUpdatefirmware(firmware));
    assertTrue(NativeFirmwareManagementInterface.jupdateFirmware(firmware, 2));
    assertTrue(NativeFirmwareManagementInterface.jEnterBootloaderMode(firmware));
    assertEquals(0, NativeFirmwareManagementInterface.jEnterBootloaderModeAndGetDevice(firmware, true));
    assertEquals("firmware.updateFirmware 2\nenterBootloaderMode true\n", DeviceTestSupport.takeCalls(device));
  }

  @Test
  void firmwareIsCompatibleOnlyWhenAskedAndCompatible() {
    long firmware = NativeDevice.jgetFirmwareManagementInterface(device);
    // {failure code, compatible, expected}
    Object[][] cases = {{0, true, true}, {0, false, false}, {14, true, false}};
    for (Object[] c : cases) {
      DeviceTestSupport.setFailure(device, (Integer) c[0]);
      DeviceTestSupport.setFirmwareCompatible(device, (Boolean) c[1]);
      assertEquals(c[2], NativeFirmwareManagementInterface.jisDeviceFirmwareCompatible(firmware),
          "failure " + c[0] + ", compatible " + c[1]);
    }
  }

  @Test
  void bootloaderForwards() {
    long bootloader = NativeDevice.jgetBootloaderInterface(device);
    long application = DeviceTestSupport.newDevice("REC:app");
    try {
      assertEquals(0x201, NativeBootloaderInterface.jgetLibraryFirmareVersion(bootloader, 1));
      assertEquals(2000, NativeBootloaderInterface.jgetLibraryFirmareDate(bootloader, 0));
      assertEquals(0x80000001, NativeBootloaderInterface.jgetSerialNumber(bootloader));
      assertEquals("channel 2", NativeBootloaderInterface.jgetUserFirmwareChannelName(bootloader, 2));
      assertTrue(NativeBootloaderInterface.jupdateFirmware(bootloader, 1));
      assertTrue(NativeBootloaderInterface.jdestroyfirmware(bootloader));
      assertTrue(NativeBootloaderInterface.jexitBootloaderMode(bootloader, false));
      assertTrue(NativeBootloaderInterface.jexitBootloaderModeAndSynchronizeDevice(bootloader, true, application));
      // The device argument is a device handle, checked like any other.
      assertFalse(NativeBootloaderInterface.jexitBootloaderModeAndSynchronizeDevice(bootloader, true, bootloader));
      assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
      assertEquals("bootloader.updateFirmware 1\ndestroyfirmware\nexitBootloaderMode false\n"
              + "exitBootloaderModeAndSynchronizeDevice true REC:app\n",
          DeviceTestSupport.takeCalls(device));
    } finally {
      DeviceTestSupport.freeDevice(application);
    }
  }

  @Test
  void hardwareUidIsFourHexWordsOrEmptyAfterAFailedRead() {
    long bootloader = NativeDevice.jgetBootloaderInterface(device);
    DeviceTestSupport.setHardwareUid(device, 0x1A2B, 0, 0xFFFF, 0x12);
    assertEquals("1a2b-0-ffff-12", NativeBootloaderInterface.jgetHardwareUID(bootloader));
    DeviceTestSupport.setHardwareUid(device, 0xFFFFFFFF, 1, 0xABCDEF01, 0);
    assertEquals("ffffffff-1-abcdef01-0", NativeBootloaderInterface.jgetHardwareUID(bootloader));
    DeviceTestSupport.setFailure(device, 14);
    assertEquals("", NativeBootloaderInterface.jgetHardwareUID(bootloader));
    assertEquals(14, DeviceTestSupport.lastError());
  }

  @Test
  void settingsForward() {
    long settings = NativeDevice.jgetZelSettingsInterface(device);
    assertEquals("Desk", NativeZelSettingsInterface.jgetName(settings));
    NativeZelSettingsInterface.jsetName(settings, "Stage");
    assertEquals("Stage", NativeZelSettingsInterface.jgetName(settings));
    NativeZelSettingsInterface.jsetName(settings, null);
    NativeZelSettingsInterface.jsetPassword(settings, null);
    assertEquals(INVALID_ARGUMENT, DeviceTestSupport.lastError());
    NativeZelSettingsInterface.jsetPassword(settings, "new");
    assertEquals("stored", NativeZelSettingsInterface.jgetPassword(settings));
    assertEquals(0xFFFFFFF0L, NativeZelSettingsInterface.jgetSettingsCount(settings));
    assertTrue(NativeZelSettingsInterface.jstoreSettings(settings));
    assertEquals("setName Stage\nsetPassword new\nstoreSettings false\n", DeviceTestSupport.takeCalls(device));
  }
}
