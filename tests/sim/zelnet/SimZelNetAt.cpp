#include "sim/zelnet/SimZelNetAt.h"

#include <algorithm>

namespace {

using W = SimZelNetWire;
constexpr size_t kCommandSize = 278;
constexpr size_t kAnswerSize = 22;
constexpr size_t kBridgeSize = 19;
constexpr size_t kUnaskedSize = 274;
constexpr size_t kTextField = 256;

}  // namespace

SimZelNetAt::SimZelNetAt(SimZelNetDevice& device) : m_device(device) {
  m_device.setExtension(this);
}

SimZelNetAt::~SimZelNetAt() {
  m_device.setExtension(nullptr);
  // After the session thread's last use of the records.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_beforeReply.clear();
  m_commands.clear();
  m_timeouts.clear();
  m_bridgeSwitches.clear();
}

void SimZelNetAt::sendBeforeNextReply(std::vector<std::vector<uint8_t>> frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_beforeReply = std::move(frames);
}

std::vector<uint8_t> SimZelNetAt::unaskedLine(const std::string& text) const {
  std::vector<uint8_t> frame = m_device.unaskedFrame(W::OpAtLine, kUnaskedSize);
  std::copy_n(text.begin(), std::min(text.size(), kTextField), frame.begin() + W::HeaderSize);
  return frame;
}

bool SimZelNetAt::print(const std::string& text) {
  return m_device.sendOnSession(unaskedLine(text));
}

std::vector<std::string> SimZelNetAt::commands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

std::vector<uint32_t> SimZelNetAt::commandTimeouts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_timeouts;
}

std::vector<bool> SimZelNetAt::bridgeSwitches() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bridgeSwitches;
}

size_t SimZelNetAt::sessionFrameSize(uint16_t opcode) const {
  switch (opcode) {
    case W::OpAtLine:
      return kCommandSize;
    case W::OpSerialBridge:
      return kBridgeSize;
    default:
      return 0;
  }
}

std::vector<uint8_t> SimZelNetAt::answerHeader(uint16_t opcode, const std::vector<uint8_t>& request,
                                               uint32_t status) const {
  std::vector<uint8_t> answer = m_device.unaskedFrame(opcode, kAnswerSize);
  std::copy_n(request.begin() + 10, 8, answer.begin() + 10);
  W::writeU32(answer.data() + W::HeaderSize, status);
  return answer;
}

bool SimZelNetAt::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const uint16_t opcode = W::readU16(frame.data() + 8);
  if (opcode == W::OpSerialBridge) {
    const bool on = frame[W::HeaderSize] != 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bridgeSwitches.push_back(on);
    }
    const uint32_t status = m_bridgeStatus.load();
    if (status == 0) m_bridgeOn = on;
    reply = answerHeader(W::OpSerialBridgeReply, frame, status);
    return true;
  }
  return opcode == W::OpAtLine && onCommand(frame);
}

bool SimZelNetAt::onCommand(const std::vector<uint8_t>& frame) {
  const auto text = frame.begin() + 22;
  const std::string command(text, std::find(text, frame.end(), 0));
  std::vector<std::vector<uint8_t>> before;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(command);
    m_timeouts.push_back(W::readU32(frame.data() + W::HeaderSize));
    before.swap(m_beforeReply);
  }
  if (!m_device.sendOnSession(answerHeader(W::OpAtLineAck, frame, m_ackStatus.load()))) return false;
  for (const std::vector<uint8_t>& other : before) {
    if (!m_device.sendOnSession(other)) return false;
  }
  const SimEsp82xxScript::Answer answer = m_script.answer(command);
  if (answer.silent) return true;
  std::vector<uint8_t> line = m_device.unaskedFrame(W::OpAtLine, kCommandSize);
  std::copy_n(answer.text.begin(), std::min(answer.text.size(), kTextField), line.begin() + 22);
  if (!m_device.sendOnSession(line)) return false;
  for (size_t at = kTextField; at < answer.text.size(); at += kTextField) {
    if (!print(answer.text.substr(at, kTextField))) return false;
  }
  return answer.followUp.empty() || print(answer.followUp);
}
