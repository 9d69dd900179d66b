#pragma once

#include <array>
#include <cstring>
#include <map>

#include "FakeSectorDevice.h"

// A large medium of which only the written sectors take memory; the others
// read as zeros.
class SparseSectorDevice : public FakeSectorDevice {
 public:
  explicit SparseSectorDevice(uint32_t sectors) : FakeSectorDevice(sectors) {}

  const uint8_t* sector(uint32_t number) {
    auto it = m_written.find(number);
    return it == m_written.end() ? m_zeros.data() : it->second.data();
  }
  size_t writtenSectorCount() const { return m_written.size(); }

 protected:
  bool rawRead(uint32_t number, uint8_t* out) override {
    std::memcpy(out, sector(number), SectorBytes);
    return true;
  }
  bool rawWrite(uint32_t number, const uint8_t* in) override {
    std::memcpy(m_written[number].data(), in, SectorBytes);
    return true;
  }

 private:
  std::map<uint32_t, std::array<uint8_t, SectorBytes>> m_written;
  std::array<uint8_t, SectorBytes> m_zeros{};
};
