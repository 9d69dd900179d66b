#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimAtModule.h"
#include "sim/usb/capabilities/SimEccCapability.h"
#include "sim/usb/capabilities/SimUsbClock.h"

// A simulated Brane5A on USB: the 208-byte settings block (request 0x02)
// with the rig's serial number, the device half of the ECC key agreement
// (its static key registered as the model's key data for the rig's
// lifetime), the DMX OUT endpoints 0x02 and 0x05 that decipher what they
// receive, the six port-state bytes of request 8, the ready state of
// request 0x55, the device clock of request 0x07, the I/O modes of request
// 0x30, erased show memory (0x15) and the Wi-Fi module on the bulk pair
// 0x08/0x88. The model is built directly on a pipe, without a bus, which
// may be made sync-only. The test installs the library clock first.
class SimBrane5AUsbRig {
 public:
  SimBrane5AUsbRig(uint16_t firmwareVersion, uint32_t serialNumber);
  ~SimBrane5AUsbRig();
  SimBrane5AUsbRig(const SimBrane5AUsbRig&) = delete;
  SimBrane5AUsbRig& operator=(const SimBrane5AUsbRig&) = delete;

  // Plugs the device in and builds the model on a new pipe (asynchronous
  // transfers as asked), opened in full when open is set. The traffic log
  // is cleared after it.
  bool start(bool open = true, bool asynchronous = true);
  // Destroys the model and unplugs the device: true when every pipe
  // reference was given back.
  bool tearDown();

  void setPortState(std::vector<uint8_t> bytes);
  // The byte request 0x55 answers (2: ready).
  void setReadyState(uint8_t state);
  // The deciphered frames endpoint 0x02 (universe 0) or 0x05 received.
  std::vector<std::vector<uint8_t>> frames(uint8_t endpoint) const;

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimEccCapability ecc;
  SimUsbClock deviceClock;
  std::unique_ptr<SimAtModule> module;
  std::unique_ptr<KVR_Brane5AUsb> model;
  // How start builds the model (a test may build a subclass).
  std::function<std::unique_ptr<KVR_Brane5AUsb>(KVR_UsbTransfert*)> makeModel = [](KVR_UsbTransfert* transfer) {
    return std::make_unique<KVR_Brane5AUsb>(transfer, nullptr);
  };

 private:
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  uint8_t m_ready = 2;
  std::vector<std::vector<uint8_t>> m_frames[2];
};
