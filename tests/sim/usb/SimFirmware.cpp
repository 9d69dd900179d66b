/*
 * Fills a table of default handlers in the constructor and answers control requests and bulk
 * transfers from it. A transfer is looked up by its key, its handler makes the answer or a stall
 * stands in, and the filter may then change the result. Handlers share the public state fields and
 * read them when a request arrives, so a test may change them at any time between requests.
 */
#include "sim/usb/SimFirmware.h"

// Lowest byte first: 0x0110 in 4 bytes gives 10 01 00 00. size must not exceed 8, as a shift by 64
// or more is undefined.
std::vector<uint8_t> simLittleEndian(uint64_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

SimFirmware::SimFirmware(bool bootloader) : m_bootloader(bootloader) {
  constexpr bool In = true;
  constexpr bool Out = false;
  onRequest(0x09, In, [this](const SimControl&) { return SimAnswer::bytes(simLittleEndian(lastError, 4)); });
  onRequest(0x23, In, [this](const SimControl&) { return SimAnswer::bytes(hardwareUid); });
  onRequest(0x25, In, [this](const SimControl&) { return SimAnswer::bytes(simLittleEndian(firmwareDate, 8)); });
  onRequest(0x26, In, [this](const SimControl&) {
    ++busyReads;
    // Taken before the countdown, so busyPolls 2 reads 1, 1, 0.
    uint8_t busy = m_busyLeft > 0 ? 1 : 0;
    if (m_busyLeft > 0) --m_busyLeft;
    return SimAnswer::bytes({busy});
  });
  onRequest(0x31, In, [this](const SimControl& control) {
    // wIndex is the high half: wValue 2 and wIndex 1 give 0x00010002.
    backEndVersion = control.wValue | static_cast<uint32_t>(control.wIndex) << 16;
    markReconfigured();
    return SimAnswer::bytes(simLittleEndian(backEndAnswer, 4));
  });
  onRequest(0x55, In, [this](const SimControl&) { return SimAnswer::bytes({stateByte}); });
  onRequest(0x02, In, [this](const SimControl& control) {
    size_t offset = static_cast<size_t>(control.wValue) * 64;
    if (offset >= settingsBlock.size()) return SimAnswer::bytes({});
    // Cut at the block's end: with 256 bytes, wValue 3 and wLength 128 give bytes 192 to 255.
    size_t end = std::min(settingsBlock.size(), offset + control.wLength);
    return SimAnswer::bytes(std::vector<uint8_t>(settingsBlock.begin() + offset, settingsBlock.begin() + end));
  });
  onRequest(0x02, Out, [this](const SimControl& control) {
    size_t offset = control.wValue;
    // A write that does not fit changes nothing: 64 bytes at 192 fit a 256-byte block, 65 stall.
    if (offset + control.data.size() > settingsBlock.size()) {
      lastError = KVR_Error_OutOfBounds;
      return SimAnswer::stall();
    }
    std::copy(control.data.begin(), control.data.end(), settingsBlock.begin() + offset);
    markReconfigured();
    return SimAnswer::ack();
  });
  onRequest(0x06, Out, [this](const SimControl& control) {
    dmxIoMode = control.wValue;
    dmxIoModePayload = control.data;
    markReconfigured();
    return SimAnswer::ack();
  });
  onRequest(0x32, Out, [](const SimControl&) {
    SimAnswer answer;
    answer.reenumerate = SimReenumerate::Restart;
    return answer;
  });
  onRequest(0x01, Out, [this](const SimControl&) {
    SimAnswer answer;
    answer.reenumerate = m_bootloader ? SimReenumerate::Application : SimReenumerate::Bootloader;
    return answer;
  });
}

// Replaces an earlier handler of the same request and direction. A handler must not replace itself
// while it runs, as that destroys the function being executed.
void SimFirmware::onRequest(uint8_t request, bool in, ControlHandler handler) {
  m_control[{request, in}] = std::move(handler);
}

void SimFirmware::onBulk(uint8_t endpoint, BulkHandler handler) {
  m_bulk[endpoint] = std::move(handler);
}

void SimFirmware::removeRequest(uint8_t request, bool in) {
  m_control.erase({request, in});
}

SimAnswer SimFirmware::control(const SimControl& control) {
  auto found = m_control.find({control.request, control.isIn()});
  SimAnswer answer;
  if (found == m_control.end()) {
    lastError = static_cast<uint32_t>(unknownRequestError);
    answer = SimAnswer::stall();
  } else {
    answer = found->second(control);
  }
  // Runs for stalls too, after lastError is set, so changing the answer does not undo the error.
  if (m_filter) m_filter(control.request, control.isIn(), control.wLength, answer);
  return answer;
}

SimAnswer SimFirmware::bulkTransfer(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  auto found = m_bulk.find(endpoint);
  SimAnswer answer;
  if (found == m_bulk.end()) {
    lastError = static_cast<uint32_t>(unknownRequestError);
    answer = SimAnswer::stall();
  } else {
    answer = found->second(endpoint, data, length);
  }
  if (m_filter) m_filter(endpoint, (endpoint & 0x80) != 0, length, answer);
  return answer;
}
