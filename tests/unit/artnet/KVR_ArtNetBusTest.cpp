#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/net/KVR_UdpSocket.h"

namespace P = KVR_ArtNetPackets;

namespace {

constexpr auto kWait = std::chrono::seconds(10);

std::vector<uint8_t> artNet(uint16_t op, size_t size, uint8_t fill = 0) {
  std::vector<uint8_t> d(size, fill);
  std::memcpy(d.data(), "Art-Net", std::min<size_t>(size, 8));
  if (size > 9) {
    d[8] = op & 0xFF;
    d[9] = op >> 8;
  }
  return d;
}

// Records what the receive thread hands it, and what checkThread answers
// there: a remote node, or with a Base of KVR_VirtualArtNetDevice one the
// library presents itself.
template <class Base>
class Recording : public Base {
 public:
  template <class... Args>
  explicit Recording(KVR_ArtNetBus* bus, Args&&... args)
      : KVR_Object("RecordingNode"), Base(bus, std::forward<Args>(args)...), m_bus(bus) {}

  void handlePacket(const KVR_ArtNetBus::Datagram& data, const KVR_HostAddress&) override {
    const bool refused = !m_bus->checkThread(this, false) && KVR_Object::getLastError() == 63;
    const bool allowed = m_bus->checkThread(this, true);
    const bool own = m_bus->isOwnThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sizes.push_back(data.size);
    m_refusedOnBusThread = refused;
    m_allowedOnBusThread = allowed;
    m_ownThread = own;
    m_changed.notify_all();
  }

  std::vector<size_t> waitForSizes(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, kWait, [&] { return m_sizes.size() >= count; });
    return m_sizes;
  }
  bool m_refusedOnBusThread = false;
  bool m_allowedOnBusThread = false;
  bool m_ownThread = false;

 private:
  KVR_ArtNetBus* m_bus;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<size_t> m_sizes;
};

using RecordingNode = Recording<KVR_ArtNetDevice>;
using RecordingVirtualNode = Recording<KVR_VirtualArtNetDevice>;

const KVR_HostAddress kMask(255, 0, 0, 0);

// A remote node whose poll reply gives it address.
RecordingNode* remoteNode(KVR_ArtNetBus* bus, const KVR_HostAddress& address) {
  P::PollReplyFields fields;
  fields.ipAddress = address.toIPv4Address();
  return new RecordingNode(bus, P::buildPollReply(fields), address, kMask);
}

// Captures the poll-reply records the bus passes on, and takes the nodes of
// a test as discovery adds its own.
class RecordingBus : public KVR_ArtNetBus {
 public:
  RecordingBus() : KVR_Object("RecordingBus") {}
  using KVR_ArtNetBus::pAddDevice;
  std::vector<std::pair<std::array<uint8_t, PollReplyRecordSize>, bool>> waitForReplies(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, kWait, [&] { return m_replies.size() >= count; });
    return m_replies;
  }

 protected:
  void pOnPollReply(const std::array<uint8_t, PollReplyRecordSize>& record, const KVR_HostAddress&,
                    bool shortReply) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.emplace_back(record, shortReply);
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<std::array<uint8_t, PollReplyRecordSize>, bool>> m_replies;
};

class ArtNetBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bus.setPort(0);  // a free port: parallel test processes never collide
    ASSERT_NE(m_bus.getSocket(), nullptr);
    ASSERT_TRUE(m_client.openClient());
  }
  void send(const std::vector<uint8_t>& d) {
    ASSERT_TRUE(m_client.sendTo(d.data(), d.size(), KVR_HostAddress::Ipv4LoopBackAddress(), m_bus.getPort()));
  }
  RecordingBus m_bus;
  KVR_UdpSocket m_client;
};

}  // namespace

TEST(ArtNetBusSetupTest, DefaultsToTheArtNetPortOnEveryAddress) {
  KVR_ArtNetBus bus;
  EXPECT_EQ(bus.getPort(), 6454);
  EXPECT_EQ(bus.getBusType(), 3);
  bus.setPort(0);
  KVR_UdpSocket* socket = bus.getSocket();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(bus.getSocket(), socket);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ASSERT_EQ(getsockname(static_cast<int>(socket->getNativeHandle()), reinterpret_cast<sockaddr*>(&local), &length), 0);
  EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(ntohs(local.sin_port), bus.getPort());
  EXPECT_NE(bus.getPort(), 0);
  EXPECT_GE(socket->getReceiveBufferSize(), KVR_ArtNetBus::SocketBufferSize);
}

TEST_F(ArtNetBusTest, HandsEveryDatagramOfNineBytesOrMoreToEveryNode) {
  RecordingNode* a = remoteNode(&m_bus, KVR_HostAddress(10, 0, 0, 1));
  RecordingNode* b = remoteNode(&m_bus, KVR_HostAddress(10, 0, 0, 2));
  m_bus.pAddDevice(a);
  m_bus.pAddDevice(b);
  send(std::vector<uint8_t>(8, 0x55));
  send(std::vector<uint8_t>(9, 0x55));  // not Art-Net at all, still handed on
  send(artNet(0x5000, 20));             // Art-Net with any OpCode
  auto d = artNet(0x2000, 14);
  d[7] = 'Z';  // only seven bytes identify Art-Net
  send(d);
  for (RecordingNode* node : {a, b}) EXPECT_EQ(node->waitForSizes(3), (std::vector<size_t>{9, 20, 14}));
  EXPECT_TRUE(a->m_refusedOnBusThread);
  EXPECT_TRUE(a->m_allowedOnBusThread);
  EXPECT_TRUE(a->m_ownThread);  // so the library does not delete the bus from there
  EXPECT_TRUE(m_bus.checkThread(nullptr, false));  // a host thread may always call
  EXPECT_FALSE(m_bus.isOwnThread());
}

// A datagram longer than any Art-Net packet is dropped and counted; the
// receive thread takes the next one at once, and the longest accepted one
// still arrives whole.
TEST_F(ArtNetBusTest, DropsAndCountsDatagramsLongerThanAnyPacket) {
  RecordingNode* node = remoteNode(&m_bus, KVR_HostAddress(10, 0, 0, 1));
  m_bus.pAddDevice(node);
  send(artNet(0x5000, 1500));
  send(artNet(0x5000, 1023));
  send(artNet(0x5000, 1022));
  send(artNet(0x5000, 530));
  EXPECT_EQ(node->waitForSizes(2), (std::vector<size_t>{1022, 530}));
  EXPECT_EQ(m_bus.getOversizeDatagrams(), 2u);
}

TEST_F(ArtNetBusTest, PollRepliesBecome239ByteRecords) {
  send(artNet(0x2100, 200, 0xAB));
  send(artNet(0x2100, 300, 0xCD));
  const auto replies = m_bus.waitForReplies(2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].second);
  EXPECT_EQ(replies[0].first[199], 0xAB);
  for (size_t i = 200; i < KVR_ArtNetBus::PollReplyRecordSize; ++i) ASSERT_EQ(replies[0].first[i], 0) << i;
  EXPECT_FALSE(replies[1].second);
  EXPECT_EQ(replies[1].first[238], 0xCD);
}

TEST(ArtNetBusNodesTest, KeepsNodesInAddressOrderAndCleansOnlyRemoteNodes) {
  RecordingBus bus;
  RecordingVirtualNode virtualNode(&bus, KVR_HostAddress(10, 0, 0, 9), kMask, false);
  RecordingNode* far = remoteNode(&bus, KVR_HostAddress(10, 0, 0, 20));
  RecordingNode* near = remoteNode(&bus, KVR_HostAddress(10, 0, 0, 3));
  bus.pAddDevice(far);
  bus.pAddDevice(&virtualNode);
  bus.pAddDevice(near);
  bus.pAddDevice(nullptr);
  ASSERT_EQ(bus.getDeviceCount(), 3u);
  EXPECT_EQ(bus.getDevice(0u), near);
  EXPECT_EQ(bus.getDevice(1u), &virtualNode);
  EXPECT_EQ(bus.getDevice(2u), far);
  EXPECT_EQ(bus.getDevice(3u), nullptr);
  EXPECT_TRUE(bus.isValidDevice(far));
  bus.closeAndCleanDeviceList();
  EXPECT_EQ(bus.getDeviceCount(), 0u);
  EXPECT_FALSE(bus.isValidDevice(&virtualNode));
  EXPECT_EQ(virtualNode.getNodeAddress().toString(), "10.0.0.9");  // still alive
}

TEST(ArtNetBusSetupTest, TheBusFactoryBuildsTheArtNetBus) {
  std::unique_ptr<KVR_Bus> bus(KVR_BusFactory::createRegisteredBus(KVR_BusType_ArtNet));
  ASSERT_NE(dynamic_cast<KVR_ArtNetBus*>(bus.get()), nullptr);
  EXPECT_EQ(bus->getBusType(), KVR_BusType_ArtNet);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
}

// Teardown wakes the receive thread blocked in its receive, joins it, closes
// the socket, and the bus hands out no socket afterwards.
TEST(ArtNetBusSetupTest, TeardownStopsTheBlockedReceiveThread) {
  class TearingBus : public KVR_ArtNetBus {
   public:
    TearingBus() : KVR_Object("TearingBus") {}
    void aboutToBeDestroyed() { pAboutToBeDestroyed(); }
  } bus;
  bus.setPort(0);
  KVR_UdpSocket* socket = bus.getSocket();
  ASSERT_NE(socket, nullptr);
  bus.aboutToBeDestroyed();
  EXPECT_FALSE(socket->isOpen());
  EXPECT_EQ(bus.getSocket(), nullptr);
}

// The bus's sends leave from the port it is bound to, as peers expect, and
// while it sends every datagram that comes to the port still reaches its
// receive thread, from whichever source port it comes.
TEST_F(ArtNetBusTest, SendsFromItsOwnPortAndKeepsReceivingEveryDatagramSentToIt) {
  const KVR_HostAddress loopback = KVR_HostAddress::Ipv4LoopBackAddress();
  KVR_UdpSocket peer;
  ASSERT_TRUE(peer.bind(0, loopback, false));
  ASSERT_TRUE(peer.setTimeout(10000));
  m_bus.setPeerPort(peer.getLocalPort());
  RecordingNode* node = remoteNode(&m_bus, loopback);
  m_bus.pAddDevice(node);
  ASSERT_TRUE(node->open(true));

  constexpr size_t kSenders = 16;
  std::vector<std::unique_ptr<KVR_UdpSocket>> senders;
  std::vector<size_t> expected;
  for (size_t i = 0; i < kSenders; ++i) {
    ASSERT_TRUE(node->sendArtPoll(0));
    std::vector<uint8_t> got;
    KVR_HostAddress from;
    ASSERT_TRUE(peer.receiveFrom(got, from)) << i;
    EXPECT_EQ(ntohs(from.getPort()), m_bus.getPort());
    EXPECT_TRUE(from == loopback) << from.toString();
    EXPECT_EQ(P::opCode(got.data(), got.size()), P::OpPoll);
    // Each from a port of its own.
    senders.push_back(std::make_unique<KVR_UdpSocket>());
    ASSERT_TRUE(senders.back()->openClient());
    const auto d = artNet(0x5000, 20 + i);
    ASSERT_TRUE(senders.back()->sendTo(d.data(), d.size(), loopback, m_bus.getPort()));
    expected.push_back(d.size());
  }
  std::vector<size_t> sizes = node->waitForSizes(kSenders);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, expected);
}
