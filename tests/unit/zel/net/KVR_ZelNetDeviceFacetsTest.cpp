#include <gtest/gtest.h>

#include <thread>

#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;

// A model that may have a stand-alone show facet. Its constructor is not
// inlined: inlined into the allocation, g++ 12 gives a false out-of-bounds
// warning on its virtual bases.
class FacetNetDevice : public TestNetDevice {
 public:
  [[gnu::noinline]] FacetNetDevice(const KVR_HostAddress& address, KVR_ZelNetBus* bus, bool show)
      : KVR_Object("FacetNetDevice"), TestNetDevice(address, bus, 3), m_show(show) {}
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return (m_show && type == KVR_InterfaceType_DmxComputedStandAlone) || TestNetDevice::isInterfaceSupported(type);
  }

 private:
  const bool m_show;
};

class ZelNetDeviceFacetsTest : public ZelNetDeviceFixture {
 protected:
  // The mode and close frames sent to the device after the first `from`
  // log entries, in order; each mode frame's mode (the u16 at 10) after it.
  static std::vector<int> closingFrames(SimZelNetDevice& sim, size_t from) {
    std::vector<int> found;
    const std::vector<SimZelNetLog::Entry> entries = sim.log().entries();
    for (size_t i = from; i < entries.size(); ++i) {
      const SimZelNetLog::Entry& entry = entries[i];
      if (!entry.tcp() || entry.direction != Dir::ToDevice) continue;
      if (entry.opcode() == C::OpCloseNotice) found.push_back(C::OpCloseNotice);
      if (entry.opcode() == C::OpSetMode) {
        found.push_back(C::OpSetMode);
        found.push_back(C::readU16(entry.bytes.data() + 10));
      }
    }
    return found;
  }
  static size_t closeNotices(SimZelNetDevice& sim) {
    return sim.log().count(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpCloseNotice));
  }
  // A device of that model at the simulator's address, listed on the bus.
  FacetNetDevice* facetDevice(SimZelNetDevice& sim, bool show) {
    m_settings.devicePort = sim.port();
    auto* device = new FacetNetDevice(KVR_HostAddress(sim.address()), bus.get(), show);
    EXPECT_TRUE(bus->listDevice(device));
    return device;
  }
  static bool waitForCloseNotices(SimZelNetDevice& sim, size_t count) {
    return sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpCloseNotice), count);
  }
};

TEST_F(ZelNetDeviceFacetsTest, TheEthernetFacetIsTheDevicesNetworkSide) {
  SimZelNetDevice sim(90, 0, identity("pw"));
  FacetNetDevice* device = facetDevice(sim, false);
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_Ethernet));
  KVR_EthernetInterface* ethernet = device->getInterface<KVR_InterfaceType_Ethernet>();
  ASSERT_NE(ethernet, nullptr);
  // The family finds the facet it fills with its setting items.
  EXPECT_EQ(static_cast<KVR_EthernetInterface*>(dynamic_cast<KVR_ZelEthernetInterface*>(device)), ethernet);
  EXPECT_EQ(ethernet->getLocalNetworkAddress(), KVR_HostAddress(sim.address()));
  EXPECT_EQ(ethernet->getNetworkMask(), KVR_HostAddress(255, 0, 0, 0));
  std::vector<uint8_t> mac{1};
  EXPECT_FALSE(ethernet->getMac(mac));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(mac.empty());
  ethernet->setSendAlivePeriod(2500);
  EXPECT_EQ(device->getSendAlivePeriod(), 2500u);
  EXPECT_EQ(ethernet->isSendAliveEnabled(), device->isSendAliveEnabled());
  C::Record record = sim.record();
  record[C::RecordField::Flag41] = 1;
  // The same device: its serial stays (the poll thread reads it).
  C::writeU32(record.data() + C::RecordField::Serial, device->getSerialNumber());
  device->pTakeRecord(record);
  EXPECT_TRUE(ethernet->getDiscoveryRecordFlag());
  // The connection check probes the device.
  const size_t probes = sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpProbe));
  ethernet->checkNetworkConnection(0);
  EXPECT_GT(sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpProbe)), probes);
  // Not an Internet model.
  EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_Internet));
  EXPECT_EQ(device->getInterface(KVR_InterfaceType_Internet), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ZelNetDeviceFacetsTest, NewAddressesReopenTheDeviceThere) {
  SimZelNetDevice first(91, 0, identity("pw"));
  // The second device listens on the same port, the devices' port of the bus.
  SimZelNetDevice second(92, first.port(), identity("pw"));
  TestNetDevice* device = discoveredDevice(first);
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  const KVR_HostAddress mask(255, 0, 0, 0);

  // The same addresses, or an invalid one: nothing happens.
  device->setAddresses(KVR_HostAddress(first.address()), mask);
  device->setAddresses(KVR_HostAddress(), KVR_HostAddress(255, 255, 0, 0));
  EXPECT_TRUE(device->isOpen());
  EXPECT_EQ(closeNotices(first), 0u);
  EXPECT_EQ(device->getNetworkMask(), mask);

  device->setAddresses(KVR_HostAddress(second.address()), KVR_HostAddress(255, 255, 0, 0));
  EXPECT_TRUE(device->isOpen()) << KVR_Object::getLastError();
  EXPECT_EQ(device->getCurrentAddress(), KVR_HostAddress(second.address()));
  EXPECT_EQ(device->getNetworkMask(), KVR_HostAddress(255, 255, 0, 0));
  EXPECT_EQ(device->getConnectionName(), "NET-" + KVR_HostAddress(second.address()).toString() + ":2431");
  EXPECT_TRUE(waitForCloseNotices(first, 1));
  // The session is the second device's now.
  std::array<uint8_t, 16> info{};
  EXPECT_TRUE(device->getDmxInfo(info)) << KVR_Object::getLastError();
  EXPECT_EQ(second.log().count(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpDmxInfoTcp)), 1u);
}

TEST_F(ZelNetDeviceFacetsTest, TheSocketIsIdleOnlyWhileNoExchangeHoldsIt) {
  SimZelNetDevice sim(93, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  EXPECT_EQ(device->getTcpSocketIfIdle(), nullptr);  // no session yet
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  KVR_TcpSocket* idle = device->getTcpSocketIfIdle();
  ASSERT_NE(idle, nullptr);
  KVR_TcpSocket* during = idle;
  KVR_TcpSocket* held = device->lockTcpSocket();
  std::thread other([&] { during = device->getTcpSocketIfIdle(); });
  other.join();
  device->unlockTcpSocket();
  EXPECT_EQ(held, idle);
  EXPECT_EQ(during, nullptr);
  EXPECT_EQ(device->getTcpSocketIfIdle(), idle);
}

TEST_F(ZelNetDeviceFacetsTest, AReplyIsReadAndComparedUnderTheSession) {
  SimZelNetDevice sim(94, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  struct Case {
    const char* what;
    uint8_t changed;  // the index of a byte of the expected header changed, or 0xFF
    bool ok;
  };
  for (const Case& c :
       {Case{"matching header", 0xFF, true}, Case{"another opcode", 8, false}, Case{"another family", 0, false}}) {
    const C::DmxInfoTcpRequest request(3, device->newStamp());
    std::vector<uint8_t> expected(request.data(), request.data() + 10);
    if (c.changed != 0xFF) expected[c.changed] ^= 0x40;
    std::array<uint8_t, 38> reply{};
    KVR_TcpSocket* socket = device->lockTcpSocket();
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(socket->sendAll(request.data(), C::DmxInfoTcpRequest::Size));
    const bool read = device->receiveAndCheckReply(reply.data(), expected.data(), 10, 38, true, 3);
    EXPECT_FALSE(device->isTcpBusy()) << c.what;
    EXPECT_EQ(read, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError) << c.what;
    }
    // The whole reply was read either way: the stream stays in step.
    EXPECT_EQ(C::readU64(reply.data() + 10), C::readU64(request.data() + 10)) << c.what;
  }
  // Without a session: 54, and the lock is let go when asked.
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  std::array<uint8_t, 38> reply{};
  device->lockTcpSocket();
  EXPECT_FALSE(device->receiveAndCheckReply(reply.data(), nullptr, 0, 38, true, 3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_FALSE(device->isTcpBusy());
}

TEST_F(ZelNetDeviceFacetsTest, AShowDeviceIsLeftInShowModeWhenClosed) {
  SimZelNetDevice sim(95, 0, identity("pw"));
  FacetNetDevice* show = facetDevice(sim, true);
  ASSERT_TRUE(show->open(true)) << KVR_Object::getLastError();
  size_t from = sim.log().entries().size();
  show->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ASSERT_TRUE(waitForCloseNotices(sim, 1));
  EXPECT_EQ(closingFrames(sim, from), (std::vector<int>{C::OpSetMode, KVR_ZelNetDevice::ShowMode, C::OpCloseNotice}));

  // A show device closed for an error is not, nor a device without a show.
  ASSERT_TRUE(show->open(true)) << KVR_Object::getLastError();
  from = sim.log().entries().size();
  show->close(KVR_DeviceState_Error, KVR_Error_InternalError);
  ASSERT_TRUE(waitForCloseNotices(sim, 2));
  EXPECT_EQ(closingFrames(sim, from), (std::vector<int>{C::OpCloseNotice}));
  SimZelNetDevice plainSim(96, sim.port(), identity("pw"));
  FacetNetDevice* plain = facetDevice(plainSim, false);
  ASSERT_TRUE(plain->open(true)) << KVR_Object::getLastError();
  plain->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ASSERT_TRUE(waitForCloseNotices(plainSim, 1));
  EXPECT_EQ(closingFrames(plainSim, 0), (std::vector<int>{C::OpCloseNotice}));
}

}  // namespace
