#include "intercom/KVR_InterComDatagram.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[] = "TELLUMARDINE_KVR";
constexpr size_t kMagicLength = 16;

void putU16(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putU64(std::vector<uint8_t>& out, size_t offset, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t getU16(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

uint32_t getU32(const uint8_t* in) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

uint64_t getU64(const uint8_t* in) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

// A text field: at most its width, zero-filled; a text of the width has no
// terminating zero.
void putText(std::vector<uint8_t>& out, size_t offset, size_t width, const std::string& text) {
  std::memcpy(out.data() + offset, text.data(), std::min(width, text.size()));
}

std::string getText(const uint8_t* in, size_t width) {
  size_t length = 0;
  while (length < width && in[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(in), length);
}

std::vector<uint8_t> header(uint16_t type, uint64_t sender, uint32_t requestId) {
  std::vector<uint8_t> out(KVR_InterComDatagram::sizeOf(type), 0);
  std::memcpy(out.data(), kMagic, kMagicLength);
  putU32(out, 24, 15);
  putU32(out, 28, 1);
  putU64(out, 32, sender);
  putU32(out, 40, requestId);
  putU16(out, 44, type);
  return out;
}

}  // namespace

size_t KVR_InterComDatagram::sizeOf(uint16_t type) {
  switch (type) {
    case WhoIsThere:
    case Leaving:
      return 46;
    case Announce:
      return 114;
    case GetDeviceConfiguration:
    case GetDeviceConfigurationLocked:
    case RequestCloseDevice:
      return 174;
    case ConfigurationChunk:
      return 454;
    case DeviceStateNotice:
      return 176;
    default:
      return 0;
  }
}

std::vector<uint8_t> KVR_InterComDatagram::whoIsThere(uint64_t sender, uint32_t requestId) {
  return header(WhoIsThere, sender, requestId);
}

std::vector<uint8_t> KVR_InterComDatagram::announce(uint64_t sender, uint32_t requestId, uint32_t softwareCode,
                                                    const std::string& softwareName) {
  std::vector<uint8_t> out = header(Announce, sender, requestId);
  putU32(out, 46, softwareCode);
  putText(out, 50, SoftwareNameWidth, softwareName);
  return out;
}

std::vector<uint8_t> KVR_InterComDatagram::leaving(uint64_t sender, uint32_t requestId) {
  return header(Leaving, sender, requestId);
}

std::vector<uint8_t> KVR_InterComDatagram::keyRequest(Type type, uint64_t sender, uint32_t requestId,
                                                      const std::string& key) {
  std::vector<uint8_t> out = header(type, sender, requestId);
  putText(out, 46, KeyWidth, key);
  return out;
}

std::vector<uint8_t> KVR_InterComDatagram::chunk(uint64_t sender, uint32_t requestId, uint16_t deviceState,
                                                 uint16_t index, uint16_t count, const uint8_t* data, uint16_t length) {
  std::vector<uint8_t> out = header(ConfigurationChunk, sender, requestId);
  putU16(out, 46, deviceState);
  putU16(out, 48, index);
  putU16(out, 50, count);
  length = static_cast<uint16_t>(std::min<size_t>(length, ChunkDataSize));
  putU16(out, 52, length);
  if (data && length > 0) std::memcpy(out.data() + 54, data, length);
  return out;
}

std::vector<uint8_t> KVR_InterComDatagram::stateNotice(uint64_t sender, uint32_t requestId, const std::string& key,
                                                       uint16_t deviceState) {
  std::vector<uint8_t> out = header(DeviceStateNotice, sender, requestId);
  putText(out, 46, KeyWidth, key);
  putU16(out, 174, deviceState);
  return out;
}

std::vector<std::vector<uint8_t>> KVR_InterComDatagram::chunksOf(uint64_t sender, uint32_t requestId,
                                                                 uint16_t deviceState,
                                                                 const std::vector<uint8_t>* configuration) {
  std::vector<std::vector<uint8_t>> out;
  if (!configuration) {
    out.push_back(chunk(sender, requestId, deviceState, 0, 1, nullptr, 0));
    return out;
  }
  size_t size = configuration->size();
  size_t full = size / ChunkDataSize;
  size_t rest = size % ChunkDataSize;
  auto count = static_cast<uint16_t>(full + (rest ? 1 : 0));
  for (size_t i = 0; i < full; ++i) {
    out.push_back(chunk(sender, requestId, deviceState, static_cast<uint16_t>(i), count,
                        configuration->data() + i * ChunkDataSize, ChunkDataSize));
  }
  if (rest) {
    out.push_back(chunk(sender, requestId, deviceState, static_cast<uint16_t>(full), count,
                        configuration->data() + full * ChunkDataSize, static_cast<uint16_t>(rest)));
  }
  return out;
}

std::optional<KVR_InterComDatagram::Parsed> KVR_InterComDatagram::parse(const uint8_t* data, size_t size) {
  if (!data || size < HeaderSize) return std::nullopt;
  if (std::memcmp(data, kMagic, kMagicLength) != 0) return std::nullopt;
  Parsed parsed;
  parsed.type = getU16(data + 44);
  size_t needed = sizeOf(parsed.type);
  if (needed == 0 || size < needed) return std::nullopt;
  parsed.sender = getU64(data + 32);
  parsed.requestId = getU32(data + 40);
  switch (parsed.type) {
    case Announce:
      parsed.softwareCode = getU32(data + 46);
      parsed.softwareName = getText(data + 50, SoftwareNameWidth);
      break;
    case GetDeviceConfiguration:
    case GetDeviceConfigurationLocked:
    case RequestCloseDevice:
      parsed.key = getText(data + 46, KeyWidth);
      break;
    case DeviceStateNotice:
      parsed.key = getText(data + 46, KeyWidth);
      parsed.deviceState = getU16(data + 174);
      break;
    case ConfigurationChunk: {
      uint16_t length = getU16(data + 52);
      if (length > ChunkDataSize) return std::nullopt;
      parsed.deviceState = getU16(data + 46);
      parsed.chunkIndex = getU16(data + 48);
      parsed.chunkCount = getU16(data + 50);
      parsed.chunkData.assign(data + 54, data + 54 + length);
      break;
    }
    default:
      break;
  }
  return parsed;
}
