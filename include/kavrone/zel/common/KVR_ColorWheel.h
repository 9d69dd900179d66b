#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// The Color-Wheel as the one peripheral (index 0) of a model's I/O port (the
// Brane3A and the Brane5A): its name and the firmware version the model
// reports for it. Another index records 23 and answers "", 0 or false.
struct KVR_API KVR_ColorWheel {
  static constexpr const char* Name = "Color-Wheel";

  // True for index 0; another records 23.
  static bool isPeripheral(unsigned int index);
  static std::string name(unsigned int index);
  // version: the one the model reports.
  static uint32_t firmwareVersion(unsigned int index, uint32_t version);
};
