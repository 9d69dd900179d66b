#pragma once

#include <cstdint>

// The numbers every USB device of the maker shares: its vendor id, the
// vendor requests on endpoint 0 and their usual time-outs. A request's
// fields (wValue, wIndex, the data stage) are documented where the request
// is made; a transfer longer than one control transfer is cut in pieces of
// ControlPieceSize bytes.
//
// Setup packets: request type 0x40 for a request that sends data to the
// device, 0xC0 for one that reads from it; multi-byte fields little-endian; a
// 32-bit quantity in the setup packet is split, bits 0-15 in wValue, bits
// 16-31 in wIndex.
struct KVR_ZelUsbConstantes {
  static constexpr uint16_t VendorId = 0x6244;
  static constexpr uint8_t RequestTypeOut = 0x40;
  static constexpr uint8_t RequestTypeIn = 0xC0;
  static constexpr uint32_t ControlPieceSize = 64;

  // Short reads and writes.
  static constexpr uint32_t ShortTimeoutMs = 1000;
  // Requests after which the device reconfigures itself.
  static constexpr uint32_t ReconfigureTimeoutMs = 5000;

  // The library's back-end version told to the device with RequestBackEndVersion.
  static constexpr uint32_t BackEndVersion = 15;

  // Vendor requests (direction, wValue, wIndex, length).
  // OUT 0,0, one byte 0x00: switch from the application to the bootloader;
  // the bootloader: leave it and restart in normal mode.
  static constexpr uint8_t RequestBootloader = 0x01;
  // IN / OUT: the settings block.
  static constexpr uint8_t RequestSettingsBlock = 0x02;
  // OUT: write a file (open, data, close frames).
  static constexpr uint8_t RequestFileWrite = 0x03;
  // IN / OUT: read a file (open, next 64 bytes).
  static constexpr uint8_t RequestFileRead = 0x04;
  // OUT: erase the sampled show.
  static constexpr uint8_t RequestEraseSampledShow = 0x05;
  // OUT wValue = mode: the device-wide DMX input/output mode.
  static constexpr uint8_t RequestDmxIoMode = 0x06;
  // IN / OUT, 8 bytes: the device clock.
  static constexpr uint8_t RequestClock = 0x07;
  // IN, 4 bytes: the device's last error, a library error code (u32 LE).
  static constexpr uint8_t RequestLastError = 0x09;
  // OUT, 256 bytes at a split address: one firmware block.
  static constexpr uint8_t RequestFirmwareBlock = 0x10;
  // OUT wValue = 2 x universe + 1 (output) or + 2 (input): a universe's I/O mode.
  static constexpr uint8_t RequestUniverseIoCode = 0x11;
  // OUT wValue = universe + 1: arm the next DMX input frame.
  static constexpr uint8_t RequestArmDmxIn = 0x12;
  // IN / OUT at a split address: the computed-show memory.
  static constexpr uint8_t RequestShowMemory = 0x15;
  // IN / OUT 24 bytes: sunrise and sunset; OUT 256 bytes at a split
  // address (bootloaders): a production or overwrite block.
  static constexpr uint8_t RequestSunOrProductionBlock = 0x16;
  // IN: result of the last format; OUT: format the storage.
  static constexpr uint8_t RequestFormat = 0x17;
  // OUT, 64-byte name: erase a file.
  static constexpr uint8_t RequestEraseFile = 0x18;
  // IN / OUT wIndex = universe x 256 + parameter: DMX timings, channel
  // count, dropped frames; IN wIndex 4: show memory size.
  static constexpr uint8_t RequestUniverseParameter = 0x20;
  // IN / OUT: the ECC key agreement.
  static constexpr uint8_t RequestKeyAgreement = 0x21;
  // OUT: the key block of an enciphered image (cipher bootloaders).
  static constexpr uint8_t RequestKeyBlock = 0x22;
  // IN, 16 bytes: the hardware identifier.
  static constexpr uint8_t RequestHardwareUid = 0x23;
  // IN, 4 bytes: the serial number (cipher bootloaders).
  static constexpr uint8_t RequestBootloaderSerial = 0x24;
  // IN, 8 bytes: firmware date, u64 LE seconds since 1970 (UTC).
  static constexpr uint8_t RequestFirmwareDate = 0x25;
  // IN, 1 byte: busy flag or bootloader status.
  static constexpr uint8_t RequestBusy = 0x26;
  // OUT, one byte 0x00: destroy the firmware.
  static constexpr uint8_t RequestDestroyFirmware = 0x27;
  // IN, 6 bytes: the Ethernet MAC address.
  static constexpr uint8_t RequestMacAddress = 0x29;
  // OUT wValue = universe, wIndex = I/O mode (0xFFFF: probe).
  static constexpr uint8_t RequestUniverseIoMode = 0x30;
  // IN wValue/wIndex = the back-end version split, 4 bytes: non-zero when
  // the device works with it.
  static constexpr uint8_t RequestBackEndVersion = 0x31;
  // OUT, one byte 0x00: restart in normal mode.
  static constexpr uint8_t RequestRestart = 0x32;
  // Storage: write sectors, read one sector, control query.
  static constexpr uint8_t RequestWriteSectors = 0x33;
  static constexpr uint8_t RequestReadSector = 0x34;
  static constexpr uint8_t RequestStorageControl = 0x35;
  // Touch-key programming, phase in wIndex.
  static constexpr uint8_t RequestTouchKey = 0x46;
  // OUT: renew the DHCP lease.
  static constexpr uint8_t RequestDhcpRenew = 0x47;
  // Wi-Fi module: bootloader, serial bridge, defaults, state.
  static constexpr uint8_t RequestWifiModule = 0x48;
  // IN, 4 bytes: the network status.
  static constexpr uint8_t RequestNetworkStatus = 0x49;
  // IN, 1 byte: initialise / query the storage for the host-side FAT module.
  static constexpr uint8_t RequestStorageInit = 0x51;
  static constexpr uint8_t RequestStorageStatus = 0x52;
  // IN, 20 bytes: the UPnP state.
  static constexpr uint8_t RequestUpnpState = 0x54;
  // IN, 1 byte: the device state; 2 means ready.
  static constexpr uint8_t RequestDeviceState = 0x55;
  static constexpr uint8_t DeviceStateReady = 2;
};
