// A network device's liveness and run-state control: the periodic alive
// exchange, the poll thread that reads what the device sends unasked, the
// device records of discovery answers, presence checks, the reopening of a
// session the device closed, the DMX session start, the mode and the
// restarts.

#include <algorithm>
#include <string>

#include "core/KVR_BusContext.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/facets/KVR_AtInterface.h"
#include "kavrone/net/KVR_Socket.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

constexpr uint32_t kNoThread = 0xFFFFFFFFu;
constexpr uint32_t kReplyTries = 3;
constexpr uint64_t kLockPauseMs = 1;
constexpr size_t kRdmFrameSize = 280;
constexpr size_t kRdmDataOffset = 22;
constexpr size_t kRdmDataMax = 256;
constexpr size_t kRdmLengthOffset = 278;
constexpr size_t kAtFrameSize = 274;
constexpr uint16_t kModeOffset = 10;

unsigned int realMs(uint64_t ms) {
  return static_cast<unsigned int>(std::min<uint64_t>(KVR_Clock::current().realMilliSeconds(ms), 0xFFFFFFFFu));
}

// Reads exactly length bytes, again after 6, 29 or 30 while the device is
// not closing, tries reads in all.
bool receiveWithTries(KVR_Device& device, KVR_TcpSocket& socket, uint8_t* data, uint32_t length, uint32_t tries) {
  for (uint32_t attempt = 1;; ++attempt) {
    if (socket.receiveAll(data, length)) return true;
    const KVR_ErrorCode error = KVR_Object::getLastError();
    const bool again = error == KVR_Error_Timeout || error == KVR_Error_TryAgain || error == KVR_Error_Interrupted;
    if (!again || attempt >= tries || device.isClosing()) return false;
  }
}

// The error of a failed exchange once the communication mutex is let go: 29
// when the session was reopened meanwhile, else the exchange's.
KVR_ErrorCode afterUnlock(KVR_ErrorCode error) {
  const KVR_ErrorCode now = KVR_Object::getLastError();
  return now == KVR_Error_TryAgain ? now : error;
}

}  // namespace

// The alive exchange on the library pool, every period while send-alive is
// enabled.
class KVR_ZelNetDevice::PeriodicAliveJob : public KVR_ThreadPool::Job {
 public:
  explicit PeriodicAliveJob(KVR_ZelNetDevice& device)
      : KVR_Object("KVR_ZelNetDevice::PeriodicAliveJob"), m_device(device) {
    addUsedObject(&device);
  }
  ~PeriodicAliveJob() override {
    KVR_MutexLocker locker(m_device.m_aliveMutex);
    if (m_device.m_aliveJob == this) m_device.m_aliveJob = nullptr;
    m_device.m_aliveCondition.wakeAll();
  }

  void run() override {
    uint64_t interval = m_device.m_alivePeriod.load();
    m_device.m_aliveThread = KVR_Thread::callingThreadID();
    if (!stop && !m_device.isOpen()) stop = true;
    bool lost = false;
    if (!stop && !m_device.sendAlive()) {
      interval = m_device.pAfterAliveFailure(interval);
      // The exchange or its failure closed the device as lost: it leaves
      // the bus once a hot-plug listener accepts.
      lost = m_device.getDeviceState() == KVR_DeviceState_ErrorDisconnected;
      if (lost) stop = true;
    }
    m_device.m_aliveThread = kNoThread;
    if (lost && m_device.m_bus) m_device.m_bus->reportDeviceLost(&m_device);
    KVR_MutexLocker locker(m_device.m_aliveMutex);
    KVR_ThreadPool* pool = m_device.m_bus ? m_device.m_bus->getContext().threadPool() : nullptr;
    if (!stop && pool) {
      setAutoDelete(false);
      pool->addDelayedJob(realMs(interval), this, AlivePriority);
    } else {
      setAutoDelete(true);
    }
  }

  std::atomic<bool> stop{false};

 private:
  KVR_ZelNetDevice& m_device;
};

// Reads the frames the device sends unasked on the session.
class KVR_ZelNetDevice::PollThread : public KVR_Thread {
 public:
  explicit PollThread(KVR_ZelNetDevice& device)
      : KVR_Object("KVR_ZelNetDevice::PollThread"), KVR_Thread("ZNP"), m_device(device) {}
  ~PollThread() override { waitFor(false); }

  bool onThread() const { return KVR_Thread::callingThreadID() == getID(); }

 private:
  bool stopping() const { return isTerminating() || m_device.isClosing(); }

  // The device lock by try-lock, pausing 1 ms between tries, so that a long
  // host operation is neither blocked nor raced for a core.
  bool lockDevice() {
    while (!stopping()) {
      if (m_device.tryLock()) return true;
      KVR_Clock::current().sleepMilliSeconds(kLockPauseMs);
    }
    return false;
  }

  void* run() override {
    setName("ZNP:" + std::to_string(m_device.getSerialNumber()));
    while (!stopping()) {
      KVR_TcpSocket* socket = m_device.m_tcpSocket.load();
      if (!socket || !m_device.pIsCommunicationOpen()) break;
      std::set<KVR_SocketFlag> readSet{KVR_SocketFlag(socket)};
      std::set<KVR_SocketFlag> writeSet;
      std::set<KVR_SocketFlag> errorSet{KVR_SocketFlag(socket)};
      const bool selected = KVR_Socket::select(readSet, writeSet, errorSet, 0, nullptr);
      if (stopping()) break;
      const bool failed = !selected || errorSet.begin()->ready;
      if (failed && !handleSocketError()) break;
      if (failed || !readSet.begin()->ready) continue;
      if (!lockDevice()) break;
      // A reconnection may have replaced the session while the thread
      // waited for the device: what woke it (the old session's close) is
      // not the new session's, and the old socket is not touched again.
      if (m_device.m_tcpSocket.load() != socket) {
        m_device.unlock();
        continue;
      }
      if (m_device.m_tcpBusy.load() || !m_device.pIsCommunicationOpen()) {
        m_device.unlock();
        // The running exchange takes the bytes; no spinning meanwhile.
        KVR_Clock::current().sleepMilliSeconds(kLockPauseMs);
        continue;
      }
      // The bytes that woke the thread may have been a running exchange's
      // reply, read meanwhile: the session is left alone unless a frame (or
      // the peer's close) waits.
      if (somethingWaits(*socket)) m_device.dispatchTcpFrame();
      m_device.unlock();
    }
    return nullptr;
  }

  static bool somethingWaits(KVR_TcpSocket& socket) {
    uint8_t byte = 0;
    bool ended = false;
    return socket.peekWaiting(&byte, 1, &ended) > 0 || ended;
  }

  // False when the thread is to stop: asked to, or the session is gone.
  bool handleSocketError() {
    if (!lockDevice()) return false;
    const bool open = m_device.pIsCommunicationOpen() && m_device.m_tcpSocket.load() != nullptr;
    m_device.unlock();
    if (open) KVR_Clock::current().sleepMilliSeconds(kLockPauseMs);
    return open;
  }

  KVR_ZelNetDevice& m_device;
};

bool KVR_ZelNetDevice::dispatchTcpFrame() {
  KVR_TcpSocket* socket = lockTcpSocket();
  bool result = false;
  if (socket) {
    std::vector<uint8_t> frame(HeaderSize, 0);
    // Only a whole header is taken: nothing waiting is no fault.
    socket->setNonBlocking();
    const bool got = socket->receiveAll(frame.data(), HeaderSize);
    const KVR_ErrorCode readError = getLastError();
    if (pIsCommunicationOpen()) socket->setBlocking();
    if (!got) {
      if (readError != KVR_Error_Timeout) pHandleCommunicationError(readError);
      KVR_SET_ERROR(readError, "");
    } else {
      const uint16_t opcode = readU16(frame.data() + 8);
      const size_t size = opcode == OpDataChunk ? kRdmFrameSize
                          : opcode == OpAtLine  ? kAtFrameSize
                                                : std::max<size_t>(getAliveReplySize(), HeaderSize);
      if (familyOfWord(frame.data()) < 0 ||
          (opcode != OpDataChunk && opcode != OpAtLine && opcode != OpDiscoveryReply)) {
        KVR_SET_ERROR(KVR_Error_CommunicationError, "");
      } else {
        frame.resize(size, 0);
        if (!socket->receiveAll(frame.data() + HeaderSize, static_cast<unsigned int>(size - HeaderSize))) {
          const KVR_ErrorCode error = getLastError();
          pHandleCommunicationError(error);
          KVR_SET_ERROR(error, "");
        } else {
          if (opcode == OpDiscoveryReply && m_aliveRepliesOwed.load() > 0) --m_aliveRepliesOwed;
          result = pDispatchUnaskedFrame(frame.data(), frame.size());
        }
      }
    }
  }
  const KVR_ErrorCode error = getLastError();
  unlockTcpSocket();
  if (getLastError() != error) KVR_SET_ERROR(afterUnlock(error), "");
  return result;
}

bool KVR_ZelNetDevice::parseUnaskedFrame(const uint8_t* frame, size_t size, UnaskedFrame& out) {
  if (!frame || size < HeaderSize || familyOfWord(frame) < 0) return KVR_FAIL(KVR_Error_CommunicationError, "");
  out = UnaskedFrame();
  out.opcode = readU16(frame + 8);
  switch (out.opcode) {
    case OpDataChunk: {
      if (size < kRdmFrameSize) return KVR_FAIL(KVR_Error_CommunicationError, "");
      const uint16_t length = readU16(frame + kRdmLengthOffset);
      // The data field holds 256 bytes: a longer length is a broken frame.
      if (length > kRdmDataMax) return KVR_FAIL(KVR_Error_CommunicationError, "");
      out.universe = readU16(frame + HeaderSize);
      out.rdmStatus = readU16(frame + 20);
      out.data.assign(frame + kRdmDataOffset, frame + kRdmDataOffset + length);
      return true;
    }
    case OpAtLine: {
      if (size < kAtFrameSize) return KVR_FAIL(KVR_Error_CommunicationError, "");
      const uint8_t* line = frame + HeaderSize;
      out.data.assign(line, std::find(line, frame + kAtFrameSize, 0));
      return true;
    }
    case OpDiscoveryReply:
      return true;
    default:
      return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
}

bool KVR_ZelNetDevice::pDispatchUnaskedFrame(const uint8_t* frame, size_t size) {
  UnaskedFrame parsed;
  if (!parseUnaskedFrame(frame, size, parsed)) return false;
  switch (parsed.opcode) {
    case OpDataChunk: {
      if (parsed.universe >= getUniversesCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
      auto* rdm = dynamic_cast<KVR_Rdm*>(getDmxUniverse(parsed.universe));
      if (!rdm) return KVR_FAIL(KVR_Error_InternalError, "");
      rdm->rdmReceive(parsed.rdmStatus, std::move(parsed.data));
      return true;
    }
    case OpAtLine: {
      // Dropped by a device without an AT facet.
      if (!isInterfaceSupported(KVR_InterfaceType_At)) return true;
      auto* at = dynamic_cast<KVR_AtInterface*>(getInterface(KVR_InterfaceType_At));
      if (!at) {
        logErrorLine("[KVR_ZelNetDevice::dispatchTcpAtReplyFrame] Failed to get AT interface ...");
        return false;
      }
      at->emitAtReply(std::move(parsed.data));
      return true;
    }
    default:
      return true;  // an alive reply nobody waits for
  }
}

void KVR_ZelNetDevice::pStartPollThread() {
  if (PollThread* running = m_pollThread.load()) {
    // A reopening on the poll thread itself: it goes on with the new socket.
    if (running->onThread()) return;
    pStopPollThread();
  }
  auto* thread = new PollThread(*this);
  m_pollThread = thread;
  if (!thread->start()) {
    m_pollThread = nullptr;
    delete thread;
  }
}

void KVR_ZelNetDevice::pStopPollThread() {
  PollThread* thread = m_pollThread.load();
  if (!thread) return;
  thread->terminate();
  if (thread->onThread()) return;
  // Its wait on the socket ends when the socket closes.
  if (KVR_TcpSocket* socket = m_tcpSocket.load()) socket->close();
  thread->waitFor(false);
  m_pollThread = nullptr;
  delete thread;
}

bool KVR_ZelNetDevice::pOnPollThread() const {
  PollThread* thread = m_pollThread.load();
  return thread && thread->onThread();
}

bool KVR_ZelNetDevice::isPollThreadRunning() const {
  PollThread* thread = m_pollThread.load();
  return thread && thread->isRunning();
}

std::vector<uint8_t> KVR_ZelNetDevice::pFixedFrame(uint16_t opcode, size_t size) const {
  std::vector<uint8_t> frame(std::max(size, size_t{10}), 0);
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, opcode);
  return frame;
}

bool KVR_ZelNetDevice::pSendFrame(const std::vector<uint8_t>& frame) {
  KVR_TcpSocket* socket = lockTcpSocket();
  bool sent = socket && socket->sendAll(frame.data(), static_cast<unsigned int>(frame.size()));
  if (!socket) KVR_SET_ERROR(KVR_Error_InvalidSocket, "");
  const KVR_ErrorCode error = getLastError();
  if (!sent && socket) pHandleCommunicationError(error);
  unlockTcpSocket();
  if (!sent) KVR_SET_ERROR(afterUnlock(error), "");
  return sent;
}

void KVR_ZelNetDevice::enabledSendAlive(bool enable) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (enable && !m_sendAlive.load()) {
    m_sendAlive = startAliveJob();
  } else if (!enable && m_sendAlive.load()) {
    stopAliveJob();
    m_sendAlive = false;
  }
}

bool KVR_ZelNetDevice::startAliveJob() {
  KVR_ThreadPool* pool = m_bus ? m_bus->getContext().threadPool() : nullptr;
  if (!pool) return KVR_FAIL(KVR_Error_InternalError, "");
  KVR_MutexLocker locker(m_aliveMutex);
  if (!m_aliveJob) {
    m_aliveJob = new PeriodicAliveJob(*this);
  } else if (!pool->removeJob(m_aliveJob)) {
    // Running: it schedules itself again.
    m_aliveJob->stop = false;
    return true;
  }
  pool->addDelayedJob(realMs(DefaultAlivePeriodMs), m_aliveJob, AlivePriority);
  return true;
}

void KVR_ZelNetDevice::stopAliveJob() {
  {
    KVR_MutexLocker locker(m_aliveMutex);
    if (!m_aliveJob) return;
    m_aliveJob->stop = true;
  }
  // On the job's own run: it ends by itself once the run returns.
  if (m_aliveThread.load() == KVR_Thread::callingThreadID()) return;
  KVR_ThreadPool* pool = m_bus ? m_bus->getContext().threadPool() : nullptr;
  // Takes a waiting job out and waits for a running one; a job that ran to
  // its end has deleted itself.
  if (pool) pool->removePendingAndWaitRunningJobUsingObject(this);
  PeriodicAliveJob* left = nullptr;
  {
    KVR_MutexLocker locker(m_aliveMutex);
    left = m_aliveJob;
  }
  delete left;
}

uint64_t KVR_ZelNetDevice::pAfterAliveFailure(uint64_t interval) {
  const KVR_ErrorCode error = getLastError();
  switch (error) {
    case KVR_Error_InvalidSocket:
    case KVR_Error_TryAgain:
      return AliveRetryMs;
    case KVR_Error_DeviceNotOpened:
    case KVR_Error_Interrupted:
      return interval;
    case KVR_Error_Timeout:
    case KVR_Error_BrokenPipe:
    case KVR_Error_PeerDisconnected:
    case KVR_Error_InvalidHandle:
    case KVR_Error_ConnectionAborted:
    default: {
      const bool lost = error == KVR_Error_Timeout || error == KVR_Error_BrokenPipe ||
                        error == KVR_Error_PeerDisconnected || error == KVR_Error_InvalidHandle ||
                        error == KVR_Error_ConnectionAborted;
      // Only by try-lock: whoever holds the device may be waiting for this
      // job to end.
      if (!isClosing() && tryLock()) {
        close(lost ? KVR_DeviceState_ErrorDisconnected : KVR_DeviceState_Error,
              lost ? KVR_Error_DeviceDisconnected : error);
        unlock();
      }
      return interval;
    }
  }
}

bool KVR_ZelNetDevice::sendAlive() {
  KVR_Device::CallGuard call(*this);
  if (!tryLock()) return KVR_FAIL(KVR_Error_TryAgain, "device is locked");
  if (!pAskBusForDevice(false) || m_tcpBusy.load()) {
    const KVR_ErrorCode error = m_tcpBusy.load() ? KVR_Error_TryAgain : getLastError();
    unlock();
    return KVR_FAIL(error, "");
  }
  std::vector<uint8_t>& frame = getFrameBuffer();
  std::fill(frame.begin(), frame.end(), 0);
  const std::vector<uint8_t> request = pFixedFrame(OpProbe, AliveRequestLength);
  std::copy(request.begin(), request.end(), frame.begin());
  KVR_TcpSocket* socket = lockTcpSocket();
  if (!socket) {
    unlockTcpSocket();
    unlock();
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  socket->setTimeout(realMs(AliveTimeoutMs));
  if (!socket->sendAll(frame.data(), AliveRequestLength)) {
    const KVR_ErrorCode error = getLastError();
    pHandleCommunicationError(error);
    unlockTcpSocket();
    unlock();
    return KVR_FAIL(afterUnlock(error), "");
  }
  unlock();
  std::vector<uint8_t> reply(std::max<uint32_t>(getAliveReplySize(), 9), 0);
  const bool received =
      receiveWithTries(*this, *socket, reply.data(), static_cast<uint32_t>(reply.size()), kReplyTries);
  const KVR_ErrorCode error = getLastError();
  if (!received) pHandleCommunicationError(error);
  unlockTcpSocket();
  if (!received) {
    const KVR_ErrorCode final = afterUnlock(error);
    logErrorLine("[KVR_ZelNetDevice::sendAlive] receive ack failed");
    return KVR_FAIL(final, "");
  }
  if (familyOfWord(reply.data()) != getFamilyIndex() || reply[8] != static_cast<uint8_t>(OpDiscoveryReply)) {
    logErrorLine("[KVR_ZelNetDevice::sendAlive] receive ack failed");
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  return true;
}

bool KVR_ZelNetDevice::sendAlive_Async() {
  KVR_Device::CallGuard call(*this);
  if (!tryLock()) return KVR_FAIL(KVR_Error_TryAgain, "device is locked");
  if (!pAskBusForDevice(false)) {
    const KVR_ErrorCode error = getLastError();
    unlock();
    return KVR_FAIL(error, "");
  }
  // Only tried: an exchange under way keeps the session, and the next
  // alive comes sooner (29). Sent under the mutex, so that the request never
  // falls in the middle of another one's bytes.
  if (!m_communicationMutex.tryLock()) {
    unlock();
    return KVR_FAIL(KVR_Error_TryAgain, "");
  }
  if (m_tcpBusy.load() || !m_tcpSocket.load()) {
    const KVR_ErrorCode error = m_tcpBusy.load() ? KVR_Error_TryAgain : KVR_Error_InvalidSocket;
    m_communicationMutex.unlock();
    unlock();
    return KVR_FAIL(error, "");
  }
  m_tcpBusy = true;
  KVR_TcpSocket* socket = m_tcpSocket.load();
  const std::vector<uint8_t> request = pFixedFrame(OpProbe, AliveRequestLength);
  const bool sent = socket->sendAll(request.data(), AliveRequestLength);
  const KVR_ErrorCode error = getLastError();
  if (sent) {
    ++m_aliveRepliesOwed;
  } else {
    pHandleCommunicationError(error);
  }
  unlockTcpSocket();
  unlock();
  if (!sent) return KVR_FAIL(afterUnlock(error), "");
  return true;
}

void KVR_ZelNetDevice::pDropWaitingAliveReplies(KVR_TcpSocket& socket) {
  const size_t size = std::max<size_t>(getAliveReplySize(), HeaderSize);
  std::vector<uint8_t> reply(size, 0);
  const auto length = static_cast<unsigned int>(size);
  while (m_aliveRepliesOwed.load() > 0) {
    // Only a whole alive reply of this device that is already here.
    if (socket.peekWaiting(reply.data(), length) < length || familyOfWord(reply.data()) != getFamilyIndex() ||
        readU16(reply.data() + 8) != OpDiscoveryReply) {
      return;
    }
    if (!socket.takeWaiting(reply.data(), length)) return;
    --m_aliveRepliesOwed;
  }
}

bool KVR_ZelNetDevice::sendPool() {
  const uint8_t* probe = probeOfFamily(getFamilyIndex());
  KVR_UdpSocket* socket = m_udpSocket.load();
  if (!socket && m_bus) socket = m_bus->getSocket();
  if (!socket || !probe) {
    logErrorLine("[KVR_ZelNetDevice::sendPool] no valid socket found");
    return KVR_FAIL(KVR_Error_InternalNetworkError, "");
  }
  return socket->sendTo(probe, ProbeSize, getCurrentAddress(), KVR_ZelNetSettings::current().devicePort);
}

bool KVR_ZelNetDevice::pWaitSeen(uint64_t limitMs, uint64_t stepMs, bool probe) {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t deadline = clock.getElapsedMilliSeconds() + limitMs;
  while (!m_seen) {
    const uint64_t now = clock.getElapsedMilliSeconds();
    if (now >= deadline || isAboutToBeDestroyed()) return false;
    if (probe && !sendPool()) return false;
    clock.waitCondition(m_presenceCondition, m_presenceMutex, std::min(stepMs, deadline - now));
  }
  return true;
}

bool KVR_ZelNetDevice::pingDevice(uint32_t timeoutMs, uint64_t* roundTripUs) {
  KVR_Device::CallGuard call(*this);
  if (getLockCount() > 0) return KVR_FAIL(KVR_Error_WrongThread, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_HighResolutionTimer timer;
  if (!pProbeForRecord(timeoutMs)) return false;
  if (roundTripUs) *roundTripUs = timer.getElapsedMicroSeconds();
  return true;
}

bool KVR_ZelNetDevice::checkNetworkConnection(uint32_t, uint64_t* roundTripUs) {
  return pingDevice(NetworkCheckLimitMs, roundTripUs);
}

bool KVR_ZelNetDevice::updateFromDeviceRecord(const Record& record) {
  // The record lock comes before the device lock, with or without the try:
  // taking the record may change the device's state, which takes the device
  // lock.
  KVR_MutexLocker records(m_recordMutex);
  const bool locked = !m_restartWait.load();
  if (locked && !tryLock()) {
    setErrorD(KVR_Error_TryAgain, "", false, __FILE__, __LINE__);
    return false;
  }
  applyDeviceRecord(record);
  {
    KVR_MutexLocker presence(m_presenceMutex);
    m_seen = true;
    m_presenceCondition.wakeAll();
  }
  if (locked) unlock();
  return true;
}

void KVR_ZelNetDevice::pWaitForRecord(uint64_t ms) {
  KVR_MutexLocker presence(m_presenceMutex);
  KVR_Clock::current().waitCondition(m_presenceCondition, m_presenceMutex, ms);
}

bool KVR_ZelNetDevice::pProbeForRecord(uint64_t limitMs) {
  bool seen = false;
  {
    KVR_MutexLocker presence(m_presenceMutex);
    m_seen = false;
    m_restartWait = true;
    seen = pWaitSeen(limitMs, PingStepMs, true);
    m_restartWait = false;
  }
  // A record taken meanwhile on another thread left its names for the
  // holder of the device lock.
  if (getLockCount() > 0) pApplyRecordNames();
  if (!seen) return KVR_FAIL(KVR_Error_KvrTimeout, "");
  return true;
}

void KVR_ZelNetDevice::pTakeRecordNames(const Record& record) {
  std::array<uint8_t, RecordField::NameSize + RecordField::PasswordSize> names{};
  std::copy_n(record.begin() + RecordField::Name, names.size(), names.begin());
  {
    KVR_MutexLocker locker(m_recordNamesMutex);
    // A record that repeats the names last taken leaves the device's as
    // they are: a name the host changed and has not stored yet stays.
    if (m_recordNamesTaken && names == m_recordNames) return;
    m_recordNames = names;
    m_recordNamesTaken = true;
    m_recordNamesPending = true;
  }
  KVR_SecureWipe(names.data(), names.size());
  // The names live under the device lock. A record taken while another
  // thread holds it (a presence wait) leaves them to that thread.
  if (getLockCount() > 0) {
    pApplyRecordNames();
  } else if (tryLock()) {
    pApplyRecordNames();
    unlock();
  }
}

void KVR_ZelNetDevice::pForgetRecordNames() {
  KVR_MutexLocker locker(m_recordNamesMutex);
  m_recordNamesTaken = false;
}

void KVR_ZelNetDevice::pApplyRecordNames() {
  std::array<uint8_t, SettingsHeaderSize> header{};
  {
    KVR_MutexLocker locker(m_recordNamesMutex);
    if (!m_recordNamesPending) return;
    m_recordNamesPending = false;
    pPutSettingsHeader(header.data());
    std::copy_n(m_recordNames.begin(), RecordField::NameSize, header.begin() + NameOffset);
    std::copy_n(m_recordNames.begin() + RecordField::NameSize, RecordField::PasswordSize,
                header.begin() + PasswordOffset);
  }
  pTakeSettingsHeader(header.data());
  // The header holds the password record.
  KVR_SecureWipe(header.data(), header.size());
}

void KVR_ZelNetDevice::applyDeviceRecord(const Record& record) {
  // A record of this same device leaves its serial number alone, which the
  // bus reads on other threads meanwhile.
  pTakeRecord(record);
  pTakeRecordNames(record);
  const KVR_DeviceState state = getDeviceState();
  if (state == KVR_DeviceState_Closed && m_inUse.load() == 1) {
    changeState(KVR_DeviceState_BusyByAnotherApp);
  } else if (state == KVR_DeviceState_BusyByAnotherApp && m_inUse.load() == 0) {
    changeState(KVR_DeviceState_Closed);
  }
}

bool KVR_ZelNetDevice::startDmxSession() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!m_tcpSocket.load()) {
    close(KVR_DeviceState_Closed, KVR_Error_NoError);
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  return pSendFrame(pFixedFrame(OpStartDmxSession, DmxSessionStartSize));
}

bool KVR_ZelNetDevice::pSetDmxIoMode(int32_t mode) {
  if (!pAskBusForDevice(false)) return false;
  return pSendModeRequest(mode);
}

bool KVR_ZelNetDevice::pSetModeDuringOpen(int32_t mode) {
  // The device is not open yet: the session is, and the bus's receive thread
  // is still refused.
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (m_bus && !m_bus->checkThread(this, false)) return false;
  return pSendModeRequest(mode);
}

bool KVR_ZelNetDevice::pSendModeRequest(int32_t mode) {
  std::vector<uint8_t> request = pFixedFrame(OpSetMode, ModeFrameSize);
  writeU16(request.data() + kModeOffset, static_cast<uint16_t>(mode));
  KVR_TcpSocket* socket = lockTcpSocket();
  if (!socket || !socket->sendAll(request.data(), ModeFrameSize)) {
    const KVR_ErrorCode error = socket ? getLastError() : KVR_Error_InvalidSocket;
    if (socket) pHandleCommunicationError(error);
    unlockTcpSocket();
    return KVR_FAIL(afterUnlock(error), "");
  }
  if (isModeAcknowledged()) {
    std::vector<uint8_t> echo(ModeFrameSize, 0);
    const bool received = receiveWithTries(*this, *socket, echo.data(), ModeFrameSize, kReplyTries);
    const KVR_ErrorCode error = getLastError();
    if (!received) pHandleCommunicationError(error);
    unlockTcpSocket();
    if (!received || echo != request) {
      const KVR_ErrorCode final = received ? KVR_Error_CommunicationError : afterUnlock(error);
      logErrorLine("[KVR_ZelNetDevice::pSetMode] receive ack failed");
      return KVR_FAIL(final, "");
    }
  } else {
    unlockTcpSocket();
  }
  return KVR_ZelDevice::pSetDmxIoMode(mode);
}

bool KVR_ZelNetDevice::pRestart(bool, bool wait) {
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!pAskBusForDevice(false)) return false;
    if (!pSendFrame(pFixedFrame(OpRestart, getFrameSize()))) return false;
    if (!isClosing()) close(KVR_DeviceState_Restarting, KVR_Error_NoError);
  }
  if (!wait) return true;
  return m_manual ? waitForRestartByReconnect() : waitForRestartByDiscovery();
}

bool KVR_ZelNetDevice::waitForRestartByDiscovery() {
  bool seen = false;
  {
    KVR_MutexLocker presence(m_presenceMutex);
    m_restartWait = true;
    m_seen = false;
    seen = pWaitSeen(RestartLimitMs, RestartDiscoveryStepMs, true);
    m_restartWait = false;
  }
  if (seen) {
    KVR_Clock::current().sleepMilliSeconds(RestartSettleMs);
    return open(true);
  }
  KVR_SET_ERROR(KVR_Error_KvrTimeout, "the device do no restart in expected time");
  if (!isClosing()) {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    // Whatever state the restart left: the device did not come back.
    KVR_Device::setDeviceState(KVR_DeviceState_Closed, KVR_Error_DeviceDisconnected);
  }
  KVR_SET_ERROR(KVR_Error_KvrTimeout, "the device do no restart in expected time");
  return false;
}

bool KVR_ZelNetDevice::waitForRestartByReconnect() {
  const KVR_Clock& clock = KVR_Clock::current();
  m_restartWait = true;
  // The attempts follow the schedule (12 s, then every 6 s up to 60 s), so
  // that the time an attempt itself takes does not cut the series short.
  clock.sleepMilliSeconds(ReconnectFirstMs);
  bool opened = false;
  for (uint64_t at = ReconnectFirstMs;; at += ReconnectStepMs) {
    // The wait ends when the device goes away.
    if (isAboutToBeDestroyed() || getDeviceState() == KVR_DeviceState_Destroyed) break;
    opened = open(true);
    if (opened || at + ReconnectStepMs > RestartLimitMs) break;
    clock.sleepMilliSeconds(ReconnectStepMs);
  }
  m_restartWait = false;
  return opened;
}

bool KVR_ZelNetDevice::restartForFirmwareUpdate(uint32_t) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  const bool sent = pSendFrame(pFixedFrame(OpRestartForUpdate, RestartForUpdateSize));
  const KVR_ErrorCode error = getLastError();
  close(KVR_DeviceState_Restarting, KVR_Error_NoError);
  if (!sent) KVR_SET_ERROR(error, "");
  return sent;
}

bool KVR_ZelNetDevice::enterBootloaderMode(bool) {
  return restartForFirmwareUpdate(0);
}

bool KVR_ZelNetDevice::pRecoverCommunication() {
  // Once: a reopening that fails again is not retried from within itself.
  if (m_recovering.exchange(true)) return false;
  bool recovered = false;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!m_tcpBusy.load() && pOpenTransport(true) && initialize(true)) recovered = true;
  }
  m_recovering = false;
  if (!recovered) return KVR_FAIL(KVR_Error_PeerDisconnected, "");
  KVR_SET_ERROR(KVR_Error_TryAgain, "");
  return true;
}
