// The simulated device's answers to the liveness and control frames.
#include <algorithm>

#include "sim/zelnet/SimZelNetDevice.h"

namespace {
using W = SimZelNetWire;
}  // namespace

// Zero means "not a liveness opcode": frameSizeOf() then asks the extension, and handleFrame()
// routes an unclaimed frame by the same zero.
size_t SimZelNetDevice::livenessFrameSize(uint16_t opcode) const {
  switch (opcode) {
    case W::OpSetMode:
      return m_identity.model.wholeFrameRequests ? m_identity.model.frameSize : 12;
    case W::OpStartDmxSession:
      return 14;
    case W::OpRestart:
      return m_identity.model.frameSize;
    case W::OpRestartForUpdate:
      return 42;
    default:
      return 0;
  }
}

// False ends the session; true with the reply left empty means the frame was taken without an
// answer.
bool SimZelNetDevice::livenessReply(uint16_t opcode, const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  switch (opcode) {
    case W::OpProbe: {
      // The alive request; a device that stopped answering them still
      // serves the session.
      if (!answersAlive.load()) return true;
      reply = replyHeader(W::OpDiscoveryReply, frame, std::max<size_t>(m_identity.model.aliveReplySize, W::HeaderSize));
      const W::Record own = record();
      // The record overwrites what replyHeader() copied to byte 10 and is cut to the room left: a
      // 42-byte reply takes at most 32 bytes of it.
      std::copy_n(own.begin(), std::min<size_t>(own.size(), reply.size() - 10), reply.begin() + 10);
      return true;
    }
    case W::OpSetMode:
      if (m_identity.model.wholeFrameRequests) return true;
      reply = frame;
      // A negative echoMode leaves the requested mode in the echoed frame.
      if (echoMode.load() >= 0) W::writeU16(reply.data() + 10, static_cast<uint16_t>(echoMode.load()));
      return true;
    case W::OpStartDmxSession:
      return true;
    case W::OpRestart:
    case W::OpRestartForUpdate:
      ++restarts;
      {
        // Held over the call, so a thread that wants the mutex exclusively waits until onRestart()
        // has returned.
        std::shared_lock<std::shared_mutex> use(m_extensionMutex);
        if (Extension* extension = m_extension.load()) extension->onRestart(opcode);
      }
      return false;
    default:
      return false;
  }
}

std::vector<uint8_t> SimZelNetDevice::unaskedFrame(uint16_t opcode, size_t size) const {
  std::vector<uint8_t> frame(size, 0);
  std::copy_n(simFamilyWord(m_identity.model.row), 8, frame.begin());
  W::writeU16(frame.data() + 8, opcode);
  return frame;
}

// Overrides apply only when set: a negative busyFlag keeps the record's own byte, and the firmware
// changes only after a first restart.
void SimZelNetDevice::applyLivenessRecord(W::Record& record) const {
  if (busyFlag.load() >= 0) record[W::RecordField::Busy] = static_cast<uint8_t>(busyFlag.load());
  if (restarts.load() > 0 && firmwareAfterRestart.load() != 0) {
    W::writeU16(record.data() + W::RecordField::Firmware, firmwareAfterRestart.load());
  }
}
