#include "sim/usb/capabilities/SimTouchKeyProgrammer.h"

namespace {

constexpr uint8_t RequestTouchKey = 0x46;
constexpr uint16_t LastOutPhase = 3;
constexpr uint16_t StatusPhase = 4;

}  // namespace

SimTouchKeyProgrammer::SimTouchKeyProgrammer() : m_state(std::make_shared<State>()) {}

void SimTouchKeyProgrammer::install(SimFirmware& firmware) {
  std::shared_ptr<State> state = m_state;
  firmware.onRequest(RequestTouchKey, false, [state, &firmware](const SimControl& control) {
    if (control.wIndex > LastOutPhase) return SimAnswer::stall();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->writes.push_back({control.wIndex, control.data});
    firmware.markReconfigured();
    return SimAnswer::ack();
  });
  firmware.onRequest(RequestTouchKey, true, [state](const SimControl& control) {
    if (control.wIndex != StatusPhase) return SimAnswer::stall();
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->statusReads;
    return SimAnswer::bytes({state->status});
  });
}

void SimTouchKeyProgrammer::setStatus(uint8_t status) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->status = status;
}

std::vector<SimTouchKeyProgrammer::Write> SimTouchKeyProgrammer::writes() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->writes;
}

int SimTouchKeyProgrammer::statusReads() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->statusReads;
}
