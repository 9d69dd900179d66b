#include "sim/usb/capabilities/SimAtModule.h"

#include <algorithm>
#include <chrono>

#include "sim/usb/SimUsbHost.h"

namespace {

// The SLIP framing bytes the module's boot loader speaks.
constexpr uint8_t SlipEnd = 0xC0;
constexpr uint8_t SlipEscape = 0xDB;
constexpr uint8_t SlipEscapedEnd = 0xDC;
constexpr uint8_t SlipEscapedEscape = 0xDD;

constexpr uint8_t RequestWifiModule = 0x48;
constexpr uint8_t RequestNetworkStatus = 0x49;

// The answer at index, the last one once the list ran out.
template <class T>
T nthOrLast(const std::vector<T>& values, int index) {
  if (values.empty()) return T{};
  return values[std::min<size_t>(static_cast<size_t>(index), values.size() - 1)];
}

std::vector<uint8_t> slipFrame(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out = {SlipEnd};
  for (uint8_t byte : frame) {
    if (byte == SlipEnd) {
      out.insert(out.end(), {SlipEscape, SlipEscapedEnd});
    } else if (byte == SlipEscape) {
      out.insert(out.end(), {SlipEscape, SlipEscapedEscape});
    } else {
      out.push_back(byte);
    }
  }
  out.push_back(SlipEnd);
  return out;
}

// How often the module's thread looks for a held IN transfer while output
// waits for one (the channel re-arms on the completion thread).
constexpr auto ReleasePoll = std::chrono::milliseconds(2);

}  // namespace

SimAtModule::SimAtModule(SimUsbHost& host, std::shared_ptr<SimUsbDevice> device, uint8_t outEndpoint,
                         uint8_t inEndpoint)
    : m_host(host), m_device(std::move(device)), m_out(outEndpoint), m_in(inEndpoint) {
  m_script.startAt();
  m_script.addAtReplyListener(this);
  install();
  m_thread = std::thread([this] { run(); });
}

SimAtModule::~SimAtModule() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  m_script.removeAtReplyListener(this);
  // The device may outlive the module: its registers go with it.
  m_device->withFirmware([this](SimFirmware& firmware) {
    firmware.removeRequest(RequestWifiModule, false);
    firmware.removeRequest(RequestWifiModule, true);
    firmware.removeRequest(RequestNetworkStatus, true);
    const auto stall = [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::stall(); };
    firmware.onBulk(m_out, stall);
    firmware.onBulk(m_in, stall);
  });
}

void SimAtModule::install() {
  m_device->addFault(SimFault::endpoint(m_in).hold().always());
  m_device->withFirmware([this](SimFirmware& firmware) {
    firmware.onRequest(RequestWifiModule, false, [this](const SimControl& control) {
      std::lock_guard<std::mutex> lock(m_mutex);
      switch (control.wIndex) {
        case 0:
          m_romLoader = true;
          ++m_romLoaderStarts;
          break;
        case 1:
          m_romLoader = false;
          break;
        case 2:
          if (control.data.size() != 4) return SimAnswer::stall();
          m_bridge = control.data[0] != 0;
          break;
        case 3:
          ++m_restoreStarts;
          break;
        default:
          return SimAnswer::stall();
      }
      return SimAnswer::ack();
    });
    firmware.onRequest(RequestWifiModule, true, [this](const SimControl& control) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (control.wIndex == 3) {
        int32_t result = nthOrLast(m_restoreResults, m_restoreReads++);
        return SimAnswer::bytes(simLittleEndian(static_cast<uint32_t>(result), 4));
      }
      if (control.wIndex == 4) return SimAnswer::bytes({m_moduleState});
      return SimAnswer::stall();
    });
    firmware.onRequest(RequestNetworkStatus, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(simLittleEndian(nthOrLast(m_statuses, m_statusReads++), 4));
    });
    firmware.onBulk(m_out, [this](uint8_t, const uint8_t* data, uint32_t length) {
      std::vector<uint8_t> bytes(data, data + length);
      std::unique_lock<std::mutex> lock(m_mutex);
      m_writes.push_back(bytes);
      if (!m_bridge) return SimAnswer::ack();
      if (m_romLoader) {
        loader().receive(bytes, [this](const SimEsp8266RomLoader::Frame& frame) { queueOutput(slipFrame(frame)); });
      } else {
        lock.unlock();
        m_script.pSendAtCommand(bytes, 0);
      }
      return SimAnswer::ack();
    });
    firmware.onBulk(m_in, [this](uint8_t, const uint8_t*, uint32_t length) {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::vector<uint8_t> chunk;
      while (!m_output.empty() && chunk.size() < length) {
        chunk.push_back(m_output.front());
        m_output.pop_front();
      }
      return SimAnswer::bytes(std::move(chunk));
    });
  });
}

void SimAtModule::queueOutput(const std::vector<uint8_t>& bytes) {
  m_output.insert(m_output.end(), bytes.begin(), bytes.end());
  m_kick = true;
  m_wake.notify_all();
}

void SimAtModule::onAtReply(std::vector<uint8_t> reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  queueOutput(reply);
}

void SimAtModule::print(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  queueOutput(bytes);
}

void SimAtModule::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait_for(lock, ReleasePoll, [this] { return m_stop || m_kick; });
    if (m_stop) return;
    m_kick = false;
    if (m_output.empty()) continue;
    lock.unlock();
    if (m_host.heldCount() > 0) m_host.releaseHeld();
    lock.lock();
  }
}

void SimAtModule::setNetworkStatuses(std::vector<uint32_t> statuses) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_statuses = std::move(statuses);
  m_statusReads = 0;
}

int SimAtModule::networkStatusReads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statusReads;
}

void SimAtModule::setModuleState(uint8_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_moduleState = state;
}

void SimAtModule::setRestoreResults(std::vector<int32_t> results) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_restoreResults = std::move(results);
  m_restoreReads = 0;
}

int SimAtModule::restoreStarts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_restoreStarts;
}

int SimAtModule::restoreReads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_restoreReads;
}

bool SimAtModule::isBridgeOn() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bridge;
}

bool SimAtModule::isInRomLoader() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_romLoader;
}

int SimAtModule::romLoaderStarts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_romLoaderStarts;
}

std::vector<std::vector<uint8_t>> SimAtModule::writes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writes;
}
