#pragma once

#include <cstdint>
#include <string>

#include "sim/models/brane1/SimBrane1A.h"

// The Brane1B's: product id 0x471, the cipher bootloader (128-byte key
// blocks) under 0x470; descriptorSerial, when not empty, is the serial text
// of the USB descriptor in place of the declared serial's.
SimBrane1Device simBrane1BDevice(uint16_t firmware = 0x121, uint32_t serial = 20500,
                                 const std::string& descriptorSerial = "");
