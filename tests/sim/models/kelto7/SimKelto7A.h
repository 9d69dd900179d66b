#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimTesminCapability.h"
#include "sim/usb/capabilities/SimTuningRegisters.h"
#include "sim/usb/capabilities/SimUsbClock.h"

// The AES-256 key and vector of the simulated Kelto7A, drawn from OpenSSL's
// generator once per process.
const std::vector<uint8_t>& simKelto7AKey();
const std::vector<uint8_t>& simKelto7AIv();
// Deciphers one 64-byte packet with OpenSSL's AES-256-CBC under them, the
// chaining starting from the vector for every packet, as the device does.
void simKelto7ADecipher(uint8_t* packet, uint32_t length);

// The settings block of a simulated Kelto7A: the serial number, the name
// "Stage", the time zone 60, universe 0's timings 1, 2052, 96, 48 and device
// word 36 0x11223344.
std::vector<uint8_t> simKelto7ABlock(uint32_t serial);

// A simulated Kelto7A on USB: the 96-byte settings block (request 0x02 IN
// from byte wValue), the three DMX OUT endpoints 0x02, 0x05 and 0x08 that
// decipher their packets with OpenSSL, the timing registers of request 0x20,
// the file store the device serves (requests 0x03, 0x04, 0x18), the clock of
// request 0x07 and the two port-state bytes of request 8. Unless told
// otherwise the rig registers the key data of the model for its lifetime.
// Built directly on a pipe, without a bus; the test installs the library
// clock and the host program before it opens the model.
class SimKelto7ARig {
 public:
  // The bytes of the device's settings block (the first of its 256-byte
  // area).
  static constexpr uint32_t BlockSize = 96;

  SimKelto7ARig(uint16_t firmwareVersion, uint32_t serialNumber, bool keyData = true);
  ~SimKelto7ARig();
  SimKelto7ARig(const SimKelto7ARig&) = delete;
  SimKelto7ARig& operator=(const SimKelto7ARig&) = delete;

  // Adds the personality to a firmware (also used by a bus test's device).
  void install(SimFirmware& firmware, uint32_t serialNumber);

  // Plugs the device in and builds the model on a new pipe; opened when
  // open is set (in full when full). The traffic log is cleared after it.
  bool start(bool open = true, bool full = true);
  // Destroys the model and unplugs the device: true when every pipe
  // reference was given back.
  bool tearDown();

  void setPortState(std::vector<uint8_t> bytes);
  std::vector<uint8_t> deviceBlock();

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimFileStore files;
  SimUsbClock deviceClock;
  std::shared_ptr<SimTuningRegisters> tuning;
  std::shared_ptr<SimTesminCapability> dmx;
  std::unique_ptr<KVR_Kelto7A> model;

 private:
  const bool m_keyData;
  std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF};
};
