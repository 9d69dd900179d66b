#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "sim/usb/SimFirmware.h"

// The per-universe parameters a DMX device of the maker keeps behind vendor
// request 0x20, keyed by wIndex (universe index << 8 | parameter number).
// IN (wValue 0) answers the parameter as two little-endian bytes, 0 for one
// never written, cut to answerLength bytes; OUT stores wValue and marks the
// device reconfigured, so its busy flag reads 1 for the firmware's busyPolls
// polls. A parameter listed in stalled stalls both directions.
//
// The handlers hold the registers; tests read and change them under
// SimUsbDevice::withFirmware.
struct SimTuningRegisters {
  std::map<uint16_t, uint16_t> values;
  std::set<uint16_t> stalled;
  uint32_t answerLength = 2;

  static uint16_t key(uint8_t universe, uint8_t parameter) { return static_cast<uint16_t>(universe << 8 | parameter); }
};

// Adds the 0x20 handlers to the firmware and gives their registers.
std::shared_ptr<SimTuningRegisters> simAddTuningRegisters(SimFirmware& firmware);
