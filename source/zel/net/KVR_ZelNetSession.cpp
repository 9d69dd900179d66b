// Opening a network device's TCP session: the direct connection with its
// salted login, the reverse connection to the host's TCP server, and the
// record over the session.
#include <netinet/in.h>

#include <algorithm>
#include <new>
#include <string>

#include "core/KVR_BusContext.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_TcpServer.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

using C = KVR_ZelNetConstant;

constexpr unsigned int kConnectTimeoutMs = 5000;
constexpr unsigned int kSessionTimeoutMs = 20000;
constexpr unsigned int kServerTimeoutMs = 1000;
constexpr int kServerBacklog = 5;
constexpr int kSaltAttempts = 3;
constexpr int kReverseAttempts = 4;
constexpr uint64_t kResyncPauseMs = 100;
constexpr uint64_t kAcceptFailurePauseMs = 200;
constexpr uint64_t kSendFailurePauseMs = 300;
constexpr uint32_t kInvalidLoginStatus = 10;
constexpr size_t kSaltReplySize = 54;
constexpr size_t kLoginReplySize = 22;
constexpr size_t kRecordReplySize = 58;

unsigned int realMs(uint64_t ms) {
  return static_cast<unsigned int>(std::min<uint64_t>(KVR_Clock::current().realMilliSeconds(ms), 0xFFFFFFFFu));
}

// The port a listening socket was given (the port asked for, unless 0).
unsigned short boundPort(KVR_Socket& socket, unsigned short asked) {
  if (asked != 0) return asked;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(static_cast<int>(socket.getNativeHandle()), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return 0;
  }
  return ntohs(bound.sin_port);
}

void warn(const std::string& text) {
  KVR_Object::KVR_StaticWarningStream("KVR_ZelNetDevice") << text << "\n";
}

}  // namespace

void KVR_ZelNetDevice::setErrorFromStatus(uint32_t status) {
  if (status < 155) {
    KVR_Object::setErrorD(static_cast<KVR_ErrorCode>(status), "", true, __FILE__, __LINE__);
    return;
  }
  if (status == 0xFFFFFFFFu) {
    KVR_Object::KVR_StaticWarningStream("KVR_SetErrorFromStatus")
        << "Trying to set error KVR_Error_NotSet, set KVR_Error_UnknownError instead\n";
  } else {
    KVR_Object::KVR_StaticWarningStream("KVR_SetErrorFromStatus")
        << "Trying to set error " << status << " that is unknown. Set KVR_Error_UnknownError instead\n";
  }
  KVR_Object::setErrorD(KVR_Error_UnknownError, "", true, __FILE__, __LINE__);
}

bool KVR_ZelNetDevice::getSalt(KVR_TcpSocket* socket, std::array<uint8_t, 54>& reply, float* msOut) {
  if (!socket) return KVR_FAIL(KVR_Error_InvalidSocket, "");
  KVR_HighResolutionTimer timer;
  const uint64_t stamp = KVR_ZelNetBus::newStamp();
  const SaltRequest request(stamp);
  if (!socket->sendAll(request.data(), SaltRequest::Size)) return false;
  reply.fill(0);
  if (!socket->receiveAll(reply.data(), kSaltReplySize)) return false;
  if (msOut) *msOut = static_cast<float>(timer.getElapsedMicroSeconds()) / 1000.0f;
  if (readU16(reply.data() + 8) == OpSalt && readU64(reply.data() + 10) == stamp) return true;
  // Out of step: only the opcode and the stamps are told, never the salt.
  warn("Expected opcode OpTcpGetSalt(71), receive: " + std::to_string(readU16(reply.data() + 8)));
  warn("Expected stamp " + std::to_string(stamp) + ", receive: " + std::to_string(readU64(reply.data() + 10)));
  KVR_Clock::current().sleepMilliSeconds(kResyncPauseMs);
  socket->flushReceive();
  return KVR_FAIL(KVR_Error_CommunicationError, "");
}

bool KVR_ZelNetDevice::authenticate(KVR_TcpSocket* socket, const std::string& name, const KVR_WString& password,
                                    int* familyOut, float* saltMsOut) {
  std::vector<uint8_t> prefixBytes;
  if (!KVR_ModelKeyData::getInstance().loadItem(LoginKeyHolder, KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                KVR_ModelKeyData::LoginKeyPrefixSize, prefixBytes)) {
    return false;
  }
  std::array<uint8_t, LoginKeyPrefixSize> prefix{};
  std::copy_n(prefixBytes.begin(), std::min(prefixBytes.size(), prefix.size()), prefix.begin());
  std::fill(prefixBytes.begin(), prefixBytes.end(), 0);

  std::array<uint8_t, 54> salt{};
  bool salted = false;
  for (int attempt = 1; attempt <= kSaltAttempts && !salted; ++attempt) {
    if (getSalt(socket, salt, saltMsOut)) {
      salted = true;
      break;
    }
    if (getLastError() != KVR_Error_CommunicationError) return false;
    warn(std::string("[KVR_ZelNetDevice::authenticate] Communication Error, try resync TCP stream ") +
         (attempt < kSaltAttempts ? "1" : "0"));
  }
  if (!salted) return false;

  const uint64_t stamp = KVR_ZelNetBus::newStamp();
  LoginRequest login(stamp, salt.data() + 22, name, password, prefix);
  prefix.fill(0);
  const bool sent = socket->sendAll(login.data(), LoginRequest::Size);
  login.bytes.fill(0);
  if (!sent) return false;
  std::array<uint8_t, kLoginReplySize> reply{};
  if (!socket->receiveAll(reply.data(), kLoginReplySize)) return false;
  if (readU16(reply.data() + 8) != OpLogin || readU64(reply.data() + 10) != stamp) {
    warn("OpCode : " + std::to_string(readU16(reply.data() + 8)) + " != " + std::to_string(OpLogin));
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  const uint32_t status = readU32(reply.data() + 18);
  if (status == 0) {
    if (familyOut) *familyOut = familyOfWord(reply.data());
    return true;
  }
  warn("[KVR_ZelNetDevice::authenticate] Device reply error: " + std::to_string(status));
  if (status == kInvalidLoginStatus) return KVR_FAIL(KVR_Error_InvalidLogin, "");
  setErrorFromStatus(status);
  return false;
}

bool KVR_ZelNetDevice::requestDeviceRecordOverTcp(KVR_TcpSocket* socket, int familyIndex, Record& record) {
  const uint8_t* probe = probeOfFamily(familyIndex);
  if (!socket || !probe) return KVR_FAIL(KVR_Error_UsageError, "");
  if (!socket->sendAll(probe, ProbeSize)) return false;
  std::array<uint8_t, kRecordReplySize> reply{};
  if (!socket->receiveAll(reply.data(), kRecordReplySize)) return false;
  if (!std::equal(probe, probe + FamilyWordSize, reply.begin()) || readU16(reply.data() + 8) != OpDiscoveryReply) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  std::copy_n(reply.begin() + 10, RecordSize, record.begin());
  return true;
}

KVR_TcpSocket* KVR_ZelNetBus::createDirectCommunication(const KVR_ZelNetManualDeviceReference& reference,
                                                        int* familyOut, float* saltMsOut) {
  KVR_TcpSocket* socket = new (std::nothrow) KVR_TcpSocket();
  if (!socket) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  if (!socket->connectToHost(reference.address, reference.port, realMs(kConnectTimeoutMs))) {
    const KVR_ErrorCode error = getLastError();
    logErrorLine("[KVR_ZelNetBus::createDirectCommunication] cannot connect to " + reference.address.toString() + ":" +
                 std::to_string(reference.port));
    delete socket;
    if (getLastError() != error) KVR_SET_ERROR(error, "");
    return nullptr;
  }
  socket->setBlocking();
  socket->setTimeout(realMs(kSessionTimeoutMs));
  socket->setNoDelay();
  socket->flushReceive();
  if (!KVR_ZelNetDevice::authenticate(socket, reference.name, reference.password, familyOut, saltMsOut)) {
    const KVR_ErrorCode error = getLastError();
    socket->close();
    delete socket;
    // The login's own error, with its text, stays.
    if (getLastError() != error) KVR_SET_ERROR(error, "");
    return nullptr;
  }
  return socket;
}

KVR_TcpServer* KVR_ZelNetBus::getTcpServer() {
  KVR_MutexLocker locker(m_serverMutex);
  if (m_server) return m_server;
  const std::vector<unsigned short>& ports = KVR_ZelNetSettings::current().serverPorts;
  while (m_serverPortIndex < ports.size()) {
    KVR_TcpServer* server = new (std::nothrow) KVR_TcpServer();
    if (!server) {
      KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
      return nullptr;
    }
    const unsigned short asked = ports[m_serverPortIndex];
    // The port of the last attempt stays when every attempt fails.
    m_serverPort = asked;
    if (server->listen(asked, kServerBacklog)) {
      server->setTimeout(realMs(kServerTimeoutMs));
      m_serverPort = boundPort(*server, asked);
      m_server = server;
      return server;
    }
    const KVR_ErrorCode error = getLastError();
    server->close();
    delete server;
    if (error != KVR_Error_AddressInUse && error != KVR_Error_InvalidHandle) {
      logErrorLine("[KVR_ZelNetBus::getTcpServer] fail start listen");
      KVR_SET_ERROR(error, "");
      return nullptr;
    }
    ++m_serverPortIndex;
  }
  logErrorLine("[KVR_ZelNetBus::getTcpServer] fail start listen");
  KVR_SET_ERROR(KVR_Error_AddressInUse, "");
  return nullptr;
}

unsigned short KVR_ZelNetBus::getTcpServerPort() {
  // The listening port, or the last one tried when the server cannot start.
  getTcpServer();
  KVR_MutexLocker locker(m_serverMutex);
  return m_serverPort;
}

KVR_TcpSocket* KVR_ZelNetBus::createReverseCommunication(int familyIndex, const KVR_HostAddress& deviceAddress) {
  KVR_HostAddress host;
  for (const KVR_Network* network : getContext().networksManager().getUsedNetworks()) {
    if (network && network->isReachable(deviceAddress)) host = network->getAddress();
  }
  if (!host.isValid()) {
    logErrorLine("[KVR_ZelNetBus::createReverseCommunication] " + deviceAddress.toString() + " is not reachable");
    KVR_SET_ERROR(KVR_Error_DeviceDisconnected, "");
    return nullptr;
  }
  KVR_TcpServer* server = getTcpServer();
  if (!server) return nullptr;
  const unsigned short serverPort = getTcpServerPort();
  KVR_UdpSocket* udp = getSocket();
  if (!udp) return nullptr;
  // Several opens and probes wait side by side: whichever of them polls the
  // server hands each connection to the waiter of its peer's address, so no
  // wait holds up another's.
  ReverseWaiter me;
  me.address = deviceAddress.toIPv4Address();
  {
    KVR_MutexLocker locker(m_reverseMutex);
    if (m_reverseWaiters.empty()) server->setNonBlocking();
    m_reverseWaiters.push_back(&me);
  }
  const ReverseConnectionRequest request(familyIndex, host, serverPort);
  const unsigned short devicePort = KVR_ZelNetSettings::current().devicePort;
  const KVR_Clock& clock = KVR_Clock::current();
  // A probe gives up once its waits and pauses used up its own limit; each
  // counts what it was given, so other threads' waits do not shorten it.
  uint64_t budgetMs = pProbeLimitMs();
  const auto spend = [&budgetMs](uint64_t ms) {
    const uint64_t given = std::min(ms, budgetMs);
    if (budgetMs != UINT64_MAX) budgetMs -= given;
    return given;
  };
  const auto connected = [&] {
    KVR_MutexLocker locker(m_reverseMutex);
    return me.socket != nullptr;
  };
  for (int attempt = 1; attempt <= kReverseAttempts && !connected() && budgetMs > 0; ++attempt) {
    if (!udp->sendTo(request.data(), ReverseConnectionRequest::Size, deviceAddress, devicePort)) {
      const KVR_ErrorCode error = getLastError();
      if (error != KVR_Error_Timeout && error != KVR_Error_HostDown) break;
      clock.sleepMilliSeconds(spend(kSendFailurePauseMs));
      continue;
    }
    const uint64_t waitMs = spend(1000 + 1000 * static_cast<uint64_t>(attempt));
    const bool ready = pAwaitReverse(me, *server, waitMs);
    if (!connected() && !ready && budgetMs > 0) {
      clock.sleepMilliSeconds(spend(300 + 300 * static_cast<uint64_t>(attempt)));
    }
  }
  KVR_TcpSocket* accepted = nullptr;
  {
    KVR_MutexLocker locker(m_reverseMutex);
    m_reverseWaiters.erase(std::find(m_reverseWaiters.begin(), m_reverseWaiters.end(), &me));
    accepted = me.socket;
    if (m_reverseWaiters.empty()) {
      server->setBlocking();
      server->setTimeout(realMs(kServerTimeoutMs));
    }
    // Another waiter takes over the accepting.
    m_reverseCondition.wakeAll();
  }
  if (!accepted) {
    KVR_SET_ERROR(KVR_Error_DeviceDisconnected, "");
    return nullptr;
  }
  accepted->setBlocking();
  accepted->setTimeout(realMs(kServerTimeoutMs));
  accepted->setNoDelay();
  accepted->flushReceive();
  return accepted;
}

bool KVR_ZelNetBus::pAwaitReverse(ReverseWaiter& me, KVR_TcpServer& server, uint64_t waitMs) {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t deadline = clock.getElapsedMilliSeconds() + waitMs;
  bool ready = false;
  KVR_MutexLocker locker(m_reverseMutex);
  for (uint64_t now = clock.getElapsedMilliSeconds(); !me.socket && now < deadline;
       now = clock.getElapsedMilliSeconds()) {
    if (m_accepting) {
      // Another waiter polls the server and hands over what comes.
      clock.waitCondition(m_reverseCondition, m_reverseMutex, deadline - now);
      continue;
    }
    m_accepting = true;
    bool polled = false;
    KVR_TcpSocket* accepted = nullptr;
    KVR_HostAddress peer;
    // The server is polled without the reverse mutex.
    m_reverseMutex.unlock();
    polled = server.pool(realMs(deadline - now), true, false);
    if (polled) {
      accepted = new (std::nothrow) KVR_TcpSocket();
      if (accepted && !server.accept(accepted, &peer)) {
        delete accepted;
        accepted = nullptr;
        clock.sleepMilliSeconds(kAcceptFailurePauseMs);
      }
    }
    m_reverseMutex.lock();
    m_accepting = false;
    if (polled) ready = true;
    if (accepted) {
      // Only a peer with the address of a waiting device is kept.
      ReverseWaiter* owner = nullptr;
      for (ReverseWaiter* waiter : m_reverseWaiters) {
        if (!owner && !waiter->socket && waiter->address == peer.toIPv4Address()) owner = waiter;
      }
      if (owner) {
        owner->socket = accepted;
      } else {
        accepted->close();
        delete accepted;
      }
    }
    m_reverseCondition.wakeAll();
    if (!polled) break;
  }
  return ready || me.socket;
}
