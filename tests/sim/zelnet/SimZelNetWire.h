#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The wire facts of the ZelNet protocol as the simulated devices know them:
// the sizes of the fixed parts, the opcode numbers, the device record's
// field offsets, the byte sizes of the requests a device reads, the ports
// and the device type each family row stands for. The simulator takes every
// such value from here, never from the library, so a wrong value on either
// side shows as a failed exchange.
struct SimZelNetWire {
  static constexpr size_t FamilyWordSize = 8;
  // Family word, opcode and the 64-bit request stamp.
  static constexpr size_t HeaderSize = 18;
  // A family row sent as is: word, opcode 0 and the u32 15.
  static constexpr size_t ProbeSize = 14;
  static constexpr uint32_t ProbeValue = 15;
  static constexpr size_t RecordSize = 48;
  // Where the record starts in the replies that carry it.
  static constexpr size_t RecordAt = 10;
  static constexpr uint16_t UdpPort = 2430;
  // The session port of a device whose record form carries none.
  static constexpr uint16_t DefaultSessionPort = 2431;

  enum Opcode : uint16_t {
    OpProbe = 0,  // also the alive request
    OpOldDiscoveryReply = 1,
    OpSetMode = 5,
    OpReverseConnection = 7,
    OpBackEndVersion = 9,
    OpSettingsWrite = 10,
    OpSettingsRead = 11,
    OpHostPublicKey = 15,
    OpCryptoState = 16,
    OpCryptoActivate = 17,
    OpRemoteAlive = 18,
    OpDmxInput = 21,
    OpDmxOutput = 23,
    OpUniverseDirection = 24,
    OpCryptDmxOutput = 25,
    OpDmxInfo = 26,
    OpDataChunk = 27,
    OpFormatMemory = 28,
    OpEraseFile = 29,
    OpFileBlockWrite = 30,
    OpFileBlockRead = 31,
    OpFileBlockReply = 32,
    OpEraseShow = 33,
    OpZone = 37,
    OpRestart = 45,
    OpFirmwareDate = 46,
    OpRestartForUpdate = 47,
    OpSubscribeUdpPort = 48,
    OpCloseNotice = 60,
    OpStartDmxSession = 70,
    OpSalt = 71,
    OpLogin = 72,
    OpEvent = 101,
    OpSceneTrigger = 109,
    OpSectorWrite = 111,
    OpSectorRead = 112,
    OpDiskIoctl = 113,
    OpFlashWrite = 114,
    OpFlashRead = 115,
    OpDiskStatus = 116,
    OpDiskInitialize = 117,
    OpDnsDummyQuery = 118,
    OpCurrentIpConf = 121,
    OpUpnpInformations = 122,
    OpDmxInfoTcp = 123,
    OpUsbTransfert = 124,
    OpSerialBridge = 125,
    OpSerialBridgeReply = 126,
    OpAtLine = 127,
    OpAtLineAck = 128,
    OpDiscoveryReply = 201,
  };

  // The 48-byte device record, by field offset.
  using Record = std::array<uint8_t, RecordSize>;
  struct RecordField {
    static constexpr size_t Name = 0;  // 10 bytes, NUL-padded
    static constexpr size_t NameSize = 10;
    static constexpr size_t Password = 10;  // 10 bytes, NUL-padded
    static constexpr size_t PasswordSize = 10;
    static constexpr size_t Firmware = 20;       // u16, decimal digits
    static constexpr size_t BesideSerial = 22;   // u32
    static constexpr size_t Serial = 26;         // u32
    static constexpr size_t AddressHigh = 30;    // u16: a * 256 + b
    static constexpr size_t AddressLow = 32;     // u16: c * 256 + d
    static constexpr size_t Compatibility = 34;  // u16
    static constexpr size_t Storage = 36;        // u32
    static constexpr size_t Busy = 40;           // u8: 1 while another host holds it
    static constexpr size_t Flag41 = 41;         // u8
    static constexpr size_t Word42 = 42;         // u32
    static constexpr size_t Port = 46;           // u16, the session port
  };

  // The byte sizes of the requests a device reads whole.
  // The header and one u16 (the settings and DMX information requests).
  struct ValueRequest {
    static constexpr size_t Size = 20;
  };
  struct SettingsWriteRequest {
    static constexpr size_t Size = 534;
  };
  struct LoginRequest {
    static constexpr size_t Size = 114;
  };
  struct HostPublicKeyRequest {
    static constexpr size_t Size = 82;
  };
  struct EraseFileRequest {
    static constexpr size_t Size = 82;
  };
  struct DataChunkRequest {
    static constexpr size_t Size = 278;
  };
  struct SectorWriteRequest {
    static constexpr size_t Size = 535;
  };
  struct SectorReadRequest {
    static constexpr size_t Size = 23;
  };
  struct DiskIoctlRequest {
    static constexpr size_t Size = 23;
  };
  struct UsbTransfertRequest {
    static constexpr size_t Size = 288;
  };
  // The plain DMX datagram, and the enciphered one whose bytes from 32 on
  // are ciphered.
  struct DmxFrame {
    static constexpr size_t Size = 528;
  };
  struct CryptDmxFrame {
    static constexpr size_t Size = 576;
    static constexpr size_t CipheredOffset = 32;
  };

  // The device type id of a family row: 0 for row 0 and for no row.
  static constexpr int32_t typeIdOfFamily(int row) {
    constexpr int32_t ids[8] = {0, 3, 33, 41, 14, 16, 55, 57};
    return row >= 0 && row < 8 ? ids[row] : 0;
  }

  // Every integer on the wire is little-endian.
  static uint16_t readU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
  static uint32_t readU32(const uint8_t* at) {
    return static_cast<uint32_t>(readU16(at)) | (static_cast<uint32_t>(readU16(at + 2)) << 16);
  }
  static uint64_t readU64(const uint8_t* at) {
    return static_cast<uint64_t>(readU32(at)) | (static_cast<uint64_t>(readU32(at + 4)) << 32);
  }
  static void writeU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
  }
  static void writeU32(uint8_t* at, uint32_t value) {
    writeU16(at, static_cast<uint16_t>(value));
    writeU16(at + 2, static_cast<uint16_t>(value >> 16));
  }
  static void writeU64(uint8_t* at, uint64_t value) {
    writeU32(at, static_cast<uint32_t>(value));
    writeU32(at + 4, static_cast<uint32_t>(value >> 32));
  }
};
