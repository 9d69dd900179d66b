/*
 * Gives a simulated device its DMX universes by registering bulk and control handlers on its
 * firmware. Control requests set a universe's I/O mode, and that mode decides whether a written
 * packet is stored as a frame or passed to the test's RDM responder. Replies and frames queued by
 * the test share one queue per universe, which reads of the IN endpoint empty from the front.
 * Handlers and accessors run under one mutex, which is released while a responder runs.
 */
#include "sim/usb/capabilities/SimDmxCapability.h"

namespace {

constexpr uint16_t DroppedFramesParameter = 5;
constexpr uint16_t UniverseModeProbe = 0xFFFF;
constexpr int32_t IoModeInput = 0;
constexpr int32_t IoModeOutput = 1;
constexpr int32_t IoModeRdm = 4;
constexpr uint8_t RdmReplyStatus = 0;

}  // namespace

std::shared_ptr<SimDmxCapability> SimDmxCapability::install(SimFirmware& firmware, const Options& options) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<SimDmxCapability> dmx(new SimDmxCapability(options));
  SimDmxCapability* self = dmx.get();
  constexpr bool In = true;
  constexpr bool Out = false;
  for (unsigned int index = 0; index < options.universes; ++index) {
    firmware.onBulk(outEndpoint(index), [dmx, index](uint8_t, const uint8_t* data, uint32_t length) {
      return dmx->onWrite(index, data, length);
    });
    firmware.onBulk(inEndpoint(index), [dmx, index](uint8_t, const uint8_t*, uint32_t) { return dmx->onRead(index); });
  }
  if (options.keepsDroppedCount) {
    // Uses the plain pointer; the two handlers that wrap it hold dmx, which keeps the object
    // alive.
    auto parameter = [self](const SimControl& control, bool in) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      // The high byte is the universe and the low byte the parameter: 0x0105 is parameter 5 of
      // universe 1.
      Universe* universe = self->universe(control.wIndex >> 8);
      if (!universe || (control.wIndex & 0xFF) != DroppedFramesParameter) return SimAnswer::stall();
      if (in) return SimAnswer::bytes(simLittleEndian(universe->dropped, 4));
      universe->dropped = 0;
      return SimAnswer::ack();
    };
    firmware.onRequest(0x20, In, [dmx, parameter](const SimControl& control) { return parameter(control, true); });
    firmware.onRequest(0x20, Out, [dmx, parameter](const SimControl& control) { return parameter(control, false); });
  }
  if (options.knowsUniverseMode) {
    firmware.onRequest(0x30, Out, [dmx](const SimControl& control) {
      // Answered before the lookup, because 0xFFFF stands for no universe here and would stall
      // there.
      if (control.wValue == UniverseModeProbe) return SimAnswer::ack();
      std::lock_guard<std::mutex> lock(dmx->m_mutex);
      Universe* universe = dmx->universe(control.wValue);
      if (!universe) return SimAnswer::stall();
      // Stored as sent, without a range check; a value of 4 sends later writes to the responder.
      universe->ioMode = control.wIndex;
      return SimAnswer::ack();
    });
  }
  firmware.onRequest(0x11, Out, [dmx](const SimControl& control) {
    std::lock_guard<std::mutex> lock(dmx->m_mutex);
    // Two numbers per universe, counted from 1: 1 and 2 are Output and Input of universe 0, 3 and
    // 4 those of universe 1. Zero stalls.
    Universe* universe = control.wValue > 0 ? dmx->universe((control.wValue - 1) / 2) : nullptr;
    if (!universe) return SimAnswer::stall();
    universe->ioMode = control.wValue % 2 == 1 ? IoModeOutput : IoModeInput;
    return SimAnswer::ack();
  });
  firmware.onRequest(0x12, Out, [dmx](const SimControl& control) {
    std::lock_guard<std::mutex> lock(dmx->m_mutex);
    // Universes count from 1 in this request, so 0 names none and stalls.
    Universe* universe = control.wValue > 0 ? dmx->universe(control.wValue - 1u) : nullptr;
    if (!universe) return SimAnswer::stall();
    ++universe->armed;
    return SimAnswer::ack();
  });
  return dmx;
}

// Call with the mutex held. The pointer stays valid after the lookup because the vector keeps its
// size from construction on.
SimDmxCapability::Universe* SimDmxCapability::universe(unsigned int index) {
  return index < m_universes.size() ? &m_universes[index] : nullptr;
}

const SimDmxCapability::Universe* SimDmxCapability::universe(unsigned int index) const {
  return index < m_universes.size() ? &m_universes[index] : nullptr;
}

// Indexes m_universes directly, since install registers endpoints only for universes that exist.
SimAnswer SimDmxCapability::onWrite(unsigned int index, const uint8_t* data, uint32_t length) {
  std::vector<uint8_t> bytes(data, data + length);
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Universe& target = m_universes[index];
    if (target.ioMode != IoModeRdm) {
      // Modes other than 4 end here, including the initial -1, so frames are kept even before the
      // host sets a mode.
      target.frames.push_back(std::move(bytes));
      return SimAnswer::ack();
    }
    // Copied under the lock, so a test can replace the responder while this copy runs.
    responder = target.responder;
  }
  // The responder is the test's: called without the capability's lock.
  std::vector<uint8_t> reply = responder ? responder(bytes) : std::vector<uint8_t>();
  // A missing responder and an empty reply look the same to the host: the write succeeds and
  // nothing is queued.
  if (reply.empty()) return SimAnswer::ack();
  reply.insert(reply.begin(), RdmReplyStatus);
  // queueIn locks the mutex again, so this has to come after the locked block above.
  queueIn(index, std::move(reply));
  return SimAnswer::ack();
}

SimAnswer SimDmxCapability::onRead(unsigned int index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Universe& source = m_universes[index];
  // An empty queue gives a successful read of zero bytes, not a stall.
  if (source.in.empty()) return SimAnswer::bytes({});
  std::vector<uint8_t> bytes = std::move(source.in.front());
  source.in.pop_front();
  return SimAnswer::bytes(std::move(bytes));
}

std::vector<std::vector<uint8_t>> SimDmxCapability::frames(unsigned int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Universe* found = universe(index);
  return found ? found->frames : std::vector<std::vector<uint8_t>>();
}

void SimDmxCapability::queueIn(unsigned int index, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An unknown universe is ignored, and the bytes are dropped.
  if (Universe* found = universe(index)) found->in.push_back(std::move(bytes));
}

size_t SimDmxCapability::queuedIn(unsigned int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Universe* found = universe(index);
  return found ? found->in.size() : 0;
}

void SimDmxCapability::setResponder(unsigned int index, Responder responder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Universe* found = universe(index)) found->responder = std::move(responder);
}

// Gives -1 both for an unknown universe and for one whose mode has not been set yet.
int32_t SimDmxCapability::ioMode(unsigned int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Universe* found = universe(index);
  return found ? found->ioMode : -1;
}

void SimDmxCapability::setDroppedCount(unsigned int index, uint32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Universe* found = universe(index)) found->dropped = count;
}

uint32_t SimDmxCapability::droppedCount(unsigned int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Universe* found = universe(index);
  return found ? found->dropped : 0;
}

// A running total of arm requests; reading input frames does not lower it.
uint32_t SimDmxCapability::armedInputs(unsigned int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Universe* found = universe(index);
  return found ? found->armed : 0;
}
