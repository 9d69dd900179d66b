#include "kavrone/intercom/KVR_InterCom.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "intercom/KVR_InterComDatagram.h"
#include "intercom/KVR_InterComReply.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

using Datagram = KVR_InterComDatagram;

std::atomic<unsigned short> g_port{Datagram::Port};

const KVR_HostAddress& loopbackBroadcast() {
  static const KVR_HostAddress address(127, 255, 255, 255);
  return address;
}

uint64_t nowSeconds() {
  return static_cast<uint64_t>(std::time(nullptr));
}

}  // namespace

void KVR_InterCom::setPort(unsigned short port) {
  g_port = port;
}
unsigned short KVR_InterCom::getPort() {
  return g_port;
}

KVR_InterCom::KVR_InterCom(KVR_Kavrone& library)
    : KVR_Object("KVR_InterCom"), KVR_Thread("KVR_InterCom"), m_library(library) {
  while (m_instanceId == 0) {
    if (!KVR_RandomGenerator::getInstance()->fillBuffer(&m_instanceId, sizeof m_instanceId)) break;
  }
  // Without random bytes the id still must never be 0.
  if (m_instanceId == 0) {
    m_instanceId = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1ULL;
  }
}

KVR_InterCom::~KVR_InterCom() {
  close();
}

bool KVR_InterCom::openSocket() {
  KVR_MutexLocker locker(m_socketMutex);
  if (!m_socket) {
    m_socket = new (std::nothrow) KVR_UdpSocket;
    if (!m_socket) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
  }
  // Bound to the loopback broadcast address, the socket receives only what
  // instances of this machine broadcast on the link.
  if (!m_socket->bind(g_port, loopbackBroadcast(), true) || !m_socket->setBroadcast()) {
    delete m_socket;
    m_socket = nullptr;
    return false;
  }
  m_socket->setTimeout(500);
  return true;
}

bool KVR_InterCom::open() {
  if (!openSocket()) return false;
  if (!isRunning() && !start()) return false;
  return send(Datagram::announce(m_instanceId, newRequestId(), static_cast<uint32_t>(m_library.getSoftware()),
                                 m_library.getSoftwareName()));
}

bool KVR_InterCom::close() {
  bool hadSocket;
  {
    KVR_MutexLocker locker(m_socketMutex);
    hadSocket = m_socket != nullptr;
  }
  // Short of memory the goodbye is not sent: the other instances forget
  // this one when it stops announcing itself.
  if (hadSocket) {
    try {
      send(Datagram::leaving(m_instanceId, newRequestId()));
    } catch (const std::bad_alloc&) {
    }
  }
  terminate();
  interrupSleep();
  {
    KVR_MutexLocker locker(m_socketMutex);
    if (m_socket) {
      m_socket->shutdown(true, true);
      m_socket->close();
    }
  }
  waitFor(false);
  KVR_MutexLocker locker(m_socketMutex);
  delete m_socket;
  m_socket = nullptr;
  return true;
}

bool KVR_InterCom::enumerate() {
  send(Datagram::whoIsThere(m_instanceId, newRequestId()));
  return true;
}

bool KVR_InterCom::send(const std::vector<uint8_t>& datagram) {
  KVR_MutexLocker locker(m_socketMutex);
  if (!m_socket) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return m_socket->sendTo(datagram.data(), static_cast<unsigned int>(datagram.size()), loopbackBroadcast(), g_port);
}

uint32_t KVR_InterCom::newRequestId() {
  for (;;) {
    uint32_t id = 0;
    if (!KVR_RandomGenerator::getInstance()->fillBuffer(&id, sizeof id)) {
      id = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    if (id == 0) continue;
    KVR_RWLLocker locker(&m_pendingLock, 0);
    if (m_pending.count(id) == 0) return id;
  }
}

void* KVR_InterCom::run() {
  std::vector<uint8_t> data;
  KVR_HostAddress from;
  uint64_t lastEnumerateMs = KVR_Clock::current().getElapsedMilliSeconds();
  while (!isTerminating()) {
    uint64_t nowMs = KVR_Clock::current().getElapsedMilliSeconds();
    if (nowMs - lastEnumerateMs >= EnumerateIntervalMilliSeconds) {
      lastEnumerateMs = nowMs;
      enumerate();
    }
    KVR_UdpSocket* socket;
    {
      KVR_MutexLocker locker(m_socketMutex);
      socket = m_socket;
    }
    if (!socket) return reinterpret_cast<void*>(1);
    if (socket->receiveFrom(data, from)) {
      // Short of memory the datagram is dropped and the link goes on.
      try {
        onInterComDatagram(data.data(), data.size(), from);
      } catch (const std::bad_alloc&) {
        try {
          logErrorLine("[KVR_InterCom::run] out of memory: datagram dropped");
        } catch (const std::bad_alloc&) {
        }
      }
      continue;
    }
    KVR_ErrorCode error = getLastError();
    if (isTerminating()) break;
    if (error == KVR_Error_Timeout || error == KVR_Error_Interrupted || error == KVR_Error_OperationNotPermitted)
      continue;
    if (error == KVR_Error_BadFileNumber) {
      {
        KVR_MutexLocker locker(m_socketMutex);
        if (m_socket) m_socket->close();
      }
      if (!openSocket()) interruptableSleep(100);
      continue;
    }
    logErrorLine("[KVR_InterCom::run] Error " + std::to_string(error));
    interruptableSleep(10);
  }
  return nullptr;
}

void KVR_InterCom::onInterComDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& from) {
  // Only instances of this machine speak on the link.
  if (!from.isLoopbackAddress()) return;
  auto parsed = Datagram::parse(data, size);
  if (!parsed) return;
  if (parsed->type != Datagram::Leaving && parsed->sender == m_instanceId) return;

  switch (parsed->type) {
    case Datagram::WhoIsThere:
      send(Datagram::announce(m_instanceId, parsed->requestId, static_cast<uint32_t>(m_library.getSoftware()),
                              m_library.getSoftwareName()));
      break;
    case Datagram::Announce: {
      bool arrived = false;
      KvrInstance record;
      {
        uint64_t nowMs = KVR_Clock::current().getElapsedMilliSeconds();
        KVR_RWLLocker locker(&m_instancesLock, 1);
        dropExpiredInstances(nowMs);
        arrived = m_instances.count(parsed->sender) == 0;
        if (arrived && m_instances.size() >= MaxInstances) {
          auto oldest = m_instances.begin();
          for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
            if (it->second.heardMs < oldest->second.heardMs) oldest = it;
          }
          m_instances.erase(oldest);
        }
        TableEntry& slot = m_instances[parsed->sender];
        slot.heardMs = nowMs;
        KvrInstance& entry = slot.record;
        entry.address = from;
        entry.softwareCode = parsed->softwareCode;
        entry.softwareName = parsed->softwareName;
        entry.lastSeen = nowSeconds();
        entry.instanceId = parsed->sender;
        record = entry;
      }
      if (arrived) m_listeners.emit(&InterComListener::onInstanceArrival, record);
      break;
    }
    case Datagram::Leaving: {
      if (parsed->sender == m_instanceId) return;
      KvrInstance record;
      bool found = false;
      {
        KVR_RWLLocker locker(&m_instancesLock, 1);
        auto it = m_instances.find(parsed->sender);
        if (it != m_instances.end()) {
          record = it->second.record;
          m_instances.erase(it);
          found = true;
        }
      }
      if (found) m_listeners.emit(&InterComListener::onInstanceLeft, record);
      break;
    }
    case Datagram::GetDeviceConfiguration:
      answerConfiguration(parsed->requestId, parsed->key, false);
      break;
    case Datagram::GetDeviceConfigurationLocked:
      answerConfiguration(parsed->requestId, parsed->key, true);
      break;
    case Datagram::ConfigurationChunk: {
      KVR_RWLLocker locker(&m_pendingLock, 0);
      auto it = m_pending.find(parsed->requestId);
      if (it == m_pending.end()) return;
      if (auto* reply = dynamic_cast<GetDeviceConfigurationReply*>(it->second)) {
        reply->addChunk(parsed->sender, parsed->chunkIndex, parsed->chunkCount, parsed->chunkData);
      }
      break;
    }
    case Datagram::DeviceStateNotice:
      onStateNotice(parsed->key, parsed->deviceState);
      break;
    case Datagram::RequestCloseDevice:
      onCloseRequest(parsed->key);
      break;
    default:
      break;
  }
}

namespace {

// The library's locks go however a handler ends: short of memory it ends by
// an exception.
class LibraryHold {
 public:
  explicit LibraryHold(KVR_Kavrone* library) : m_library(library) {}
  ~LibraryHold() {
    if (m_library) m_library->unlockAll();
  }
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;

 private:
  KVR_Kavrone* m_library;
};

}  // namespace

bool KVR_InterCom::lockLibrary() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (m_library.tryLockAll()) return true;
    if (isTerminating()) return false;
    KVR_Thread::msleep(100, false);
  }
  return false;
}

void KVR_InterCom::answerConfiguration(uint32_t requestId, const std::string& key, bool locked) {
  KVR_Device* device = nullptr;
  if (locked) {
    if (m_library.enumerateAssyncIsRunning()) return;
    if (!lockLibrary()) return;
  }
  LibraryHold hold(locked ? &m_library : nullptr);
  if (locked) {
    device = m_library.getDeviceByTransportKey(key);
  } else {
    device = m_library.getDevice(key);
  }
  auto* zelDevice = dynamic_cast<KVR_ZelDevice*>(device);
  if (zelDevice) {
    std::vector<unsigned char> block;
    bool read = zelDevice->readSettingsBlockForHandOver(block);
    auto state = static_cast<uint16_t>(device->getDeviceState());
    for (const auto& chunk : Datagram::chunksOf(m_instanceId, requestId, state, read ? &block : nullptr)) {
      send(chunk);
    }
    // Key material does not stay in memory longer than the answer needs.
    std::fill(block.begin(), block.end(), 0);
  }
}

void KVR_InterCom::onStateNotice(const std::string& key, uint16_t state) {
  if (m_library.enumerateAssyncIsRunning()) return;
  if (!lockLibrary()) return;
  LibraryHold hold(&m_library);
  if (KVR_Device* device = m_library.getDevice(key)) {
    KVR_DeviceState local = device->getDeviceState();
    if (state == 0 && local == 13) {
      device->changeState(static_cast<KVR_DeviceState>(0));
    } else if ((state == 1 || state == 2 || state == 3 || state == 5 || state == 6 || state == 14) && local == 0) {
      device->changeState(static_cast<KVR_DeviceState>(13));
    }
  }
}

void KVR_InterCom::onCloseRequest(const std::string& key) {
  if (!lockLibrary()) return;
  LibraryHold hold(&m_library);
  if (KVR_Device* device = m_library.getDevice(key)) {
    device->close(static_cast<KVR_DeviceState>(0), 0);
  }
}

void KVR_InterCom::dropExpiredInstances(uint64_t nowMs) {
  for (auto it = m_instances.begin(); it != m_instances.end();) {
    // nowMs may have been read just before an announce was recorded: an
    // instance heard after it is not expired.
    if (nowMs > it->second.heardMs && nowMs - it->second.heardMs >= InstanceExpiryMilliSeconds) {
      it = m_instances.erase(it);
    } else {
      ++it;
    }
  }
}

unsigned int KVR_InterCom::getKvrInstanceCount() {
  uint64_t nowMs = KVR_Clock::current().getElapsedMilliSeconds();
  KVR_RWLLocker locker(&m_instancesLock, 1);
  dropExpiredInstances(nowMs);
  return static_cast<unsigned int>(m_instances.size());
}

KVR_InterCom::KvrInstance KVR_InterCom::getKvrInstance(unsigned int index) {
  KVR_RWLLocker locker(&m_instancesLock, 0);
  if (index >= m_instances.size()) {
    setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return KvrInstance();
  }
  auto it = m_instances.begin();
  std::advance(it, index);
  return it->second.record;
}

KVR_InterCom::KvrInstance KVR_InterCom::getKvrInstanceById(unsigned long long id) {
  KVR_RWLLocker locker(&m_instancesLock, 0);
  auto it = m_instances.find(id);
  return it == m_instances.end() ? KvrInstance() : it->second.record;
}

void KVR_InterCom::addInterComListerner(InterComListener* listener) {
  if (listener) m_listeners.addListener(listener);
}

void KVR_InterCom::removeInterComListener(InterComListener* listener) {
  m_listeners.removeListener(listener);
}

bool KVR_InterCom::notifyDeviceState(const std::string& deviceKey, unsigned short state) {
  if (getKvrInstanceCount() == 0) {
    KVR_MutexLocker locker(m_socketMutex);
    if (!m_socket) setErrorD(KVR_Error_InternalError, "", true, __FILE__, __LINE__);
    return false;
  }
  return send(Datagram::stateNotice(m_instanceId, newRequestId(), deviceKey, state));
}

bool KVR_InterCom::requestCloseDevice(const std::string& deviceKey) {
  if (getKvrInstanceCount() == 0) {
    KVR_MutexLocker locker(m_socketMutex);
    if (!m_socket) {
      return KVR_FAIL(KVR_Error_InternalError, "");
    }
    return true;
  }
  return send(Datagram::keyRequest(Datagram::RequestCloseDevice, m_instanceId, newRequestId(), deviceKey));
}

bool KVR_InterCom::getDeviceConfiguration(const std::string& deviceKey, unsigned long long& answeringInstance,
                                          std::vector<unsigned char>& configuration, unsigned long long timeoutMs,
                                          unsigned long long expectedInstance) {
  return requestConfiguration(Datagram::GetDeviceConfiguration, deviceKey, answeringInstance, configuration, timeoutMs,
                              expectedInstance);
}

bool KVR_InterCom::getDeviceConfigurationLocked(const std::string& transportKey, unsigned long long& answeringInstance,
                                                std::vector<unsigned char>& configuration, unsigned long long timeoutMs,
                                                unsigned long long expectedInstance) {
  return requestConfiguration(Datagram::GetDeviceConfigurationLocked, transportKey, answeringInstance, configuration,
                              timeoutMs, expectedInstance);
}

bool KVR_InterCom::requestConfiguration(uint16_t type, const std::string& key, unsigned long long& answeringInstance,
                                        std::vector<unsigned char>& configuration, unsigned long long timeoutMs,
                                        unsigned long long expectedInstance) {
  if (getKvrInstanceCount() == 0) return false;
  uint32_t requestId = newRequestId();
  auto datagram = Datagram::keyRequest(static_cast<Datagram::Type>(type), m_instanceId, requestId, key);
  std::vector<unsigned char> received;
  GetDeviceConfigurationReply reply(received, expectedInstance);
  {
    KVR_RWLLocker locker(&m_pendingLock, 1);
    if (!m_pending.emplace(requestId, &reply).second) {
      return KVR_FAIL(KVR_Error_InternalError, "");
    }
  }
  bool ok = send(datagram) && reply.wait(timeoutMs);
  {
    KVR_RWLLocker locker(&m_pendingLock, 1);
    m_pending.erase(requestId);
  }
  if (!ok) return false;
  answeringInstance = reply.getAnsweringInstance();
  configuration = received;
  return true;
}
