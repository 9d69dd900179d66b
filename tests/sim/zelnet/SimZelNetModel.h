#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "sim/zelnet/SimZelNetWire.h"

// The family words of the protocol as a device knows them, by row: row 0
// is the word every family answers to, rows 1 to 7 are the families.
inline const uint8_t* simFamilyWord(int row) {
  static const char* const words[8] = {"QMTR_ALL", "Corvade_", "Brane_U1", "Brane_3A",
                                       "Kelto_7B", "Kelto_7C", "Brane_5A", "KELTO10A"};
  return reinterpret_cast<const uint8_t*>(words[row >= 0 && row < 8 ? row : 0]);
}
// The row of the 8-byte word at data, or -1.
inline int simFamilyOfWord(const uint8_t* data) {
  for (int row = 0; row < 8; ++row) {
    if (std::equal(data, data + 8, simFamilyWord(row))) return row;
  }
  return -1;
}

// The constants of a network device model as fields, so that a test can make
// up the model it needs until the real models exist: the family row it
// answers for and what its record reports.
struct SimZelNetModel {
  int row = 3;  // family row of the model's word
  std::string name = "SIMDEV";
  uint16_t firmware = 105;  // decimal digits: version 1.0.5
  uint32_t besideSerial = 0;
  uint32_t serial = 4242;
  uint16_t compatibility = 0;
  uint32_t storageKiB = 0;
  uint8_t busy = 0;  // record byte 40
  uint8_t flag41 = 0;
  uint32_t word42 = 0;
  uint16_t sessionPort = SimZelNetWire::DefaultSessionPort;
  // The byte size of the model's fixed frames (the close notice among them).
  uint32_t frameSize = 600;
  // The byte size of its opcode-26 reply (44, or 42 for older firmware).
  uint32_t dmxInfoReplySize = 44;
  // The byte size of its alive reply (42 to 58).
  uint32_t aliveReplySize = 42;
  // The alive (opcode 0) and mode (5) requests come as whole fixed frames,
  // and the mode is not echoed (the older models).
  bool wholeFrameRequests = false;

  int32_t typeId() const { return SimZelNetWire::typeIdOfFamily(row); }

  // A model of a family row, with everything else at the defaults.
  static SimZelNetModel ofRow(int row) {
    SimZelNetModel model;
    model.row = row;
    return model;
  }
};
