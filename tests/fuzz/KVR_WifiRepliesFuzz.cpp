// The Wi-Fi module's AT replies and its ROM loader's answers, read by the
// Wi-Fi driver's real code through the test module.
//
// The module answers on the sending thread, at once, from the input, so that
// nothing depends on thread timing; the library clock is a manual one, so a
// command the input leaves unanswered times out without waiting.
//
// The first input byte chooses the driver operation to start with (bits 0 to
// 6); all operations then run in turn, and with bit 7 set the flash steps
// after them. The rest is a list of answers, used in order:
//   AT command: a flag byte, a 16-bit little-endian length (modulo 4096) and
//     the text. Flag bit 0 sends the text alone, else after the command's
//     echo as the module gives it; bits 1 to 3 times 7 is the size of the
//     pieces it arrives in (0: whole).
//   ROM loader wait: a 16-bit length (modulo 1024) and the decoded frame.
//     Once the input is used up the simulated loader answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kavrone/runtime/KVR_Object.h"
#include "sim/SimEsp82xxModule.h"
#include "support/ManualClock.h"

namespace {

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string bytes(size_t length) {
    if (length > size - at) length = size - at;
    std::string out(reinterpret_cast<const char*>(data + at), length);
    at += length;
    return out;
  }
};

// The test module, answering from the input on the caller's thread.
class InputModule : public SimEsp82xxModule {
 public:
  InputModule(KVR_Device* owner, Input& input) : SimEsp82xxModule(owner), m_input(input) {}

  bool pSendAtCommand(const std::vector<uint8_t>& command, uint32_t) override {
    if (!isAtStarted()) return false;
    if (m_input.empty()) return true;  // no answer: the driver's wait runs out
    const uint8_t flags = m_input.byte();
    size_t length = m_input.byte();
    length = (length | size_t(m_input.byte()) << 8) % 4096;
    std::string text = m_input.bytes(length);
    if (!(flags & 1)) {
      const std::string sent(command.begin(), command.end());
      text = sent.substr(0, sent.find("\r\n")) + "\r\r\n" + text;
    }
    const size_t piece = ((flags >> 1) & 7) * 7;
    for (size_t at = 0; at < text.size(); at += piece ? piece : text.size()) {
      const std::string part = text.substr(at, piece ? piece : text.size());
      emitAtReply(std::vector<uint8_t>(part.begin(), part.end()));
    }
    return true;
  }

  // The request frame in flight, as the loader decodes it from SLIP.
  bool sendSlipEnd() override {
    m_wire.push_back(SlipEnd);
    return true;
  }
  bool sendSlipData(const uint8_t* data, uint32_t length) override {
    for (uint32_t i = 0; i < length; ++i) {
      if (data[i] == SlipEnd || data[i] == SlipEscape) {
        m_wire.push_back(SlipEscape);
        m_wire.push_back(data[i] == SlipEnd ? SlipEscapedEnd : SlipEscapedEscape);
      } else {
        m_wire.push_back(data[i]);
      }
    }
    return true;
  }
  // The loader of the input in hand (the module's own would keep every
  // request of the whole run).
  void useLoader(SimEsp8266RomLoader* loader) { m_loader = loader; }
  bool flushSlip() override {
    if (!inFlashMode() || !m_loader) return false;
    m_loaderAnswers.clear();
    m_loader->receive(m_wire, [this](const SimEsp8266RomLoader::Frame& frame) { m_loaderAnswers.push_back(frame); });
    m_wire.clear();
    return true;
  }
  // Each wait gets the next frame of the input, then the loader's answers.
  bool waitForSlipPacket(uint64_t) override {
    if (!m_input.empty()) {
      size_t length = m_input.byte();
      length = (length | size_t(m_input.byte()) << 8) % 1024;
      const std::string frame = m_input.bytes(length);
      pushSlipPacket(std::vector<uint8_t>(frame.begin(), frame.end()));
      return true;
    }
    if (m_loaderAnswers.empty()) return false;
    for (const auto& frame : m_loaderAnswers) pushSlipPacket(frame);
    m_loaderAnswers.clear();
    return true;
  }

 private:
  Input& m_input;
  SimEsp8266RomLoader* m_loader = nullptr;
  std::vector<uint8_t> m_wire;
  std::vector<SimEsp8266RomLoader::Frame> m_loaderAnswers;
};

class FuzzDriver : public FakeEsp82xx {
 public:
  FuzzDriver(FakeWifiDevice* device, SimEsp82xxModule* channel)
      : KVR_Object("FuzzDriver"), KVR_WifiInterface(device), FakeEsp82xx(device, channel) {}
  using KVR_WifiEsp82xx::espcomm_upload_mem;
  using KVR_WifiEsp82xx::pEspFlashBegin;
  using KVR_WifiEsp82xx::pEspFlashEnd;
  using KVR_WifiEsp82xx::pEspSync;
};

// The AT operations that read what the module answers.
const std::vector<std::function<void(FuzzDriver&)>>& operations() {
  static const std::vector<std::function<void(FuzzDriver&)>> list = {
      [](FuzzDriver& d) { d.testAt(); },
      [](FuzzDriver& d) {
        KVR_WifiEsp82xx::ModuleVersion version;
        d.getModuleVersion(version);
        d.isModuleUpdateNeeded();
      },
      [](FuzzDriver& d) {
        uint8_t mode = 0;
        d.getWifiMode(mode, false);
        d.getWifiMode(mode, true);
      },
      [](FuzzDriver& d) {
        bool station = false, accessPoint = false;
        d.getDhcpStates(station, accessPoint, false);
        d.STA_getDhcpState(station, true);
      },
      [](FuzzDriver& d) {
        KVR_HostAddress ip, gateway, mask;
        d.pSTA_getIp(ip, gateway, mask, false);
      },
      [](FuzzDriver& d) {
        KVR_HostAddress ap, station;
        std::vector<uint8_t> apMac, stationMac;
        d.getAddresses(ap, station, apMac, stationMac);
      },
      [](FuzzDriver& d) {
        std::vector<KVR_WifiEsp82xx::StationRecord> list;
        d.AP_getStations(list);
      },
      [](FuzzDriver& d) {
        std::string ssid, password;
        uint8_t channel = 0, encryption = 0;
        int32_t maxStations = 0;
        bool hidden = false;
        d.AP_getConfiguration(ssid, password, channel, encryption, maxStations, hidden, true);
      },
      [](FuzzDriver& d) {
        std::string mac;
        d.AP_getMac(mac, false);
      },
      [](FuzzDriver& d) {
        KVR_WifiEsp82xx::AccessPointRecord record;
        d.STA_getJoinedAccessPoint(record, false);
      },
      [](FuzzDriver& d) {
        std::vector<KVR_WifiEsp82xx::AccessPointRecord> list;
        d.STA_scanAccessPoints(list);
      },
      [](FuzzDriver& d) { d.STA_joinAccessPoint("Stage net", "a secret", false); },
      [](FuzzDriver& d) { d.STA_startWps(); },
      [](FuzzDriver& d) {
        bool enabled = false;
        unsigned char mode = 0;
        d.getMultipleConnections(enabled);
        d.getTransparentMode(mode);
      },
      [](FuzzDriver& d) {
        unsigned char status = 0;
        std::vector<KVR_WifiEsp82xx::ConnectionRecord> list;
        d.getConnectionStatus(status, list);
      },
      [](FuzzDriver& d) {
        d.startConnection(1, "TCP", "192.168.1.10", "80", "", "", "");
        d.sendData(true, 1, 5, false, "hello", "");
        d.closeConnection(true, 1);
      },
      [](FuzzDriver& d) {
        std::vector<uint8_t> mac;
        d.getMac(mac);
        bool enable = false, dhcp = false;
        KVR_HostAddress address, mask, gateway;
        std::list<KVR_HostAddress> dns;
        d.getCurrentIpConf(1, enable, dhcp, address, mask, gateway, mac, dns);
        d.getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns);
      },
      [](FuzzDriver& d) {
        FuzzDriver::UpnpInformations informations;
        d.getUpnpInformations(&informations);
        d.isCustomCommandSupported();
      },
  };
  return list;
}

// The loader steps of a module update, over two erased blocks.
void flash(FuzzDriver& driver, InputModule& module) {
  module.stopAt();
  if (!module.startFlashSlip()) return;
  if (driver.pEspSync() && driver.pEspFlashBegin(2048, 0x1000)) {
    const std::vector<uint8_t> erased(2048, 0xFF);
    driver.espcomm_upload_mem(0x1000, erased.data(), uint32_t(erased.size()), 0, 100, 100);
  }
  driver.pEspFlashEnd();
  module.stopFlashSlip();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One device and module for the process: a module starts a thread. Each
  // input gets a fresh driver, and a fresh loader when it flashes.
  static struct Rig {
    Rig() {
      device.setSettings(&settings);
      device.setChannel(&module);
    }
    ManualClock clock;
    Input input;
    FakeWifiSettings settings;
    FakeWifiDevice device;
    InputModule module{&device, input};
  } rig;
  quietLibraryLogs();
  if (size < 1) return 0;
  rig.clock.setMilliSeconds(0);
  rig.input = Input{data + 1, size - 1};
  // The loader holds a whole flash: only inputs that flash get one.
  std::unique_ptr<SimEsp8266RomLoader> loader;
  if (data[0] & 0x80) loader = std::make_unique<SimEsp8266RomLoader>();
  rig.module.useLoader(loader.get());
  if (rig.module.inFlashMode()) rig.module.stopFlashSlip();
  rig.module.startAt();
  {
    FuzzDriver driver(&rig.device, &rig.module);
    driver.setUpnpSupported(true);
    const auto& list = operations();
    for (size_t i = 0; i < list.size(); ++i) list[(data[0] + i) % list.size()](driver);
    if (loader) flash(driver, rig.module);
  }
  rig.module.useLoader(nullptr);
  return 0;
}
