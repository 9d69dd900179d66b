#pragma once

#include <array>
#include <cstdint>
#include <mutex>

class SimFirmware;

// The device clock: request 0x07 reads (IN) and sets (OUT) its 8 bytes as
// they stand; an OUT of another length stalls with 28.
class SimUsbClock {
 public:
  // Adds the handlers to the personality; this object must outlive it.
  void install(SimFirmware& firmware);

  std::array<uint8_t, 8> bytes();
  void setBytes(const std::array<uint8_t, 8>& bytes);

 private:
  std::mutex m_mutex;
  std::array<uint8_t, 8> m_bytes{};
};
