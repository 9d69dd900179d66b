#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_IoPortInterface.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingItemChanger.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "runtime/KVR_Fail.h"
#include "sim/production/SimWifiModule.h"
#include "support/FakeZelDevice.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/shows/CsaTestSpecification.h"
#include "support/shows/RecordingFileManager.h"

// The facets of a device under production, in memory, each recording what
// the producer asked of it and answering as the test scripts it.
namespace production_sim {

// Buttons and contact ports whose states the test (or its operator) sets.
class SimIoPort : public KVR_IoPortInterface {
 public:
  std::vector<std::string> names;
  std::vector<bool> down;
  uint32_t portMask = 0;
  uint32_t portStates = 0;
  // Reads of a button state, by index.
  std::map<unsigned int, int> reads;

  void setButtons(std::vector<std::string> buttonNames) {
    names = std::move(buttonNames);
    down.assign(names.size(), false);
  }
  // Only the named button down (none for an unknown name).
  void pressOnly(const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) down[i] = names[i] == name;
  }

  bool getInputStates(uint32_t& states) override {
    states = portStates;
    return true;
  }
  uint32_t getInputMask() override { return portMask; }
  unsigned int getFunctionCount() override { return static_cast<unsigned int>(names.size()); }
  std::string getFunctionName(unsigned int index) override { return index < names.size() ? names[index] : ""; }
  bool getFunctionState(unsigned int index, bool& active) override {
    if (index >= names.size()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
    ++reads[index];
    active = down[index];
    return true;
  }
  unsigned int getIoPeripheralCount() override { return 0; }
  std::string getIoPeripheralName(unsigned int) override { return ""; }
  uint32_t getIoPeripheralFirmwareVersion(unsigned int) override { return 0; }
  bool getIoPeripheralState(unsigned int, bool&, uint32_t&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
};

// A device clock that runs offsetSeconds from a given host time.
class SimRtc : public KVR_RtcInterface {
 public:
  int64_t hostTime = 0;
  int64_t offsetSeconds = 0;
  bool readFails = false;
  std::vector<RtcData> written;

  bool getRtc(RtcData& out) override {
    if (readFails) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return out.fromTime(hostTime + offsetSeconds);
  }
  bool setRtc(const RtcData& date) override {
    written.push_back(date);
    return true;
  }
  int getDstRuleLevel() override { return 0; }
  bool getSunriseSunsetParam(int&, double&, double&) override { return false; }
  bool setSunriseSunsetParam(const int&, const double&, const double&) override { return false; }
  bool isWeekdayDstRule() override { return false; }
  bool getSimpleDstRule(uint8_t&, uint8_t&, uint8_t&, uint8_t&) override { return false; }
  bool getFullDstRule(FullDstParamStruct&) override { return false; }
  bool setSimpleDstRule(const uint8_t&, const uint8_t&, const uint8_t&, const uint8_t&) override { return false; }
  bool setFullDstRule(const FullDstParamStruct&) override { return false; }
  bool isNtpSupported() override { return false; }
  bool setNtp(bool, const std::string&) override { return false; }
  bool getNtp(bool&, std::string&) override { return false; }
};

// The MAC address, the DHCP release and the link check of adapter 0.
class SimEthernet : public KVR_EthernetInterface {
 public:
  std::vector<uint8_t> mac;
  bool macModifiable = true;
  std::vector<std::vector<uint8_t>> macsWritten;
  bool dhcpReleaseSupported = false;
  int dhcpReleases = 0;
  // The results of the link checks in turn; false once they run out.
  std::vector<bool> linkChecks;
  int linkChecksRun = 0;

  const KVR_HostAddress& getLocalNetworkAddress() override { return m_address; }
  const KVR_HostAddress& getNetworkMask() override { return m_address; }
  bool getMac(std::vector<uint8_t>& out) override {
    out = mac;
    return true;
  }
  bool checkNetworkConnection(uint32_t) override {
    const size_t index = static_cast<size_t>(linkChecksRun++);
    return index < linkChecks.size() && linkChecks[index];
  }
  bool releaseDhcp() override {
    ++dhcpReleases;
    return true;
  }
  bool isDhcpReleaseSupported() override { return dhcpReleaseSupported; }
  bool canModifyMac(uint32_t) const override { return macModifiable; }
  bool setMac(uint32_t, const std::vector<uint8_t>& value) override {
    macsWritten.push_back(value);
    mac = value;
    return true;
  }
  bool canModifyIpConf(uint32_t) override { return false; }
  bool getIpConfUsedField(uint32_t, bool&, bool&, bool&, uint32_t&) override { return false; }
  bool setIpConf(uint32_t, bool, bool, const KVR_HostAddress&, const KVR_HostAddress&, const KVR_HostAddress&,
                 const std::vector<uint8_t>&, const std::list<KVR_HostAddress>&) override {
    return false;
  }
  bool getIpConf(uint32_t, bool&, bool&, KVR_HostAddress&, KVR_HostAddress&, KVR_HostAddress&, std::vector<uint8_t>&,
                 std::list<KVR_HostAddress>&) override {
    return false;
  }
  bool getDiscoveryRecordFlag() override { return false; }

 private:
  KVR_HostAddress m_address;
};

// The computed stand-alone side: records erase, write and play.
class RecordingStandAlone : public CsaTestSpecification, public KVR_DmxComputedStandAloneInterface {
 public:
  RecordingStandAlone() : KVR_Object("RecordingStandAlone") {}

  // "erase", "write NAME in DIRECTORY", "enter", "leave", in order.
  std::vector<std::string> operations;

  uint64_t readShowMemorySize() override { return memory; }
  bool writeShow(KVR_CsaShow& show, const std::string& directory, bool) override {
    operations.push_back("write " + show.getName() + " in " + directory);
    return true;
  }
  bool writeShow(const std::vector<unsigned char>&) override { return false; }
  bool readProjectFile(const std::string&, std::vector<unsigned char>&, const std::string&) override { return false; }
  bool readShow(KVR_CsaShow&) override { return false; }
  bool readShow(std::vector<unsigned char>&) override { return false; }
  bool eraseShow() override {
    operations.push_back("erase");
    return true;
  }
  bool enterStandAloneMode() override {
    operations.push_back("enter");
    return true;
  }
  bool leaveStandAloneMode() override {
    operations.push_back("leave");
    return true;
  }
  bool isInStandAloneMode() override { return false; }
  uint32_t getShowVersionIntoDevice() override { return 0; }
};

// A peripheral firmware the device reports.
struct Peripheral {
  std::string name;
  bool canUpdate = true;
  bool needsUpdate = false;
  bool updateSucceeds = true;
};

// One of the maker's devices under production: a serial number, the
// firmware-management facet with scripted peripherals, two DMX universes
// wired back to back (what universe 1 sends arrives at universe 2's input,
// through the loop-back universe), and the facets above, each answered only
// while the test offers it.
class SimProductionDevice : public FakeZelDevice, public KVR_DmxIoInterface {
 public:
  static KVR_DmxUniverseConfiguration output(unsigned int channels = 512) { return {channels, false, true, false}; }
  static KVR_DmxUniverseConfiguration input(unsigned int channels = 512) { return {channels, true, false, false}; }

  __attribute__((noinline)) explicit SimProductionDevice(uint32_t serial,
                                                         std::vector<KVR_DmxUniverseConfiguration> ports = {output(),
                                                                                                            input()})
      : KVR_Object("SimProductionDevice"), FakeZelDevice(serial), m_ports(std::move(ports)) {
    firmwareVersion = 0x110;
    storage.memorySize = 1 << 20;
  }
  ~SimProductionDevice() override = default;

  // Facets by type; the firmware-management facet is the device's own.
  RecordedStorage storage;
  RecordingFileManager files{storage, this};
  SimIoPort io;
  SimRtc rtc;
  SimEthernet ethernet;
  RecordingStandAlone standAlone;
  SimWifiModule wifi{this};
  std::vector<KVR_InterfaceType> offered;
  // A type the device claims but cannot hand out.
  std::vector<KVR_InterfaceType> claimedOnly;

  void offer(std::initializer_list<KVR_InterfaceType> types) { offered.insert(offered.end(), types); }

  // What enterBootloaderModeAndGetDevice answers (null: it fails), and how
  // often it was asked.
  std::function<KVR_Device*()> bootloaderFactory;
  int bootloaderEntries = 0;
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override {
    ++bootloaderEntries;
    if (!bootloaderFactory) return static_cast<KVR_Device*>(nullptr);
    return bootloaderFactory();
  }

  // The restarts asked for, by their two flags; restartFails refuses them.
  std::vector<std::pair<bool, bool>> restarts;
  bool restartFails = false;
  bool pRestart(bool first, bool second) override {
    restarts.emplace_back(first, second);
    if (restartFails) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return true;
  }

  // The touch-key setting "S High sense" in the settings list (only while
  // withHighSense is set when the list is built) and the stores asked for,
  // each with its no-restart flag and the setting's value then.
  struct Store {
    bool noRestart;
    bool highSense;
    bool operator==(const Store&) const = default;
  };
  static constexpr uint32_t HighSenseId = 108;
  bool withHighSense = true;
  bool highSense = false;
  std::vector<Store> stores;
  bool storeFails = false;
  void createSettingItems() override {
    if (withHighSense) {
      addSettingItem(
          new KVR_SettingItem(HighSenseId, &m_settingValues, "Sensitive", "S High sense", "", KVR_Variant::BoolType));
    }
  }
  bool storeSettings(bool noRestart) override {
    stores.push_back({noRestart, highSense});
    if (storeFails) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return true;
  }
  using FakeZelDevice::storeSettings;

  // Peripherals and what was programmed.
  std::vector<Peripheral> peripherals;
  std::vector<std::string> updated;

  // The next sends of universe 1 arrive changed at universe 2.
  int corruptedSends = 0;
  // Universe 2 receives frames padded with zeros to its own length, as a
  // line carries a whole frame.
  bool padToInputLength = false;

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    if (contains(claimedOnly, type) || contains(offered, type)) return true;
    return FakeZelDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (contains(claimedOnly, type)) return nullptr;
    if (contains(offered, type)) {
      switch (type) {
        case KVR_InterfaceType_DmxIo:
          return static_cast<KVR_DmxIoInterface*>(this);
        case KVR_InterfaceType_IoPort:
          return &io;
        case KVR_InterfaceType_Rtc:
          return &rtc;
        case KVR_InterfaceType_Ethernet:
          return &ethernet;
        case KVR_InterfaceType_FileManager:
          return &files;
        case KVR_InterfaceType_Wifi:
          return &wifi;
        case KVR_InterfaceType_DmxComputedStandAlone:
          return static_cast<KVR_DmxComputedStandAloneInterface*>(&standAlone);
        default:
          return nullptr;
      }
    }
    return FakeZelDevice::getInterface(type);
  }

  unsigned int getPeripheralFirmwareCount() override { return static_cast<unsigned int>(peripherals.size()); }
  std::string getPeripheralName(unsigned int index) override { return peripherals.at(index).name; }
  bool canUpdatePeripheral(unsigned int index) override { return peripherals.at(index).canUpdate; }
  bool needUpdatePeripheral(unsigned int index) override { return peripherals.at(index).needsUpdate; }
  bool updatePeripheral(unsigned int index) override {
    const Peripheral& peripheral = peripherals.at(index);
    emitProgress(this, 1, 2, KVR_WString("Programming " + peripheral.name));
    if (!peripheral.updateSucceeds) return KVR_FAIL(KVR_Error_CommunicationError, "");
    updated.push_back(peripheral.name);
    return true;
  }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    auto* universe = new LoopbackDmxUniverse(m_ports.at(index), this, static_cast<uint16_t>(index));
    if (index < 2) m_wired[index] = universe;
    if (index == 0) {
      universe->onSend = [this](const std::vector<uint8_t>& packet) { carryToInput(packet); };
    }
    return universe;
  }
  unsigned int getUniversesCount() override { return static_cast<unsigned int>(m_ports.size()); }
  bool setDmxIoMode() override { return true; }
  bool applyDmxTunings() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }

  LoopbackDmxUniverse* universe(unsigned int index) { return static_cast<LoopbackDmxUniverse*>(getDmxUniverse(index)); }

 private:
  static bool contains(const std::vector<KVR_InterfaceType>& types, KVR_InterfaceType type) {
    for (KVR_InterfaceType entry : types) {
      if (entry == type) return true;
    }
    return false;
  }

  // Runs inside universe 1's send.
  void carryToInput(const std::vector<uint8_t>& packet) {
    LoopbackDmxUniverse* target = m_wired[1];
    if (!target) return;
    std::vector<uint8_t> frame = packet;
    if (corruptedSends > 0) {
      --corruptedSends;
      if (!frame.empty()) frame[0] = static_cast<uint8_t>(frame[0] + 1);
    }
    if (padToInputLength && frame.size() < target->getChannelsCount()) frame.resize(target->getChannelsCount(), 0);
    target->deliver(frame);
  }

  // Where the setting items keep their value.
  class SettingValues : public KVR_SettingItemChanger {
   public:
    explicit SettingValues(SimProductionDevice& device) : m_device(device) {}
    void getSettingValue(uint32_t id, KVR_Variant& value) override {
      if (id == HighSenseId) value = KVR_Variant(m_device.highSense);
    }
    bool setSettingValue(uint32_t id, const KVR_Variant& value) override {
      if (id != HighSenseId) return false;
      m_device.highSense = value.toBool();
      return true;
    }

   private:
    SimProductionDevice& m_device;
  };

  std::vector<KVR_DmxUniverseConfiguration> m_ports;
  LoopbackDmxUniverse* m_wired[2] = {nullptr, nullptr};
  SettingValues m_settingValues{*this};
};

}  // namespace production_sim
