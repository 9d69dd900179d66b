// The command engine of the Wi-Fi driver: the checks before a command, the
// exchange with the module, the collection of its replies on the channel's
// receiving thread, the events, and the module probe.
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVocabulary.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

constexpr unsigned int SendTimeoutMs = 5000;
constexpr uint32_t ProbeWaitMs = 2000;

}  // namespace

KVR_WifiEsp82xx::KVR_WifiEsp82xx(KVR_ZelDevice* owner, KVR_AtInterface* channel,
                                 KVR_FirmwareManagementInterface* progress)
    : KVR_Object("KVR_WifiEsp82xx"),
      KVR_WifiInterface(owner),
      KVR_ZelInternetInterface(owner),
      m_owner(owner),
      m_channel(channel),
      m_progress(progress) {
  if (m_channel) m_channel->addAtReplyListener(this);
}

KVR_WifiEsp82xx::~KVR_WifiEsp82xx() {
  if (m_channel) m_channel->removeAtReplyListener(this);
}

bool KVR_WifiEsp82xx::pCheckNotReentered() {
  if (m_owner && m_owner->getLockCount() == 1) return true;
  return KVR_FAIL(KVR_Error_WrongThread, "");
}

bool KVR_WifiEsp82xx::pCheckThread() {
  if (!m_owner) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return m_owner->checkCallingThread(false);
}

bool KVR_WifiEsp82xx::pCheckLink() {
  if (m_owner && m_owner->isCommunicationOpen()) return true;
  return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
}

bool KVR_WifiEsp82xx::pIsWifiAvailable() {
  NetworkStatus status = NetworkStatus_Booting;
  if (!getNetworkStatus(status)) return false;
  if (status < NetworkStatus_PeripheralInitialized) {
    return KVR_FAIL(KVR_Error_WifiAdapterDefective, "");
  }
  if (!m_channel || !m_channel->isAtStarted()) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  return true;
}

bool KVR_WifiEsp82xx::pCommandMode(bool on) {
  if (!m_channel) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return m_channel->enableSerialToUsb(on);
}

bool KVR_WifiEsp82xx::pSend(const std::string& command) {
  return m_channel->sendAtCommand(std::vector<uint8_t>(command.begin(), command.end()), SendTimeoutMs);
}

bool KVR_WifiEsp82xx::pExpectAtReply(const std::string& expectedEcho) {
  KVR_MutexLocker locker(m_replyLock);
  m_done = false;
  m_waiting = true;
  m_reply.clear();
  m_expectedEcho = expectedEcho;
  return true;
}

void KVR_WifiEsp82xx::pResetAtReply() {
  KVR_MutexLocker locker(m_replyLock);
  m_waiting = false;
  m_reply.clear();
  m_expectedEcho.clear();
}

bool KVR_WifiEsp82xx::pWaitAtReply(uint32_t timeoutMs) {
  if (!m_channel || !m_channel->isAtStarted()) {
    return KVR_FAIL(KVR_Error_InternalError, "at not started");
  }
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  KVR_MutexLocker locker(m_replyLock);
  while (!m_done) {
    const uint64_t elapsed = clock.getElapsedMilliSeconds() - start;
    if (elapsed >= timeoutMs) break;
    clock.waitCondition(m_replyCondition, m_replyLock, timeoutMs - elapsed);
  }
  m_waiting = false;
  if (m_done) return true;
  return KVR_FAIL(KVR_Error_KvrTimeout, "");
}

std::string KVR_WifiEsp82xx::pTakeReply() {
  KVR_MutexLocker locker(m_replyLock);
  return m_reply;
}

bool KVR_WifiEsp82xx::pExchange(const std::string& command, const std::string& expectedEcho, uint32_t waitMs,
                                std::string& reply, bool modeOffRequired) {
  if (!pCommandMode(true)) return false;
  pExpectAtReply(expectedEcho);
  if (!pSend(command)) {
    pResetAtReply();
    KVR_ErrorCode sendError = getLastError();
    pCommandMode(false);
    if (getLastError() != sendError) setErrorD(sendError, "", true, __FILE__, __LINE__);
    return false;
  }
  bool answered = pWaitAtReply(waitMs);
  KVR_ErrorCode waitError = getLastError();
  bool modeOff = pCommandMode(false);
  if (!answered) {
    if (getLastError() != waitError) setErrorD(waitError, "", true, __FILE__, __LINE__);
    return false;
  }
  if (!modeOff && modeOffRequired) return false;
  reply = pTakeReply();
  return true;
}

// The receiving thread: collect printable text and line ends; a reply ends
// on a terminator line, and is accepted when it holds the armed echo.
void KVR_WifiEsp82xx::onAtReply(std::vector<uint8_t> chunk) {
  {
    KVR_MutexLocker locker(m_replyLock);
    if (!m_waiting && !m_wpsListening.load()) return;
  }
  std::vector<uint32_t> events;
  for (uint8_t byte : chunk) {
    const bool printable = byte >= 32 && byte <= 126;
    if (!printable && byte != '\r' && byte != '\n') {
      m_pending.clear();
      continue;
    }
    if (m_pending.size() >= MaxPendingText) m_pending.clear();
    m_pending.push_back(static_cast<char>(byte));
    const bool complete = pIsReplyComplete(m_pending, events);
    for (uint32_t event : events) pEmitEvent(event);
    events.clear();
    if (!complete) continue;
    {
      KVR_MutexLocker locker(m_replyLock);
      if (!m_waiting && !m_wpsListening.load()) {
        // Nobody listens any more: the reply is no one's.
      } else if (m_expectedEcho.empty() || m_pending.find(m_expectedEcho) != std::string::npos) {
        m_reply = m_pending;
        m_done = true;
        m_replyCondition.wakeAll();
      } else {
        m_reply.clear();
      }
    }
    m_pending.clear();
  }
}

bool KVR_WifiEsp82xx::pIsReplyComplete(const std::string& pending, std::vector<uint32_t>& events) {
  using namespace KVR_Esp82xxAt;
  for (std::string_view end : {Ok, NoChange, Error, Fail, Busy, SendOk, SendFail}) {
    if (KVR_Esp82xx_EndsWithLine(pending, end)) return true;
  }
  if (KVR_Esp82xx_EndsWithLine(pending, WifiConnected)) {
    events.push_back(WifiEvent_Connected);
  } else if (KVR_Esp82xx_EndsWithLine(pending, WifiDisconnect)) {
    events.push_back(WifiEvent_Disconnected);
  } else if (KVR_Esp82xx_EndsWithLine(pending, WifiGotIp)) {
    events.push_back(WifiEvent_GotIp);
  } else if (KVR_Esp82xx_EndsWithLine(pending, WpsSuccess)) {
    events.push_back(WifiEvent_WpsSucceeded);
    return true;
  } else if (KVR_Esp82xx_EndsWithLine(pending, WpsFail)) {
    events.push_back(WifiEvent_WpsFailed);
    return true;
  }
  return false;
}

void KVR_WifiEsp82xx::pEmitEvent(uint32_t event) {
  KVR_Device* device = m_owner;
  m_eventListeners.emit(&WifiEventListener::onWifiEvent, device, event);
}

void KVR_WifiEsp82xx::addWifiEventListener(WifiEventListener* listener) {
  if (listener) m_eventListeners.addListener(listener);
}

void KVR_WifiEsp82xx::removeWifiEventListener(WifiEventListener* listener) {
  if (listener) m_eventListeners.removeListener(listener);
}

bool KVR_WifiEsp82xx::pTestAt() {
  if (!pCheckNotReentered()) {
    logErrorLine("[KVR_WifiEsp82xx::pTestAt] Lock count:" + std::to_string(m_owner ? m_owner->getLockCount() : 0));
    return KVR_FAIL(KVR_Error_WrongThread, "");
  }
  if (!m_owner->isCommunicationOpen()) {
    return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  }
  if (!m_channel || !m_channel->isAtStarted()) {
    return KVR_FAIL(KVR_Error_WifiAdapterDefective, "AT Not Started");
  }
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::Probe), std::string(KVR_Esp82xxAt::ProbeEcho), ProbeWaitMs, reply, true)) {
    return false;
  }
  size_t cursor = 0;
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::waitAtReady(uint32_t timeoutMs) {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    if (pTestAt()) return true;
    KVR_ErrorCode error = getLastError();
    if (error != 17 && error != 29) return false;
    if (clock.getElapsedMilliSeconds() - start >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
    uint64_t pause = timeoutMs / 100;
    clock.sleepMilliSeconds(pause < 50 ? 50 : pause);
  }
}
