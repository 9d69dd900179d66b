/*
 * Plays a Wi-Fi module in memory: four set-up calls turn their arguments into a line of text and
 * hand it to record, which appends it to calls and chooses between success and a scripted failure.
 * The remaining overrides give fixed answers and leave calls untouched, so the history holds
 * set-up steps alone. A test sets failing and failingOccurrence before the producer runs and
 * compares calls afterwards. Nothing here waits or keeps a configuration.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavrone/wifi/KVR_WifiInterface.h"
#include "runtime/KVR_Fail.h"

namespace production_sim {

// The Wi-Fi module of a device under production: records the set-up calls
// the producer makes ("wait 60000", "restore", "mode 3 default",
// "access point -1") and fails the one the test names. Everything else is
// refused with 19.
class SimWifiModule : public KVR_WifiInterface {
 public:
  explicit SimWifiModule(KVR_Device* owner) : KVR_WifiInterface(owner) {}

  // In call order, the failing call included. Nothing in this class empties it, so occurrences are
  // counted over the object's whole life unless the test clears it between runs.
  std::vector<std::string> calls;
  // The call (by its recorded text) that fails, and the how-manieth of its
  // kind (1 the first).
  std::string failing;
  // Counted per exact text: "mode 3" and "mode 3 default" count apart. With failing "wait 60000"
  // and 2 here, the first such wait succeeds, the second fails and the third succeeds again.
  int failingOccurrence = 1;

  // Returns at once whatever the timeout; the number goes into the text, so failing must name the
  // same timeout to match.
  bool waitReady(unsigned int timeoutMs) override { return record("wait " + std::to_string(timeoutMs)); }
  bool restoreModule() override { return record("restore"); }
  bool setWifiMode(uint8_t mode, bool saveAsDefault) override {
    return record("mode " + std::to_string(mode) + (saveAsDefault ? " default" : ""));
  }
  bool AP_setDefaultConfiguration(int32_t channel) override {
    return record("access point " + std::to_string(channel));
  }

  // Ethernet side.
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_address; }
  const KVR_HostAddress& getNetworkMask() override { return m_address; }
  bool getMac(std::vector<uint8_t>&) override { return refused(); }
  bool checkNetworkConnection(uint32_t) override { return refused(); }
  // A plain false without KVR_FAIL: for a question about support, no is an answer and not a failed
  // call.
  bool isDhcpReleaseSupported() override { return false; }
  bool canModifyIpConf(uint32_t) override { return false; }
  bool getIpConfUsedField(uint32_t, bool&, bool&, bool&, uint32_t&) override { return refused(); }
  bool setIpConf(uint32_t, bool, bool, const KVR_HostAddress&, const KVR_HostAddress&, const KVR_HostAddress&,
                 const std::vector<uint8_t>&, const std::list<KVR_HostAddress>&) override {
    return refused();
  }
  bool getIpConf(uint32_t, bool&, bool&, KVR_HostAddress&, KVR_HostAddress&, KVR_HostAddress&, std::vector<uint8_t>&,
                 std::list<KVR_HostAddress>&) override {
    return refused();
  }
  bool getDiscoveryRecordFlag() override { return false; }

  // The rest of the module, unused in production.
  bool getWifiMode(uint8_t&, bool) override { return refused(); }
  bool setUartConfiguration(const std::string&, unsigned, unsigned, unsigned, unsigned, bool) override {
    return refused();
  }
  bool getDhcpStates(bool&, bool&, bool) override { return refused(); }
  bool setDhcpStates(bool, bool, bool) override { return refused(); }
  bool STA_getDhcpState(bool&, bool) override { return refused(); }
  bool STA_setDhcpState(bool, bool) override { return refused(); }
  bool STA_getJoinedAccessPoint(KVR_WifiAccessPointRecord&, bool) override { return refused(); }
  bool STA_setScanOptions(bool) override { return refused(); }
  bool STA_scanAccessPoints(std::vector<KVR_WifiAccessPointRecord>&) override { return refused(); }
  bool STA_setIp(const KVR_HostAddress&, const KVR_HostAddress&, const KVR_HostAddress&, bool) override {
    return refused();
  }
  bool STA_setMac(const std::string&, bool) override { return refused(); }
  bool AP_getStations(std::vector<KVR_WifiStationRecord>&) override { return refused(); }
  bool STA_joinAccessPoint(const std::string&, const std::string&, bool) override { return refused(); }
  bool STA_quitAccessPoint() override { return refused(); }
  bool STA_startWps() override { return refused(); }
  bool STA_stopWps() override { return refused(); }
  bool AP_getDhcpState(bool&, bool) override { return refused(); }
  bool AP_setDhcpState(bool, bool) override { return refused(); }
  bool AP_setConfiguration(const std::string&, const std::string&, uint8_t, uint8_t, uint8_t, bool, bool, bool,
                           bool) override {
    return refused();
  }
  bool AP_getConfiguration(std::string&, std::string&, uint8_t&, uint8_t&, int32_t&, bool&, bool) override {
    return refused();
  }
  bool AP_setDhcpRange(bool, const std::string&, const std::string&, const std::string&, bool) override {
    return refused();
  }
  bool AP_setIp(const std::string&, bool) override { return refused(); }
  bool AP_setMac(const std::string&, bool) override { return refused(); }
  bool AP_getMac(std::string&, bool) override { return refused(); }
  bool getMultipleConnections(bool&) override { return refused(); }
  bool getTransparentMode(unsigned char&) override { return refused(); }
  bool closeConnection(bool, unsigned char) override { return refused(); }
  bool sendData(bool, unsigned char, unsigned char, bool, std::string, std::string) override { return refused(); }
  bool setMultipleConnections(unsigned char) override { return refused(); }
  bool getConnectionStatus(unsigned char&, std::vector<KVR_WifiConnectionRecord>&) override { return refused(); }
  bool setTransparentMode(bool) override { return refused(); }
  bool startConnection(unsigned char, std::string, std::string, std::string, std::string, std::string,
                       std::string) override {
    return refused();
  }
  bool testAt() override { return refused(); }
  bool resetModule() override { return refused(); }
  bool resetModuleHardware() override { return refused(); }
  bool getAddresses(KVR_HostAddress&, KVR_HostAddress&, std::vector<uint8_t>&, std::vector<uint8_t>&) override {
    return refused();
  }
  bool readFirmwareVersion(ExtendedFirmwareVersion&, FirmwareVersion&, unsigned long long&) override {
    return refused();
  }
  bool pSTA_getIp(KVR_HostAddress&, KVR_HostAddress&, KVR_HostAddress&, bool) override { return refused(); }
  // The listener is neither stored nor called, so code that waits for a Wi-Fi event gets none from
  // here.
  void addWifiEventListener(WifiEventListener*) override {}
  void removeWifiEventListener(WifiEventListener*) override {}
  uint32_t getModuleState() override { return 0; }
  bool isCustomCommandSupported() override { return false; }
  bool STA_eraseDefaultAccessPoint() override { return refused(); }

 private:
  // Appends before counting, so seen includes the present call and is 1 the first time. A call
  // made to fail is in calls too, which lets a test check that the producer stopped after it.
  bool record(const std::string& call) {
    calls.push_back(call);
    int seen = 0;
    for (const std::string& earlier : calls) seen += earlier == call ? 1 : 0;
    // Equality, not "at least": later repeats pass, so a test can script a retry that succeeds.
    if (call == failing && seen == failingOccurrence) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return true;
  }
  // Uses another error code than the scripted failure in record, so a test can tell a call this
  // module does not play from one it was told to fail.
  static bool refused() { return KVR_FAIL(KVR_Error_NotSupported, ""); }

  // Stays default-constructed; the two address getters need an object that outlives the call, as
  // they return a reference.
  KVR_HostAddress m_address;
};

}  // namespace production_sim
