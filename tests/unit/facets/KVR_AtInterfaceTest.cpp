#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "facets/KVR_SlipPacketStore.h"
#include "facets/KVR_SlipSendQueue.h"
#include "kavrone/facets/KVR_AtInterface.h"
#include "support/FakeDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A channel built the way the USB channel is: escaped bytes queued in chunks,
// received packets kept in a store. It records what reached the wire and
// whether the device mutex was held.
class Channel : public KVR_AtInterface {
 public:
  explicit Channel(KVR_Device* owner)
      : KVR_AtInterface(owner), m_queue([this](const Bytes& chunk) {
          wire.push_back(chunk);
          return true;
        }) {}

  bool startAt() override { return true; }
  void stopAt() override {}
  bool isAtStarted() override { return true; }
  bool startFlashSlip() override { return true; }
  bool resetModule() override { return true; }
  bool stopFlashSlip() override { return true; }
  bool sendSlipEnd() override { return m_queue.appendEnd(); }
  bool sendSlipData(const uint8_t* data, uint32_t length) override { return m_queue.appendData(data, length); }
  bool flushSlip() override { return m_queue.flush(); }
  bool clearSlipPackets() override {
    m_store.clear();
    return true;
  }
  bool waitForSlipPacket(uint64_t timeoutMs) override { return m_store.waitForPacket(timeoutMs); }
  bool takeSlipPacket(Bytes& packet) override { return m_store.take(packet); }
  void purgeSlipPackets() override { m_store.clear(); }
  void pushSlipPacket(const Bytes& packet) override { m_store.push(packet); }
  bool isAsynchronousReceiveSupported() override { return true; }
  bool pEnableSerialToUsb(bool enable) override {
    serialCalls.push_back({enable, getOwnerDevice()->isLockedByCallingThread()});
    return true;
  }
  bool pSendAtCommand(const Bytes& command, uint32_t timeoutMs) override {
    commands.push_back({command, getOwnerDevice()->isLockedByCallingThread()});
    EXPECT_EQ(timeoutMs, 500u);
    return commandResult;
  }

  const Bytes& queued() const { return m_queue.pending(); }

  struct Sent {
    Bytes bytes;
    bool locked;
  };
  std::vector<Sent> commands;
  std::vector<std::pair<bool, bool>> serialCalls;
  std::vector<Bytes> wire;
  bool commandResult = true;

 private:
  KVR_SlipSendQueue m_queue;
  KVR_SlipPacketStore m_store;
};

class ReplyRecorder : public KVR_AtInterface::AtReplyListener {
 public:
  void onAtReply(std::vector<uint8_t> reply) override {
    replies.push_back(reply);
    if (leaveFrom) leaveFrom->removeAtReplyListener(this);
  }
  std::vector<Bytes> replies;
  KVR_AtInterface* leaveFrom = nullptr;
};

class KVR_AtInterfaceTest : public ::testing::Test {
 protected:
  FakeDevice device{"at-1"};
  Channel channel{&device};
};

TEST_F(KVR_AtInterfaceTest, RepliesReachEveryListener) {
  EXPECT_EQ(channel.getInterfaceType(), 23);
  EXPECT_EQ(channel.getInterfaceName(), "AT");
  ReplyRecorder once, always;
  once.leaveFrom = &channel;
  channel.addAtReplyListener(nullptr);
  channel.addAtReplyListener(&once);
  channel.addAtReplyListener(&always);
  channel.emitAtReply({'O', 'K'});
  channel.emitAtReply({'E', 'R', 'R'});
  EXPECT_EQ(once.replies, (std::vector<Bytes>{{'O', 'K'}}));
  EXPECT_EQ(always.replies, (std::vector<Bytes>{{'O', 'K'}, {'E', 'R', 'R'}}));
  channel.removeAtReplyListener(&always);
  channel.emitAtReply({'x'});
  EXPECT_EQ(always.replies.size(), 2u);
}

TEST_F(KVR_AtInterfaceTest, CommandsGoOutUnderTheDeviceMutexUnlessTheCallerHoldsIt) {
  EXPECT_TRUE(channel.sendAtCommand(Bytes{}, 500));
  channel.commandResult = false;
  EXPECT_FALSE(channel.sendAtCommand(Bytes{'A', 'T', '\r', '\n'}, 500));
  EXPECT_FALSE(channel.sendAtCommand(std::string("AT+GMR\r\n"), 500));
  ASSERT_EQ(channel.commands.size(), 3u);
  EXPECT_TRUE(channel.commands[0].bytes.empty());
  EXPECT_TRUE(channel.commands[0].locked);
  EXPECT_TRUE(channel.commands[1].locked);
  EXPECT_EQ(channel.commands[2].bytes, (Bytes{'A', 'T', '+', 'G', 'M', 'R', '\r', '\n'}));
  EXPECT_FALSE(channel.commands[2].locked);

  EXPECT_TRUE(channel.enableSerialToUsb(true));
  ASSERT_EQ(channel.serialCalls.size(), 1u);
  EXPECT_EQ(channel.serialCalls[0], std::make_pair(true, true));
}

TEST_F(KVR_AtInterfaceTest, SlipBytesAreEscapedAndWaitForTheFlush) {
  EXPECT_TRUE(channel.sendSlipPacket({0x01, 0xC0, 0xDB}));
  EXPECT_EQ(channel.queued(), (Bytes{0x01, 0xDB, 0xDC, 0xDB, 0xDD}));
  EXPECT_TRUE(channel.wire.empty());
  EXPECT_TRUE(channel.sendSlipEnd());
  EXPECT_TRUE(channel.flushSlip());
  EXPECT_EQ(channel.wire, (std::vector<Bytes>{{0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}}));
  EXPECT_TRUE(channel.queued().empty());
  EXPECT_TRUE(channel.flushSlip());
  EXPECT_EQ(channel.wire.size(), 1u);

  // A chunk that fills up goes out at once, even in the middle of an escape.
  Bytes data(63, 0x11);
  data.push_back(0xC0);
  data.push_back(0x22);
  EXPECT_TRUE(channel.sendSlipPacket(data));
  ASSERT_EQ(channel.wire.size(), 2u);
  EXPECT_EQ(channel.wire[1].size(), 64u);
  EXPECT_EQ(channel.wire[1].back(), 0xDB);
  EXPECT_EQ(channel.queued(), (Bytes{0xDC, 0x22}));
}

TEST_F(KVR_AtInterfaceTest, ReceivedSlipPacketsWaitToBeTaken) {
  Bytes packet;
  EXPECT_FALSE(channel.takeSlipPacket(packet));
  EXPECT_FALSE(channel.waitForSlipPacket(10));
  EXPECT_EQ(KVR_Object::getLastError(), 17);

  std::thread module([this] {
    channel.pushSlipPacket({1});
    channel.pushSlipPacket({2, 2});
  });
  EXPECT_TRUE(channel.waitForSlipPacket(60000));
  module.join();
  ASSERT_TRUE(channel.takeSlipPacket(packet));
  EXPECT_EQ(packet, Bytes{1});
  ASSERT_TRUE(channel.takeSlipPacket(packet));
  EXPECT_EQ(packet, (Bytes{2, 2}));

  channel.pushSlipPacket({3});
  EXPECT_TRUE(channel.clearSlipPackets());
  EXPECT_FALSE(channel.takeSlipPacket(packet));
}

}  // namespace
