#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"

// One thing that happened on the simulated bus.
struct SimUsbLogEntry {
  enum Kind { Open, Close, Control, Bulk, AsyncStart, AsyncDone, Abort };

  Kind kind = Control;
  std::string path;
  // Control: the setup packet as it travels (request type, request, wValue,
  // wIndex, wLength, little-endian).
  std::array<uint8_t, 8> setup{};
  // Control and bulk: the bytes sent (OUT) or answered (IN).
  std::vector<uint8_t> data;
  uint8_t endpoint = 0;
  KVR_ErrorCode error = KVR_Error_NoError;
  uint32_t count = 0;      // bytes transferred; the asked length for AsyncStart
  uint32_t timeoutMs = 0;  // Control: the time-out the caller gave
  std::thread::id thread;
  bool onCompletionThread = false;

  uint8_t requestType() const { return setup[0]; }
  uint8_t request() const { return setup[1]; }
  uint16_t wValue() const { return static_cast<uint16_t>(setup[2] | setup[3] << 8); }
  uint16_t wIndex() const { return static_cast<uint16_t>(setup[4] | setup[5] << 8); }
  uint16_t wLength() const { return static_cast<uint16_t>(setup[6] | setup[7] << 8); }
  std::string toString() const;
};

// What a test looks for in the log; the fields left unset match anything.
struct SimUsbMatch {
  SimUsbLogEntry::Kind kind = SimUsbLogEntry::Control;
  int requestType = -1;
  int request = -1;
  int wValue = -1;
  int wIndex = -1;
  int length = -1;  // wLength, or the byte count of bulk and completions
  int endpoint = -1;
  int error = -1;
  bool checkData = false;
  std::vector<uint8_t> data;

  bool matches(const SimUsbLogEntry& entry) const;
};

namespace simusb {

// An OUT vendor request with exactly these bytes.
SimUsbMatch out(uint8_t request, uint16_t wValue, uint16_t wIndex, std::vector<uint8_t> data);
// An OUT vendor request, whatever its data.
SimUsbMatch out(uint8_t request, uint16_t wValue, uint16_t wIndex);
// An IN vendor request asking for length bytes.
SimUsbMatch in(uint8_t request, uint16_t wValue, uint16_t wIndex, uint16_t length);
// A blocking bulk transfer on the endpoint.
SimUsbMatch bulk(uint8_t endpoint);
// The completion of an asynchronous transfer.
SimUsbMatch completion(uint8_t endpoint, KVR_ErrorCode error, uint32_t count);

}  // namespace simusb

// The record of a simulated device's traffic, shared by all its pipes.
// Thread-safe.
class SimUsbLog {
 public:
  void add(SimUsbLogEntry entry);
  std::vector<SimUsbLogEntry> entries() const;
  // The control transfers, in order.
  std::vector<SimUsbLogEntry> controls() const;
  size_t count(const SimUsbMatch& match) const;
  size_t count(SimUsbLogEntry::Kind kind) const;
  void clear();
  // Every entry, one a line, for a failure message.
  std::string dump() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<SimUsbLogEntry> m_entries;
};
