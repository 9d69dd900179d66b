#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KVR_ZelCryptography;

// The wire format of ZelNet, the maker's own protocol between the library
// and its network interfaces (UDP datagrams on port 2430, one TCP session per
// device): the family words, the discovery probe, the 48-byte device record
// and its older forms, the opcode numbers and the request packets.
//
// All integers are little-endian, structures have no padding, offsets count
// from the first byte of the packet. A packet starts with an 8-byte family
// word (not NUL-terminated, compared as raw bytes) and a u16 opcode; most add
// a u64 request stamp at offset 10, which a reply carries back.
//
// Every parser here takes the received bytes with their length and reads
// nothing past them. Records carry the device password in clear: no record
// or packet of the login may be logged.
//
// The empty base of every ZelNet class: it has no data and no virtual
// operations.
class KVR_API KVR_ZelNetConstant {
 public:
  static constexpr int FamilyCount = 8;
  static constexpr size_t FamilyWordSize = 8;
  static constexpr size_t ProbeSize = 14;
  static constexpr size_t HeaderSize = 18;
  static constexpr size_t RecordSize = 48;
  // The TCP port of the session server of the devices whose record has none.
  static constexpr uint16_t DefaultSessionPort = 2431;
  static constexpr uint16_t UdpPort = 2430;
  // The 15-character prefix of the login key.
  static constexpr size_t LoginKeyPrefixSize = 15;

  enum Opcode : uint16_t {
    OpProbe = 0,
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

  // The 48-byte device record: offsets of its fields.
  using Record = std::array<uint8_t, RecordSize>;
  struct RecordField {
    static constexpr size_t Name = 0;  // 10 bytes, NUL-padded
    static constexpr size_t NameSize = 10;
    static constexpr size_t Password = 10;  // 10 bytes, NUL-padded, in clear
    static constexpr size_t PasswordSize = 10;
    static constexpr size_t Firmware = 20;       // u16, decimal digits
    static constexpr size_t BesideSerial = 22;   // u32
    static constexpr size_t Serial = 26;         // u32
    static constexpr size_t AddressHigh = 30;    // u16: a * 256 + b
    static constexpr size_t AddressLow = 32;     // u16: c * 256 + d
    static constexpr size_t Compatibility = 34;  // u16
    static constexpr size_t Storage = 36;        // u32
    static constexpr size_t Busy = 40;           // u8
    static constexpr size_t Flag41 = 41;         // u8
    static constexpr size_t Word42 = 42;         // u32
    static constexpr size_t Port = 46;           // u16
  };

  // A received datagram's family row and opcode, from its first 10 bytes.
  struct Classification {
    int row = -1;
    uint16_t opcode = 0;
  };

  // Lookups.
  //
  // The first row 0 to 7 whose word equals the 8 bytes; -1 for none and for
  // a null pointer.
  static int familyOfWord(const uint8_t* word);
  // Rows 1 to 7: 3, 33, 41, 14, 16, 55, 57; any other row 0.
  static KVR_DeviceTypeId typeIdOfFamily(int row);
  // The 8 bytes of a row's family word; null outside 0 to 7.
  static const uint8_t* familyWord(int row);
  // The 14-byte discovery probe of a row (the family word, opcode 0, u32
  // 15); null outside 0 to 7.
  static const uint8_t* probeOfFamily(int row);
  // The model word of the unreachable-device message; empty for rows 0, 7
  // and outside.
  static std::string_view modelWordOfFamily(int row);

  // Parsers over received bytes.
  //
  // The family row and opcode of a datagram; false for fewer than 10 bytes
  // or a word of no row.
  static bool classify(const uint8_t* data, size_t length, Classification& out);
  // The record of an opcode-201 reply (the record from offset 10), widened to
  // 48 bytes by its length: 51 to 55 bytes carry 41 record bytes, 56 or 57
  // carry 46 (byte 41 padding), 58 or more the whole record. The older forms
  // get port 2431. False (out untouched) below 51 bytes.
  static bool widenDiscoveryReply(const uint8_t* data, size_t length, Record& out);
  // The 32-byte record of an opcode-1 reply (offsets 10 to 41) in the
  // 48-byte form; false below 42 bytes.
  static bool widenOldDiscoveryReply(const uint8_t* data, size_t length, Record& out);
  // The address the record carries, when both of its words are non-zero;
  // otherwise fallback (the sender's).
  static KVR_HostAddress recordAddress(const Record& record, const KVR_HostAddress& fallback);
  // A reply of a TCP exchange: exactly expectedLength bytes with the row's
  // family word, the opcode (or the acknowledgement opcode, when not zero)
  // and the request's stamp.
  static bool isReplyTo(const uint8_t* data, size_t length, size_t expectedLength, int row, uint16_t opcode,
                        uint16_t ackOpcode, uint64_t stamp);
  // The u32 status at offset 18 of a reply; false below 22 bytes.
  static bool replyStatus(const uint8_t* data, size_t length, uint32_t& status);

  // Little-endian reads and writes at an offset of a byte buffer.
  static uint16_t readU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
  static uint32_t readU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
  }
  static uint64_t readU64(const uint8_t* at) {
    return static_cast<uint64_t>(readU32(at)) | (static_cast<uint64_t>(readU32(at + 4)) << 32);
  }
  static void writeU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
  }
  static void writeU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  static void writeU64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  }

  // Request stamps: the milliseconds of the library clock, or one past the
  // previous stamp when the clock has not moved past it, so that every stamp
  // of one clock is new. Not locked: its owner serialises the calls.
  class StampClock {
   public:
    uint64_t next();

   private:
    uint64_t m_last = 0;
    bool m_started = false;
  };

  // Packets. Each owns its bytes (every byte the layout does not name is
  // zero) and writes its fields at construction; data() and Size are what
  // goes on the wire. The row argument is a family row 0 to 7, or -1 for a
  // zero family word.
  template <size_t N>
  struct Packet {
    static constexpr size_t Size = N;
    std::array<uint8_t, N> bytes{};
    const uint8_t* data() const { return bytes.data(); }
    uint8_t* data() { return bytes.data(); }

   protected:
    // Family word and opcode; with a stamp also the stamp at offset 10.
    void putHeader(int row, uint16_t opcode);
    void putHeader(int row, uint16_t opcode, uint64_t stamp);
  };

  // The common header. (row, opcode) writes the word and the opcode only; the
  // default header has a zero word, opcode 0 and a stamp with every bit set,
  // the state before a reply header is read into it.
  struct Header : Packet<HeaderSize> {
    Header();
    Header(int row, uint16_t opcode);
    int familyRow() const { return familyOfWord(bytes.data()); }
    uint16_t opcode() const { return readU16(bytes.data() + 8); }
    uint64_t stamp() const { return readU64(bytes.data() + 10); }
  };

  // A bare 18-byte request.
  template <uint16_t Op>
  struct BareRequest : Packet<HeaderSize> {
    BareRequest(int row, uint64_t stamp) { this->putHeader(row, Op, stamp); }
  };
  using CryptoStateRequest = BareRequest<OpCryptoState>;
  using CryptoActivateRequest = BareRequest<OpCryptoActivate>;
  using RemoteAliveRequest = BareRequest<OpRemoteAlive>;
  using FormatMemoryRequest = BareRequest<OpFormatMemory>;
  using DiskStatusRequest = BareRequest<OpDiskStatus>;
  using DiskInitializeRequest = BareRequest<OpDiskInitialize>;
  using DnsDummyQueryRequest = BareRequest<OpDnsDummyQuery>;
  using CurrentIpConfRequest = BareRequest<OpCurrentIpConf>;
  using UpnpInformationsRequest = BareRequest<OpUpnpInformations>;
  using DmxInfoTcpRequest = BareRequest<OpDmxInfoTcp>;
  // Always of row 0, whatever the device's family.
  struct SaltRequest : BareRequest<OpSalt> {
    explicit SaltRequest(uint64_t stamp) : BareRequest<OpSalt>(0, stamp) {}
  };

  // The header and one u16 at offset 18.
  template <uint16_t Op>
  struct ValueRequest : Packet<20> {
    ValueRequest(int row, uint64_t stamp, uint16_t value) {
      this->putHeader(row, Op, stamp);
      writeU16(this->bytes.data() + 18, value);
    }
  };
  using SettingsRequest = ValueRequest<OpSettingsRead>;
  using DmxInfoRequest = ValueRequest<OpDmxInfo>;
  using UpdateZoneRequest = ValueRequest<OpZone>;
  // The value is the host's UDP port on which the device is to send.
  using SubscribeUdpPortRequest = ValueRequest<OpSubscribeUdpPort>;

  // Opcode 7, no stamp: the host's IPv4 address as two words and the TCP port
  // on which the host waits for the device.
  struct ReverseConnectionRequest : Packet<16> {
    ReverseConnectionRequest(int row, const KVR_HostAddress& host, uint16_t port);
  };

  // Opcode 15: the host's 64-byte public key at 18.
  struct HostPublicKeyRequest : Packet<82> {
    HostPublicKeyRequest(int row, uint64_t stamp, const uint8_t* key64);
  };

  // Opcode 29: the file name at 18, at most 63 bytes, zero-padded.
  struct EraseFileRequest : Packet<82> {
    EraseFileRequest(int row, uint64_t stamp, const std::string& name);
  };

  // Opcode 10, always 534 bytes: u16 value at 18, u16 length at 20, the data
  // at 22. A length past the 512 bytes of room is cut to 512, in the field
  // too, so the device never reads past the data sent.
  struct SettingsWriteRequest : Packet<534> {
    static constexpr size_t MaxData = 512;
    SettingsWriteRequest(int row, uint64_t stamp, uint16_t value, uint16_t length, const uint8_t* data);
  };

  // Opcode 27: universe at 18, the first n (at most 256) bytes at 20, n at
  // 276.
  struct DataChunkRequest : Packet<278> {
    static constexpr size_t MaxData = 256;
    DataChunkRequest(int row, uint64_t stamp, uint16_t universe, const std::vector<uint8_t>& data);
  };

  // Opcode 127: u32 value at 18, the text as single bytes at 22 (256 bytes,
  // zero-padded; 256 characters or more leave no terminator). The default
  // one (zero word, opcode 127, stamp 0) is the buffer an AT line is read
  // into.
  struct AtLineRequest : Packet<278> {
    static constexpr size_t MaxText = 256;
    AtLineRequest();
    AtLineRequest(int row, uint64_t stamp, const KVR_WString& text, uint32_t value);
  };

  // Opcode 125: one byte at 18.
  struct SerialBridgeRequest : Packet<19> {
    SerialBridgeRequest(int row, uint64_t stamp, uint8_t value);
  };

  // Opcode 72, always of row 0: the user name at 18 (at most 31 bytes and a
  // zero), the device's 32-byte salt at 50 and at 82 the HMAC-SHA256 of
  // bytes 0 to 81, keyed with the 15-byte prefix followed by the password in
  // UTF-8. The key is wiped after use.
  struct LoginRequest : Packet<114> {
    static constexpr size_t SaltSize = 32;
    static constexpr size_t MaxUser = 31;
    LoginRequest(uint64_t stamp, const uint8_t* salt32, const std::string& user, const KVR_WString& password,
                 const std::array<uint8_t, LoginKeyPrefixSize>& keyPrefix);
  };

  // Opcode 25, the enciphered DMX datagram. In clear: universe at 18, the
  // length L (the slot count given, at most 512) at 20, the value at 22, the
  // sequence byte at 23 (the caller's counter, then advanced with wrap) and
  // 8 random bytes at 24. Enciphered in place by the cipher (bytes 32 to 575):
  // the stamp again at 32, the random bytes again at 40, the second value at
  // 63 and the first min(L, channels) slots at 64, the rest zero. A failed
  // cipher (or none) still gives the frame; the caller sends it either way.
  // The default one (zero word, opcode 25, stamp 0) is an empty frame buffer.
  struct CryptDmxFrame : Packet<576> {
    static constexpr size_t MaxSlots = 512;
    static constexpr size_t CipheredOffset = 32;
    CryptDmxFrame();
    CryptDmxFrame(int row, uint64_t stamp, uint16_t universe, uint8_t value, uint8_t& sequence, uint8_t second,
                  const uint8_t* slots, size_t slotCount, uint32_t channels, KVR_ZelCryptography* cipher);
  };

  // Opcode 111: 512 sector bytes at 18 (the caller's), u32 sector index at
  // 530 and u8 count at 534, zero until the caller sets them.
  struct SectorWriteRequest : Packet<535> {
    SectorWriteRequest(int row, uint64_t stamp);
    uint8_t* sectorData() { return bytes.data() + 18; }
    void setSector(uint32_t index, uint8_t count) {
      writeU32(bytes.data() + 530, index);
      bytes[534] = count;
    }
  };

  // Opcode 112: u32 sector index at 18, u8 count at 22.
  struct SectorReadRequest : Packet<23> {
    SectorReadRequest(int row, uint64_t stamp);
    void setSector(uint32_t index, uint8_t count) {
      writeU32(bytes.data() + 18, index);
      bytes[22] = count;
    }
  };

  // Opcode 113: u8 control code at 18, u32 parameter at 19.
  struct DiskIoctlRequest : Packet<23> {
    DiskIoctlRequest(int row, uint64_t stamp);
    void setControl(uint8_t code, uint32_t parameter) {
      bytes[18] = code;
      writeU32(bytes.data() + 19, parameter);
    }
  };

  // Opcode 114: u32 a at 18, u32 b at 22, n (the smaller of the length and
  // 512, the whole 64-bit length compared) at 26, the first n bytes at 28.
  struct FlashWriteRequest : Packet<540> {
    static constexpr size_t MaxData = 512;
    FlashWriteRequest(int row, uint64_t stamp, uint32_t a, uint32_t b, const uint8_t* data, uint64_t length);
  };

  // Opcode 115: u32 a at 18, u32 b at 22, u16 c at 26.
  struct FlashReadRequest : Packet<28> {
    FlashReadRequest(int row, uint64_t stamp, uint32_t a, uint32_t b, uint16_t c);
  };

  // Opcode 124, a tunnelled USB request: u32 at 18, four bytes at 22 to 25,
  // two u16 at 26 and 28, the first n (at most 256) data bytes at 30, the
  // length as given at 286.
  struct UsbTransfertRequest : Packet<288> {
    static constexpr size_t MaxData = 256;
    UsbTransfertRequest(int row, uint64_t stamp, uint32_t value, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                        uint16_t w0, uint16_t w1, const uint8_t* data, uint16_t length);
  };
};

template <size_t N>
void KVR_ZelNetConstant::Packet<N>::putHeader(int row, uint16_t opcode) {
  static_assert(N >= 10);
  const uint8_t* word = familyWord(row);
  for (size_t i = 0; i < FamilyWordSize; ++i) bytes[i] = word ? word[i] : 0;
  writeU16(bytes.data() + 8, opcode);
}

template <size_t N>
void KVR_ZelNetConstant::Packet<N>::putHeader(int row, uint16_t opcode, uint64_t stamp) {
  static_assert(N >= HeaderSize);
  putHeader(row, opcode);
  writeU64(bytes.data() + 10, stamp);
}
