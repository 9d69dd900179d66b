#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/capabilities/SimEccCapability.h"

// A simulated Brane4A: the settings block of the firmware's size (618 bytes
// below release 0x90, else 96) with the serial number it is made with, the
// device half of the ECC key agreement (its static key registered as the
// key data of "KVR_Brane4A" for the rig's lifetime), the DMX OUT endpoint
// 0x02 that deciphers what it receives, the six port bytes of request 8, the
// universe mode request 0x30 and an erased show memory (0x15). A whole
// block written over 0x02 is taken; the device re-enumerates to apply it
// after the next busy poll (0x26, always idle), as the firmware does.
class SimBrane4ARig {
 public:
  static constexpr uint16_t ProductId = 0x571;

  // On the rig's own host, or on host when given (which outlives the rig).
  SimBrane4ARig(uint16_t firmwareVersion, uint32_t serialNumber, SimUsbHost* host = nullptr);
  ~SimBrane4ARig();
  SimBrane4ARig(const SimBrane4ARig&) = delete;
  SimBrane4ARig& operator=(const SimBrane4ARig&) = delete;

  // Plugs the device in (once) and gives a new pipe to it, the caller's
  // reference; null when that failed.
  SimUsbTransfert* pipe();
  // Unplugs the device: true when every pipe reference was given back.
  bool tearDown();

  void setPortState(std::vector<uint8_t> bytes);
  std::vector<std::vector<uint8_t>> frames() const;
  // The device's settings block as it holds it now, and every whole block
  // written to it.
  std::vector<uint8_t> block();
  std::vector<std::vector<uint8_t>> writtenBlocks() const;

  std::unique_ptr<SimUsbHost> ownHost;
  SimUsbHost& host;
  std::shared_ptr<SimUsbDevice> sim;
  SimEccCapability ecc;

 private:
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_ports;
  std::vector<std::vector<uint8_t>> m_frames;
  std::vector<std::vector<uint8_t>> m_written;
  bool m_restartPending = false;
};
