#include "kavrone/zel/net/KVR_ZelNetAt.h"


#include <algorithm>
#include <array>
#include <string>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_StringTools.h"
#include "kavrone/runtime/values/KVR_WString.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

// The sizes of the frames a device may send unasked while a command waits
// for its reply line: a universe's RDM answer; an alive reply has the
// model's size.
constexpr size_t kRdmFrameSize = 280;
// A line the module prints by itself: the header, then the text.
constexpr size_t kUnaskedLineSize = 274;

// Whether the device sent bytes that nobody read yet.
bool bytesWaiting(KVR_TcpSocket& socket) {
  uint8_t byte = 0;
  return socket.peekWaiting(&byte, 1) > 0;
}

// The device's communication lock for one exchange. On leaving, the
// exchange's error outlives a close that unlockTcpSocket carries out, unless
// the session was reopened in place meanwhile (29: try again).
class SocketHold {
 public:
  explicit SocketHold(KVR_ZelNetDevice& device) : m_device(device), m_socket(device.lockTcpSocket()) {}
  ~SocketHold() {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_device.unlockTcpSocket();
    const KVR_ErrorCode after = KVR_Object::getLastError();
    if (after != error && after != KVR_Error_TryAgain) KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  }
  SocketHold(const SocketHold&) = delete;
  SocketHold& operator=(const SocketHold&) = delete;

  KVR_TcpSocket* socket() const { return m_socket; }
  // A failed send or read: handed to the device's error handler; false
  // with its error.
  bool failed() {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_device.pHandleCommunicationError(error);
    KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
    return false;
  }
  // A failed read of frames: a time-out or a frame that cannot be stepped
  // over leaves the session as it is; a broken connection goes to the
  // device's error handler.
  bool readFailed() {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    if (error == KVR_Error_Timeout || error == KVR_Error_CommunicationError) return false;
    return failed();
  }

 private:
  KVR_ZelNetDevice& m_device;
  KVR_TcpSocket* m_socket;
};

}  // namespace

KVR_ZelNetAt::KVR_ZelNetAt(KVR_ZelNetDevice* device) : KVR_AtInterface(device), m_device(device) {}

KVR_ZelNetAt::~KVR_ZelNetAt() = default;

bool KVR_ZelNetAt::startAt() {
  KVR_MutexLocker locker(getOwnerDevice());
  m_state = Started;
  return true;
}

void KVR_ZelNetAt::stopAt() {
  m_state = Stopped;
  // A command or bridge switch running meanwhile finishes first.
  KVR_MutexLocker locker(getOwnerDevice());
}

bool KVR_ZelNetAt::isAtStarted() {
  KVR_MutexLocker locker(getOwnerDevice());
  return m_state.load() == Started;
}

bool KVR_ZelNetAt::pNoFlashMode() {
  KVR_MutexLocker locker(getOwnerDevice());
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelNetAt::startFlashSlip() {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::resetModule() {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::stopFlashSlip() {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::sendSlipEnd() {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::sendSlipData(const uint8_t*, uint32_t) {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::flushSlip() {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::clearSlipPackets() {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::waitForSlipPacket(uint64_t) {
  return pNoFlashMode();
}

bool KVR_ZelNetAt::takeSlipPacket(std::vector<uint8_t>&) {
  return pNoFlashMode();
}

void KVR_ZelNetAt::purgeSlipPackets() {
  KVR_MutexLocker locker(getOwnerDevice());
}

void KVR_ZelNetAt::pushSlipPacket(const std::vector<uint8_t>&) {}

bool KVR_ZelNetAt::isAsynchronousReceiveSupported() {
  return false;
}

KVR_ZelNetConstant::AtLineRequest KVR_ZelNetAt::commandFrame(int row, uint64_t stamp,
                                                             const std::vector<uint8_t>& command, uint32_t timeoutMs) {
  AtLineRequest frame(row, stamp, KVR_WString(), timeoutMs);
  const std::string text = KVR_AsciiStringOf(command, true, true);
  std::copy_n(text.begin(), std::min(text.size(), MaxText), frame.bytes.begin() + ReplyTextOffset);
  return frame;
}

bool KVR_ZelNetAt::parseAcknowledgement(const uint8_t* frame, size_t size, int row, uint16_t opcode, uint64_t stamp,
                                        uint32_t& status) {
  if (!isReplyTo(frame, size, AckFrameSize, row, opcode, 0, stamp)) return false;
  return replyStatus(frame, size, status);
}

bool KVR_ZelNetAt::parseReplyLine(const uint8_t* frame, size_t size, std::vector<uint8_t>& text) {
  if (!frame || size != ReplyFrameSize || readU16(frame + FamilyWordSize) != OpAtLine) return false;
  const uint8_t* start = frame + ReplyTextOffset;
  text.assign(start, std::find(start, frame + ReplyFrameSize, 0));
  return true;
}

bool KVR_ZelNetAt::pSendAtCommand(const std::vector<uint8_t>& command, uint32_t timeoutMs) {
  if (!m_device) return KVR_FAIL(KVR_Error_InternalError, "");
  // A time-out of 0 would wait without limit for a module that never answers.
  if (timeoutMs == 0) return KVR_FAIL(KVR_Error_UsageError, "");
  if (!m_device->pAskBusForDevice(false)) return false;
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  const AtLineRequest request = commandFrame(row, stamp, command, timeoutMs);
  SocketHold hold(*m_device);
  KVR_TcpSocket* socket = hold.socket();
  if (!socket) return KVR_FAIL(KVR_Error_CommunicationError, "");
  // Kept on the socket for the later exchanges of the session.
  socket->setTimeout(timeoutMs);
  if (!pTakeWaitingFrames(*socket)) return hold.readFailed();
  if (!socket->sendAll(request.data(), CommandFrameSize)) return hold.failed();
  std::array<uint8_t, AckFrameSize> ack{};
  if (!socket->receiveAll(ack.data(), AckFrameSize)) return hold.failed();
  uint32_t status = 0;
  if (!parseAcknowledgement(ack.data(), ack.size(), row, OpAtLineAck, stamp, status)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  KVR_ErrorCode statusError = KVR_Error_NoError;
  if (status != 0) {
    KVR_ZelNetDevice::setErrorFromStatus(status);
    statusError = KVR_Object::getLastError();
  }
  // The module answers whatever the device's status: its line is read so
  // that the stream stays in step, and the listeners get it.
  std::vector<uint8_t> text;
  if (!pReadReplyLine(*socket, timeoutMs, text)) return hold.readFailed();
  emitAtReply(std::move(text));
  if (status != 0) return KVR_FAIL(statusError, "");
  return true;
}

bool KVR_ZelNetAt::pReadFrame(KVR_TcpSocket& socket, bool inExchange, std::vector<uint8_t>& frame) {
  frame.assign(HeaderSize, 0);
  if (!socket.receiveAll(frame.data(), HeaderSize)) return false;
  const uint16_t opcode = readU16(frame.data() + FamilyWordSize);
  const size_t size = opcode == OpAtLine           ? (inExchange ? ReplyFrameSize : kUnaskedLineSize)
                      : opcode == OpDataChunk      ? kRdmFrameSize
                      : opcode == OpDiscoveryReply ? std::max<size_t>(m_device->getAliveReplySize(), HeaderSize)
                                                   : 0;
  // A frame of no size known cannot be stepped over.
  if (size == 0) return KVR_FAIL(KVR_Error_CommunicationError, "");
  frame.resize(size, 0);
  return socket.receiveAll(frame.data() + HeaderSize, static_cast<unsigned int>(size - HeaderSize));
}

bool KVR_ZelNetAt::pTakeWaitingFrames(KVR_TcpSocket& socket) {
  std::vector<uint8_t> frame;
  while (bytesWaiting(socket)) {
    if (!pReadFrame(socket, false, frame)) return false;
    m_device->pDispatchUnaskedFrame(frame.data(), frame.size());
  }
  return true;
}

bool KVR_ZelNetAt::pReadReplyLine(KVR_TcpSocket& socket, uint32_t timeoutMs, std::vector<uint8_t>& text) {
  // Each read waits at most the socket's time-out (through the library
  // clock); this bounds a stream of other frames in real time.
  const KVR_HighResolutionTimer timer;
  std::vector<uint8_t> frame;
  for (;;) {
    if (!pReadFrame(socket, true, frame)) return false;
    if (parseReplyLine(frame.data(), frame.size(), text)) return true;
    // What the poll thread would have taken, had the exchange not held the
    // session: an RDM answer reaches its universe, an alive reply is dropped.
    m_device->pDispatchUnaskedFrame(frame.data(), frame.size());
    if (timer.getElapsedMilliSeconds() >= timeoutMs) return KVR_FAIL(KVR_Error_Timeout, "");
  }
}

bool KVR_ZelNetAt::pEnableSerialToUsb(bool enable) {
  if (!m_device) return KVR_FAIL(KVR_Error_InternalError, "");
  // Only a started channel switches the bridge on; off is always allowed.
  if (enable && m_state.load() == Stopped) return KVR_FAIL(KVR_Error_UsageError, "");
  if (!m_device->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  const SerialBridgeRequest request(row, stamp, static_cast<uint8_t>(enable ? 1 : 0));
  SocketHold hold(*m_device);
  KVR_TcpSocket* socket = hold.socket();
  if (!socket) return KVR_FAIL(KVR_Error_CommunicationError, "");
  socket->setTimeout(BridgeTimeoutMs);
  if (!pTakeWaitingFrames(*socket)) return hold.readFailed();
  if (!socket->sendAll(request.data(), SerialBridgeRequest::Size)) return hold.failed();
  std::array<uint8_t, AckFrameSize> reply{};
  if (!socket->receiveAll(reply.data(), AckFrameSize)) return hold.failed();
  uint32_t status = 0;
  if (!parseAcknowledgement(reply.data(), reply.size(), row, OpSerialBridgeReply, stamp, status)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  if (status != 0) {
    KVR_ZelNetDevice::setErrorFromStatus(status);
    return false;
  }
  return true;
}
