/*
 * Describes the Brane1B by its product ids and 128-byte key blocks and has simBrane1Device build
 * it; the identity words not set here keep their defaults.
 */
#include "sim/models/brane1/SimBrane1B.h"

SimBrane1Device simBrane1BDevice(uint16_t firmware, uint32_t serial, const std::string& descriptorSerial) {
  SimBrane1Device::Identity identity;
  identity.productId = 0x471;
  identity.bootloaderProductId = 0x470;
  identity.keyBlockLength = 128;
  identity.firmware = firmware;
  identity.serial = serial;
  identity.descriptorSerial = descriptorSerial;
  return simBrane1Device(identity);
}
