#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"

// Stand-ins for the versions the model classes report: one row per
// application device type with an image set, invented values.
struct FakeEmbeddedVersion {
  KVR_DeviceTypeId type;
  uint16_t stableVersion;
  uint64_t stableDate;
  uint16_t otherVersion;
  uint64_t otherDate;
};

inline const std::vector<FakeEmbeddedVersion>& standInEmbeddedVersions() {
  static const std::vector<FakeEmbeddedVersion> rows = [] {
    std::vector<FakeEmbeddedVersion> made;
    const KVR_DeviceTypeId types[] = {12, 14, 16, 18, 20, 21, 23, 25, 27, 29, 31,
                                      33, 35, 37, 39, 41, 46, 49, 51, 53, 55, 57};
    uint16_t version = 0x100;
    for (KVR_DeviceTypeId type : types) {
      made.push_back({type, version, 1500000000ULL + type, static_cast<uint16_t>(version + 1), 1600000000ULL + type});
      version = static_cast<uint16_t>(version + 0x10);
    }
    return made;
  }();
  return rows;
}

inline void registerStandInEmbeddedVersions(KVR_FirmwareImageRegistry& registry) {
  for (const FakeEmbeddedVersion& row : standInEmbeddedVersions()) {
    registry.addEmbeddedVersions(row.type, {row.stableVersion, row.stableDate}, {row.otherVersion, row.otherDate});
  }
}

// The 16-byte image-file header, written field by field as the maker's
// packaging does.
inline std::vector<uint8_t> imageFileHeader(const char magic[4], uint16_t version, uint16_t blockLength,
                                            uint64_t date) {
  std::vector<uint8_t> header(magic, magic + 4);
  header.push_back(static_cast<uint8_t>(version));
  header.push_back(static_cast<uint8_t>(version >> 8));
  header.push_back(static_cast<uint8_t>(blockLength));
  header.push_back(static_cast<uint8_t>(blockLength >> 8));
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<uint8_t>(date >> (8 * i)));
  return header;
}

// Writes header, image and block as one file.
inline void writeImageFile(const std::string& path, const std::vector<uint8_t>& header,
                           const std::vector<uint8_t>& image, const std::vector<uint8_t>& block) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::vector<uint8_t>* part : {&header, &image, &block}) {
    out.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size()));
  }
}

// Image bytes that only a test would make: a counting pattern.
inline std::vector<uint8_t> patternBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}
