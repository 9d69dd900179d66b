/*
 * Checks how AT commands travel through a ZelNet device to its module and how the module's lines
 * come back to listeners. A command leaves as one frame, is acknowledged with a status, and its
 * reply arrives as a separate frame that is passed to the registered listener. Lines the module
 * prints unasked take the same way out through a poll thread, so several tests wait for them or
 * hold the device to fix the order. The serial bridge switch shares the session but has its own
 * frames and time-out. The last test calls the frame parsers directly, without a device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "support/LogCapture.h"
#include "unit/zel/net/ZelNetAtFixture.h"

namespace {

class ZelNetAtTest : public ZelNetAtFixture {
 protected:
  ZelNetAtTest() : ZelNetAtFixture(53) {}
  void SetUp() override {
    // The base has to run first because at() dereferences the model. TearDown goes the other way
    // round and unregisters the listener while the model still exists.
    ZelNetAtFixture::SetUp();
    at().addAtReplyListener(&listener);
  }
  void TearDown() override {
    at().removeAtReplyListener(&listener);
    ZelNetAtFixture::TearDown();
  }

  KVR_AtInterface& at() { return *model; }
  // Resets the last error, so that a later check can't be satisfied by an error left over from an
  // earlier call.
  static void clearError() { KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__); }

  RecordingAtListener listener;
};

TEST_F(ZelNetAtTest, ACommandGoesAsOneFrameAndItsReplyLineReachesTheListeners) {
  module.script().on("AT+GMR", "AT version:1.7.4.0\r\n\r\nOK\r\n");
  ASSERT_TRUE(at().sendAtCommand(bytesOf("AT+GMR\r\n"), 5000)) << KVR_Object::getLastError();

  const auto sent = frames(Dir::ToDevice, C::OpAtLine);
  ASSERT_EQ(sent.size(), 1u);
  // The frame has a fixed size: 22 bytes of header and a 256-byte text field. The stamp is at
  // offset 10, the time-out at 18 and the text at 22.
  ASSERT_EQ(sent[0].size(), 278u);
  EXPECT_EQ(C::familyOfWord(sent[0].data()), 3);
  EXPECT_EQ(C::readU32(sent[0].data() + 18), 5000u);
  EXPECT_EQ(std::string(sent[0].begin() + 22, sent[0].begin() + 30), "AT+GMR\r\n");
  // The command is 8 characters long and ends at offset 30, which leaves 278 - 30 = 248 bytes of
  // zero padding.
  EXPECT_EQ(std::vector<uint8_t>(sent[0].begin() + 30, sent[0].end()), std::vector<uint8_t>(248, 0));
  // The acknowledgement carried the command's stamp.
  const auto acks = frames(Dir::FromDevice, C::OpAtLineAck);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(C::readU64(acks[0].data() + 10), C::readU64(sent[0].data() + 10));
  // The line up to its first NUL, not the padding of its field.
  EXPECT_EQ(listener.replies(), std::vector<std::string>{"AT+GMR\r\r\nAT version:1.7.4.0\r\n\r\nOK\r\n"});
  // The session keeps the command's time-out for its later exchanges.
  EXPECT_EQ(model->socketTimeout(), 5000u);
}

TEST_F(ZelNetAtTest, TheCommandTextIsMadePrintableAndCutToItsField) {
  struct Case {
    const char* name;
    std::vector<uint8_t> command;
    std::string text;  // the whole 256-byte field up to its first NUL
    bool terminated;
  };
  // Puts a byte outside ASCII in the middle of a command. 0xB0 is 176, so that one byte becomes
  // the four characters #176.
  std::vector<uint8_t> degree = bytesOf("AT+X=1");
  degree.push_back(0xB0);
  degree.insert(degree.end(), {'\r', '\n'});
  std::vector<uint8_t> afterNul = bytesOf("AT");
  afterNul.insert(afterNul.end(), {0, 'X'});
  const Case cases[] = {
      {"0xB0 as #176", degree, "AT+X=1#176\r\n", true},
      {"cut to 256 without NUL", std::vector<uint8_t>(300, 'A'), std::string(256, 'A'), false},
      {"text ends at a NUL", afterNul, "AT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is built without a device: family 3, stamp 77 and a time-out of 2500, each read
    // back from its offset below.
    const C::AtLineRequest frame = KVR_ZelNetAt::commandFrame(3, 77, c.command, 2500);
    const auto field = frame.bytes.begin() + 22;
    // Without a NUL, find returns the end of the frame and the text is the full 256 bytes. That is
    // the case of the 300 letters, where no room is left for a terminator.
    EXPECT_EQ(std::string(field, std::find(field, frame.bytes.end(), 0)), c.text);
    EXPECT_EQ(std::find(field, frame.bytes.end(), 0) != frame.bytes.end(), c.terminated);
    EXPECT_EQ(C::readU16(frame.data() + 8), C::OpAtLine);
    EXPECT_EQ(C::readU64(frame.data() + 10), 77u);
    EXPECT_EQ(C::readU32(frame.data() + 18), 2500u);
  }
  // On the wire too.
  ASSERT_TRUE(at().sendAtCommand(degree, 5000)) << KVR_Object::getLastError();
  EXPECT_EQ(module.commands(), std::vector<std::string>{"AT+X=1#176\r\n"});
}

TEST_F(ZelNetAtTest, ADeviceStatusFailsTheCommandButItsReplyLineIsStillDelivered) {
  LogCapture log;
  // 300 is no known error code and is reported as KVR_Error_UnknownError with a warning. The
  // status 5 used further down is passed on unchanged as the error.
  module.setAckStatus(300);
  module.script().on("AT+CWJAP_CUR=", "\r\nOK\r\n");
  clearError();
  EXPECT_FALSE(at().sendAtCommand(bytesOf("AT+CWJAP_CUR=\"Home\",\"s3cret-pass\"\r\n"), 5000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UnknownError);
  EXPECT_NE(log.warnings.str().find("that is unknown"), std::string::npos);
  // The reply still has to be taken from the stream after a bad status; left there, it would be
  // read as the answer to the next command.
  ASSERT_EQ(listener.replies().size(), 1u);
  EXPECT_NE(listener.replies()[0].find("OK"), std::string::npos);
  // Neither the command nor its reply is written anywhere.
  for (const std::ostringstream* stream : {&log.errors, &log.warnings, &log.infos}) {
    EXPECT_EQ(stream->str().find("s3cret"), std::string::npos);
    EXPECT_EQ(stream->str().find("CWJAP"), std::string::npos);
  }
  // The stream is still in step.
  module.setAckStatus(5);
  EXPECT_FALSE(at().sendAtCommand(bytesOf("AT\r\n"), 5000));
  EXPECT_EQ(KVR_Object::getLastError(), 5);
  module.setAckStatus(0);
  EXPECT_TRUE(at().sendAtCommand(bytesOf("AT\r\n"), 5000)) << KVR_Object::getLastError();
  // One reply for each of the three commands, the two failed ones included.
  EXPECT_EQ(listener.replies().size(), 3u);
  EXPECT_TRUE(model->isCommunicationOpen());
}

TEST_F(ZelNetAtTest, FramesOfOtherOpcodesBeforeTheReplyLineAreSkipped) {
  module.script().on("AT\r\n", "\r\nOK\r\n");
  // Queues two complete frames ahead of the reply. The second command then shows that they were
  // consumed and not left in the stream.
  module.sendBeforeNextReply({sim.unaskedFrame(C::OpDiscoveryReply, 42), sim.unaskedFrame(C::OpDiscoveryReply, 42)});
  ASSERT_TRUE(at().sendAtCommand(bytesOf("AT\r\n"), 5000)) << KVR_Object::getLastError();
  EXPECT_EQ(listener.replies(), std::vector<std::string>{"AT\r\r\n\r\nOK\r\n"});
  ASSERT_TRUE(at().sendAtCommand(bytesOf("AT\r\n"), 5000)) << KVR_Object::getLastError();
  EXPECT_EQ(listener.replies().size(), 2u);
}

TEST_F(ZelNetAtTest, NoReplyLineWithinTheTimeOutEmitsNothing) {
  // The module stays mute for this command, so the wait for its reply runs into the 3000 ms limit
  // and the listener hears nothing.
  module.script().silent("AT+RST");
  clearError();
  EXPECT_FALSE(at().sendAtCommand(bytesOf("AT+RST\r\n"), 3000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Timeout);
  EXPECT_TRUE(listener.replies().empty());
}

TEST_F(ZelNetAtTest, ALineTheModulePrintsByItselfReachesTheListenersThroughThePollThread) {
  ASSERT_TRUE(module.print("WIFI CONNECTED\r\n"));
  // No command is running, so delivery depends on the poll thread and the test has to wait for it.
  ASSERT_TRUE(listener.waitFor(1));
  EXPECT_EQ(listener.replies(), std::vector<std::string>{"WIFI CONNECTED\r\n"});
  // Then a command is in step.
  module.script().on("AT\r\n", "\r\nOK\r\n");
  EXPECT_TRUE(at().sendAtCommand(bytesOf("AT\r\n"), 5000)) << KVR_Object::getLastError();
}

TEST_F(ZelNetAtTest, ALinePrintedJustBeforeACommandIsHandedOnFirst) {
  module.script().on("AT\r\n", "\r\nOK\r\n");
  {
    // The poll thread cannot take the line meanwhile: the device is held.
    KVR_MutexLocker hold(static_cast<KVR_Device*>(model));
    ASSERT_TRUE(module.print("+IPD,2:hi\r\n"));
    // Waits up to about 5 seconds until the line has reached the session. Sending earlier could
    // let the command's reply arrive before the line, and the order would prove nothing.
    for (int i = 0; i < 500 && !model->sessionBytesWaiting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(model->sessionBytesWaiting());
    ASSERT_TRUE(at().sendAtCommand(bytesOf("AT\r\n"), 5000)) << KVR_Object::getLastError();
    // The waiting line comes first and isn't mistaken for the command's reply.
    EXPECT_EQ(listener.replies(), (std::vector<std::string>{"+IPD,2:hi\r\n", "AT\r\r\n\r\nOK\r\n"}));
    // The same before a bridge switch.
    ASSERT_TRUE(module.print("WIFI GOT IP\r\n"));
    for (int i = 0; i < 500 && !model->sessionBytesWaiting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(at().setSerialToUsb(false)) << KVR_Object::getLastError();
    // Two lines from before plus the one that was waiting when the switch was sent.
    EXPECT_EQ(listener.replies().size(), 3u);
  }
  EXPECT_TRUE(model->isCommunicationOpen());
}

TEST_F(ZelNetAtTest, AClosedDeviceSendsNoCommand) {
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  clearError();
  EXPECT_FALSE(at().sendAtCommand(bytesOf("AT\r\n"), 5000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  // The call is refused locally, so the module sees no command at all.
  EXPECT_TRUE(module.commands().empty());
}

TEST_F(ZelNetAtTest, TheSerialBridgeNeedsAStartedChannelToGoOn) {
  EXPECT_FALSE(model->isAtStarted());
  clearError();
  // Switching on while the channel is stopped is refused before any frame leaves. Switching off
  // has no such condition.
  EXPECT_FALSE(at().setSerialToUsb(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_TRUE(frames(Dir::ToDevice, C::OpSerialBridge).empty());

  // Off goes to the device while stopped.
  ASSERT_TRUE(at().setSerialToUsb(false)) << KVR_Object::getLastError();
  auto sent = frames(Dir::ToDevice, C::OpSerialBridge);
  ASSERT_EQ(sent.size(), 1u);
  // A bridge frame is 18 bytes of header and one byte at offset 18: 0 for off, 1 for on. The
  // answer repeats the request's stamp.
  EXPECT_EQ(sent[0].size(), 19u);
  EXPECT_EQ(sent[0][18], 0);
  const auto answers = frames(Dir::FromDevice, C::OpSerialBridgeReply);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(C::readU64(answers[0].data() + 10), C::readU64(sent[0].data() + 10));
  // The switch puts its own time-out on the session, as a command does with the one it was given.
  EXPECT_EQ(model->socketTimeout(), KVR_ZelNetAt::BridgeTimeoutMs);

  ASSERT_TRUE(model->startAt());
  EXPECT_TRUE(model->isAtStarted());
  ASSERT_TRUE(at().setSerialToUsb(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(module.isBridgeOn());
  EXPECT_EQ(frames(Dir::ToDevice, C::OpSerialBridge).back()[18], 1);
  model->stopAt();
  EXPECT_FALSE(model->isAtStarted());
}

TEST_F(ZelNetAtTest, ARefusedOrBrokenBridgeSwitchFails) {
  using Fault = SimZelNetDevice::Fault;
  using FaultKind = SimZelNetDevice::FaultKind;
  // One row per way to fail: a status from the device, a reply that doesn't fit the request, or no
  // socket to send on.
  struct Case {
    const char* name;
    uint32_t status;
    bool fault;
    Fault what;
    bool hideSocket;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {"status", 5, false, {}, false, 5},
      {"unknown status", 300, false, {}, false, KVR_Error_UnknownError},
      {"other opcode", 0, true, {FaultKind::WrongOpcode, 1}, false, KVR_Error_CommunicationError},
      {"stale stamp", 0, true, {FaultKind::StaleStamp, 1}, false, KVR_Error_CommunicationError},
      {"no socket", 0, false, {}, true, KVR_Error_CommunicationError},
  };
  // Without a started channel each row would be refused with a usage error before reaching the
  // failure it is meant to produce.
  ASSERT_TRUE(model->startAt());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.setBridgeStatus(c.status);
    // The fault is set for a single reply. It is cleared at the end of the round all the same,
    // together with the status and the hidden socket, so one row can't affect the next.
    if (c.fault) sim.setFault(C::OpSerialBridge, c.what);
    model->hideSocket = c.hideSocket;
    clearError();
    EXPECT_FALSE(at().setSerialToUsb(true));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    model->hideSocket = false;
    module.setBridgeStatus(0);
    sim.clearFaults();
  }
  // The same call succeeds on the same session once the causes are gone, so none of the failures
  // closed the device or left a stray reply behind.
  EXPECT_TRUE(at().setSerialToUsb(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(model->isCommunicationOpen());
}

TEST_F(ZelNetAtTest, ThereIsNoFlashModeOverTheNetwork) {
  std::vector<uint8_t> packet;
  const uint8_t byte = 0xC0;
  EXPECT_FALSE(model->startFlashSlip());
  // The qualified name calls KVR_ZelNetAt's own implementation, even if the model's class
  // overrides it.
  EXPECT_FALSE(model->KVR_ZelNetAt::resetModule());
  EXPECT_FALSE(model->stopFlashSlip());
  EXPECT_FALSE(model->sendSlipEnd());
  EXPECT_FALSE(model->sendSlipData(&byte, 1));
  EXPECT_FALSE(at().sendSlipPacket({byte}));
  EXPECT_FALSE(model->flushSlip());
  EXPECT_FALSE(model->clearSlipPackets());
  EXPECT_FALSE(model->waitForSlipPacket(10));
  EXPECT_FALSE(model->takeSlipPacket(packet));
  // Read once after the whole series of calls. The two checks at the end show that none of them
  // put a command or bridge frame on the wire.
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(model->isAsynchronousReceiveSupported());
  EXPECT_TRUE(frames(Dir::ToDevice, C::OpAtLine).empty());
  EXPECT_TRUE(frames(Dir::ToDevice, C::OpSerialBridge).empty());
}

TEST(ZelNetAtFrames, AcknowledgementsAndReplyLinesAreCheckedBeforeUse) {
  using C = KVR_ZelNetConstant;
  // 22 bytes: the family word at 0 to 7, the opcode at 8, the stamp at 10 and the status at 18.
  std::vector<uint8_t> ack(22, 0);
  std::copy_n(C::familyWord(3), 8, ack.begin());
  C::writeU16(ack.data() + 8, C::OpAtLineAck);
  C::writeU64(ack.data() + 10, 99);
  C::writeU32(ack.data() + 18, 7);
  uint32_t status = 0;
  EXPECT_TRUE(KVR_ZelNetAt::parseAcknowledgement(ack.data(), ack.size(), 3, C::OpAtLineAck, 99, status));
  EXPECT_EQ(status, 7u);
  // From here on each call changes one thing only: the stamp, the family, the opcode and then the
  // length, one byte short. Any single mismatch has to be enough to reject the frame.
  EXPECT_FALSE(KVR_ZelNetAt::parseAcknowledgement(ack.data(), ack.size(), 3, C::OpAtLineAck, 98, status));
  EXPECT_FALSE(KVR_ZelNetAt::parseAcknowledgement(ack.data(), ack.size(), 2, C::OpAtLineAck, 99, status));
  EXPECT_FALSE(KVR_ZelNetAt::parseAcknowledgement(ack.data(), ack.size(), 3, C::OpSerialBridgeReply, 99, status));
  EXPECT_FALSE(KVR_ZelNetAt::parseAcknowledgement(ack.data(), 21, 3, C::OpAtLineAck, 99, status));

  // A line whose field has no NUL ends with the frame.
  std::vector<uint8_t> line(278, 'x');
  std::copy_n(C::familyWord(3), 8, line.begin());
  C::writeU16(line.data() + 8, C::OpAtLine);
  std::vector<uint8_t> text;
  ASSERT_TRUE(KVR_ZelNetAt::parseReplyLine(line.data(), line.size(), text));
  EXPECT_EQ(text, std::vector<uint8_t>(256, 'x'));
  // The text field starts at offset 22, so a NUL at 30 leaves 30 - 22 = 8 characters.
  line[30] = 0;
  ASSERT_TRUE(KVR_ZelNetAt::parseReplyLine(line.data(), line.size(), text));
  EXPECT_EQ(text, std::vector<uint8_t>(8, 'x'));
  // One byte short of the fixed size is refused, and so is a frame of full size with the
  // acknowledgement's opcode.
  EXPECT_FALSE(KVR_ZelNetAt::parseReplyLine(line.data(), 277, text));
  C::writeU16(line.data() + 8, C::OpAtLineAck);
  EXPECT_FALSE(KVR_ZelNetAt::parseReplyLine(line.data(), line.size(), text));
}

}  // namespace
