#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Datagrams of the link between library instances on one machine. Every
// number is little endian and fields follow each other without gaps.
//
//   0  24 bytes  magic "TELLUMARDINE_KVR" then 8 zero bytes
//  24  u32       15
//  28  u32       1
//  32  u64       sender instance id
//  40  u32       request id
//  44  u16       type (10 to 17), payload from 46
class KVR_InterComDatagram {
 public:
  enum Type : uint16_t {
    WhoIsThere = 10,
    Announce = 11,
    Leaving = 12,
    GetDeviceConfiguration = 13,
    GetDeviceConfigurationLocked = 14,
    ConfigurationChunk = 15,
    DeviceStateNotice = 16,
    RequestCloseDevice = 17,
  };

  static constexpr size_t HeaderSize = 46;
  static constexpr size_t SoftwareNameWidth = 64;
  static constexpr size_t KeyWidth = 128;
  static constexpr size_t ChunkDataSize = 400;
  static constexpr size_t MaxDatagramSize = 1022;
  static constexpr uint16_t Port = 24299;

  // The whole size of a datagram of that type; 0 for an unknown type.
  static size_t sizeOf(uint16_t type);

  static std::vector<uint8_t> whoIsThere(uint64_t sender, uint32_t requestId);
  static std::vector<uint8_t> announce(uint64_t sender, uint32_t requestId, uint32_t softwareCode,
                                       const std::string& softwareName);
  static std::vector<uint8_t> leaving(uint64_t sender, uint32_t requestId);
  // Types 13, 14 and 17 carry one 128-byte key.
  static std::vector<uint8_t> keyRequest(Type type, uint64_t sender, uint32_t requestId, const std::string& key);
  static std::vector<uint8_t> chunk(uint64_t sender, uint32_t requestId, uint16_t deviceState, uint16_t index,
                                    uint16_t count, const uint8_t* data, uint16_t length);
  static std::vector<uint8_t> stateNotice(uint64_t sender, uint32_t requestId, const std::string& key,
                                          uint16_t deviceState);

  // The chunks that carry a configuration: 400 bytes each, the rest last.
  // A failed read gives one empty chunk; an empty configuration none.
  static std::vector<std::vector<uint8_t>> chunksOf(uint64_t sender, uint32_t requestId, uint16_t deviceState,
                                                    const std::vector<uint8_t>* configuration);

  // A received datagram that passed the checks of its layout.
  struct Parsed {
    uint64_t sender = 0;
    uint32_t requestId = 0;
    uint16_t type = 0;
    uint32_t softwareCode = 0;       // type 11
    std::string softwareName;        // type 11
    std::string key;                 // types 13, 14, 16, 17
    uint16_t deviceState = 0;        // types 15, 16
    uint16_t chunkIndex = 0;         // type 15
    uint16_t chunkCount = 0;         // type 15
    std::vector<uint8_t> chunkData;  // type 15, exactly length bytes
  };

  // Checks length, magic, type, the type's size and a chunk's length; the
  // address check is the receiver's. Empty when the datagram is dropped.
  static std::optional<Parsed> parse(const uint8_t* data, size_t size);
};
