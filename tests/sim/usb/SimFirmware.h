#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"

// One control request as the simulated device receives it.
struct SimControl {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  std::vector<uint8_t> data;  // the bytes of an OUT request

  bool isIn() const { return (requestType & 0x80) != 0; }
};

// What the device does after it answered a request.
enum class SimReenumerate { None, Restart, Bootloader, Application };

// The device's answer to a control request or a bulk transfer.
struct SimAnswer {
  bool stalled = false;
  std::vector<uint8_t> data;  // IN: the bytes answered (cut to the length asked)
  int64_t accepted = -1;      // OUT: bytes taken, -1 for all
  SimReenumerate reenumerate = SimReenumerate::None;

  static SimAnswer ack() { return SimAnswer{}; }
  static SimAnswer bytes(std::vector<uint8_t> data) {
    SimAnswer answer;
    answer.data = std::move(data);
    return answer;
  }
  static SimAnswer stall() {
    SimAnswer answer;
    answer.stalled = true;
    return answer;
  }
};

// The base of the simulated device personalities: the requests every
// device of the maker answers, and the registration by which a personality
// (a model, a capability such as DMX, show memory or files) adds or replaces
// the handlers of control requests (by request and direction) and of bulk
// endpoints. A request or endpoint without a handler stalls, and the device
// then names unknownRequestError through request 0x09.
//
// Requests answered here: 0x09 last error, 0x23 hardware id, 0x25 firmware
// date, 0x26 busy flag (1 for busyPolls polls after each reconfiguring
// request, then 0), 0x31 back-end version, 0x55 state byte, 0x02 settings
// block (IN: from byte 64 x wValue, so the whole block with wValue 0 or
// 64-byte pieces numbered in wValue; OUT: at byte offset wValue, the whole
// block or pieces at offsets 0, 64, 128, 192), 0x06 DMX input/output mode
// (wValue, with its payload), 0x32 restart, 0x01 switch to the bootloader
// (in a bootloader personality: back to the application).
//
// The simulator calls the handlers with its own lock held: a handler must
// not call the simulator back. Tests read and set the state through
// SimUsbDevice::withFirmware while other threads may use the device.
class SimFirmware {
 public:
  using ControlHandler = std::function<SimAnswer(const SimControl&)>;
  // data: the bytes sent on an OUT endpoint, null for an IN endpoint;
  // length: the bytes sent or asked.
  using BulkHandler = std::function<SimAnswer(uint8_t endpoint, const uint8_t* data, uint32_t length)>;

  explicit SimFirmware(bool bootloader = false);
  virtual ~SimFirmware() = default;
  SimFirmware(const SimFirmware&) = delete;
  SimFirmware& operator=(const SimFirmware&) = delete;

  // Sees every answer the device gives (number: the request, or the bulk
  // endpoint; in: the direction; length: the bytes asked or sent) after the
  // handler made it, and may change it: a device whose replies are damaged
  // on their way, as the fuzz targets play one. Called with the device's
  // lock held, like the handlers.
  using AnswerFilter = std::function<void(uint8_t number, bool in, uint32_t length, SimAnswer& answer)>;
  void setAnswerFilter(AnswerFilter filter) { m_filter = std::move(filter); }

  void onRequest(uint8_t request, bool in, ControlHandler handler);
  void onBulk(uint8_t endpoint, BulkHandler handler);
  void removeRequest(uint8_t request, bool in);

  // Called by the simulator.
  SimAnswer control(const SimControl& control);
  SimAnswer bulkTransfer(uint8_t endpoint, const uint8_t* data, uint32_t length);

  bool isBootloader() const { return m_bootloader; }
  // A request after which the device works for a while: the busy flag
  // reads 1 for the next busyPolls polls.
  void markReconfigured() { m_busyLeft = busyPolls; }

  // Device state, free for the tests and the personalities.
  uint32_t lastError = KVR_Error_NoError;
  KVR_ErrorCode unknownRequestError = KVR_Error_CommandNotRecognized;
  uint32_t busyPolls = 0;
  uint32_t backEndVersion = 0;  // the last one sent with 0x31
  uint32_t backEndAnswer = 1;   // non-zero: the firmware works with it
  uint8_t stateByte = 2;        // 2: ready
  std::vector<uint8_t> hardwareUid = std::vector<uint8_t>(16, 0);
  uint64_t firmwareDate = 0;
  std::vector<uint8_t> settingsBlock = std::vector<uint8_t>(256, 0);
  int32_t dmxIoMode = -1;
  std::vector<uint8_t> dmxIoModePayload;
  uint32_t busyReads = 0;  // 0x26 polls answered

 private:
  std::map<std::pair<uint8_t, bool>, ControlHandler> m_control;
  std::map<uint8_t, BulkHandler> m_bulk;
  AnswerFilter m_filter;
  bool m_bootloader;
  uint32_t m_busyLeft = 0;
};

// Little-endian bytes of a number.
std::vector<uint8_t> simLittleEndian(uint64_t value, size_t size);
