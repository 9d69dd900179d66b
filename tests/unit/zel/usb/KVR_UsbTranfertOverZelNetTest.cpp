// Control transfers tunnelled to a network device of the maker over its TCP
// connection: a loopback tunnel peer turns each request into a control
// transfer on a simulated USB device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/base/KVR_ZelNetTunnelSession.h"
#include "kavrone/zel/usb/KVR_UsbTranfertOverZelNet.h"
#include "sim/zelnet/SimZelNetTunnelPeer.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

// Handled by firmware that the tests install themselves; any code would do as long as both sides
// agree.
constexpr uint8_t RequestEcho = 0x60;
constexpr uint8_t RequestStore = 0x61;
const KVR_ZelNetTunnelSession::FamilyWord Family = {0x5A, 0x45, 0x4C, 0x01, 0x02, 0x03, 0x04, 0x05};
// Each byte differs, so a stamp written in the wrong byte order would be noticed. The low byte is
// 0, which leaves room for the counter.
constexpr uint64_t FirstStamp = 0x1122334455667700ULL;

// The network device's side of the tunnel as the device base gives it: a
// loopback connection, a stamp counter, a lock that counts its use and the
// communication errors it was told (after which it drops the connection).
class LoopbackSession : public KVR_ZelNetTunnelSession {
 public:
  bool connect(uint16_t port) {
    connected = socket.connectToHost(KVR_HostAddress::Ipv4LoopBackAddress(), port, 5000);
    return connected;
  }
  FamilyWord getFamilyWord() const override { return Family; }
  // Gives each request its own stamp, by which a reply can be matched to it. The counter is atomic
  // because nothing here requires the caller to hold the mutex.
  uint64_t newStamp() override { return FirstStamp + stamps++; }
  // The mutex is taken and stays taken even when null is returned for a lost connection. The
  // caller has to call unlockTcpSocket() in both cases, or the next transfer would wait forever.
  KVR_TcpSocket* lockTcpSocket() override {
    mutex.lock();
    ++locks;
    return connected ? &socket : nullptr;
  }
  void unlockTcpSocket() override {
    ++unlocks;
    mutex.unlock();
  }
  // After this the session counts as closed and lockTcpSocket() gives null, so a later transfer
  // cannot use the broken stream.
  void pHandleCommunicationError(KVR_ErrorCode error) override {
    errors.push_back(error);
    connected = false;
    socket.close();
  }
  bool isCommunicationOpen() const override { return connected; }

  KVR_TcpSocket socket;
  // Atomic because isCommunicationOpen() reads it without taking the mutex.
  std::atomic<bool> connected{false};
  std::atomic<uint64_t> stamps{0};
  std::mutex mutex;
  int locks = 0;    // under mutex
  int unlocks = 0;  // under mutex
  std::vector<KVR_ErrorCode> errors;
};

// Puts size bytes together, lowest first: 0x34, 0x12 gives 0x1234. The caller must keep offset +
// size within the vector and size at 8 or less.
uint64_t littleEndian(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
  return value;
}

// A simulated device that answers 0x60 IN with the first bytes of a pattern
// and keeps what 0x61 OUT sends, behind a tunnel peer on loopback.
class UsbTranfertOverZelNetTest : public SimUsbFixture {
 protected:
  // The handlers capture this and read pattern when a request arrives, so filling it after they
  // are installed is soon enough. The peer must be listening before the session connects to its
  // port.
  void SetUp() override {
    SimUsbFixture::SetUp();
    device->withFirmware([this](SimFirmware& firmware) {
      firmware.onRequest(RequestEcho, true, [this](const SimControl&) {
        return SimAnswer::bytes(std::vector<uint8_t>(pattern.begin(), pattern.begin() + answerLength));
      });
      firmware.onRequest(RequestStore, false, [this](const SimControl& control) {
        stored = control.data;
        return SimAnswer::ack();
      });
    });
    // Counts up from 1, so an answer differs from a zeroed buffer. The last of the 256 entries
    // wraps round to 0.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i + 1);
    peer = std::make_unique<SimZelNetTunnelPeer>(pipe);
    ASSERT_NE(peer->port(), 0);
    ASSERT_TRUE(session.connect(peer->port())) << KVR_Object::getLastError();
    tunnel = new KVR_UsbTranfertOverZelNet(&session);
    clearError();
  }
  // Undone from the outside in: the tunnel holds a pointer to the session, the session is
  // connected to the peer, and the peer uses the pipe of the base fixture.
  void TearDown() override {
    tunnel->releaseReference();
    session.socket.close();
    peer.reset();
    SimUsbFixture::TearDown();
  }

  // Asks for as many bytes as the buffer holds. The value and index are fixed numbers with unequal
  // bytes, so a swap shows, and count may be null.
  bool readEcho(std::vector<uint8_t>& buffer, uint32_t* count) {
    return tunnel->readVendorRequest(RequestEcho, 0x1234, 0xA5C3, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                     count, 1000);
  }

  std::vector<uint8_t> pattern = std::vector<uint8_t>(256);
  size_t answerLength = 10;  // read under the simulator's lock
  std::vector<uint8_t> stored;
  std::unique_ptr<SimZelNetTunnelPeer> peer;
  LoopbackSession session;
  KVR_UsbTranfertOverZelNet* tunnel = nullptr;
};

TEST_F(UsbTranfertOverZelNetTest, AVendorInTravelsAsOneRequestAndCopiesWhatTheDeviceSent) {
  // The fill byte shows that the 54 places beyond the ten received bytes are not written.
  std::vector<uint8_t> buffer(64, 0xAA);
  uint32_t count = 0;
  ASSERT_TRUE(readEcho(buffer, &count)) << KVR_Object::getLastError();
  EXPECT_EQ(count, 10u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, pattern.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + 10, buffer.end(), [](uint8_t b) { return b == 0xAA; }));

  std::vector<std::vector<uint8_t>> requests = peer->requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<uint8_t>& r = requests[0];
  // The request has a fixed size: 8 bytes family, 2 opcode, 8 stamp, 6 zeros, 8 USB setup fields
  // without the length, wait for 256 data bytes at offset 30, and the length at 286.
  ASSERT_EQ(r.size(), 288u);
  EXPECT_TRUE(std::equal(Family.begin(), Family.end(), r.begin()));
  EXPECT_EQ(r[8], 0x7C);
  EXPECT_EQ(r[9], 0x00);
  EXPECT_EQ(littleEndian(r, 10, 8), FirstStamp);
  EXPECT_TRUE(std::all_of(r.begin() + 18, r.begin() + 24, [](uint8_t b) { return b == 0; }));
  // The standard USB request type for a vendor request to the device, direction IN. An OUT has
  // 0x40 in the same place.
  EXPECT_EQ(r[24], 0xC0);
  EXPECT_EQ(r[25], RequestEcho);
  EXPECT_EQ(littleEndian(r, 26, 2), 0x1234u);
  EXPECT_EQ(littleEndian(r, 28, 2), 0xA5C3u);
  EXPECT_TRUE(std::all_of(r.begin() + 30, r.begin() + 286, [](uint8_t b) { return b == 0; }));
  // The length asked for, 64, and not the ten bytes the device will answer.
  EXPECT_EQ(littleEndian(r, 286, 2), 64u);
  EXPECT_EQ(device->log().count(simusb::in(RequestEcho, 0x1234, 0xA5C3, 64)), 1u);
  EXPECT_EQ(session.locks, 1);
  EXPECT_EQ(session.unlocks, 1);
}

TEST_F(UsbTranfertOverZelNetTest, AnOutCarriesUpTo256BytesAndALongerOneIsRefusedUnsent) {
  std::vector<uint8_t> data(300);
  // Counts down from 0xFF, so the start of the data cannot be mistaken for the zeros that pad a
  // short request.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xFF - i);
  uint32_t count = 99;
  EXPECT_FALSE(tunnel->writeControlTransfert(RequestStore, 7, 8, data.data(), 300, &count, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(count, 0u);
  // The length is checked before the session is locked, so an oversized transfer does not hold up
  // other users of the connection.
  EXPECT_EQ(session.locks, 0);

  // The empty transfer, a short one and the largest that fits the data area.
  for (uint32_t length : {0u, 5u, 256u}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(tunnel->writeControlTransfert(RequestStore, 7, 8, data.data(), length, &count, 1000))
        << KVR_Object::getLastError();
    // The reply's count is one byte: a full 256-byte request reports 255 or fewer.
    if (length < 256) {
      EXPECT_EQ(count, length);
    }
    // Copied out inside withFirmware, since the handler writes stored on the simulator's side.
    EXPECT_EQ(device->withFirmware([&](SimFirmware&) { return stored; }),
              std::vector<uint8_t>(data.begin(), data.begin() + length));
    const std::vector<uint8_t> r = peer->requests().back();
    EXPECT_EQ(r[24], 0x40);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + length, r.begin() + 30));
    // The unused part of the data area is zeroed, so bytes of an earlier transfer or of the
    // caller's longer buffer do not travel along.
    EXPECT_TRUE(std::all_of(r.begin() + 30 + length, r.begin() + 286, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(littleEndian(r, 286, 2), length);
  }
  // The refused transfer never reached the peer.
  EXPECT_EQ(peer->requests().size(), 3u);
}

TEST_F(UsbTranfertOverZelNetTest, AReplyThatIsNotTheAnswerOrCarriesAnErrorFails) {
  // A reply has to repeat the request's family and stamp and carry the expected opcode; each of
  // the first three cases spoils one of these. The byte at offset 18 is the status, and a non-zero
  // one such as 126 becomes the last error as it is.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    KVR_ErrorCode error;
  } const cases[] = {
      {"another stamp", [](std::vector<uint8_t>& reply) { reply[10] ^= 1; }, KVR_Error_CommunicationError},
      {"another family", [](std::vector<uint8_t>& reply) { reply[7] ^= 1; }, KVR_Error_CommunicationError},
      {"another opcode", [](std::vector<uint8_t>& reply) { reply[8] = 123; }, KVR_Error_CommunicationError},
      {"status 126", [](std::vector<uint8_t>& reply) { reply[18] = 126; }, 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook alters the reply on the peer's side, after the device has answered properly.
    peer->setReplyHook(c.change);
    std::vector<uint8_t> buffer(64, 0xAA);
    uint32_t count = 99;
    clearError();
    EXPECT_FALSE(readEcho(buffer, &count));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    // A rejected reply must not leave a count or data behind, even though its payload was intact.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAA));
  }
  // The device's own failure comes back as its status.
  peer->setReplyHook(nullptr);
  device->withFirmware([](SimFirmware& firmware) { firmware.removeRequest(RequestEcho, true); });
  std::vector<uint8_t> buffer(8);
  EXPECT_FALSE(readEcho(buffer, nullptr));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbPipeError);
  // The replies were wrong but the stream stayed whole, so the session is not told of a
  // communication error and the connection remains usable.
  EXPECT_TRUE(session.errors.empty());
  EXPECT_TRUE(session.connected);
}

TEST_F(UsbTranfertOverZelNetTest, ALostConnectionGoesToTheSessionAndNoConnectionGives12) {
  // The peer takes the request and then hangs up instead of replying, which is why it still counts
  // one request at the end.
  peer->closeOnNextRequest();
  std::vector<uint8_t> buffer(16);
  EXPECT_FALSE(readEcho(buffer, nullptr));
  ASSERT_EQ(session.errors.size(), 1u);
  EXPECT_EQ(session.errors[0], KVR_Error_PeerDisconnected);
  EXPECT_FALSE(tunnel->isOpen());
  EXPECT_FALSE(tunnel->open());

  clearError();
  // This attempt locks the session, gets null and unlocks again. It fails with its own error and
  // does not report a second communication error, so the lock counts rise to 2 while errors stays
  // at 1.
  EXPECT_FALSE(readEcho(buffer, nullptr));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(session.errors.size(), 1u);
  EXPECT_EQ(session.locks, 2);
  EXPECT_EQ(session.unlocks, 2);
  EXPECT_EQ(peer->requests().size(), 1u);
}

TEST_F(UsbTranfertOverZelNetTest, OnlyControlTransfersExistOnThisPath) {
  uint8_t data[4] = {};
  uint32_t count = 0;
  // Each entry point for bulk or asynchronous work, including the two queries, refuses with
  // NotSupported. An idle endpoint and an unsupported one therefore both give false, and the last
  // error tells them apart.
  const std::function<bool()> operations[] = {
      [&] { return tunnel->bulkTransfer(0x02, data, 4, &count, 100); },
      [&] { return tunnel->alternateTransfer(0x02, data, 4, &count, 100); },
      [&] { return tunnel->startAsynchronousTransfer(0x81, data, 4, 100); },
      [&] { return tunnel->abortTransfer(0x81); },
      [&] { return tunnel->isEndpointBusy(0x81); },
      [&] { return tunnel->hasPendingTransfer(true, true); },
  };
  int i = 0;
  for (const auto& operation : operations) {
    SCOPED_TRACE(i++);
    clearError();
    EXPECT_FALSE(operation());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  }
  EXPECT_FALSE(tunnel->isAsynchronousTransferSupported());
  EXPECT_TRUE(tunnel->isOpen());
  // The refusals are made locally, with nothing sent over the connection.
  EXPECT_TRUE(peer->requests().empty());
}

// Threads sharing one session take turns on its connection: each gets the
// reply to its own request.
TEST(UsbTranfertOverZelNetThreads, ConcurrentTransfersEachGetTheirOwnReply) {
  SimUsbHost host;
  auto device = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
  device->withFirmware([](SimFirmware& firmware) {
    // Returns the request's value as two bytes, low byte first, so a thread can recognise the
    // answer to its own request.
    firmware.onRequest(RequestEcho, true, [](const SimControl& control) {
      return SimAnswer::bytes({static_cast<uint8_t>(control.wValue), static_cast<uint8_t>(control.wValue >> 8)});
    });
  });
  host.plug(device);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(device->path());
  ASSERT_NE(pipe, nullptr);
  ASSERT_TRUE(pipe->open());
  {
    // This inner scope ends the session and the peer before the pipe is released, as the peer
    // works on that pipe.
    SimZelNetTunnelPeer peer(pipe);
    LoopbackSession session;
    ASSERT_TRUE(session.connect(peer.port()));
    auto* tunnel = new KVR_UsbTranfertOverZelNet(&session);
    constexpr int Threads = 4;
    constexpr int Rounds = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < Rounds; ++round) {
          // Unique to thread and round: thread 2 in round 7 sends 0x0207 and must get back 0x07,
          // 0x02. A reply handed to the wrong thread cannot match.
          const uint16_t value = static_cast<uint16_t>(t << 8 | round);
          uint8_t answer[2] = {};
          uint32_t count = 0;
          if (!tunnel->readVendorRequest(RequestEcho, value, 0, answer, 2, &count, 5000) || count != 2 ||
              (answer[0] | answer[1] << 8) != value) {
            // Failures are only counted here and checked once after the join.
            ++wrong;
          }
        }
      });
    }
    // The threads use the tunnel, the session and the locals by reference, so they must have ended
    // before any of these is checked or released.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // 4 threads of 25 rounds make 100 requests, none lost and none sent twice.
    EXPECT_EQ(peer.requests().size(), static_cast<size_t>(Threads * Rounds));
    tunnel->releaseReference();
    session.socket.close();
  }
  pipe->releaseReference();
  EXPECT_TRUE(host.waitIdle());
}

}  // namespace
