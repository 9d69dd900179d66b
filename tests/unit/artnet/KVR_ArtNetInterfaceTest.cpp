/*
 * Sends single ArtDmx frames through the static send functions and checks the bytes that arrive on
 * a loopback socket. The fixture binds a receiver on a free port and installs it as the broadcast
 * target, so the frames land there instead of on the network. Sending works only between the init
 * and finalize calls; outside them it fails and leaves an error code and text behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "kavrone/artnet/KVR_ArtNetInterface.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

// Points the broadcast sender at a loopback receiver for the test's life.
class ArtNetSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port; getLocalPort() then tells which one the target must
    // name.
    ASSERT_TRUE(m_receiver.bind(0, KVR_HostAddress::Ipv4LoopBackAddress(), false));
    ASSERT_TRUE(m_receiver.setTimeout(5000));
    KVR_ArtNetBroadcastTarget target;
    target.port = m_receiver.getLocalPort();
    target.addresses = {KVR_HostAddress::Ipv4LoopBackAddress()};
    KVR_ArtNetBroadcastTarget::set(target);
  }
  void TearDown() override {
    KVR_ArtNetInterface::finalyzeSendArtNetDmxOldWay();
    // Puts a default target back, so that later tests do not send to this closed receiver.
    KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget());
  }
  KVR_UdpSocket m_receiver;
};

void expectNotInitialised(const KVR_DmxSecuredBuffer& buffer) {
  EXPECT_FALSE(KVR_ArtNetInterface::sendArtNetDmxOldWay(0x0103, buffer));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("call initSendArtNetDmxOldWay first!"), std::string::npos);
}

}  // namespace

TEST_F(ArtNetSenderTest, RefusesToSendOutsideInitAndFinalize) {
  KVR_DmxSecuredBuffer buffer(24);
  expectNotInitialised(buffer);
  ASSERT_TRUE(KVR_ArtNetInterface::initSendArtNetDmxOldWay());
  KVR_ArtNetInterface::finalyzeSendArtNetDmxOldWay();
  // A second finalize without an init in between must be tolerated; TearDown() adds a third.
  KVR_ArtNetInterface::finalyzeSendArtNetDmxOldWay();
  expectNotInitialised(buffer);
}

TEST_F(ArtNetSenderTest, SendsOneArtDmxOfTheCopiedSlots) {
  ASSERT_TRUE(KVR_ArtNetInterface::initSendArtNetDmxOldWay());
  KVR_DmxSecuredBuffer buffer(24);
  for (unsigned i = 0; i < 24; ++i) buffer.setValue(i, 100 + i);
  ASSERT_TRUE(KVR_ArtNetInterface::sendArtNetDmxOldWay(0x0103, buffer));

  std::vector<uint8_t> datagram;
  KVR_HostAddress from;
  ASSERT_TRUE(m_receiver.receiveFrom(datagram, from));
  // 18 header bytes plus 512 slots, even for a 24-slot buffer: Length tells how many count.
  ASSERT_EQ(datagram.size(), 530u);
  EXPECT_EQ(datagram[9], 0x50);
  EXPECT_EQ(datagram[12], 0);  // sequence
  EXPECT_EQ(datagram[13], 0);  // physical
  // The port address goes low byte first, Length high byte first.
  EXPECT_EQ(datagram[14], 0x03);
  EXPECT_EQ(datagram[15], 0x01);
  EXPECT_EQ((datagram[16] << 8) | datagram[17], 24);
  EXPECT_EQ(datagram[18], 100);
  // Slot 23 is the last copied: offset 18 + 23 = 41, value 100 + 23 = 123. Zero padding follows.
  EXPECT_EQ(datagram[41], 123);
  EXPECT_EQ(datagram[42], 0);
}

TEST_F(ArtNetSenderTest, OversizedBufferSendsLength512) {
  ASSERT_TRUE(KVR_ArtNetInterface::initSendArtNetDmxOldWay());
  KVR_DmxSecuredBuffer buffer(600);
  // Slot 511 is the last one that fits and lands at 18 + 511 = 529.
  buffer.setValue(511, 9);
  ASSERT_TRUE(KVR_ArtNetInterface::sendArtNetDmxOldWay(0x7FFF, buffer));
  std::vector<uint8_t> datagram;
  KVR_HostAddress from;
  ASSERT_TRUE(m_receiver.receiveFrom(datagram, from));
  ASSERT_EQ(datagram.size(), 530u);
  EXPECT_EQ((datagram[16] << 8) | datagram[17], 512);
  EXPECT_EQ(datagram[529], 9);
}
