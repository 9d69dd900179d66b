#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimEsp82xxScript.h"
#include "sim/zelnet/SimZelNetDevice.h"

// The Wi-Fi module behind a simulated network device, on the device's
// session (an extension of SimZelNetDevice, which it installs on itself for
// its lifetime; make it after the device and before the traffic starts).
//
// - A command line (278-byte opcode 127: u32 time-out at 18, text at 22) is
//   acknowledged with a 22-byte opcode-128 frame (its stamp, u32 status at
//   18); then go the frames a test asked to come before the reply, then the
//   module's answer by the script as a 278-byte opcode-127 frame (the text at
//   22, zero-padded). A silent rule sends no reply line. Text past the 256
//   bytes of the field, and a rule's follow-up, go right after as lines the
//   module prints by itself.
// - A line the module prints by itself is a 274-byte opcode-127 frame, the
//   text at 18.
// - The serial bridge (19-byte opcode 125, one byte 1 on, 0 off) is answered
//   with a 22-byte opcode-126 frame (its stamp and the bridge status); the
//   device's faults of opcode 125 apply to that answer.
//
// Its state is safe to read from the test thread while the session thread
// answers.
class SimZelNetAt : public SimZelNetDevice::Extension {
 public:
  explicit SimZelNetAt(SimZelNetDevice& device);
  ~SimZelNetAt() override;
  SimZelNetAt(const SimZelNetAt&) = delete;
  SimZelNetAt& operator=(const SimZelNetAt&) = delete;

  SimEsp82xxScript& script() { return m_script; }

  // The status of the acknowledgements (0 by default).
  void setAckStatus(uint32_t status) { m_ackStatus = status; }
  // The status of the bridge answers (0 by default).
  void setBridgeStatus(uint32_t status) { m_bridgeStatus = status; }
  // Frames sent between the acknowledgement and the reply line of the next
  // command only.
  void sendBeforeNextReply(std::vector<std::vector<uint8_t>> frames);
  // Prints a line by itself (at most 256 bytes are carried).
  bool print(const std::string& text);
  // The 274-byte frame of such a line.
  std::vector<uint8_t> unaskedLine(const std::string& text) const;

  // The command texts received (up to the first NUL of their field) and
  // their time-outs, in order.
  std::vector<std::string> commands() const;
  std::vector<uint32_t> commandTimeouts() const;
  // The bridge switches received, in order (true on).
  std::vector<bool> bridgeSwitches() const;
  bool isBridgeOn() const { return m_bridgeOn.load(); }

  // Extension.
  void onDatagram(const std::vector<uint8_t>&, uint32_t, uint16_t) override {}
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

 private:
  std::vector<uint8_t> answerHeader(uint16_t opcode, const std::vector<uint8_t>& request, uint32_t status) const;
  bool onCommand(const std::vector<uint8_t>& frame);

  SimZelNetDevice& m_device;
  SimEsp82xxScript m_script;
  std::atomic<uint32_t> m_ackStatus{0};
  std::atomic<uint32_t> m_bridgeStatus{0};
  std::atomic<bool> m_bridgeOn{false};
  mutable std::mutex m_mutex;
  std::vector<std::vector<uint8_t>> m_beforeReply;
  std::vector<std::string> m_commands;
  std::vector<uint32_t> m_timeouts;
  std::vector<bool> m_bridgeSwitches;
};
