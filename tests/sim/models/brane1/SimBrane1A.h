#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimNetworkRegisters.h"
#include "sim/usb/capabilities/SimTesminCapability.h"
#include "sim/usb/capabilities/SimTuningRegisters.h"

// The AES-256 key and vector of the simulated Brane1 devices: random bytes
// made once per test process, never a real key.
struct SimBrane1Keys {
  std::vector<uint8_t> key;
  std::vector<uint8_t> iv;
};
const SimBrane1Keys& simBrane1Keys();
// Registers the keys with the key data under holder; the registration goes
// with the object.
class SimBrane1KeysRegistered {
 public:
  explicit SimBrane1KeysRegistered(std::string holder);
  ~SimBrane1KeysRegistered();
  SimBrane1KeysRegistered(const SimBrane1KeysRegistered&) = delete;
  SimBrane1KeysRegistered& operator=(const SimBrane1KeysRegistered&) = delete;

 private:
  const std::string m_holder;
};

// What a simulated Brane1 device is made of: the first generation's DMX
// side deciphering each packet with the keys above, the file store
// ("Show1\conf.ini", "ir.ini"), the network and line-timing registers, the sunrise and
// sunset block of request 0x16 (24 bytes, kept as sent), and the bootloader
// personality it switches to.
struct SimBrane1Device {
  struct Identity {
    uint16_t productId = 0x401;
    uint16_t bootloaderProductId = 0x400;
    // 0: the plain bootloader; 128: the cipher one.
    uint32_t keyBlockLength = 0;
    uint16_t firmware = 0x121;
    uint32_t serial = 1500;
    // The serial text of the USB descriptor; empty: the declared serial's.
    std::string descriptorSerial;
    uint32_t identityWord1 = 0x00A1B2C3;
    uint32_t word36 = 0x5EED0036;
  };

  std::shared_ptr<SimUsbDevice> device;
  std::shared_ptr<SimTesminCapability> dmx;
  std::shared_ptr<SimFileStore> files;
  std::shared_ptr<SimNetworkRegisters> network;
  std::shared_ptr<SimTuningRegisters> tuning;
  std::shared_ptr<SimBootloader> bootloader;
  // The 0x16 block, read and written under the device's lock.
  std::shared_ptr<std::vector<uint8_t>> sunBlock;

  // The device's settings block bytes (under its lock).
  std::vector<uint8_t> settingsBlock() const;
  std::vector<uint8_t> sunBlockBytes() const;
};

// A Brane1 device named "Brane1 Sim" with that identity; its block declares
// the serial number, identity word 1, the name "Sim1" and word 36.
SimBrane1Device simBrane1Device(const SimBrane1Device::Identity& identity);

// The Brane1A's: product id 0x401, the plain bootloader under 0x400.
SimBrane1Device simBrane1ADevice(uint16_t firmware = 0x121, uint32_t serial = 1500);
