#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/usb/SimFirmware.h"

// The DMX side of a simulated second-generation device, added to a
// personality. Universe u has the bulk OUT endpoint 0x02 + 3u and the IN
// endpoint 0x82 + 3u.
//  - sink: each write on the OUT endpoint is kept as one frame; in I/O mode 4
//    (RDM) it goes to the universe's responder instead, whose reply is queued
//    on the IN endpoint after the status byte 0 (an empty reply queues
//    nothing);
//  - source: a read of the IN endpoint answers the next queued frame, or no
//    bytes when none is queued;
//  - request 0x20 parameter 5 (wIndex u << 8 | 5): IN the device's dropped-
//    frame count (u32 little-endian), OUT resets it; both stall when the
//    firmware keeps no count;
//  - request 0x30: wValue 0xFFFF is the probe, else wValue the universe and
//    wIndex its I/O mode; absent (stalls) on firmware without it;
//  - request 0x11: wValue 2u + 1 Output, 2u + 2 Input;
//  - request 0x12: wValue u + 1 arms the next input frame (counted).
// Thread-safe; the handlers take the capability's own lock only.
class SimDmxCapability {
 public:
  // The reply to one RDM request, without the status byte.
  using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

  struct Options {
    unsigned int universes = 1;
    bool knowsUniverseMode = true;  // request 0x30
    bool keepsDroppedCount = true;  // request 0x20 parameter 5
  };

  static std::shared_ptr<SimDmxCapability> install(SimFirmware& firmware, const Options& options);

  static uint8_t outEndpoint(unsigned int universe) { return static_cast<uint8_t>(0x02 + 3 * universe); }
  static uint8_t inEndpoint(unsigned int universe) { return static_cast<uint8_t>(0x82 + 3 * universe); }

  std::vector<std::vector<uint8_t>> frames(unsigned int universe) const;
  // What the next reads of the IN endpoint answer, in order.
  void queueIn(unsigned int universe, std::vector<uint8_t> bytes);
  size_t queuedIn(unsigned int universe) const;
  void setResponder(unsigned int universe, Responder responder);
  int32_t ioMode(unsigned int universe) const;
  void setDroppedCount(unsigned int universe, uint32_t count);
  uint32_t droppedCount(unsigned int universe) const;
  uint32_t armedInputs(unsigned int universe) const;

 private:
  struct Universe {
    std::vector<std::vector<uint8_t>> frames;
    std::deque<std::vector<uint8_t>> in;
    Responder responder;
    int32_t ioMode = -1;
    uint32_t dropped = 0;
    uint32_t armed = 0;
  };

  explicit SimDmxCapability(const Options& options) : m_universes(options.universes) {}
  // The universe of an endpoint, request index or number; null when none.
  Universe* universe(unsigned int index);
  const Universe* universe(unsigned int index) const;
  SimAnswer onWrite(unsigned int index, const uint8_t* data, uint32_t length);
  SimAnswer onRead(unsigned int index);

  mutable std::mutex m_mutex;
  std::vector<Universe> m_universes;
};
