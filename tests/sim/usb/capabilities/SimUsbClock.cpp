#include "sim/usb/capabilities/SimUsbClock.h"

#include <algorithm>

#include "sim/usb/SimFirmware.h"

void SimUsbClock::install(SimFirmware& firmware) {
  constexpr uint8_t Clock = 0x07;
  firmware.onRequest(Clock, true, [this](const SimControl&) {
    std::lock_guard<std::mutex> locker(m_mutex);
    return SimAnswer::bytes(std::vector<uint8_t>(m_bytes.begin(), m_bytes.end()));
  });
  firmware.onRequest(Clock, false, [this, &firmware](const SimControl& control) {
    if (control.data.size() != m_bytes.size()) {
      firmware.lastError = KVR_Error_InvalidArgument;
      return SimAnswer::stall();
    }
    std::lock_guard<std::mutex> locker(m_mutex);
    std::copy(control.data.begin(), control.data.end(), m_bytes.begin());
    return SimAnswer::ack();
  });
}

std::array<uint8_t, 8> SimUsbClock::bytes() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_bytes;
}

void SimUsbClock::setBytes(const std::array<uint8_t, 8>& bytes) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_bytes = bytes;
}
