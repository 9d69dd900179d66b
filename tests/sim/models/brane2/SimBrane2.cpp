/*
 * Simulates a Brane2 that takes a whole settings block and restarts, either at once or after a
 * number of busy polls. Request 0x02 stores the block and sets the countdown; request 0x26 counts
 * it down and triggers the restart. Both handlers and the accessors work on the shared state
 * inside withFirmware, which holds the device's lock.
 */
#include "sim/models/brane2/SimBrane2.h"

#include <cstdio>

// Twelve characters and the terminator fit the buffer; serial 1500 (0x5DC) gives "0000000005DC".
std::string simBrane2SerialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return text;
}

SimBrane2::SimBrane2(uint16_t productId, uint32_t blockSize, uint32_t serial, uint16_t release, uint32_t busyPolls)
    : blockSize(blockSize), m_state(std::make_shared<State>()) {
  device = std::make_shared<SimUsbDevice>(0x6244, productId, release, "Sim Brane2", simBrane2SerialText(serial));
  m_state->busyPolls = busyPolls;
  // The handlers hold their own reference to the state, so it lives as long as they do, even past
  // this object.
  auto state = m_state;
  device->withFirmware([&](SimFirmware& firmware) {
    firmware.settingsBlock.assign(blockSize, 0);
    const std::vector<uint8_t> bytes = simLittleEndian(serial, 4);
    std::copy(bytes.begin(), bytes.end(), firmware.settingsBlock.begin());
    dmx = SimDmxCapability::install(firmware, {});
    SimFirmware* self = &firmware;
    firmware.onRequest(0x02, false, [self, state, blockSize](const SimControl& control) {
      // Only a whole block at value 0 is taken; anything else stalls and leaves both the block and
      // the list of writes as they were.
      if (control.wValue != 0 || control.data.size() != blockSize) {
        self->lastError = KVR_Error_InvalidArgument;
        return SimAnswer::stall();
      }
      self->settingsBlock = control.data;
      state->written.push_back(control.data);
      SimAnswer answer;
      if (state->busyPolls == 0) {
        // The device restarts to take the block.
        answer.reenumerate = SimReenumerate::Restart;
      } else {
        // With busyPolls at 2, the next two polls read 1 and the third reads 0 and restarts.
        // Another write before then starts the count again.
        state->busyLeft = state->busyPolls;
        state->restartPending = true;
      }
      return answer;
    });
    firmware.onRequest(0x26, true, [self, state](const SimControl&) {
      ++self->busyReads;
      // Comes before the countdown, so busyLeft and a pending restart stay as they are and carry
      // on once the switch is off.
      if (state->alwaysBusy) return SimAnswer::bytes({1});
      if (state->busyLeft > 0) {
        --state->busyLeft;
        return SimAnswer::bytes({1});
      }
      SimAnswer answer = SimAnswer::bytes({0});
      if (state->restartPending) {
        // Done with the block: it restarts to take it.
        state->restartPending = false;
        answer.reenumerate = SimReenumerate::Restart;
      }
      return answer;
    });
  });
}

std::vector<uint8_t> SimBrane2::block() {
  return device->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
}

std::vector<std::vector<uint8_t>> SimBrane2::writtenBlocks() {
  return device->withFirmware([this](SimFirmware&) { return m_state->written; });
}

void SimBrane2::setAlwaysBusy(bool on) {
  device->withFirmware([&](SimFirmware&) { m_state->alwaysBusy = on; });
}
