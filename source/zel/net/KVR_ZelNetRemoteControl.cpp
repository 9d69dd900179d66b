// The network remote control: its connection and receive thread, the alive
// job, zones and scenes, the login as "remote" and the file read.
#include "kavrone/zel/net/KVR_ZelNetRemoteControl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/KVR_BusContext.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

constexpr uint32_t kNoThread = 0xFFFFFFFFu;
constexpr size_t kFileNameOffset = 10;
constexpr size_t kFileFlagOffset = 42;
constexpr size_t kFileLengthOffset = 44;
constexpr size_t kFileDataOffset = 48;
constexpr size_t kZoneStampOffset = 10;
constexpr size_t kZoneOffset = 18;
constexpr size_t kSaltOffset = 22;
constexpr size_t kStatusOffset = 18;
constexpr uint32_t kStatusLimit = 155;
constexpr const char* kNoInternetText = "Internet usage seem not enabled on remote device";
constexpr const char* kFileSilenceText =
    "[KVR_ZelNetRemoteControl::waitReadingFile] Device didn't replied during 2 seconds. Raise a timeout error";

unsigned int realMs(uint64_t ms) {
  return static_cast<unsigned int>(std::min<uint64_t>(KVR_Clock::current().realMilliSeconds(ms), 0xFFFFFFFFu));
}

uint64_t nowMs() {
  return KVR_Clock::current().getElapsedMilliSeconds();
}

// Overwrites a secret in place before it is let go.
void wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

void wipe(std::u16string& secret) {
  volatile char16_t* units = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) units[i] = 0;
  secret.clear();
}

template <size_t N>
void wipe(std::array<uint8_t, N>& secret) {
  volatile uint8_t* bytes = secret.data();
  for (size_t i = 0; i < N; ++i) bytes[i] = 0;
}

}  // namespace

// Framing.

size_t KVR_ZelNetRemoteControl::FrameReader::frameSizeOf(uint16_t opcode) {
  switch (opcode) {
    case OpBackEndVersion:
      return VersionFrameSize;
    case OpRemoteAlive:
      return HeaderSize;
    case OpFileBlockReply:
      return FileFrameSize;
    case OpZone:
      return ZoneFrameSize;
    case OpSalt:
      return SaltReplySize;
    case OpLogin:
      return LoginReplySize;
    default:
      return 0;
  }
}

KVR_ZelNetRemoteControl::FrameReader::Result KVR_ZelNetRemoteControl::FrameReader::next(Source& source, Frame& frame) {
  uint8_t* bytes = frame.bytes.data();
  frame.size = 0;
  if (!source.read(bytes, HeaderReadSize)) return Result::HeaderFailed;
  while (!std::equal(m_word.begin(), m_word.end(), bytes)) {
    std::memmove(bytes, bytes + 1, HeaderReadSize - 1);
    ++m_skipped;
    if (!source.read(bytes + HeaderReadSize - 1, 1)) return Result::HeaderFailed;
  }
  frame.opcode = readU16(bytes + 8);
  frame.size = HeaderReadSize;
  const size_t size = frameSizeOf(frame.opcode);
  if (size == 0) return Result::ModelFrame;
  if (!source.read(bytes + HeaderReadSize, static_cast<uint32_t>(size - HeaderReadSize))) return Result::BodyFailed;
  frame.size = size;
  return Result::Frame;
}

bool KVR_ZelNetRemoteControl::parseZoneRecord(const uint8_t* frame, size_t size, ZoneRecordFields& out) {
  if (!frame || size < ZoneFrameSize || readU16(frame + 8) != OpZone) return false;
  out.stamp = readU64(frame + kZoneStampOffset);
  out.zone = readU16(frame + kZoneOffset);
  out.record = frame + kZoneOffset;
  return true;
}

bool KVR_ZelNetRemoteControl::parseFilePart(const uint8_t* frame, size_t size, FilePartFields& out) {
  if (!frame || size < FileFrameSize) return KVR_FAIL(KVR_Error_CommunicationError, "");
  out.flag = frame[kFileFlagOffset];
  out.length = readU16(frame + kFileLengthOffset);
  out.data = frame + kFileDataOffset;
  // The part cannot be longer than the frame's room for it.
  if (out.length > FilePartData) return KVR_FAIL(KVR_Error_CommunicationError, "");
  return true;
}

bool KVR_ZelNetRemoteControl::parseSaltReply(const uint8_t* frame, size_t size, SaltReplyFields& out) {
  if (!frame || size < SaltReplySize) return false;
  out.opcode = readU16(frame + 8);
  out.stamp = readU64(frame + 10);
  out.salt = frame + kSaltOffset;
  return true;
}

bool KVR_ZelNetRemoteControl::parseLoginReply(const uint8_t* frame, size_t size, KVR_ErrorCode& out) {
  if (!frame || size < LoginReplySize) return false;
  const uint32_t status = readU32(frame + kStatusOffset);
  out = status < kStatusLimit ? static_cast<KVR_ErrorCode>(status) : KVR_Error_UnknownError;
  return true;
}

void KVR_ZelNetRemoteControl::buildFileRequest(uint8_t* frame, const uint8_t* familyWord, const std::string& name,
                                               bool further) {
  std::memset(frame, 0, FileFrameSize);
  std::memcpy(frame, familyWord, FamilyWordSize);
  writeU16(frame + 8, OpFileBlockRead);
  std::memcpy(frame + kFileNameOffset, name.data(), std::min(name.size(), MaxFileName));
  frame[kFileFlagOffset] = further ? 1 : 0;
}

// The receive thread.

class KVR_ZelNetRemoteControl::SocketSource : public FrameReader::Source {
 public:
  explicit SocketSource(KVR_TcpSocket& socket) : m_socket(socket) {}
  bool read(uint8_t* into, uint32_t length) override { return m_socket.receiveAll(into, length); }

 private:
  KVR_TcpSocket& m_socket;
};

class KVR_ZelNetRemoteControl::RemoteControlThread : public KVR_Thread, public KVR_ZelNetConstant {
 public:
  explicit RemoteControlThread(KVR_ZelNetRemoteControl& owner)
      : KVR_Object("KVR_ZelNetRemoteControl::RemoteControlThread"),
        KVR_Thread("KVR_ZelNetRemoteControl::RemoteControlThread " + owner.m_device->getUID()),
        m_owner(owner) {}
  ~RemoteControlThread() override { waitFor(false); }

  bool onThread() const { return KVR_Thread::callingThreadID() == getID(); }

 protected:
  void* run() override {
    const int code = m_owner.pReceiveLoop(*this);
    m_exitError = code == 0 ? KVR_Error_NoError : getLastError();
    if (code != 0 && m_exitError == KVR_Error_NoError) m_exitError = KVR_Error_CommunicationError;
    return code == 0 ? nullptr : this;
  }
  // A dead connection stops remote control with its error.
  void onTerminate(void* result) override {
    if (result) m_owner.stopRemoteControlling(m_exitError);
  }

 private:
  KVR_ZelNetRemoteControl& m_owner;
  KVR_ErrorCode m_exitError = KVR_Error_NoError;
};

// The alive frame on the library pool while remote control runs over TCP.
class KVR_ZelNetRemoteControl::PeriodicAliveJob : public KVR_ThreadPool::Job {
 public:
  explicit PeriodicAliveJob(KVR_ZelNetRemoteControl& owner)
      : KVR_Object("KVR_ZelNetRemoteControl::PeriodicAliveJob"), m_owner(owner) {
    addUsedObject(&owner);
  }
  ~PeriodicAliveJob() override {
    KVR_MutexLocker locker(m_owner.m_aliveMutex);
    if (m_owner.m_aliveJob == this) m_owner.m_aliveJob = nullptr;
    m_owner.m_aliveCondition.wakeAll();
  }

  void run() override {
    m_owner.m_aliveThread = KVR_Thread::callingThreadID();
    uint64_t interval = m_owner.m_alivePeriod;
    if (!stop && !m_owner.isRemoteControlStarted()) stop = true;
    if (!stop) {
      const RemoteAliveRequest frame(m_owner.m_device->getFamilyIndex(), m_owner.m_device->newStamp());
      if (!m_owner.sendRequest(frame.data(), RemoteAliveRequest::Size)) {
        const KVR_ErrorCode error = getLastError();
        switch (error) {
          case KVR_Error_InvalidSocket:
          case KVR_Error_TryAgain:
            interval = AliveRetryMs;
            break;
          case KVR_Error_Timeout:
          case KVR_Error_BrokenPipe:
          case KVR_Error_DeviceNotOpened:
          case KVR_Error_PeerDisconnected:
          case KVR_Error_Interrupted:
          case KVR_Error_InvalidHandle:
          case KVR_Error_ConnectionAborted:
            break;
          default:
            m_owner.stopRemoteControlling(error);
            stop = true;
            break;
        }
      }
    }
    m_owner.m_aliveThread = kNoThread;
    KVR_MutexLocker locker(m_owner.m_aliveMutex);
    KVR_ThreadPool* pool = m_owner.pPool();
    if (!stop && pool) {
      setAutoDelete(false);
      pool->addDelayedJob(realMs(interval), this, AlivePriority);
    } else {
      setAutoDelete(true);
    }
  }

  std::atomic<bool> stop{false};

 private:
  KVR_ZelNetRemoteControl& m_owner;
};

// The facet.

KVR_ZelNetRemoteControl::KVR_ZelNetRemoteControl(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetRemoteControl"), m_device(device) {}

KVR_ZelNetRemoteControl::~KVR_ZelNetRemoteControl() {
  stopIfStarted();
  pStopAliveJob();
  RemoteControlThread* thread = nullptr;
  {
    KVR_MutexLocker locker(m_mutex);
    thread = m_thread;
    m_thread = nullptr;
  }
  KVR_TcpSocket* socket = m_socket.exchange(nullptr);
  if (thread) {
    thread->terminate();
    if (socket) socket->shutdown(true, true);
    thread->waitFor(false);
    delete thread;
  }
  if (socket) {
    socket->close();
    delete socket;
  }
  KVR_MutexLocker exchange(m_exchangeMutex);
  pWipeSecrets();
}

std::array<uint8_t, KVR_ZelNetConstant::FamilyWordSize> KVR_ZelNetRemoteControl::pFamilyWord() const {
  return m_device->getFamilyWord();
}

KVR_ThreadPool* KVR_ZelNetRemoteControl::pPool() const {
  KVR_ZelNetBus* bus = m_device->getNetBus();
  return bus ? bus->getContext().threadPool() : nullptr;
}

bool KVR_ZelNetRemoteControl::isReceiveThreadRunning() const {
  KVR_MutexLocker locker(m_mutex);
  return m_thread && m_thread->isRunning();
}

void KVR_ZelNetRemoteControl::stopIfStarted() {
  if (isRemoteControlStarted()) stopRemoteControlling(KVR_Error_NoError);
}

bool KVR_ZelNetRemoteControl::pSendTcp(const void* frame, uint32_t length) {
  KVR_MutexLocker locker(m_sendMutex);
  KVR_TcpSocket* socket = m_socket.load();
  if (!socket || !socket->isOpen()) return KVR_FAIL(KVR_Error_InvalidSocket, "");
  return socket->sendAll(frame, length);
}

bool KVR_ZelNetRemoteControl::sendRequest(const void* frame, uint32_t length) {
  switch (getRemoteControlProtocol()) {
    case RemoteControlProtocol_Tcp:
      return pSendTcp(frame, length);
    case RemoteControlProtocol_Udp: {
      KVR_ZelNetBus* bus = m_device->getNetBus();
      KVR_UdpSocket* socket = bus ? bus->getSocket() : nullptr;
      if (!socket) return KVR_FAIL(KVR_Error_InvalidSocket, "");
      return socket->sendTo(frame, length, m_device->getDeviceAddress(), KVR_ZelNetSettings::current().devicePort);
    }
    default:
      return KVR_FAIL(KVR_Error_NotSupported, "");
  }
}

bool KVR_ZelNetRemoteControl::pConnect(bool deleteOnFailure) {
  KVR_TcpSocket* socket = m_socket.load();
  if (!socket) {
    socket = new (std::nothrow) KVR_TcpSocket();
    if (!socket) return KVR_FAIL(KVR_Error_OutOfMemory, "");
    m_socket = socket;
  }
  if (socket->isOpen()) return true;
  const uint16_t port = m_device->getTcpPort();
  KVR_ErrorCode error = KVR_Error_NoError;
  for (int attempt = 1; attempt <= ConnectAttempts; ++attempt) {
    bool connected = false;
    {
      KVR_MutexLocker locker(m_sendMutex);
      connected = socket->connectToHost(m_device->getDeviceAddress(), port, realMs(ConnectTimeoutMs));
      if (connected) {
        socket->setBlocking();
        socket->setTimeout(realMs(ReceiveTimeoutMs));
        socket->setNoDelay();
      }
    }
    if (connected) return true;
    error = getLastError();
    if (error == KVR_Error_InternalNetworkError || attempt == ConnectAttempts) break;
    if (!m_device->pingDevice(PingTimeoutMs, nullptr)) break;
  }
  if (deleteOnFailure) pDeleteSocket();
  return KVR_FAIL(error, "");
}

void KVR_ZelNetRemoteControl::pDeleteSocket() {
  KVR_TcpSocket* socket = nullptr;
  {
    KVR_MutexLocker locker(m_sendMutex);
    socket = m_socket.exchange(nullptr);
    if (socket) socket->close();
  }
  delete socket;
}

bool KVR_ZelNetRemoteControl::pSendZoneRequest(uint16_t zone, uint64_t stamp) {
  const UpdateZoneRequest request(m_device->getFamilyIndex(), stamp, zone);
  switch (getRemoteControlProtocol()) {
    case RemoteControlProtocol_Tcp: {
      KVR_TcpSocket* socket = m_socket.load();
      if (!socket || !socket->isOpen()) return KVR_FAIL(KVR_Error_UsageError, "");
      return pSendTcp(request.data(), UpdateZoneRequest::Size);
    }
    case RemoteControlProtocol_Udp:
      return sendRequest(request.data(), UpdateZoneRequest::Size);
    default:
      return KVR_FAIL(KVR_Error_UsageError, "");
  }
}

bool KVR_ZelNetRemoteControl::startRemoteControlling(RemoteControlProtocol protocol) {
  KVR_MutexLocker locker(m_mutex);
  if (protocol == RemoteControlProtocol_Udp) {
    if (isRemoteControlStarted() && getRemoteControlProtocol() == RemoteControlProtocol_Tcp) {
      return KVR_FAIL(KVR_Error_OperationInProgress, "");
    }
    return KVR_RemoteControlInterface::startRemoteControlling(protocol);
  }
  if (protocol != RemoteControlProtocol_Tcp) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  // A running connection is not opened twice.
  if (isRemoteControlStarted()) {
    if (getRemoteControlProtocol() == RemoteControlProtocol_Tcp) return true;
    return KVR_FAIL(KVR_Error_OperationInProgress, "");
  }
  if (m_device->getTcpPort() == 0) return KVR_FAIL(KVR_Error_OperationNotPermitted, kNoInternetText);
  if (!pConnect(true)) return false;

  std::array<uint8_t, VersionFrameSize> version{};
  const std::array<uint8_t, FamilyWordSize> word = pFamilyWord();
  std::copy(word.begin(), word.end(), version.begin());
  writeU16(version.data() + 8, OpBackEndVersion);
  writeU32(version.data() + 10, static_cast<uint32_t>(KVR_Kavrone::getBackEndVersionNumber()));
  const UpdateZoneRequest zone(m_device->getFamilyIndex(), KVR_ZelNetBus::newStamp(), 0);
  if (!pSendTcp(version.data(), VersionFrameSize) || !pSendTcp(zone.data(), UpdateZoneRequest::Size)) {
    const KVR_ErrorCode error = getLastError();
    pDeleteSocket();
    return KVR_FAIL(error, "");
  }

  // A thread of an earlier start has ended (its stop waited for it, or it
  // stopped by itself): a new one reads the new connection.
  if (m_thread) {
    m_thread->waitFor(false);
    delete m_thread;
    m_thread = nullptr;
  }
  m_thread = new (std::nothrow) RemoteControlThread(*this);
  if (!m_thread) {
    pDeleteSocket();
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  if (!m_thread->start()) {
    const KVR_ErrorCode error = getLastError();
    delete m_thread;
    m_thread = nullptr;
    pDeleteSocket();
    return KVR_FAIL(error == KVR_Error_NoError ? KVR_Error_InternalError : error, "");
  }
  // Remote control runs without the alive job when it cannot be made.
  pStartAliveJob();
  return KVR_RemoteControlInterface::startRemoteControlling(protocol);
}

void KVR_ZelNetRemoteControl::stopRemoteControlling(KVR_ErrorCode code) {
  // One stop at a time: another, on this thread or any other, returns at
  // once.
  bool idle = false;
  if (!m_stopping.compare_exchange_strong(idle, true)) return;
  bool stopped = false;
  {
    KVR_MutexLocker locker(m_mutex);
    if (isRemoteControlStarted()) {
      RemoteControlThread* thread = m_thread;
      KVR_TcpSocket* socket = m_socket.load();
      if (thread) thread->terminate();
      if (socket) socket->shutdown(true, true);
      if (thread && !thread->onThread()) thread->waitFor(false);
      if (socket) {
        KVR_MutexLocker send(m_sendMutex);
        socket->close();
      }
      pStopAliveJob();
      stopped = true;
    }
  }
  // The listeners are host code: told with no lock of the facet held.
  if (stopped) KVR_RemoteControlInterface::stopRemoteControlling(code);
  m_stopping = false;
}

bool KVR_ZelNetRemoteControl::pStartAliveJob() {
  KVR_ThreadPool* pool = pPool();
  if (!pool) return KVR_FAIL(KVR_Error_InternalError, "");
  KVR_MutexLocker locker(m_aliveMutex);
  if (!m_aliveJob) {
    m_aliveJob = new (std::nothrow) PeriodicAliveJob(*this);
    if (!m_aliveJob) return KVR_FAIL(KVR_Error_OutOfMemory, "");
  } else if (!pool->removeJob(m_aliveJob)) {
    // Running: it queues itself again.
    m_aliveJob->stop = false;
    return true;
  }
  m_aliveJob->stop = false;
  pool->addDelayedJob(realMs(m_alivePeriod), m_aliveJob, AliveFirstPriority);
  return true;
}

void KVR_ZelNetRemoteControl::pStopAliveJob() {
  {
    KVR_MutexLocker locker(m_aliveMutex);
    if (!m_aliveJob) return;
    m_aliveJob->stop = true;
  }
  // On the job's own run: it ends by itself once the run returns.
  if (m_aliveThread.load() == KVR_Thread::callingThreadID()) return;
  // Takes a waiting job out and waits for a running one; a job that ran to
  // its end has deleted itself.
  if (KVR_ThreadPool* pool = pPool()) pool->removePendingAndWaitRunningJobUsingObject(this);
  PeriodicAliveJob* left = nullptr;
  {
    KVR_MutexLocker locker(m_aliveMutex);
    left = m_aliveJob;
  }
  delete left;
}

int KVR_ZelNetRemoteControl::pReceiveLoop(RemoteControlThread& thread) {
  FrameReader reader(pFamilyWord());
  FrameReader::Frame frame;
  int reconnections = 0;
  while (!thread.isTerminating()) {
    KVR_TcpSocket* socket = m_socket.load();
    if (!socket) return 0;
    SocketSource source(*socket);
    const FrameReader::Result result = reader.next(source, frame);
    if (result == FrameReader::Result::HeaderFailed) {
      if (thread.isTerminating()) return 0;
      const KVR_ErrorCode error = getLastError();
      switch (error) {
        case KVR_Error_Timeout: {
          if (reconnections >= MaxReconnections) return -1;
          if (!m_device->pingDevice(PingTimeoutMs, nullptr)) {
            KVR_SET_ERROR(KVR_Error_DeviceDisconnected, "");
            return -1;
          }
          {
            KVR_MutexLocker locker(m_sendMutex);
            socket->shutdown(true, true);
            socket->close();
          }
          if (thread.isTerminating()) return 0;
          if (!pConnect(false)) return -1;
          ++reconnections;
          continue;
        }
        case KVR_Error_BadFileNumber:
        case KVR_Error_SocketAlreadyClosed:
          return 0;
        case KVR_Error_Interrupted:
          continue;
        default:
          return -1;
      }
    }
    reconnections = 0;
    switch (result) {
      case FrameReader::Result::Frame:
        pHandleFrame(frame);
        break;
      case FrameReader::Result::ModelFrame:
        pHandleModelFrame(frame.opcode, frame.bytes.data(), socket);
        if (m_endReceiveAsked.exchange(false)) return -1;
        break;
      default:
        // The next header read meets the failure.
        break;
    }
  }
  return 0;
}

void KVR_ZelNetRemoteControl::pHandleFrame(const FrameReader::Frame& frame) {
  switch (frame.opcode) {
    case OpFileBlockReply:
      pHandleFilePart(frame);
      break;
    case OpZone:
      pHandleZoneRecord(frame.bytes.data(), frame.size);
      break;
    case OpSalt:
      pHandleSaltReply(frame);
      break;
    case OpLogin:
      pHandleLoginReply(frame);
      break;
    default:
      // The version and alive answers.
      break;
  }
}

bool KVR_ZelNetRemoteControl::pHandleModelFrame(uint16_t, const unsigned char*, KVR_TcpSocket*) {
  return false;
}

void KVR_ZelNetRemoteControl::onRemoteDatagram(const std::vector<unsigned char>& datagram,
                                               const KVR_HostAddress& sender) {
  if (datagram.size() < ZoneFrameSize || readU16(datagram.data() + 8) != OpZone) return;
  // Only the device's own records, in its family.
  const std::array<uint8_t, FamilyWordSize> word = pFamilyWord();
  if (!std::equal(word.begin(), word.end(), datagram.begin())) return;
  if (sender.toIPv4Address() != m_device->getDeviceAddress().toIPv4Address()) return;
  pHandleZoneRecord(datagram.data(), datagram.size());
}

void KVR_ZelNetRemoteControl::pHandleZoneRecord(const uint8_t* frame, size_t size) {
  ZoneRecordFields fields;
  if (!parseZoneRecord(frame, size, fields)) return;
  emitZoneRecord(fields.record);
  // The chain has a lock of its own: a record that comes while the host
  // holds the remote-control mutex (a login waiting for this very thread)
  // does not hold the receive thread up.
  KVR_MutexLocker locker(m_chainMutex);
  // Only the answer to the zone the chain asked continues it, and a chain
  // ends after MaxChainRecords records: a device repeating itself cannot
  // keep the host asking for ever.
  if (m_chainActive && fields.stamp == m_chainStamp && (fields.zone == m_chainZone || fields.zone == LastZone)) {
    ++m_chainRecords;
    if (fields.zone == LastZone || m_chainRecords >= MaxChainRecords) {
      m_chainActive = false;
    } else {
      m_chainStamp = KVR_ZelNetBus::newStamp();
      m_chainZone = static_cast<uint16_t>(fields.zone + 1);
      if (!pSendZoneRequest(m_chainZone, m_chainStamp)) m_chainActive = false;
    }
  }
}

bool KVR_ZelNetRemoteControl::pUpdateAllZone() {
  KVR_MutexLocker locker(m_mutex);
  KVR_MutexLocker chain(m_chainMutex);
  m_chainStamp = KVR_ZelNetBus::newStamp();
  m_chainZone = 0;
  m_chainRecords = 0;
  m_chainActive = true;
  if (pSendZoneRequest(0, m_chainStamp)) return true;
  m_chainActive = false;
  return false;
}

bool KVR_ZelNetRemoteControl::updateZone(unsigned short zone) {
  KVR_MutexLocker locker(m_mutex);
  if (!isRemoteControlStarted()) return KVR_FAIL(KVR_Error_UsageError, "");
  return pSendZoneRequest(zone, KVR_ZelNetBus::newStamp());
}

bool KVR_ZelNetRemoteControl::pTrigerScene(SceneAction action, unsigned int scene, unsigned short value1,
                                           unsigned short value2, unsigned int value3) {
  KVR_MutexLocker locker(m_mutex);
  if (!isRemoteControlStarted()) return KVR_FAIL(KVR_Error_UsageError, "");
  std::array<uint8_t, SceneFrameSize> frame{};
  const std::array<uint8_t, FamilyWordSize> word = pFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, OpSceneTrigger);
  writeU16(frame.data() + 10, static_cast<uint16_t>(scene));
  frame[13] = static_cast<uint8_t>(action);
  writeU16(frame.data() + 14, value1);
  writeU16(frame.data() + 16, value2);
  writeU32(frame.data() + 20, value3);
  return sendRequest(frame.data(), SceneFrameSize);
}

// Exchanges.

void KVR_ZelNetRemoteControl::pFinishExchange(KVR_ErrorCode result) {
  m_exchangeResult = result;
  m_exchange = Exchange::None;
  m_exchangeCondition.wakeAll();
}

void KVR_ZelNetRemoteControl::pWipeSecrets() {
  wipe(m_password);
  wipe(m_fileName);
}

bool KVR_ZelNetRemoteControl::authenticate(const std::string& password) {
  KVR_MutexLocker locker(m_mutex);
  if (!isRemoteControlStarted()) return KVR_FAIL(KVR_Error_UsageError, "");
  // Datagrams need no login.
  if (getRemoteControlProtocol() == RemoteControlProtocol_Udp) return true;
  KVR_TcpSocket* socket = m_socket.load();
  if (!socket || !socket->isOpen()) return KVR_FAIL(KVR_Error_InternalError, "");

  KVR_MutexLocker exchange(m_exchangeMutex);
  m_loginStamp = KVR_ZelNetBus::newStamp();
  m_loginSent = false;
  m_exchangeResult = KVR_Error_NoError;
  m_exchange = Exchange::Login;
  m_password = password;
  const SaltRequest request(m_loginStamp);
  if (!pSendTcp(request.data(), SaltRequest::Size)) {
    m_exchange = Exchange::None;
    pWipeSecrets();
    return false;
  }
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t deadline = nowMs() + LoginTimeoutMs;
  while (m_exchange == Exchange::Login) {
    const uint64_t now = nowMs();
    if (now >= deadline) {
      m_exchangeResult = KVR_Error_KvrTimeout;
      m_exchange = Exchange::None;
      break;
    }
    clock.waitCondition(m_exchangeCondition, m_exchangeMutex, deadline - now);
  }
  pWipeSecrets();
  if (m_exchangeResult == KVR_Error_NoError) return true;
  return KVR_FAIL(m_exchangeResult, "");
}

void KVR_ZelNetRemoteControl::pHandleSaltReply(const FrameReader::Frame& frame) {
  KVR_MutexLocker exchange(m_exchangeMutex);
  if (m_exchange != Exchange::Login || m_loginSent) return;
  SaltReplyFields fields;
  if (!parseSaltReply(frame.bytes.data(), frame.size, fields) || fields.opcode != OpSalt ||
      fields.stamp != m_loginStamp) {
    pFinishExchange(KVR_Error_CommunicationError);
    return;
  }
  std::vector<uint8_t> prefixBytes;
  if (!KVR_ModelKeyData::getInstance().loadItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                KVR_ModelKeyData::LoginKeyPrefixSize, prefixBytes)) {
    pFinishExchange(getLastError() == KVR_Error_NoError ? KVR_Error_InternalError : getLastError());
    return;
  }
  std::array<uint8_t, LoginKeyPrefixSize> prefix{};
  std::copy_n(prefixBytes.begin(), std::min(prefixBytes.size(), prefix.size()), prefix.begin());
  std::fill(prefixBytes.begin(), prefixBytes.end(), 0);
  m_loginStamp = KVR_ZelNetBus::newStamp();
  KVR_WString password(m_password);
  LoginRequest login(m_loginStamp, fields.salt, LoginUser, password, prefix);
  wipe(prefix);
  wipe(password);
  const bool sent = pSendTcp(login.data(), LoginRequest::Size);
  wipe(login.bytes);
  if (!sent) {
    pFinishExchange(getLastError());
    return;
  }
  m_loginSent = true;
}

void KVR_ZelNetRemoteControl::pHandleLoginReply(const FrameReader::Frame& frame) {
  KVR_MutexLocker exchange(m_exchangeMutex);
  if (m_exchange != Exchange::Login || !m_loginSent) return;
  KVR_ErrorCode result = KVR_Error_CommunicationError;
  parseLoginReply(frame.bytes.data(), frame.size, result);
  pFinishExchange(result);
}

bool KVR_ZelNetRemoteControl::readRemoteFile(const std::string& name, std::vector<unsigned char>& data) {
  if (name.size() > MaxFileName) return KVR_FAIL(KVR_Error_UsageError, "");
  if (getRemoteControlProtocol() != RemoteControlProtocol_Tcp) return KVR_FAIL(KVR_Error_NotSupported, "");
  KVR_MutexLocker locker(m_mutex);
  if (!isRemoteControlStarted()) return KVR_FAIL(KVR_Error_UsageError, "");
  data.clear();
  std::array<uint8_t, FileFrameSize> request{};
  const std::array<uint8_t, FamilyWordSize> word = pFamilyWord();
  buildFileRequest(request.data(), word.data(), name, false);

  KVR_MutexLocker exchange(m_exchangeMutex);
  m_destination = &data;
  m_fileName = name;
  m_exchangeResult = KVR_Error_NoError;
  m_exchange = Exchange::File;
  m_firstPart = true;
  m_lastPartMs = nowMs();
  if (!pSendTcp(request.data(), FileFrameSize)) {
    m_exchange = Exchange::None;
    m_destination = nullptr;
    pWipeSecrets();
    return false;
  }
  const KVR_Clock& clock = KVR_Clock::current();
  while (m_exchange == Exchange::File) {
    clock.waitCondition(m_exchangeCondition, m_exchangeMutex, FileStepMs);
    if (m_exchange != Exchange::File) break;
    if (nowMs() - m_lastPartMs > FileSilenceMs) {
      logErrorLine(kFileSilenceText);
      m_exchangeResult = KVR_Error_KvrTimeout;
      m_exchange = Exchange::None;
    }
  }
  m_destination = nullptr;
  pWipeSecrets();
  if (m_exchangeResult == KVR_Error_NoError) return true;
  return KVR_FAIL(m_exchangeResult, "");
}

void KVR_ZelNetRemoteControl::pHandleFilePart(const FrameReader::Frame& frame) {
  KVR_MutexLocker exchange(m_exchangeMutex);
  if (m_exchange != Exchange::File || !m_destination) return;
  const std::array<uint8_t, FamilyWordSize> word = pFamilyWord();
  if (!std::equal(word.begin(), word.end(), frame.bytes.begin())) {
    pFinishExchange(KVR_Error_CommunicationError);
    return;
  }
  m_lastPartMs = nowMs();
  FilePartFields part;
  const bool parsed = parseFilePart(frame.bytes.data(), frame.size, part);
  if (m_firstPart && part.flag == 0) {
    pFinishExchange(KVR_Error_FileNotFound);
    return;
  }
  if (!parsed) {
    pFinishExchange(KVR_Error_CommunicationError);
    return;
  }
  m_firstPart = false;
  if (m_destination->size() + part.length > pRemoteStorageSize()) {
    // Nothing of a file larger than the device can hold is kept.
    m_destination->clear();
    m_destination->shrink_to_fit();
    pFinishExchange(KVR_Error_OutOfMemory);
    return;
  }
  m_destination->insert(m_destination->end(), part.data, part.data + part.length);
  if (part.length == FilePartData && part.flag == 1) {
    // The next request fills a whole fixed frame; the bytes past the
    // request are zero.
    std::vector<uint8_t> next(std::max<size_t>(m_device->getFrameSize(), FileFrameSize), 0);
    buildFileRequest(next.data(), word.data(), m_fileName, true);
    KVR_Clock::current().sleepMilliSeconds(NextPartDelayMs);
    if (!pSendTcp(next.data(), static_cast<uint32_t>(next.size()))) pFinishExchange(getLastError());
    return;
  }
  pFinishExchange(KVR_Error_NoError);
}
