/*
 * Tests the request and reply engine of KVR_Rdm, from frame layout and transaction numbers to
 * retries, follow-up requests and discovery answers. Most tests script the loopback responder,
 * send through request() and then look at the result, the last error and the frames recorded by
 * the port. Replies differ in how they fail: a damaged frame ends the request at once, while a
 * well-formed answer to something else is dropped and the request goes on. Error codes are shared
 * between causes, so some tests also compare the error description. Waits run on a scaled clock.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/RdmTestFrames.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kResponder = 0x123456789ABCULL;
const KVR_DmxUniverseConfiguration kRdmPort(512, true, true, true);

std::string hex(const Bytes& bytes) {
  std::string text;
  // Room for two digits and the terminating zero that snprintf writes.
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// A loopback universe that shows the engine's reply state.
class Probe : public LoopbackDmxUniverse {
 public:
  // The most derived class constructs the virtual base KVR_Object, so Probe has to name it here.
  Probe() : KVR_Object("Probe"), LoopbackDmxUniverse(kRdmPort, nullptr, 0) {}
  RdmReplyState state() {
    // The reply state is guarded by this mutex. The value is copied out before the locker releases
    // it.
    KVR_MutexLocker locker(m_replyMutex);
    return m_replyState;
  }
  uint64_t decodedUid() {
    KVR_MutexLocker locker(m_replyMutex);
    // Fills the six UID bytes up with two zero bytes at the top to make a 64-bit number.
    return KVR_Uint64FromBytes(0, 0, m_replyBuffer[0], m_replyBuffer[1], m_replyBuffer[2], m_replyBuffer[3],
                               m_replyBuffer[4], m_replyBuffer[5]);
  }
  using KVR_Rdm::pClearTransportReady;
};

// Runs the engine's waits at 1/5 of real time.
class KVR_RdmTest : public ::testing::Test {
 protected:
  void SetUp() override { KVR_Clock::setScalePerMille(200); }
  void TearDown() override { KVR_Clock::setScalePerMille(1000); }

  bool request(uint8_t commandClass, uint16_t pid, const Bytes& data = {}) {
    // The outputs are reset so that values of an earlier exchange cannot pass for the new reply.
    // Clearing replyData matters most, because the engine appends to it.
    replyClass = 0;
    replyPid = 0;
    replyData.clear();
    return port.rdmSendAndReceive(kResponder, commandClass, pid, data, replyClass, replyPid, replyData);
  }

  Probe port;
  KVR_RdmConstant::RdmCommandClass replyClass = 0;
  KVR_RdmConstant::RdmPid replyPid = 0;
  Bytes replyData;
};

TEST_F(KVR_RdmTest, EncodesTheStandardFrame) {
  port.responder().ack({1, 2});
  ASSERT_TRUE(request(KVR_RdmConstant::GET_COMMAND, KVR_RdmConstant::DEVICE_INFO));
  // A copy, as the second request further down replaces the last frame sent.
  const Bytes sent = port.getLastFrameSent();
  EXPECT_EQ(hex(sent), "cc0118123456789abc5a45000000010101000000200060000471");
  ASSERT_EQ(port.rdmFramesSent().size(), 1u);
  EXPECT_EQ(port.rdmFramesSent()[0], sent);

  // The same request with data, against the tests' own encoder.
  rdmtest::Message expected;
  expected.destination = kResponder;
  // The device id set below, 7, appears in the low part of the source UID.
  expected.source = 0x5A4500000007ULL;
  // This is the second request on this port, and numbering starts at 1.
  expected.transaction = 2;
  expected.commandClass = 0x30;
  expected.pid = 0x00F0;
  expected.data = {0x01, 0x02};
  port.setRdmDeviceId(7);
  port.responder().ack({});
  ASSERT_TRUE(request(KVR_RdmConstant::SET_COMMAND, KVR_RdmConstant::DMX_START_ADDRESS, {0x01, 0x02}));
  EXPECT_EQ(port.getLastFrameSent(), rdmtest::encode(expected));
}

TEST_F(KVR_RdmTest, TransactionNumbersWrapAfter255) {
  // All answers are queued beforehand so that no request is repeated; a retry would use up a
  // number and shift the indices below.
  for (int i = 0; i < 257; ++i) port.responder().ack({});
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(request(KVR_RdmConstant::GET_COMMAND, KVR_RdmConstant::DEVICE_INFO));
  const auto frames = port.rdmFramesSent();
  // Byte 15 holds the transaction number. Requests 1 to 255 carry their own count, request 256
  // carries 0 and request 257 carries 1.
  EXPECT_EQ(frames[0][15], 1);
  EXPECT_EQ(frames[254][15], 255);
  EXPECT_EQ(frames[255][15], 0);
  EXPECT_EQ(frames[256][15], 1);
}

TEST_F(KVR_RdmTest, AcceptedReply) {
  port.responder().ack({0xAB, 0xCD, 0xEF});
  // One byte is already there to show that reply data is appended. The engine is called directly
  // because request() would clear it.
  replyData = {9};
  KVR_RdmConstant::RdmCommandClass cc = 0;
  KVR_RdmConstant::RdmPid pid = 0;
  ASSERT_TRUE(port.rdmSendAndReceive(kResponder, 0x20, 0x0081, {}, cc, pid, replyData));
  // The response class is the request class plus one, 0x20 to 0x21.
  EXPECT_EQ(cc, 0x21);
  EXPECT_EQ(pid, 0x0081);
  EXPECT_EQ(replyData, (Bytes{9, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(rdmtest::decode(port.getLastFrameReceived()).data, (Bytes{0xAB, 0xCD, 0xEF}));
  // The reply has been consumed, so the state is back to waiting for the next request.
  EXPECT_EQ(port.state(), KVR_Rdm::Waiting);
}

// Frames that must not be taken as the reply: each ends the request with 34
// and empties the last frame received.
TEST_F(KVR_RdmTest, DamagedOrForeignRepliesAreRefused) {
  // Wraps a damage function into an answer: a correct reply to the request is built first, then
  // spoiled. The function is captured by value because the responder runs it later.
  auto answer = [](std::function<Bytes(Bytes)> damage) {
    return [damage](const Bytes& request) {
      return RdmLineEvents{{0, damage(rdmtest::reply(request, kResponder, 0, {1, 2}))}};
    };
  };
  // Renews the checksum after a change, so that the frame is refused for the changed field and not
  // for its sum. It adds all bytes but the last two and stores the sum high byte first: CC 01 03
  // gives 0x00D0.
  auto resum = [](Bytes frame) {
    unsigned int sum = 0;
    for (size_t i = 0; i + 2 < frame.size(); ++i) sum += frame[i];
    frame[frame.size() - 2] = static_cast<uint8_t>(sum >> 8);
    frame[frame.size() - 1] = static_cast<uint8_t>(sum);
    return frame;
  };
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
  };
  const Case cases[] = {
      {"one extra byte",
       [](Bytes f) {
         f.push_back(0);
         return f;
       }},
      {"bad checksum",
       [](Bytes f) {
         f.back() ^= 1;
         return f;
       }},
      {"other controller",
       [&](Bytes f) {
         // Byte 8 is the last byte of the destination UID, so the reply is addressed to a
         // neighbour of this controller.
         f[8] ^= 1;
         return resum(f);
       }},
      {"data length beyond the message",
       [&](Bytes f) {
         // Byte 23 is the data length. It claims 200 bytes where the message carries two, so
         // trusting it would read past the frame.
         f[23] = 200;
         return resum(f);
       }},
      {"message shorter than its fields",
       [&](Bytes) {
         return resum({0xCC, 0x01, 0x03, 0, 0});
       }},
  };
  for (const Case& c : cases) {
    // A good exchange comes first so that the last frame received is not empty; only then does
    // finding it empty afterwards prove that the refusal cleared it.
    port.responder().ack({5});
    ASSERT_TRUE(request(0x20, 0x0060)) << c.name;
    ASSERT_FALSE(port.getLastFrameReceived().empty());
    port.responder().script(answer(c.damage));
    clearError();
    EXPECT_FALSE(request(0x20, 0x0060)) << c.name;
    EXPECT_EQ(KVR_Object::getLastError(), 34) << c.name;
    EXPECT_TRUE(port.getLastFrameReceived().empty()) << c.name;
  }
}

// An answer built for this request and then changed by change.
FakeRdmResponder::Answer changedReply(std::function<void(rdmtest::Message&)> change) {
  return [change](const Bytes& request) {
    // The data byte 1 marks the wrong answer; the tests queue 2 as the right one and can tell
    // which was taken.
    rdmtest::Message m = rdmtest::decode(rdmtest::reply(request, kResponder, 0, {1}));
    change(m);
    return RdmLineEvents{{0, rdmtest::encode(m)}};
  };
}

// Well-formed frames for this controller that answer something else: each is
// dropped, the request is sent again and its own answer taken.
TEST_F(KVR_RdmTest, AnswersToOtherFramesAreDropped) {
  struct Case {
    const char* name;
    std::function<void(rdmtest::Message&)> change;
  };
  // Each case spoils one of the fields that tie a reply to its request: transaction, source,
  // parameter or command class.
  const Case cases[] = {
      {"an earlier transaction", [](rdmtest::Message& m) { --m.transaction; }},
      {"another responder", [](rdmtest::Message& m) { m.source = 0x123456789ABDULL; }},
      {"another parameter", [](rdmtest::Message& m) { m.pid = 0x0050; }},
      {"the request's own class", [](rdmtest::Message& m) { m.commandClass = 0x20; }},
      {"a SET response", [](rdmtest::Message& m) { m.commandClass = 0x31; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.responder().script(changedReply(c.change));
    port.responder().ack({2});
    const size_t before = port.rdmFramesSent().size();
    ASSERT_TRUE(request(0x20, 0x0060));
    EXPECT_EQ(replyData, Bytes{2});
    // One frame for the attempt that met the foreign answer and one for the repeat.
    EXPECT_EQ(port.rdmFramesSent().size(), before + 2);
    EXPECT_EQ(rdmtest::decode(port.getLastFrameReceived()).data, Bytes{2});
  }

  // The answer to a timed-out attempt arrives during the next one.
  Bytes first;
  // first is captured by reference, so the next script can answer the frame that this one saved.
  // The empty event list lets the attempt time out.
  port.responder().script([&first](const Bytes& frame) {
    first = frame;
    return RdmLineEvents{};
  });
  port.responder().script([&first](const Bytes& frame) {
    // The late answer arrives ahead of the real one in the same attempt. It must be skipped
    // without ending the wait, or the data would be 1 or missing.
    return RdmLineEvents{{0, rdmtest::reply(first, kResponder, 0, {1})},
                         {0, rdmtest::reply(frame, kResponder, 0, {2})}};
  });
  ASSERT_TRUE(request(0x20, 0x0060));
  EXPECT_EQ(replyData, Bytes{2});

  // Only a late answer comes: the request ends as unanswered.
  port.responder().script([&first](const Bytes& frame) {
    first = frame;
    return RdmLineEvents{};
  });
  port.responder().script([&first](const Bytes&) {
    return RdmLineEvents{{0, rdmtest::reply(first, kResponder, 0, {1})}};
  });
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  // The late frame was dropped, not treated as damaged, so the error is a time-out.
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Communcation Layer timeout"), std::string::npos);
  EXPECT_TRUE(replyData.empty());
}

// Who may answer a request to a broadcast or a manufacturer's group.
TEST_F(KVR_RdmTest, AnswersToAddressGroups) {
  struct Case {
    uint64_t destination;
    uint64_t source;
    bool taken;
  };
  // A full broadcast may be answered by any single responder, and the group 0x1234FFFFFFFF by
  // manufacturer 0x1234 but not by 0x1235. A group address as source is refused when one responder
  // was asked.
  const Case cases[] = {
      {0xFFFFFFFFFFFFULL, 0x0102030405ULL, true},
      {0x1234FFFFFFFFULL, 0x123456789ABCULL, true},
      {0x1234FFFFFFFFULL, 0x123556789ABCULL, false},
      {0x123456789ABCULL, 0x1234FFFFFFFFULL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    const uint64_t source = c.source;
    // Copies the source alone into the script, which then does not depend on the loop variable.
    port.responder().script(changedReply([source](rdmtest::Message& m) { m.source = source; }));
    replyData.clear();
    EXPECT_EQ(port.rdmSendAndReceive(c.destination, 0x20, 0x0060, {}, replyClass, replyPid, replyData), c.taken);
    EXPECT_EQ(replyData, c.taken ? Bytes{1} : Bytes{});
  }
}

TEST_F(KVR_RdmTest, NackReportsTheReason) {
  port.responder().nack(0x0005);
  clearError();
  EXPECT_FALSE(request(0x30, 0x00F0, {0, 1}));
  EXPECT_EQ(KVR_Object::getLastError(), 152);
  // The call fails, yet the reason 0x0005 and the response class are still handed back to the
  // caller.
  EXPECT_EQ(replyData, (Bytes{0x00, 0x05}));
  EXPECT_EQ(replyClass, 0x31);
}

TEST_F(KVR_RdmTest, OverflowChunksAreJoined) {
  port.responder().overflow({1, 2});
  port.responder().ack({3});
  ASSERT_TRUE(request(0x20, 0x0050));
  EXPECT_EQ(replyData, (Bytes{1, 2, 3}));
  const auto frames = port.rdmFramesSent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(rdmtest::decode(frames[1]).pid, 0x0050);
  // The rest is fetched with the same parameter id but a new transaction number, 2 after 1.
  EXPECT_EQ(frames[1][15], frames[0][15] + 1);
}

TEST_F(KVR_RdmTest, EndlessOverflowIsCutShort) {
  // More chunks are queued than the engine will take, so it is the limit of 64 frames that ends
  // the request and not an empty script.
  for (int i = 0; i < 100; ++i) port.responder().overflow({7});
  clearError();
  EXPECT_FALSE(request(0x20, 0x0050));
  EXPECT_EQ(KVR_Object::getLastError(), 34);
  EXPECT_EQ(port.rdmFramesSent().size(), 64u);
}

TEST_F(KVR_RdmTest, AckTimerAsksForTheQueuedMessage) {
  port.responder().timer(2);
  port.responder().ack({42});
  ASSERT_TRUE(request(0x30, 0x0082, {'h', 'i'}));
  EXPECT_EQ(replyData, Bytes{42});
  const auto frames = port.rdmFramesSent();
  ASSERT_EQ(frames.size(), 2u);
  rdmtest::Message followUp = rdmtest::decode(frames[1]);
  EXPECT_EQ(followUp.commandClass, 0x20);
  EXPECT_EQ(followUp.pid, 0x0020);
  // The follow-up is a GET for 0x0020 and still carries the data of the original SET.
  EXPECT_EQ(followUp.data, (Bytes{'h', 'i'}));

  // The queued message comes back as the answer to the SET that queued it.
  port.responder().timer(0);
  // This answer matches neither the class nor the parameter of the follow-up frame. It is accepted
  // because it matches the SET that was put off, and the caller sees that SET's class and
  // parameter.
  port.responder().script(changedReply([](rdmtest::Message& m) {
    m.commandClass = 0x31;
    m.pid = 0x0082;
  }));
  ASSERT_TRUE(request(0x30, 0x0082, {'h', 'i'}));
  EXPECT_EQ(replyClass, 0x31);
  EXPECT_EQ(replyPid, 0x0082);

  // A responder that keeps asking for time is given up on.
  for (int i = 0; i < 20; ++i) port.responder().timer(1);
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
}

TEST_F(KVR_RdmTest, SilentResponderIsTriedTwice) {
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Communcation Layer timeout"), std::string::npos);
  EXPECT_EQ(port.rdmFramesSent().size(), 2u);
}

TEST_F(KVR_RdmTest, ReplyTooShortToReadIsIgnored) {
  port.responder().raw(0, {0xCC, 0x01});
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  // Two bytes do not count as a reply, not even as a damaged one: the request runs into its
  // time-out instead of failing with 34.
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Communcation Layer timeout"), std::string::npos);
}

TEST_F(KVR_RdmTest, NoReplyReportsAreRetriedForASecond) {
  port.responder().reportWhenUnscripted(2);
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Rdm no reply"), std::string::npos);
  // Reported silence comes back quickly, so more attempts fit in than the two made when nothing is
  // reported.
  EXPECT_GT(port.rdmFramesSent().size(), 2u);
}

TEST_F(KVR_RdmTest, TransportRefusals) {
  // A refused write ends the request, and the transport's own code 12 reaches the caller.
  port.failRdmSendsWith(12);
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  EXPECT_EQ(KVR_Object::getLastError(), 12);

  // A write that timed out counts as sent: the exchange goes on to its own
  // time-out.
  port.failRdmSendsWith(KVR_Error_KvrTimeout);
  EXPECT_FALSE(request(0x20, 0x0060));
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Communcation Layer timeout"), std::string::npos);

  // A transport that keeps failing: nothing to hand back.
  port.failRdmSendsWith(0);
  port.responder().reportWhenUnscripted(3);
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  EXPECT_EQ(KVR_Object::getLastError(), 34);
}

TEST_F(KVR_RdmTest, ParameterDataLimit) {
  port.responder().ack({});
  ASSERT_TRUE(request(0x30, 0x0082, Bytes(231, 'x')));
  // 231 data bytes and 24 bytes of header make 255, the largest value the one-byte length at index
  // 2 can hold; the two checksum bytes outside that count bring the frame to 257.
  EXPECT_EQ(port.getLastFrameSent().size(), 257u);
  EXPECT_EQ(port.getLastFrameSent()[2], 255);

  clearError();
  // One byte more would need a length of 256. The request is refused before sending, so the count
  // stays at one frame.
  EXPECT_FALSE(request(0x30, 0x0082, Bytes(232, 'x')));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(port.rdmFramesSent().size(), 1u);
}

TEST_F(KVR_RdmTest, ReadyReportsPaceTheFrames) {
  port.setReportsReady(true);
  port.responder().ack({1});
  port.responder().ack({2});
  clearError();
  ASSERT_TRUE(request(0x20, 0x0060));
  ASSERT_TRUE(request(0x20, 0x0060));
  EXPECT_EQ(replyData, Bytes{2});
  // A wait that gave up would have left a time-out here, so both frames went out on a ready
  // report.
  EXPECT_EQ(KVR_Object::getLastError(), 0);

  // Without a ready report the wait gives up, records 17, and lets the
  // frame go all the same.
  port.drainLine();
  port.pClearTransportReady();
  EXPECT_TRUE(port.waitRdmTransportReady());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_TRUE(port.waitRdmTransportReady());
}

TEST_F(KVR_RdmTest, DiscoveryResponses) {
  constexpr uint64_t kUid = 0xA1B2C3D4E5F6ULL;
  // Any preamble of up to seven bytes 0xFE before the separator.
  for (size_t preamble = 0; preamble <= 7; ++preamble) {
    SCOPED_TRACE(preamble);
    port.lineEvents({{0, rdmtest::discoveryResponse(kUid, preamble)}});
    port.drainLine();
    EXPECT_EQ(port.state(), KVR_Rdm::DiscoveryReply);
    EXPECT_EQ(port.decodedUid(), kUid);
    // Decoding UID 0 in between overwrites the buffer, so the next round cannot pass on the UID
    // left over from this one.
    port.lineEvents({{0, rdmtest::discoveryResponse(0)}});
    port.drainLine();
    EXPECT_EQ(port.decodedUid(), 0u);
  }

  // Replaces one byte, counted from the first preamble byte: with seven of them the separator is
  // at 7 and the UID pairs start at 8.
  auto damaged = [](size_t at, uint8_t value, size_t preamble = 7) {
    Bytes response = rdmtest::discoveryResponse(kUid, preamble);
    response[at] = value;
    return response;
  };
  const std::pair<const char*, Bytes> refused[] = {
      {"a UID byte", damaged(10, 0xFF)},
      {"eight preamble bytes", damaged(7, 0xFE)},
      {"a preamble byte", damaged(3, 0x00)},
      {"no separator", damaged(0, 0x00, 0)},
      {"a byte short",
       [] {
         Bytes response = rdmtest::discoveryResponse(kUid, 2);
         response.pop_back();
         return response;
       }()},
      {"noise", Bytes(24, 0x55)},
  };
  for (const auto& [name, response] : refused) {
    SCOPED_TRACE(name);
    // A good response goes first, so the state must really change to a collision and cannot be
    // left over from the previous case.
    port.lineEvents({{0, rdmtest::discoveryResponse(kUid)}});
    port.lineEvents({{0, response}});
    port.drainLine();
    EXPECT_EQ(port.state(), KVR_Rdm::DiscoveryCollision);
  }

  // A discovery response is no answer to a request.
  port.responder().raw(0, rdmtest::discoveryResponse(1));
  clearError();
  EXPECT_FALSE(request(0x20, 0x0060));
  // It fails like a damaged frame, at once and with 34, and is not waited out as a late answer
  // would be.
  EXPECT_EQ(KVR_Object::getLastError(), 34);
}

TEST_F(KVR_RdmTest, UniverseWithoutRdmTransport) {
  class NoRdm : public KVR_DmxUniverse {
   public:
    // As the most derived class, NoRdm has to construct the virtual base KVR_Object.
    NoRdm() : KVR_Object("NoRdm"), KVR_DmxUniverse(kRdmPort, nullptr, 0, false) {}
    bool sendDmx(const KVR_DmxSecuredBuffer&) override { return false; }
    int getPortGender() override { return -1; }
    unsigned int getFrameChannelsCount() override { return 512; }
  } universe;
  KVR_RdmConstant::RdmCommandClass cc = 0;
  KVR_RdmConstant::RdmPid pid = 0;
  Bytes data;
  clearError();
  EXPECT_FALSE(universe.rdmSendAndReceive(kResponder, 0x20, 0x0060, {}, cc, pid, data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST(KVR_RdmNames, BytesAndNames) {
  // The first argument becomes the highest byte, so a 48-bit UID takes two leading zeros.
  EXPECT_EQ(KVR_Uint64FromBytes(0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC), 0x123456789ABCULL);
  EXPECT_EQ(KVR_Uint64FromBytes(0xFF, 1, 2, 3, 4, 5, 6, 7), 0xFF01020304050607ULL);
  EXPECT_EQ(KVR_Rdm::getCommandClassName(0x00), "UNDEFINDED");
  EXPECT_EQ(KVR_Rdm::getCommandClassName(0x21), "GET_COMMAND_RESPONSE");
  EXPECT_EQ(KVR_Rdm::getCommandClassName(0x40), "Unknown Command Class");
  EXPECT_EQ(KVR_Rdm::getParameterName(0x0060), "DEVICE_INFOS");
  // The discovery ids have no table entry, so they get the fallback text.
  EXPECT_EQ(KVR_Rdm::getParameterName(0x0001), "Unknown PID");
}

}  // namespace
