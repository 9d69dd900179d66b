#pragma once

#include <kavrone/runtime/KVR_Export.h>

// What a DMX port can do; a device gives one to each universe it creates.
class KVR_API KVR_DmxUniverseConfiguration {
 public:
  KVR_DmxUniverseConfiguration() = default;
  KVR_DmxUniverseConfiguration(unsigned int channels, bool canInput, bool canOutput, bool canRdm)
      : channelsCount(channels), input(canInput), output(canOutput), rdm(canRdm) {}

  unsigned int channelsCount = 512;  // the most slot values the port carries
  bool input = false;                // I/O modes 0 and 3
  bool output = false;               // I/O mode 1
  bool rdm = false;                  // I/O mode 4
};
