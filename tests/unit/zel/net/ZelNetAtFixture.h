#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/net/KVR_ZelNetAt.h"
#include "kavrone/zel/net/KVR_ZelNetEsp82xx.h"
#include "kavrone/zel/net/KVR_ZelNetInternet.h"
#include "kavrone/zel/net/KVR_ZelNetRtc.h"
#include "sim/zelnet/SimZelNetAt.h"
#include "support/SettingsFakes.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

// A network model with a Wi-Fi module, as the Kelto10A and Brane5A network
// models will be: the clock, the AT tunnel and the Wi-Fi driver over it. Its
// settings hold the clock items (values in a map). The test decides whether
// the module firmware has the list commands, and can hide the TCP socket from
// the facets.
class TestNetWifiModel : public TestNetDevice, public KVR_ZelNetRtc, public KVR_ZelNetAt, public KVR_ZelNetEsp82xx {
 public:
  TestNetWifiModel(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("TestNetWifiModel"),
        KVR_ZelRtc(this),
        KVR_WifiInterface(this),
        TestNetDevice(reference, bus, 3),
        KVR_ZelNetRtc(this),
        KVR_ZelNetAt(this),
        KVR_ZelNetEsp82xx(this, this, this) {}
  ~TestNetWifiModel() override {
    // The poll thread hands lines to the AT facet: stopped while it exists.
    if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
    clearSettingItems();
  }

  // Both the network device and the Wi-Fi driver answer the Ethernet
  // slots; this model's Ethernet facet is its Wi-Fi module.
  using W = KVR_ZelNetEsp82xx;
  const KVR_HostAddress& getLocalNetworkAddress() override { return W::getLocalNetworkAddress(); }
  const KVR_HostAddress& getNetworkMask() override { return W::getNetworkMask(); }
  bool getMac(std::vector<uint8_t>& mac) override { return W::getMac(mac); }
  bool isDhcpReleaseSupported() override { return W::isDhcpReleaseSupported(); }
  bool canModifyMac(uint32_t adapter) const override { return W::canModifyMac(adapter); }
  bool setMac(uint32_t adapter, const std::vector<uint8_t>& mac) override { return W::setMac(adapter, mac); }
  bool canModifyIpConf(uint32_t adapter) override { return W::canModifyIpConf(adapter); }
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override {
    return W::getIpConfUsedField(adapter, enableUsed, dhcpUsed, gatewayUsed, dnsUsed);
  }
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override {
    return W::setIpConf(adapter, enable, dhcp, address, mask, gateway, mac, dns);
  }
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override {
    return W::getIpConf(adapter, enable, dhcp, address, mask, gateway, mac, dns);
  }
  bool getDiscoveryRecordFlag() override { return W::getDiscoveryRecordFlag(); }

  using TestNetDevice::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    switch (type) {
      case KVR_InterfaceType_Rtc:
      case KVR_InterfaceType_At:
      case KVR_InterfaceType_Wifi:
      case KVR_InterfaceType_Ethernet:
      case KVR_InterfaceType_Internet:
      case KVR_InterfaceType_ZelSettings:
        return true;
      default:
        return TestNetDevice::isInterfaceSupported(type);
    }
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    switch (type) {
      case KVR_InterfaceType_Rtc:
        return static_cast<KVR_RtcInterface*>(this);
      case KVR_InterfaceType_At:
        return static_cast<KVR_AtInterface*>(this);
      case KVR_InterfaceType_Wifi:
      case KVR_InterfaceType_Ethernet:
        return static_cast<KVR_EthernetInterface*>(static_cast<KVR_WifiInterface*>(this));
      case KVR_InterfaceType_Internet:
        return static_cast<KVR_InternetInterface*>(static_cast<KVR_ZelInternetInterface*>(this));
      case KVR_InterfaceType_ZelSettings:
        return static_cast<KVR_ZelSettingsInterface*>(this);
      default:
        return TestNetDevice::getInterface(type);
    }
  }

  KVR_TcpSocket* lockTcpSocket() override {
    KVR_TcpSocket* socket = TestNetDevice::lockTcpSocket();
    return hideSocket.load() ? nullptr : socket;
  }
  // The session's socket time-out as it stands.
  unsigned int socketTimeout() {
    KVR_TcpSocket* socket = TestNetDevice::lockTcpSocket();
    const unsigned int timeout = socket ? socket->getTimeout() : 0;
    TestNetDevice::unlockTcpSocket();
    return timeout;
  }

  // Whether bytes the device sent wait on the session, unread.
  bool sessionBytesWaiting() {
    KVR_TcpSocket* socket = TestNetDevice::lockTcpSocket();
    uint8_t byte = 0;
    const bool waiting = socket && ::recv(static_cast<int>(socket->getNativeHandle()), &byte, 1,
                                          MSG_PEEK | MSG_DONTWAIT | MSG_NOSIGNAL) > 0;
    TestNetDevice::unlockTcpSocket();
    return waiting;
  }
  // The clock items, when the device builds its settings.
  void createSettingItems() override { KVR_ZelRtc::appendSettingItems(this, &values); }
  // The values stay in the map: nothing is written to the device.
  using KVR_ZelSettingsInterface::storeSettings;
  bool storeSettings(bool) override {
    ++stores;
    return true;
  }
  bool isCustomApListSupported() override { return customList.load(); }
  bool getNetworkStatus(NetworkStatus& status) override {
    status = NetworkStatus_Ready;
    return true;
  }
  bool resetModuleHardware() override { return false; }
  bool checkNetworkConnection(uint32_t) override { return false; }

  MapSettingChanger values;
  std::atomic<int> stores{0};
  std::atomic<bool> customList{true};
  std::atomic<bool> hideSocket{false};
};

// A network model whose Internet facet tells how it is reached, as the
// Brane3A network model will be.
class TestNetInternetModel : public TestNetDevice, public KVR_ZelNetInternet {
 public:
  TestNetInternetModel(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("TestNetInternetModel"), TestNetDevice(reference, bus, 3), KVR_ZelNetInternet(this) {}
  TestNetInternetModel(const KVR_HostAddress& address, KVR_ZelNetBus* bus)
      : KVR_Object("TestNetInternetModel"), TestNetDevice(address, bus, 3), KVR_ZelNetInternet(this) {}
};

// A simulated device with its module, and the Wi-Fi model reached by a
// manual reference, opened.
class ZelNetAtFixture : public ZelNetDeviceFixture {
 protected:
  using C = KVR_ZelNetConstant;
  using Dir = SimZelNetLog::Direction;

  explicit ZelNetAtFixture(uint8_t host) : sim(host, 0, identity("pw")), module(sim) {}

  void SetUp() override {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim.address());
    reference.port = sim.sessionPort();
    reference.name = "admin";
    model = new TestNetWifiModel(reference, bus.get());
    model->setCredential("pw");
    ASSERT_TRUE(bus->listDevice(model));
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  }

  // The devices go before the simulated module and device do: no frame is
  // in flight between them meanwhile.
  void TearDown() override { bus->clearDevices(); }

  // The session frames of that direction and opcode, in order.
  std::vector<std::vector<uint8_t>> frames(Dir direction, int opcode) {
    std::vector<std::vector<uint8_t>> found;
    const auto matcher = SimZelNetLog::tcpOpcodeIs(direction, opcode);
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (matcher(entry)) found.push_back(entry.bytes);
    }
    return found;
  }

  static std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  SimZelNetDevice sim;
  SimZelNetAt module;
  TestNetWifiModel* model = nullptr;
};

// The reply lines the AT facet hands on, in order.
class RecordingAtListener : public KVR_AtInterface::AtReplyListener {
 public:
  void onAtReply(std::vector<uint8_t> reply) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.emplace_back(reply.begin(), reply.end());
  }
  std::vector<std::string> replies() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replies;
  }
  // Waits (real time, bounded) until count replies came.
  bool waitFor(size_t count) const {
    for (int i = 0; i < 500 && replies().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return replies().size() >= count;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_replies;
};
