#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/SimDaliLine.h"
#include "sim/usb/SimFirmware.h"
#include "sim/usb/SimUsbDevice.h"

// The USB DALI master's personality over a simulated DALI line.
//  - bulk OUT 0x02, 2 bytes (data byte, address byte): one forward frame to
//    the line; the gear's answer waits for the next read;
//  - bulk OUT 0x02 of another length (the fixed 4-byte packet): kept as a
//    raw packet, not sent to the line;
//  - bulk IN 0x82: 8 bytes, the answer byte, the u32 little-endian status,
//    three zero bytes. Status 0 when a gear answered, 143 and answer 0 when
//    none did (or no frame came before the read); a reply queued with
//    queueReply replaces the line's for the next read.
// A held IN (a master that never answers) and an unplug during the read are
// faults of the device (holdNextReply, unplugDuringNextReply).
// Thread-safe; the handlers take the personality's own lock only.
class SimDaliMaster {
 public:
  static constexpr uint16_t ProductId = 0x561;
  static constexpr uint32_t StatusAnswered = 0;
  static constexpr uint32_t StatusNoAnswer = 143;

  // A personality with the requests every device of the maker answers.
  static std::shared_ptr<SimDaliMaster> install(SimFirmware& firmware);
  // A device of the master around a new personality.
  static std::shared_ptr<SimUsbDevice> makeDevice(std::shared_ptr<SimDaliMaster>* master, uint16_t release = 0,
                                                  const std::string& serial = "00000000");

  void addGear(uint32_t drawnRandom, uint8_t shortAddress = SimDaliLine::NoAddress);
  std::vector<SimDaliLine::Gear> gear() const;
  // Every forward frame the line received, address byte high.
  std::vector<uint16_t> frames() const;
  std::vector<std::vector<uint8_t>> rawPackets() const;
  // The next read answers these bytes (answer, status) instead of the line's.
  void queueReply(uint8_t answer, uint32_t status);
  // The raw 8 bytes of the next read, whatever their length.
  void queueRawReply(std::vector<uint8_t> bytes);

  static void holdNextReply(SimUsbDevice& device);
  static void unplugDuringNextReply(SimUsbDevice& device);

 private:
  SimAnswer pOut(const uint8_t* data, uint32_t length);
  SimAnswer pIn();

  mutable std::mutex m_mutex;
  SimDaliLine m_line;
  std::vector<uint16_t> m_frames;
  std::vector<std::vector<uint8_t>> m_raw;
  std::deque<std::vector<uint8_t>> m_queued;
  int m_answer = -1;  // of the last frame; -1 none
};
