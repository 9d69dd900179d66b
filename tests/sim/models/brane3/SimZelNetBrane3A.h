#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/zelnet/SimZelNetDevice.h"
#include "sim/zelnet/SimZelNetDmx.h"
#include "sim/zelnet/SimZelNetFiles.h"
#include "sim/zelnet/SimZelNetRemote.h"

// A simulated Brane3A on the network ("Brane_3A", family row 3), by its
// firmware (decimal digits as the record carries them: 210 is 2.10):
//
// - the record of the model (frame size 600, the DMX information reply of
//   42 bytes below 2.20 and 44 from it, the alive reply of 51 bytes below
//   2.00, 56 below 2.20 and 58 from it) and its 236-byte settings block in
//   the device's block store;
// - the DMX side and the key-agreement peer (SimZelNetDmx);
// - the file store of the old file protocol in the layout of the firmware
//   (one-byte opcodes below 2.00) and the sector disk (SimZelNetFiles);
// - the remote-control server (SimZelNetRemote), through which a test sends
//   status messages of each format;
// - the firmware date query (opcode 46) with a date a test sets;
// - scripted answers to the three IP configuration requests (118, 121,
//   122): a status, the echo of the stamp and the opcode, the addresses and
//   the UPnP fields.
//
// It is the device's extension and hands on to the DMX and remote sides what
// it does not serve itself.
//
// Its parts are made and set before the traffic starts; the device using it
// is to be closed before it goes.
class SimZelNetBrane3A : public SimZelNetDevice::Extension {
 public:
  static constexpr int Row = 3;
  static constexpr uint32_t FrameSize = 600;
  static constexpr size_t BlockSize = 236;
  static constexpr uint32_t Serial = 651234;

  // What the device sends back to one request.
  struct Reply {
    uint32_t status = 0;
    bool echoStamp = true;
    bool echoOpcode = true;
    std::array<uint8_t, 4> address{192, 168, 1, 20};
    std::array<uint8_t, 4> mask{255, 255, 255, 0};
    std::array<uint8_t, 4> gateway{192, 168, 1, 1};
    std::array<uint8_t, 4> dns{192, 168, 1, 2};
    // Bytes 22 to 41 of the UPnP reply.
    std::array<uint8_t, 20> upnp{};
  };

  // The identity of a Brane3A with that firmware.
  static SimZelNetDevice::Identity identity(uint16_t firmwareDigits, const std::string& password);
  // The byte size of its alive reply: 51, 56 or 58 by firmware.
  static uint32_t aliveReplySize(uint16_t firmwareDigits);
  // A 236-byte block of the model with the serial number, the Ethernet
  // switch at 104 and DHCP at 105.
  static std::vector<uint8_t> block(uint8_t ethernetEnabled, uint8_t dhcp);

  SimZelNetBrane3A(SimZelNetDevice& device, uint16_t firmwareDigits, const std::string& password);
  ~SimZelNetBrane3A() override;
  SimZelNetBrane3A(const SimZelNetBrane3A&) = delete;
  SimZelNetBrane3A& operator=(const SimZelNetBrane3A&) = delete;

  SimZelNetDmx& dmx() { return *m_dmx; }
  SimZelNetFiles& files() { return *m_files; }
  SimZelNetRemote& remote() { return *m_remote; }

  void setReply(const Reply& reply);
  // The firmware date the device answers to its query (opcode 46), in
  // seconds since 1970 UTC.
  std::atomic<uint64_t> firmwareDate{1400000000};
  // The IP configuration requests received, in order, as they came.
  std::vector<std::vector<uint8_t>> requests();

  // Status messages of the five formats (0: opcode 34, 1 to 3: 291, 547,
  // 803, 4: opcode 35 with version byte `version`), zero but for the scene
  // number, the dimmer and the names given (10 or 12 bytes are kept).
  static std::vector<uint8_t> statusMessage(int format, uint16_t scene, uint16_t dimmer, const std::string& sceneName,
                                            uint8_t version = 4);

  // Extension.
  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

 private:
  SimZelNetDevice& m_device;
  // Held by every call of the device's threads; the destructor takes it to
  // wait for a call under way, and a later one finds the parts gone.
  mutable std::mutex m_callMutex;
  bool m_closed = false;
  std::unique_ptr<SimZelNetDmx> m_dmx;
  std::unique_ptr<SimZelNetFiles> m_files;
  std::unique_ptr<SimZelNetRemote> m_remote;
  std::mutex m_mutex;
  Reply m_reply;
  std::vector<std::vector<uint8_t>> m_requests;
};
