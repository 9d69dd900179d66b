#include "sim/SimEsp82xxModule.h"

#include <chrono>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_WaitCondition.h"

SimEsp82xxModule::SimEsp82xxModule(KVR_Device* owner) : KVR_AtInterface(owner) {
  m_thread = std::thread([this] { run(); });
}

SimEsp82xxModule::~SimEsp82xxModule() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void SimEsp82xxModule::inject(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back({text, 0});
  }
  m_wake.notify_all();
}

bool SimEsp82xxModule::waitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return m_queue.empty() && !m_busy; });
}

std::vector<std::string> SimEsp82xxModule::sent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sent;
}

std::vector<bool> SimEsp82xxModule::modeSwitches() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_modeSwitches;
}

bool SimEsp82xxModule::startAt() {
  m_started = true;
  return true;
}

void SimEsp82xxModule::stopAt() {
  m_started = false;
}

bool SimEsp82xxModule::pEnableSerialToUsb(bool enable) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modeSwitches.push_back(enable);
  }
  if (m_failCommandMode.load()) {
    KVR_Object::setErrorD(14, "", true, __FILE__, __LINE__);
    return false;
  }
  m_commandMode = enable;
  return true;
}

bool SimEsp82xxModule::pSendAtCommand(const std::vector<uint8_t>& command, uint32_t) {
  const std::string bytes(command.begin(), command.end());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sent.push_back(bytes);
  if (!m_started.load()) {
    KVR_Object::setErrorD(105, "", true, __FILE__, __LINE__);
    return false;
  }
  if (m_failSends.load()) {
    KVR_Object::setErrorD(34, "", true, __FILE__, __LINE__);
    return false;
  }
  const SimEsp82xxScript::Answer answer = m_script.answer(bytes);
  if (!answer.silent) m_queue.push_back({answer.text, 0});
  if (!answer.followUp.empty()) m_queue.push_back({answer.followUp, answer.delayMs});
  m_wake.notify_all();
  return true;
}

void SimEsp82xxModule::run() {
  m_threadId = KVR_Thread::callingThreadID();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_stop) return;
    Output output = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    lock.unlock();
    if (output.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(output.delayMs));
    if (output.slip) {
      m_loader.receive(std::vector<uint8_t>(output.text.begin(), output.text.end()),
                       [this](const SimEsp8266RomLoader::Frame& frame) { pushSlipPacket(frame); });
    } else {
      deliver(output.text);
    }
    lock.lock();
    m_busy = false;
    if (m_queue.empty()) m_idle.notify_all();
  }
}

void SimEsp82xxModule::deliver(const std::string& text) {
  const size_t chunk = m_chunkSize.load() == 0 ? text.size() : m_chunkSize.load();
  for (size_t at = 0; at < text.size(); at += chunk) {
    std::string piece = text.substr(at, chunk);
    emitAtReply(std::vector<uint8_t>(piece.begin(), piece.end()));
  }
}

bool SimEsp82xxModule::startFlashSlip() {
  if (m_started.load() || m_flashMode.load()) {
    KVR_Object::setErrorD(24, "stop At before to enter FlashSlip mode", true, __FILE__, __LINE__);
    return false;
  }
  if (m_refuseFlashMode.load()) {
    KVR_Object::setErrorD(19, "", true, __FILE__, __LINE__);
    return false;
  }
  m_flashMode = true;
  return true;
}

bool SimEsp82xxModule::resetModule() {
  if (!m_flashMode.load()) {
    KVR_Object::setErrorD(24, "", true, __FILE__, __LINE__);
    return false;
  }
  ++m_loaderResets;
  return true;
}

bool SimEsp82xxModule::stopFlashSlip() {
  if (!m_flashMode.load()) {
    KVR_Object::setErrorD(24, "", true, __FILE__, __LINE__);
    return false;
  }
  m_flashMode = false;
  return true;
}

bool SimEsp82xxModule::sendSlipEnd() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_slipOut.push_back(SlipEnd);
  return true;
}

bool SimEsp82xxModule::sendSlipData(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (uint32_t i = 0; i < length; ++i) {
    if (data[i] == SlipEnd) {
      m_slipOut.insert(m_slipOut.end(), {SlipEscape, SlipEscapedEnd});
    } else if (data[i] == SlipEscape) {
      m_slipOut.insert(m_slipOut.end(), {SlipEscape, SlipEscapedEscape});
    } else {
      m_slipOut.push_back(data[i]);
    }
  }
  return true;
}

bool SimEsp82xxModule::flushSlip() {
  if (!m_flashMode.load()) {
    KVR_Object::setErrorD(24, "", true, __FILE__, __LINE__);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slipFlushes.push_back(m_slipOut);
    m_queue.push_back({std::string(m_slipOut.begin(), m_slipOut.end()), 0, true});
    m_slipOut.clear();
  }
  m_wake.notify_all();
  return true;
}

std::vector<std::vector<uint8_t>> SimEsp82xxModule::slipFlushes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_slipFlushes;
}

bool SimEsp82xxModule::clearSlipPackets() {
  m_packets.clear();
  return true;
}

bool SimEsp82xxModule::waitForSlipPacket(uint64_t timeoutMs) {
  return m_packets.waitForPacket(timeoutMs);
}

bool SimEsp82xxModule::takeSlipPacket(std::vector<uint8_t>& packet) {
  return m_packets.take(packet);
}

FakeWifiDevice::FakeWifiDevice() : KVR_Object("FakeWifiDevice") {}

FakeWifiDevice::~FakeWifiDevice() = default;

bool FakeWifiDevice::checkCallingThread(bool allowDeliveryThread) {
  if (!allowDeliveryThread && m_channel && KVR_Thread::callingThreadID() == m_channel->moduleThreadId()) {
    KVR_Object::setErrorD(63, "", true, __FILE__, __LINE__);
    return false;
  }
  return true;
}

bool FakeWifiDevice::readConfigurationBlock(std::vector<unsigned char>& block) {
  block.assign(64, 0);
  return true;
}

FakeEsp82xx::FakeEsp82xx(FakeWifiDevice* device, SimEsp82xxModule* channel, KVR_FirmwareManagementInterface* progress)
    : KVR_Object("FakeEsp82xx"), KVR_WifiInterface(device), KVR_WifiEsp82xx(device, channel, progress) {}

void FakeEsp82xx::setModuleStatuses(std::vector<NetworkStatus> statuses) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_statuses = std::move(statuses);
}

bool FakeEsp82xx::getNetworkStatus(NetworkStatus& status) {
  status = m_networkStatus.load();
  return true;
}

bool FakeEsp82xx::pReadModuleStatus(NetworkStatus& status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t read = static_cast<size_t>(m_statusReads++);
  status = m_statuses[read < m_statuses.size() ? read : m_statuses.size() - 1];
  return true;
}

bool FakeEsp82xx::resetModuleHardware() {
  ++m_hardwareResets;
  return true;
}

void ScaledWifiClock::sleepMilliSeconds(uint64_t ms) const {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(ms);
  }
  std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / m_scale));
  m_nowMs += ms;
}

bool ScaledWifiClock::waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const {
  // Long enough for the module thread to answer on a loaded machine.
  const uint64_t real = ms / m_scale;
  const bool woken = condition.wait(&mutex, real < MinimumRealWaitMs ? MinimumRealWaitMs : real);
  if (!woken) m_nowMs += ms;
  return woken;
}

std::vector<uint64_t> ScaledWifiClock::sleeps() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sleeps;
}
