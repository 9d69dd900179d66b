#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimTesminCapability.h"
#include "sim/usb/capabilities/SimTuningRegisters.h"
#include "sim/usb/capabilities/SimUsbClock.h"

// The AES-256 key and vector of the simulated Kelto7B, fresh random bytes
// from OpenSSL, registered as the model's key data and used by the
// simulated devices' frame sinks for the lifetime of the object (one at a
// time).
class SimKelto7BKeys {
 public:
  SimKelto7BKeys();
  ~SimKelto7BKeys();
  SimKelto7BKeys(const SimKelto7BKeys&) = delete;
  SimKelto7BKeys& operator=(const SimKelto7BKeys&) = delete;

  // Takes the items out of the key data (the object still deciphers).
  void unregister();
};

// Deciphers one packet in place with OpenSSL's AES-256-CBC under the
// current keys, the chaining starting from the vector.
void simKelto7BDecipher(uint8_t* packet, uint32_t length);

// The device side of a Kelto7B: the 112-byte settings block (serial number,
// name "Stage", device word 36, the rest zero) in a 256-byte area written
// whole or in four 64-byte pieces, three universes whose frames are
// deciphered packet by packet, the 0x20 timing registers, the device's file
// store and its clock.
struct SimKelto7BPersonality {
  std::shared_ptr<SimTesminCapability> dmx;
  std::shared_ptr<SimTuningRegisters> timings;
  std::shared_ptr<SimFileStore> files = std::make_shared<SimFileStore>();
  std::shared_ptr<SimUsbClock> clock = std::make_shared<SimUsbClock>();

  static constexpr uint32_t Word36 = 0x11223344;
  // The bytes of the settings block (the first of the 256-byte area).
  static constexpr uint32_t BlockSize = 112;

  void install(SimFirmware& firmware, uint32_t serial);
};

// A generated stand-in for the Kelto7B's STABLE image (82,060 bytes) and
// its 128-byte key block, registered for the lifetime of the object; the
// model's own table (version, date, sizes) stays as it is.
class SimKelto7BStandInImage {
 public:
  explicit SimKelto7BStandInImage(uint8_t seed);
  ~SimKelto7BStandInImage();
  SimKelto7BStandInImage(const SimKelto7BStandInImage&) = delete;
  SimKelto7BStandInImage& operator=(const SimKelto7BStandInImage&) = delete;

  bool ok = false;
  const std::vector<uint8_t> image;
  const std::vector<uint8_t> block;
};

// A simulated Kelto7B and the model on a pipe to it, without a bus. The
// descriptor's serial number is the declared one unless the rig is given
// another text. The test installs the library clock before it makes the
// rig.
class SimKelto7BRig {
 public:
  explicit SimKelto7BRig(uint16_t firmwareVersion = 0x124, uint32_t serial = 110000,
                         const std::string& descriptorSerial = "");
  ~SimKelto7BRig();
  SimKelto7BRig(const SimKelto7BRig&) = delete;
  SimKelto7BRig& operator=(const SimKelto7BRig&) = delete;

  // Plugs the device in and builds the model; opened in full when open is
  // set. The traffic log is cleared after it.
  bool start(bool open = true);
  // Destroys the model and unplugs the device: true when every pipe
  // reference was given back.
  bool tearDown();
  // The 112 bytes of the device's block.
  std::vector<uint8_t> deviceBlock();

  SimKelto7BKeys keys;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimKelto7BPersonality device;
  std::unique_ptr<KVR_Kelto7BUsb> model;
};
