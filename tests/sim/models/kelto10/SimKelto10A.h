#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimAtModule.h"
#include "sim/usb/capabilities/SimEccCapability.h"
#include "sim/usb/capabilities/SimUsbClock.h"

// A simulated Kelto10A on USB: the 200-byte settings block with the serial
// number the rig is made with, the device half of the ECC key agreement
// (whose static key the rig registers as the model's key data for its
// lifetime), the two DMX OUT endpoints 0x01 and 0x02 that decipher what they
// receive, the three port-state bytes of request 8 and the Wi-Fi module on
// the bulk pair 0x03/0x83, and the device clock of request 0x07. Request 0x30 sets a universe's I/O mode; the DMX
// IN endpoints 0x81 and 0x82 stall; the show memory (request 0x15) reads
// erased. The model is built directly on a pipe, without a
// bus. The test installs the library clock before it makes the rig.
class SimKelto10ARig {
 public:
  SimKelto10ARig(uint16_t firmwareVersion, uint32_t serialNumber);
  ~SimKelto10ARig();
  SimKelto10ARig(const SimKelto10ARig&) = delete;
  SimKelto10ARig& operator=(const SimKelto10ARig&) = delete;

  // Plugs the device in and builds the model on a new pipe; opened in full
  // when open is set. The traffic log is cleared after it.
  bool start(bool open = true);
  // Destroys the model and unplugs the device: true when every pipe
  // reference was given back.
  bool tearDown();

  // The port-state bytes request 8 answers.
  void setPortState(std::vector<uint8_t> bytes);
  // The frames endpoint 0x01 (universe 0) or 0x02 (universe 1) received,
  // deciphered as the device does, in order.
  std::vector<std::vector<uint8_t>> frames(uint8_t endpoint) const;
  // The I/O mode request 0x30 last set on universe 0 or 1 (-1 before).
  int32_t ioMode(unsigned int universe) const;

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimEccCapability ecc;
  SimUsbClock deviceClock;
  std::unique_ptr<SimAtModule> module;
  std::unique_ptr<KVR_Kelto10AUsb> model;

 private:
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF, 0xFF};
  std::vector<std::vector<uint8_t>> m_frames[2];
  int32_t m_ioModes[2] = {-1, -1};
};
