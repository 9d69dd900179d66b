#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7CUsb.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimDmxCapability.h"
#include "sim/usb/capabilities/SimEccCapability.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimUsbClock.h"

// A simulated Kelto7C on USB and the model on a pipe to it, without a bus:
// the 115-byte settings block with the serial number and the storage size
// (KiB at 106) the rig is made with, the device half of the ECC key
// agreement (whose static key the rig registers as the model's key data
// for its lifetime), three universes on 0x02/0x82, 0x05/0x85 and 0x08/0x88,
// the two port-state bytes of request 8, the file store and the clock. The
// test installs the library clock before it makes the rig.
class SimKelto7CRig {
 public:
  SimKelto7CRig(uint16_t firmwareVersion, uint32_t serialNumber, uint32_t storageKiB);
  ~SimKelto7CRig();
  SimKelto7CRig(const SimKelto7CRig&) = delete;
  SimKelto7CRig& operator=(const SimKelto7CRig&) = delete;

  // Plugs the device in and builds the model; opened in full when open is
  // set. The traffic log is cleared after it.
  bool start(bool open = true);
  // Destroys the model and unplugs the device: true when every pipe
  // reference was given back.
  bool tearDown();
  // The bytes request 8 answers.
  void setPortState(std::vector<uint8_t> bytes);

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimEccCapability ecc;
  SimFileStore files;
  SimUsbClock deviceClock;
  std::shared_ptr<SimDmxCapability> dmx;
  std::unique_ptr<KVR_Kelto7CUsb> model;

 private:
  std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF};
};
