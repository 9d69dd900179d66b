#pragma once

#include <cstring>
#include <vector>

#include "FakeSectorDevice.h"

// A sector device over memory.
class RamSectorDevice : public FakeSectorDevice {
 public:
  explicit RamSectorDevice(uint32_t sectors) : FakeSectorDevice(sectors), m_bytes(size_t(sectors) * SectorBytes) {}
  // A device holding a copy of image, padded with zeros to whole sectors.
  explicit RamSectorDevice(const std::vector<uint8_t>& image)
      : FakeSectorDevice(uint32_t((image.size() + SectorBytes - 1) / SectorBytes)), m_bytes(image) {
    m_bytes.resize(size_t(sectorCount()) * SectorBytes);
  }

  std::vector<uint8_t>& image() { return m_bytes; }
  uint8_t* sector(uint32_t number) { return m_bytes.data() + size_t(number) * SectorBytes; }

 protected:
  bool rawRead(uint32_t number, uint8_t* out) override {
    std::memcpy(out, sector(number), SectorBytes);
    return true;
  }
  bool rawWrite(uint32_t number, const uint8_t* in) override {
    std::memcpy(sector(number), in, SectorBytes);
    return true;
  }
  bool rawReadRun(uint32_t number, uint32_t count, uint8_t* out) override {
    std::memcpy(out, sector(number), size_t(count) * SectorBytes);
    return true;
  }
  bool rawWriteRun(uint32_t number, uint32_t count, const uint8_t* in) override {
    std::memcpy(sector(number), in, size_t(count) * SectorBytes);
    return true;
  }

 private:
  std::vector<uint8_t> m_bytes;
};
