#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimEccCapability.h"

// The two ECC-keyed Kelto9 models as their descriptions give them: the
// product id and the port-state bytes of request 8.
struct SimKelto9EccModel {
  uint16_t productId;
  uint32_t portBytes;
};
namespace simkelto9 {
constexpr SimKelto9EccModel Kelto9M{0x601, 3};
constexpr SimKelto9EccModel Kelto9S{0x591, 2};
}  // namespace simkelto9

// A simulated Kelto9M or Kelto9S: the 90-byte settings block with the
// serial number the rig is made with, name "Stage" and start scene 1, the
// device half of the ECC key agreement (whose static key the rig registers
// as the key data of keyHolder for its lifetime), the DMX OUT endpoint 0x02
// that deciphers what it receives, the port-state bytes of request 8
// (portBytes of them), request 0x30 for the universe's I/O mode and an
// erased show memory (request 0x15). The test builds the model on pipe().
class SimKelto9EccRig {
 public:
  SimKelto9EccRig(uint16_t productId, const char* keyHolder, uint32_t portBytes, uint16_t firmwareVersion,
                  uint32_t serialNumber);
  ~SimKelto9EccRig();
  SimKelto9EccRig(const SimKelto9EccRig&) = delete;
  SimKelto9EccRig& operator=(const SimKelto9EccRig&) = delete;

  // Plugs the device in (once) and gives a new pipe to it, the caller's
  // reference; null when that failed.
  SimUsbTransfert* pipe();
  // Unplugs the device: true when every pipe reference was given back.
  bool tearDown();

  // The port-state bytes request 8 answers.
  void setPortState(std::vector<uint8_t> bytes);
  // The frames endpoint 0x02 received, deciphered as the device does.
  std::vector<std::vector<uint8_t>> frames() const;
  // The I/O mode request 0x30 last set on universe 0 (-1 before).
  int32_t ioMode() const;
  // The device's settings block as it holds it now.
  std::vector<uint8_t> block();

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimEccCapability ecc;

 private:
  const std::string m_keyHolder;
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_ports;
  std::vector<std::vector<uint8_t>> m_frames;
  int32_t m_ioMode = -1;
};
