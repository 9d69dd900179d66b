#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/usb/SimFirmware.h"

// The touch-key controller's programmer of a simulated device (request
// 0x46, the phase in wIndex): it takes the header (phase 0), the image
// blocks (1), the security bytes (2) and the checksum (3) as they come, and
// answers the one status byte of phase 4, 0 unless a test sets a failure
// code. An OUT of phase 4 or above, or an IN of another phase, stalls. Each OUT marks the
// device busy for its busy polls. Thread-safe; installed handlers keep the
// programmer's state alive.
class SimTouchKeyProgrammer {
 public:
  // One OUT the programmer took.
  struct Write {
    uint16_t phase;
    std::vector<uint8_t> data;
  };

  SimTouchKeyProgrammer();

  // Adds the 0x46 handlers to the personality.
  void install(SimFirmware& firmware);
  void setStatus(uint8_t status);

  std::vector<Write> writes() const;
  int statusReads() const;

 private:
  struct State {
    mutable std::mutex mutex;
    uint8_t status = 0;
    std::vector<Write> writes;
    int statusReads = 0;
  };
  std::shared_ptr<State> m_state;
};
