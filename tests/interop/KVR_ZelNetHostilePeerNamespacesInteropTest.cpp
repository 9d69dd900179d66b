// The ZelNet bus against a hostile peer on its network: the library, a
// genuine simulated device and a peer of the test's own, each in a network
// namespace of its own on one private network. The peer forges discovery
// replies (devices that do not exist, ever-new serial numbers, a listed
// device's serial with another address) and floods the bus's port; the
// genuine device must stay found, listed and open where it is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "support/NetworkNamespaces.h"
#include "support/ZelNetNamespaceBus.h"
#include "unit/zel/net/ZelNetDiscoveryFixture.h"

namespace {

using B = KVR_ZelNetBus;
using Clock = std::chrono::steady_clock;

// A field of this process's /proc status ("Threads", "VmRSS" in KiB).
long procStatus(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool pollFor(double seconds, const std::function<bool()>& done) {
  const Clock::time_point limit =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

constexpr uint16_t kPort = 2430;
// How much this process's resident memory may grow during the flood: the
// address checker keeps up to 256 MiB of freed blocks in quarantine.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthKiB = (64 + 256) * 1024;
#else
constexpr long kRssGrowthKiB = 64 * 1024;
#endif
constexpr uint32_t kGenuineSerial = 4711;

class ZelNetHostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = NetworkNamespaces::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    net = std::make_unique<NetworkNamespaces>("zelhostile");
    ASSERT_TRUE(net->ready()) << net->error();
    ASSERT_TRUE(net->addHost("lib", net->prefix() + ".1/24")) << net->error();
    ASSERT_TRUE(net->addHost("dev", net->prefix() + ".2/24")) << net->error();
    ASSERT_TRUE(net->addHost("evil", net->prefix() + ".3/24")) << net->error();
    m_saved = {B::registeredDiscoveryCreator(B::Brane3A), B::registeredManualCreator(B::Brane3A)};
    B::registerNetModel(B::Brane3A, &buildDiscoveredTestModel<B::Brane3A>, nullptr);
    m_settings.busPort = kPort;
    m_settings.devicePort = kPort;
    m_settings.serverPorts = {0};
    m_settings.aliveRebroadcast = false;
    // The device listens on its own address only, which no broadcast reaches.
    m_settings.discoveryTargets = {address(2)};
    m_seam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&m_settings);
    genuine = simIn("dev", 2, identity(kGenuineSerial, 2));
    ASSERT_TRUE(genuine && genuine->isUp());
    // The peer: a device's socket that sends what the test makes up.
    SimZelNetDevice::Identity forged = identity(1, 100);
    forged.sessionServer = false;
    peer = simIn("evil", 3, forged);
    ASSERT_TRUE(peer && peer->isUp());
    m_template = peer->discoveryReply(SimZelNetDevice::RecordForm::Full48);
  }
  void TearDown() override {
    stopFlood();
    peer.reset();
    genuine.reset();
    m_seam.reset();
    if (net) B::registerNetModel(B::Brane3A, m_saved.first, m_saved.second);
  }

  // prefix().last, host order.
  uint32_t ipv4(uint8_t last) const {
    unsigned int a = 0, b = 0, c = 0;
    std::sscanf(net->prefix().c_str(), "%u.%u.%u", &a, &b, &c);
    return a << 24 | b << 16 | c << 8 | last;
  }
  KVR_HostAddress address(uint8_t last) const { return KVR_HostAddress(ipv4(last)); }

  SimZelNetDevice::Identity identity(uint32_t serial, uint8_t at) const {
    SimZelNetDevice::Identity who;
    who.model = SimZelNetModel::ofRow(3);
    who.model.serial = serial;
    who.model.compatibility = 1;
    who.model.sessionPort = 0;
    who.password = "pw";
    who.ownAddressWords = false;
    who.addressHigh = static_cast<uint16_t>(ipv4(at) >> 16);
    who.addressLow = static_cast<uint16_t>(ipv4(at));
    return who;
  }
  std::unique_ptr<SimZelNetDevice> simIn(const std::string& host, uint8_t at, const SimZelNetDevice::Identity& who) {
    std::unique_ptr<SimZelNetDevice> sim;
    net->runIn(host, [&] { sim = std::make_unique<SimZelNetDevice>(SimZelNetDevice::At{ipv4(at)}, kPort, who); });
    return sim;
  }

  // An opcode-201 reply of row 3 with the serial (record bytes 26 to 29,
  // datagram bytes 36 to 39) and the address words (record bytes 30 to 33:
  // the high word, then the low one) of the peer's choice.
  std::vector<uint8_t> forgedReply(uint32_t serial, uint32_t named) const {
    std::vector<uint8_t> reply = m_template;
    for (int i = 0; i < 4; ++i) reply[36 + i] = static_cast<uint8_t>(serial >> (8 * i));
    const uint16_t high = static_cast<uint16_t>(named >> 16);
    const uint16_t low = static_cast<uint16_t>(named);
    reply[40] = static_cast<uint8_t>(high);
    reply[41] = static_cast<uint8_t>(high >> 8);
    reply[42] = static_cast<uint8_t>(low);
    reply[43] = static_cast<uint8_t>(low >> 8);
    return reply;
  }
  void sendFromPeer(const std::vector<uint8_t>& bytes) { peer->sendTo(bytes, ipv4(1), kPort); }

  // The peer sends make(n) for n = 0, 1, ... at rate datagrams a second for
  // seconds, on a thread of its own.
  void startFlood(double rate, double seconds, std::function<std::vector<uint8_t>(uint64_t)> make) {
    m_flooding = true;
    m_flood = std::thread([this, rate, seconds, make = std::move(make)] {
      const Clock::time_point start = Clock::now();
      uint64_t sent = 0;
      while (m_flooding && secondsSince(start) < seconds) {
        // In steps of 10 ms, each with the datagrams due by then.
        const auto due = static_cast<uint64_t>(secondsSince(start) * rate);
        for (; sent < due; ++sent) sendFromPeer(make(sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      floodSent = sent;
      m_flooding = false;
    });
  }
  void waitForFlood() {
    if (m_flood.joinable()) m_flood.join();
  }
  void stopFlood() {
    m_flooding = false;
    if (m_flood.joinable()) m_flood.join();
  }
  bool flooding() const { return m_flooding.load(); }

  // Runs the library's side in its namespace: a bus with a hot-plug
  // listener that accepts every arrival, so forged replies are probed.
  void library(const std::function<void(ZelNetNamespaceBus&, SimUsbBusReports&)>& body) {
    ASSERT_TRUE(net->runIn("lib", [&] {
      ZelNetNamespaceContext context(4);
      SimUsbBusReports reports;
      {
        ZelNetNamespaceBus bus;
        KVR_BusFactory::attachContext(bus, context);
        bus.addCallBackOnDeviceFound(&reports);
        bus.addCallBackHotPlug(&reports);
        body(bus, reports);
        bus.removeCallBackHotPlug(&reports);
        bus.removeCallBackOnDeviceFound(&reports);
      }
    }));
  }
  // An enumeration that lists the genuine device.
  static KVR_ZelNetDevice* listGenuine(ZelNetNamespaceBus& bus, uint32_t delayMs) {
    bus.setEnumerationDelayTime(delayMs);
    if (!bus.enumerate(true, true, false)) return nullptr;
    for (unsigned int i = 0; i < bus.getDeviceCount(); ++i) {
      auto* device = dynamic_cast<KVR_ZelNetDevice*>(bus.getDevice(i));
      if (device && device->getSerialNumber() == kGenuineSerial) return device;
    }
    return nullptr;
  }

  std::unique_ptr<NetworkNamespaces> net;
  std::unique_ptr<SimZelNetDevice> genuine;
  std::unique_ptr<SimZelNetDevice> peer;
  std::atomic<uint64_t> floodSent{0};

 private:
  KVR_ZelNetSettings m_settings;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> m_seam;
  std::pair<B::DiscoveryCreator, B::ManualCreator> m_saved{};
  std::vector<uint8_t> m_template;
  std::thread m_flood;
  std::atomic<bool> m_flooding{false};
};

TEST_F(ZelNetHostilePeerTest, ForgedRepliesNeitherDelayTheGenuineDeviceNorHoldUpAnEnumeration) {
  library([&](ZelNetNamespaceBus& bus, SimUsbBusReports&) {
    KVR_ZelNetDevice* device = listGenuine(bus, 500);
    ASSERT_NE(device, nullptr) << KVR_Object::getLastError();

    // Five devices that do not exist, the hot-plug way: their probes wait for
    // nobody, the host's open of the genuine device does not wait for them.
    for (uint32_t n = 0; n < 5; ++n) sendFromPeer(forgedReply(9000 + n, ipv4(static_cast<uint8_t>(100 + n))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_LT(secondsSince(start), 10.0);
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);

    // Three more during an enumeration with a delay of 1 s: it ends within
    // its delay and one probe, and lists the genuine device only.
    std::thread forger([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (uint32_t n = 0; n < 3; ++n) sendFromPeer(forgedReply(9100 + n, ipv4(static_cast<uint8_t>(110 + n))));
    });
    start = Clock::now();
    device = listGenuine(bus, 1000);
    const double took = secondsSince(start);
    forger.join();
    EXPECT_NE(device, nullptr);
    EXPECT_LT(took, 1.0 + B::ProbeLimitMs / 1000.0 + 2.0);
    EXPECT_EQ(bus.getDeviceCount(), 1u);
  });
}

TEST_F(ZelNetHostilePeerTest, AFloodOfForgedRepliesHidesNoGenuineDeviceAndCostsBoundedMemoryAndThreads) {
  library([&](ZelNetNamespaceBus& bus, SimUsbBusReports&) {
    ASSERT_NE(bus.getSocket(), nullptr);
    const long threadsBefore = procStatus("Threads");
    const long rssBefore = procStatus("VmRSS");
    // 2,000 replies a second for 20 s, each with a new serial number and one
    // of a hundred addresses where nobody answers.
    startFlood(2000, 20, [this](uint64_t n) {
      return forgedReply(100000 + static_cast<uint32_t>(n), ipv4(static_cast<uint8_t>(100 + n % 100)));
    });
    std::atomic<long> threadsMost{0};
    std::atomic<long> rssMost{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
      while (sampling) {
        threadsMost = std::max(threadsMost.load(), procStatus("Threads"));
        rssMost = std::max(rssMost.load(), procStatus("VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(bus.findDevice(kGenuineSerial, nullptr)) << KVR_Object::getLastError();
    KVR_ZelNetDevice* device = listGenuine(bus, 1000);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_LT(secondsSince(start), 10.0);
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    EXPECT_TRUE(flooding()) << "the flood ended before the checks";

    // The whole flood, sampled to its end.
    waitForFlood();
    sampling = false;
    sampler.join();
    EXPECT_GT(floodSent.load(), 30000u);
    // The unprobed records went through the bounded queue.
    EXPECT_GT(bus.getDroppedProbeRecords(), 0u);
    EXPECT_LE(threadsMost.load(), threadsBefore + static_cast<long>(B::ProbeSlots) + 8);
    EXPECT_LT(rssMost.load() - rssBefore, kRssGrowthKiB);

    // After the flood the host is not held up either.
    const Clock::time_point after = Clock::now();
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_LT(secondsSince(after), 10.0);
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  });
}

TEST_F(ZelNetHostilePeerTest, DatagramsLongerThanTheReceiveBufferAreDroppedWhileDiscoveryGoesOn) {
  library([&](ZelNetNamespaceBus& bus, SimUsbBusReports&) {
    ASSERT_NE(bus.getSocket(), nullptr);
    // 1,500 bytes a datagram: a discovery reply with a long tail.
    startFlood(2000, 6, [this](uint64_t) {
      std::vector<uint8_t> bytes = forgedReply(1, ipv4(120));
      bytes.resize(1500, 0x5A);
      return bytes;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(bus.findDevice(kGenuineSerial, nullptr)) << KVR_Object::getLastError();
    EXPECT_NE(listGenuine(bus, 500), nullptr);
    EXPECT_TRUE(flooding());
    stopFlood();
    EXPECT_GT(bus.getOversizeDatagrams(), 0u);
    EXPECT_EQ(bus.getDeviceCount(), 1u);
  });
}

TEST_F(ZelNetHostilePeerTest, AListedDeviceMovesOnlyToAnAddressWhereItProvedItself) {
  library([&](ZelNetNamespaceBus& bus, SimUsbBusReports&) {
    KVR_ZelNetDevice* device = listGenuine(bus, 500);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();

    struct Claim {
      const char* what;
      uint32_t named;
    };
    const Claim claims[] = {
        {"an address where nobody answers", ipv4(50)},
        {"an address no adapter reaches", KVR_HostAddress(172, 16, 0, 9).toIPv4Address()},
    };
    for (const Claim& claim : claims) {
      SCOPED_TRACE(claim.what);
      const uint64_t before = bus.getIgnoredAddressClaims();
      sendFromPeer(forgedReply(kGenuineSerial, claim.named));
      EXPECT_TRUE(pollFor(B::ProbeLimitMs / 1000.0 + 5, [&] { return bus.getIgnoredAddressClaims() > before; }));
      EXPECT_TRUE(device->isOpen());
      EXPECT_EQ(device->getCurrentAddress().toIPv4Address(), ipv4(2));
    }

    // The device itself at a new address: it connects back from there and
    // hands over its record, and the device moves.
    ASSERT_TRUE(net->addHost("moved", net->prefix() + ".4/24")) << net->error();
    std::unique_ptr<SimZelNetDevice> moved = simIn("moved", 4, identity(kGenuineSerial, 4));
    ASSERT_TRUE(moved && moved->isUp());
    moved->sendTo(moved->discoveryReply(SimZelNetDevice::RecordForm::Full48), ipv4(1), kPort);
    EXPECT_TRUE(pollFor(B::ProbeLimitMs / 1000.0 + 5,
                        [&] { return device->getCurrentAddress().toIPv4Address() == ipv4(4) && device->isOpen(); }));
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    moved.reset();
  });
}

}  // namespace
