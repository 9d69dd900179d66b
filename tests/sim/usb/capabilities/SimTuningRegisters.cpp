#include "sim/usb/capabilities/SimTuningRegisters.h"

namespace {

constexpr uint8_t RequestUniverseParameter = 0x20;

}  // namespace

std::shared_ptr<SimTuningRegisters> simAddTuningRegisters(SimFirmware& firmware) {
  auto registers = std::make_shared<SimTuningRegisters>();
  firmware.onRequest(RequestUniverseParameter, true, [registers](const SimControl& control) {
    if (registers->stalled.count(control.wIndex)) return SimAnswer::stall();
    std::vector<uint8_t> answer = simLittleEndian(registers->values[control.wIndex], 2);
    answer.resize(std::min<size_t>(answer.size(), registers->answerLength));
    return SimAnswer::bytes(answer);
  });
  SimFirmware* device = &firmware;
  firmware.onRequest(RequestUniverseParameter, false, [registers, device](const SimControl& control) {
    if (registers->stalled.count(control.wIndex)) return SimAnswer::stall();
    registers->values[control.wIndex] = control.wValue;
    device->markReconfigured();
    return SimAnswer::ack();
  });
  return registers;
}
