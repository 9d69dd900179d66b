#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxSender.h"
#include "net/KVR_SocketPlateform.h"
#include "runtime/KVR_Seam.h"
#include "support/FakeArtNetPeer.h"
#include "support/TestErrors.h"

namespace P = KVR_ArtNetPackets;

namespace {

const KVR_HostAddress kPeer(127, 0, 0, 2);

class LocalSender : public KVR_DmxSender {
 public:
  LocalSender() : KVR_Object("LocalSender") {}
};

// Stands in for the system call of a batch send: it records each call's
// datagrams and answers the scripted outcome (sent, error) of that call;
// calls beyond the script send everything.
class FakeBatchCall : public KVR_SocketPlateform::BatchCall {
 public:
  struct Outcome {
    unsigned int sent;
    int error;
  };
  explicit FakeBatchCall(std::vector<Outcome> script) : m_script(std::move(script)) {}
  int send(const KVR_OutgoingDatagram* datagrams, unsigned int count, unsigned int& sent) override {
    std::vector<uint8_t> ports;
    for (unsigned int i = 0; i < count; ++i) ports.push_back(static_cast<const uint8_t*>(datagrams[i].data)[14]);
    calls.push_back(ports);
    const Outcome outcome = m_next < m_script.size() ? m_script[m_next++] : Outcome{UINT_MAX, 0};
    sent = std::min(outcome.sent, count);
    return outcome.error;
  }
  // The port address's low byte of each datagram, call by call.
  std::vector<std::vector<uint8_t>> calls;

 private:
  std::vector<Outcome> m_script;
  size_t m_next = 0;
};

// A remote node at 127.0.0.2 with four output ports on port addresses 0 to
// 3, whose datagrams go to a fake node there.
class ArtNetSeriesSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isOpen());
    bus.setPort(0);
    bus.setPeerPort(peer.port());
    ASSERT_NE(bus.getSocket(), nullptr);
    P::PollReplyFields f;
    f.ipAddress = kPeer.toIPv4Address();
    f.ports = {{0x80, 0, 0}, {0x80, 1, 1}, {0x80, 2, 2}, {0x80, 3, 3}};
    f.mac = {0x02, 0, 0, 0, 0, 1};
    node = new KVR_ArtNetDevice(&bus, P::buildPollReply(f), kPeer, KVR_HostAddress(255, 0, 0, 0));
    bus.pAddDevice(node);
    ASSERT_TRUE(node->open(true));
    for (unsigned int p = 0; p < 4; ++p) {
      universes.push_back(node->getDmxUniverse(p));
      ASSERT_NE(universes.back(), nullptr);
      outputs.push_back(universes.back());
    }
    for (unsigned int p = 0; p < 4; ++p) {
      frames.emplace_back(p == 2 ? 7 : 512);
      frames.back().setValue(0, 0x40 + p);
    }
    for (const KVR_DmxSecuredBuffer& frame : frames) framePointers.push_back(&frame);
  }

  FakeArtNetPeer peer{kPeer};
  FakeArtNetBus bus;
  KVR_ArtNetDevice* node = nullptr;
  std::vector<KVR_DmxUniverse*> universes;
  std::vector<KVR_DmxOut*> outputs;
  std::vector<KVR_DmxSecuredBuffer> frames;
  std::vector<const KVR_DmxSecuredBuffer*> framePointers;
};

}  // namespace

// A sender round to the node's four universes reaches the node as four
// separate ArtDmx in patch order, each with its universe's port address,
// sequence, Length and slots, whether or not the system cuts the batch
// into segments (the bus socket's checksums off make it refuse that).
TEST_F(ArtNetSeriesSendTest, ARoundReachesTheNodeAsSeparateArtDmx) {
  for (const bool refuseSegments : {false, true}) {
    SCOPED_TRACE(refuseSegments ? "segmentation refused" : "segmentation allowed");
    if (refuseSegments) {
      const int off = 1;
      ASSERT_EQ(
          setsockopt(static_cast<int>(bus.getSocket()->getNativeHandle()), SOL_SOCKET, SO_NO_CHECK, &off, sizeof off),
          0);
    }
    const uint8_t sequence = refuseSegments ? 3 : 1;
    LocalSender sender;
    sender.setOutputUniversesCount(4);
    // Patch order 3, 0, 1, 2.
    for (unsigned int i = 0; i < 4; ++i) sender.patchUniverse(i, node, universes[(i + 3) % 4]);
    ASSERT_TRUE(sender.buildPatch());
    for (int round = 0; round < 2; ++round) {
      for (unsigned int i = 0; i < 4; ++i) sender.getDmxBuffer(i) = frames[(i + 3) % 4];
      ASSERT_TRUE(sender.sendAll(false, true));
    }
    const size_t before = refuseSegments ? 8 : 0;
    const auto sent = peer.waitFor(P::OpDmx, before + 8);
    sender.stop();
    ASSERT_EQ(sent.size(), before + 8);
    for (size_t i = 0; i < 8; ++i) {
      const std::vector<uint8_t>& d = sent[before + i];
      const unsigned int port = static_cast<unsigned int>((i + 3) % 4);
      ASSERT_EQ(d.size(), 530u) << i;
      EXPECT_EQ(d[12], sequence + i / 4) << i;
      EXPECT_EQ(d[13], port + 1) << i;
      EXPECT_EQ(d[14] | d[15] << 8, static_cast<int>(port)) << i;
      EXPECT_EQ(d[16] << 8 | d[17], port == 2 ? 8 : 512) << i;
      EXPECT_EQ(d[18], 0x40 + port) << i;
    }
    for (unsigned int p = 0; p < 4; ++p) EXPECT_EQ(universes[p]->getFramesCount(), before / 4 + 2) << p;
  }
}

// Each frame of a series has its own result: a failed datagram's error is
// recorded, with what a failed sendDmx does (an unreachable network closes
// the node), and the datagrams after it go out in the next call.
TEST_F(ArtNetSeriesSendTest, EachFrameOfASeriesHasItsOwnResult) {
  {
    FakeBatchCall call({{1, ENOBUFS}});
    KVR_ScopedSeam<KVR_SocketPlateform::BatchCall> seam(&call);
    clearError();
    EXPECT_EQ(outputs[0]->sendDmxSeries(outputs.data(), framePointers.data(), 4), 4u);
    EXPECT_EQ(call.calls, (std::vector<std::vector<uint8_t>>{{0, 1, 2, 3}, {2, 3}}));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoBufferSpace);
    EXPECT_EQ(node->getDeviceState(), KVR_DeviceState_Open);
    for (unsigned int p = 0; p < 4; ++p) EXPECT_EQ(universes[p]->getFramesCount(), 1u) << p;
  }
  {
    FakeBatchCall call({{2, ENETUNREACH}});
    KVR_ScopedSeam<KVR_SocketPlateform::BatchCall> seam(&call);
    clearError();
    EXPECT_EQ(outputs[0]->sendDmxSeries(outputs.data(), framePointers.data(), 4), 4u);
    EXPECT_EQ(call.calls, (std::vector<std::vector<uint8_t>>{{0, 1, 2, 3}, {3}}));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
    EXPECT_EQ(node->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
    // The closed node refuses the next series frame by frame, uncounted.
    call.calls.clear();
    EXPECT_EQ(outputs[0]->sendDmxSeries(outputs.data(), framePointers.data(), 4), 4u);
    EXPECT_TRUE(call.calls.empty());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
    for (unsigned int p = 0; p < 4; ++p) EXPECT_EQ(universes[p]->getFramesCount(), 2u) << p;
  }
}

// Only a run of one node's universes goes together, and a node sending to
// broadcast addresses sends frame by frame.
TEST_F(ArtNetSeriesSendTest, OnlyARunOfOneNodesUniversesGoesTogether) {
  FakeBatchCall call({});
  KVR_ScopedSeam<KVR_SocketPlateform::BatchCall> seam(&call);
  std::vector<KVR_DmxOut*> mixed = {outputs[0], outputs[1], nullptr, outputs[2]};
  EXPECT_EQ(outputs[0]->sendDmxSeries(mixed.data(), framePointers.data(), 4), 2u);
  EXPECT_EQ(outputs[3]->sendDmxSeries(outputs.data() + 3, framePointers.data() + 3, 1), 0u);
  node->setBrodcastSending(true);
  EXPECT_EQ(outputs[0]->sendDmxSeries(outputs.data(), framePointers.data(), 4), 0u);
  EXPECT_EQ(call.calls, (std::vector<std::vector<uint8_t>>{{0, 1}}));
}
