/*
 * Runs a DMX universe and an RDM responder in memory. A DMX frame is recorded and handed to the
 * loop target on the sender's own thread, while an RDM frame is recorded, answered from the
 * responder's script and queued for a line thread, which passes the events to rdmReceive. Sent
 * frames sit under one mutex, the queue and its flags under another, and both are released before
 * calls into the engine, so callbacks may use this object again.
 */
#include "support/LoopbackDmxUniverse.h"

#include "support/RdmTestFrames.h"

void FakeRdmResponder::script(Answer answer) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_script.push_back(std::move(answer));
}

void FakeRdmResponder::ack(std::vector<uint8_t> data) {
  // The reply is built when the request arrives, because it is made from that request; data is
  // captured by value and so outlives this call.
  script([this, data](const std::vector<uint8_t>& request) {
    return RdmLineEvents{{0, rdmtest::reply(request, m_uid, 0, data)}};
  });
}

void FakeRdmResponder::nack(uint16_t reason) {
  script([this, reason](const std::vector<uint8_t>& request) {
    // The reason travels high byte first: 0x0102 becomes the bytes 0x01, 0x02.
    std::vector<uint8_t> data = {static_cast<uint8_t>(reason >> 8), static_cast<uint8_t>(reason)};
    return RdmLineEvents{{0, rdmtest::reply(request, m_uid, 2, data)}};
  });
}

void FakeRdmResponder::overflow(std::vector<uint8_t> data) {
  script([this, data](const std::vector<uint8_t>& request) {
    return RdmLineEvents{{0, rdmtest::reply(request, m_uid, 3, data)}};
  });
}

void FakeRdmResponder::timer(uint16_t hundredsOfMs) {
  script([this, hundredsOfMs](const std::vector<uint8_t>& request) {
    std::vector<uint8_t> data = {static_cast<uint8_t>(hundredsOfMs >> 8), static_cast<uint8_t>(hundredsOfMs)};
    return RdmLineEvents{{0, rdmtest::reply(request, m_uid, 1, data)}};
  });
}

void FakeRdmResponder::silent() {
  script([](const std::vector<uint8_t>&) { return RdmLineEvents{}; });
}

void FakeRdmResponder::noReply() {
  raw(2, {});
}

void FakeRdmResponder::raw(uint16_t status, std::vector<uint8_t> bytes) {
  script([status, bytes](const std::vector<uint8_t>&) { return RdmLineEvents{{status, bytes}}; });
}

void FakeRdmResponder::reportWhenUnscripted(int status) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_unscriptedStatus = status;
}

RdmLineEvents FakeRdmResponder::answer(const std::vector<uint8_t>& request) {
  Answer next;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_script.empty()) {
      if (m_unscriptedStatus < 0) return RdmLineEvents{};
      return RdmLineEvents{{static_cast<uint16_t>(m_unscriptedStatus), {}}};
    }
    next = std::move(m_script.front());
    m_script.pop_front();
  }
  // Runs after the lock is released, so an answer may itself call script() on this responder
  // without deadlock.
  return next(request);
}

LoopbackDmxUniverse::LoopbackDmxUniverse(const KVR_DmxUniverseConfiguration& configuration, KVR_Device* owner,
                                         uint16_t number, bool channelCountByTuning)
    : KVR_Object("LoopbackDmxUniverse"),
      KVR_DmxUniverse(configuration, owner, number, channelCountByTuning),
      m_line([this] { lineLoop(); }) {}

LoopbackDmxUniverse::~LoopbackDmxUniverse() {
  {
    std::lock_guard<std::mutex> guard(m_lineMutex);
    // Set under the mutex so the line thread cannot miss it between testing its condition and
    // going to sleep.
    m_stopLine = true;
  }
  m_lineChanged.notify_all();
  m_line.join();
}

bool LoopbackDmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  std::vector<uint8_t> packet(count);
  frame.copyTo(packet.data(), count);
  {
    std::lock_guard<std::mutex> guard(m_recordMutex);
    m_sentPackets.push_back(packet);
  }
  if (onSend) onSend(packet);
  if (m_loopTarget) m_loopTarget->deliver(packet);
  return true;
}

std::vector<std::vector<uint8_t>> LoopbackDmxUniverse::sentPackets() {
  std::lock_guard<std::mutex> guard(m_recordMutex);
  return m_sentPackets;
}

void LoopbackDmxUniverse::deliver(const std::vector<uint8_t>& bytes) {
  pFrameReceived(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void LoopbackDmxUniverse::deliverBuffer(const KVR_DmxSecuredBuffer& frame, unsigned int status) {
  dmxReceived(getOwnerDevice(), getUniverseNumber(), status, frame);
}

void LoopbackDmxUniverse::storeOnly(const std::vector<uint8_t>& bytes) {
  setDmxInBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

bool LoopbackDmxUniverse::sendRdmFrame(const std::vector<uint8_t>& frame) {
  // A refused frame is neither recorded nor shown to the responder, so the script does not
  // advance.
  if (m_rdmSendError != 0) {
    setErrorD(m_rdmSendError, "", true, __FILE__, __LINE__);
    return false;
  }
  // Clearing comes before this frame's events are queued: done later, it could wipe out the ready
  // report the line thread had just delivered, and the next send would wait for it.
  if (m_reportsReady) {
    waitRdmTransportReady();
    pClearTransportReady();
  }
  {
    std::lock_guard<std::mutex> guard(m_recordMutex);
    m_rdmFrames.push_back(frame);
  }
  RdmLineEvents events = m_responder.answer(frame);
  // Ready goes in front of the answer, and makes the list non-empty even when the responder is
  // silent.
  if (m_reportsReady) events.insert(events.begin(), {1, {}});
  lineEvents(std::move(events));
  return true;
}

std::vector<std::vector<uint8_t>> LoopbackDmxUniverse::rdmFramesSent() {
  std::lock_guard<std::mutex> guard(m_recordMutex);
  return m_rdmFrames;
}

void LoopbackDmxUniverse::lineEvents(RdmLineEvents events) {
  if (events.empty()) return;
  {
    std::lock_guard<std::mutex> guard(m_lineMutex);
    m_lineQueue.push_back(std::move(events));
  }
  m_lineChanged.notify_all();
}

void LoopbackDmxUniverse::drainLine() {
  std::unique_lock<std::mutex> lock(m_lineMutex);
  // An empty queue is not enough, since the last batch is taken off it before it is handed over.
  // Called from a callback on the line thread, this would wait for itself.
  m_lineChanged.wait(lock, [this] { return m_lineQueue.empty() && !m_lineBusy; });
}

void LoopbackDmxUniverse::lineLoop() {
  std::unique_lock<std::mutex> lock(m_lineMutex);
  for (;;) {
    m_lineChanged.wait(lock, [this] { return m_stopLine || !m_lineQueue.empty(); });
    // The queue is empty here only on stop, so batches queued before destruction are still handed
    // over.
    if (m_lineQueue.empty()) return;
    RdmLineEvents events = std::move(m_lineQueue.front());
    m_lineQueue.pop_front();
    m_lineBusy = true;
    lock.unlock();
    for (auto& [status, bytes] : events) rdmReceive(status, bytes);
    lock.lock();
    m_lineBusy = false;
    m_lineChanged.notify_all();
  }
}
