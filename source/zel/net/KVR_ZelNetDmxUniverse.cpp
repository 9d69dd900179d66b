#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"

#include <algorithm>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr size_t kDirectionCommandSize = 14;

}  // namespace

KVR_ZelNetDmxUniverse::KVR_ZelNetDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                                             const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_ZelNetDmxUniverse"),
      KVR_DmxUniverse(configuration, owner, universeNumber, false),
      m_owner(owner) {}

KVR_ZelNetDmxUniverse::KVR_ZelNetDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                                             const KVR_DmxUniverseConfiguration& configuration)
    : KVR_Object("KVR_ZelNetDmxUniverse"),
      KVR_DmxUniverse(configuration, owner, universeNumber, false),
      m_owner(owner) {}

KVR_ZelNetDmxUniverse::~KVR_ZelNetDmxUniverse() = default;

// A send or a read of the stored frame waits for nothing the receive
// thread does, so a DMX-in callback may make them.
bool KVR_ZelNetDmxUniverse::pCanCarryDmx() {
  return pOwnerNotDestroyed() && pOwnerReady(true);
}

bool KVR_ZelNetDmxUniverse::pOwnerReady(bool allowBusThread) {
  if (!m_owner) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (!m_owner->pAskBusForDevice(allowBusThread)) return false;
  if (m_owner->getDmxIoMode() != HostDmxMode) return KVR_FAIL(KVR_Error_UsageError, "");
  return true;
}

bool KVR_ZelNetDmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  count = std::min(count, MaxSlots);
  m_frame.fill(0);
  const auto word = m_owner->getFamilyWord();
  std::copy(word.begin(), word.end(), m_frame.begin());
  writeU16(m_frame.data() + 8, OpDmxOutput);
  writeU16(m_frame.data() + 12, static_cast<uint16_t>(getUniverseNumber()));
  writeU16(m_frame.data() + 14, static_cast<uint16_t>(count));
  frame.copyTo(m_frame.data() + SlotsOffset, count);
  if (pSendDatagram(m_frame.data(), FrameSize)) return true;
  pHandleSendFailure();
  return false;
}

bool KVR_ZelNetDmxUniverse::pSendDatagram(const uint8_t* data, uint32_t length) {
  return m_owner->sendUdp(data, length);
}

void KVR_ZelNetDmxUniverse::pHandleSendFailure() {
  pCloseOwnerWhenUnreachable(KVR_Error_DeviceDisconnected);
}

bool KVR_ZelNetDmxUniverse::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!pOwnerReady(true)) return false;
  if (getIoMode() != IoMode_Input) return KVR_FAIL(KVR_Error_UsageError, "");
  return KVR_DmxInEvent::receiveDmx(frame);
}

bool KVR_ZelNetDmxUniverse::setIoMode(KVR_IoMode mode) {
  if (!m_owner) return false;
  if (mode < IoMode_NotSet || mode > IoMode_Rdm) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  // The device knows only the plain directions.
  const KVR_IoMode direction = mode == IoMode_EventInput ? IoMode_Input : mode;
  // A change may wait for the device's confirmation, which comes through
  // the receive thread.
  if (!pOwnerReady(false)) return false;
  const KVR_IoMode current = getIoMode();
  if (current == mode) return true;
  if (direction == IoMode_Input && (current == IoMode_Input || current == IoMode_EventInput)) {
    return KVR_DmxUniverse::setIoMode(mode);
  }
  if (!pBeforeDirectionChange(mode, current)) return false;
  if (!pSendDirection(static_cast<uint16_t>(direction))) return false;
  return KVR_DmxUniverse::setIoMode(mode);
}

bool KVR_ZelNetDmxUniverse::pBeforeDirectionChange(KVR_IoMode, KVR_IoMode) {
  return true;
}

bool KVR_ZelNetDmxUniverse::pSendDirection(uint16_t direction) {
  std::vector<uint8_t>& command = m_owner->getFrameBuffer();
  if (command.size() < kDirectionCommandSize) command.resize(kDirectionCommandSize, 0);
  const auto word = m_owner->getFamilyWord();
  std::copy(word.begin(), word.end(), command.begin());
  writeU16(command.data() + 8, OpUniverseDirection);
  writeU16(command.data() + 10, static_cast<uint16_t>(getUniverseNumber()));
  writeU16(command.data() + 12, direction);
  KVR_TcpSocket* socket = m_owner->lockTcpSocket();
  bool sent = false;
  KVR_ErrorCode error = KVR_Error_InvalidSocket;
  if (socket) {
    sent = socket->sendAll(command.data(), static_cast<unsigned int>(command.size()));
    if (!sent) error = KVR_Object::getLastError();
  }
  // A close the handler decides happens once the socket is let go.
  if (!sent) m_owner->pHandleCommunicationError(error);
  m_owner->unlockTcpSocket();
  if (!sent) KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  return sent;
}

unsigned long long KVR_ZelNetDmxUniverse::getDroppedFramesCount() {
  unsigned long long dropped = KVR_DmxUniverse::getDroppedFramesCount();
  if (!m_owner) return dropped;
  // The query takes the owner's lock itself and lets it go while it waits
  // for the device, so it is not taken here.
  std::array<uint8_t, 22> info{};
  if (!m_owner->getDmxInfo(static_cast<uint16_t>(getUniverseNumber()), info)) return dropped;
  dropped += readU32(info.data() + InfoLostOffset);
  const unsigned long long received = readU64(info.data() + InfoReceivedOffset);
  const unsigned long long sent = getFramesCount();
  if (sent > received) dropped += sent - received;
  return dropped;
}

uint32_t KVR_ZelNetDmxUniverse::getRdmDeviceId() {
  return m_owner ? m_owner->getSerialNumber() : 0;
}

bool KVR_ZelNetDmxUniverse::sendRdmFrame(const std::vector<uint8_t>& frame) {
  if (!m_owner) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  return m_owner->sendRdmFrame(static_cast<uint16_t>(getUniverseNumber()), frame);
}

bool KVR_ZelNetDmxUniverse::decodeDmxInput(const uint8_t* data, size_t size, DmxInput& out) {
  // The whole opcode field: a datagram of another opcode whose low byte is
  // 21 is no DMX input.
  if (!data || size < SlotsOffset || readU16(data + 8) != OpDmxInput) return false;
  out.universe = readU16(data + 12);
  out.slots = data + SlotsOffset;
  out.count = static_cast<unsigned int>(std::min<size_t>({readU16(data + 14), MaxSlots, size - SlotsOffset}));
  return true;
}

void KVR_ZelNetDmxUniverse::onDmxInDatagram(const uint8_t* data, size_t size) {
  DmxInput input;
  if (!m_owner || size < FrameSize || !decodeDmxInput(data, size, input) || input.universe != getUniverseNumber()) {
    return;
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->isOpen() || m_owner->getDmxIoMode() != HostDmxMode) return;
  pFrameReceived(input.slots, input.count);
}
