/*
 * Exercises one KVR_RdmFixture on a loopback port, from the request it sends to the values its
 * getters return. A test queues replies on the port's responder, calls the fixture, then compares
 * the parsed fields and the recorded frames. Replies are handed out in the order queued, so they
 * must line up with the order in which the fixture asks. What a fixture may ask depends on the
 * parameter list it has received, so many tests send one with 0x0050 first.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kavrone/dmx/rdm/KVR_RdmFixture.h"
#include "runtime/KVR_Clock.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/RdmTestFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kResponder = 0x123456789ABCULL;
const KVR_DmxUniverseConfiguration kRdmPort(512, true, true, true);

// Takes head by value, so the caller's bytes stay as they are. The text goes in without length or
// terminator, and a zero byte inside it is kept.
Bytes withText(Bytes head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

// DEVICE_INFO: protocol 1.0, model 0x0102, category 0x0101, software
// 0x01020304, footprint 12, personality 2 of 5, address 0x0101, 3
// sub-devices and the given sensor count.
Bytes deviceInfo(uint8_t sensors) {
  // 19 bytes with the high byte first in every wider field, so 0x01, 0x02 reads as model 0x0102.
  // The sensor count is the last byte and decides how many sensors the fixture will hold.
  return {1, 0, 0x01, 0x02, 0x01, 0x01, 1, 2, 3, 4, 0, 12, 2, 5, 0x01, 0x01, 0, 3, sensors};
}

class KVR_RdmFixtureTest : public ::testing::Test {
 protected:
  // Waits run at 1/20 of real time; the scale goes beyond the single test and is put back to 1000
  // in TearDown.
  void SetUp() override { KVR_Clock::setScalePerMille(50); }
  void TearDown() override { KVR_Clock::setScalePerMille(1000); }

  // The requests sent, as (command class, pid, data).
  std::vector<rdmtest::Message> sent() {
    // Decodes the whole history of the port, so indices include requests that a test sent only as
    // preparation.
    std::vector<rdmtest::Message> out;
    for (const Bytes& frame : port.rdmFramesSent()) out.push_back(rdmtest::decode(frame));
    return out;
  }

  // The port must come before the fixture, which is given its address: members are built in this
  // order and destroyed in reverse.
  LoopbackDmxUniverse port{kRdmPort, nullptr, 0};
  KVR_RdmFixture fixture{&port, kResponder};
};

TEST_F(KVR_RdmFixtureTest, FreshFixtureKnowsOnlyTheMandatoryParameters) {
  EXPECT_EQ(fixture.getFixtureUid(), kResponder);
  EXPECT_EQ(fixture.getModelId(), 0);
  EXPECT_EQ(fixture.getStartAddress(), 0);
  EXPECT_EQ(fixture.getSensorCount(), 0);
  EXPECT_EQ(fixture.getSensor(0), nullptr);
  EXPECT_TRUE(fixture.getLabel().empty());
  EXPECT_TRUE(fixture.getProtocolVersion().empty());
  // 0x0060 may be asked at once, while 0x0082 becomes available only when the responder lists it.
  EXPECT_TRUE(fixture.isParamSupported(0x0060));
  EXPECT_FALSE(fixture.isParamSupported(0x0082));
  EXPECT_FALSE(fixture.isParamSupported(0x7FFF));
  // Unsupported requests send nothing; so does an empty status list.
  EXPECT_FALSE(fixture.setLabel("x"));
  EXPECT_FALSE(fixture.setCurrentDmxPersonality(1));
  EXPECT_FALSE(fixture.getStatusIdDescription());
  EXPECT_TRUE(port.rdmFramesSent().empty());
}

TEST_F(KVR_RdmFixtureTest, UpdateAllReadsAndParsesEverything) {
  // Twelve replies follow, one for each request of updateAllFixtureInfos and in the same order;
  // one missing or misplaced would shift all later ones.
  auto& r = port.responder();
  r.ack(deviceInfo(2));
  // Six ids of two bytes each, 0x0080 to 0x0201, and half of a seventh. They unlock the optional
  // requests that follow.
  r.ack({0x00, 0x80, 0x00, 0x81, 0x00, 0x82, 0x00, 0xE1, 0x02, 0x00, 0x02, 0x01, 0x7F});  // odd byte ignored
  r.ack(withText({}, "Wash 7"));
  r.ack(withText({}, "Zel"));
  // The explicit length of 10 carries the zero byte into the reply. The label must end there, as
  // "Stage".
  r.ack(withText({}, std::string("Stage\0left", 10)));
  r.ack(withText({}, "v1.2"));
  r.ack({1});
  r.ack(withText({2, 0, 12}, "Extended"));
  // Thirteen bytes come before the text: sensor number, type, unit, prefix, four 16-bit limits and
  // the flag for recorded values.
  r.ack(withText({0, 0x00, 0x01, 0x01, 0xFF, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x50, 1}, "Head"));  // sensor 0
  r.ack(withText({1, 0x01, 0x7E, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Odd"));  // unknown unit and prefix
  // After the sensor number come four 16-bit values; the present one is first, the highest third
  // and the recorded one last.
  r.ack({0, 0x00, 0x2A, 0x00, 0x10, 0x00, 0x40, 0x00, 0x20});
  r.ack({1, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
  fixture.updateAllFixtureInfos();

  std::vector<rdmtest::Message> requests = sent();
  std::vector<uint16_t> pids;
  for (const auto& m : requests) pids.push_back(m.pid);
  // 0x00C0 and 0x1000 are sent although the list above lacks them. Both sensor definitions are
  // read before the first sensor value.
  EXPECT_EQ(pids, (std::vector<uint16_t>{0x0060, 0x0050, 0x0080, 0x0081, 0x0082, 0x00C0, 0x1000, 0x00E1, 0x0200, 0x0200,
                                         0x0201, 0x0201}));
  for (const auto& m : requests) EXPECT_EQ(m.commandClass, 0x20);
  // The personality asked about is the current one from DEVICE_INFO, number 2. The next check
  // shows that the second definition request names sensor 1.
  EXPECT_EQ(requests[7].data, Bytes{2});
  EXPECT_EQ(requests[9].data, Bytes{1});

  EXPECT_EQ(fixture.getProtocolVersion(), "1.0");
  EXPECT_EQ(fixture.getModelId(), 0x0102);
  EXPECT_EQ(fixture.getCategory(), 0x0101);
  EXPECT_EQ(fixture.getSoftwareVersionId(), 0x01020304U);
  EXPECT_EQ(fixture.getFootPrint(), 12);
  EXPECT_EQ(fixture.getCurrentDmxPersonality(), 2);
  EXPECT_EQ(fixture.getCountDmxPersonality(), 5);
  EXPECT_EQ(fixture.getStartAddress(), 0x0101);
  EXPECT_EQ(fixture.getSubDeviecCount(), 3);
  EXPECT_EQ(fixture.getModelDescription(), "Wash 7");
  EXPECT_EQ(fixture.getManufacturer(), "Zel");
  EXPECT_EQ(fixture.getLabel(), "Stage");
  EXPECT_EQ(fixture.getSoftwareVersionLabel(), "v1.2");
  EXPECT_EQ(fixture.getCurrentDmxPersonalityDescription(), "Extended");
  // Counts the ids received in the list; 0x0060 is supported without being counted.
  EXPECT_EQ(fixture.getSupportedParamCount(), 6);
  bool identify = false;
  ASSERT_EQ(fixture.getSensorCount(), 2);
  EXPECT_EQ(fixture.getSensor(2), nullptr);
  const KVR_RdmFixture::Sensor* head = fixture.getSensor(0);
  EXPECT_EQ(head->type, 0U);
  EXPECT_EQ(head->unit.name, KVR_RdmConstant::sensorUnitMap.at(1).name);
  EXPECT_EQ(head->prefix.name, KVR_RdmConstant::sensorUnitPrefixMap.at(1).name);
  // The limit is kept as unsigned 16 bits: 0xFF9C reads as 65436, not as -100.
  EXPECT_EQ(head->rangeMinimum, 0xFF9C);
  EXPECT_EQ(head->rangeMaximum, 0x0100);
  EXPECT_EQ(head->normalMaximum, 0x0050);
  EXPECT_EQ(head->recordedValueSupport, 1);
  EXPECT_EQ(head->description, "Head");
  EXPECT_EQ(head->presentValue, 0x2A);
  EXPECT_EQ(head->highestValue, 0x40);
  EXPECT_EQ(head->recordedValue, 0x20);
  const KVR_RdmFixture::Sensor* odd = fixture.getSensor(1);
  EXPECT_EQ(odd->type, 1U);
  // Codes without a table entry leave unit and prefix empty, but the rest of the definition is
  // still stored.
  EXPECT_TRUE(odd->unit.name.empty());
  EXPECT_TRUE(odd->prefix.name.empty());
  EXPECT_EQ(odd->description, "Odd");
  EXPECT_EQ(odd->recordedValue, 4);

  r.ack({1});
  ASSERT_TRUE(fixture.getIdentifyState(identify));
  EXPECT_TRUE(identify);
}

// A DEVICE_INFO that answers another responder's request, or an earlier
// one, is never parsed into this fixture.
TEST_F(KVR_RdmFixtureTest, AnswersMeantForOthersAreNotStored) {
  // Two silent answers are needed because an unanswered request is sent twice. The last frame is
  // then kept as the earlier request for the second case.
  port.responder().silent();
  port.responder().silent();
  ASSERT_FALSE(fixture.sendAndParse(0x20, 0x0060, {}));
  const Bytes earlier = port.rdmFramesSent().back();
  const std::pair<const char*, FakeRdmResponder::Answer> answers[] = {
      {"another responder",
       [](const Bytes& request) {
         return RdmLineEvents{{0, rdmtest::reply(request, kResponder + 1, 0, deviceInfo(1))}};
       }},
      {"an earlier request",
       [earlier](const Bytes&) {
         return RdmLineEvents{{0, rdmtest::reply(earlier, kResponder, 0, deviceInfo(1))}};
       }},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    // Queued twice: the first foreign answer is dropped and the request repeated, and the repeat
    // must meet the same answer to make the call fail.
    port.responder().script(answer);
    port.responder().script(answer);
    EXPECT_FALSE(fixture.sendAndParse(0x20, 0x0060, {}));
    EXPECT_EQ(fixture.getModelId(), 0);
    EXPECT_EQ(fixture.getSensorCount(), 0);
  }
}

TEST_F(KVR_RdmFixtureTest, RepliesOutsideTheirLayoutChangeNothing) {
  auto& r = port.responder();
  r.ack(deviceInfo(1));
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x0060, {}));
  r.ack({0x02, 0x00, 0x02, 0x01});
  r.ack({0x00, 0xE1});
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x0050, {}));
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x0050, {}));
  // The second list adds to the first instead of replacing it: 0x0200 and 0x0201, then 0x00E1.
  EXPECT_EQ(fixture.getSupportedParamCount(), 3);  // the union

  struct Case {
    const char* name;
    uint16_t pid;
    Bytes data;
  };
  // Each reply is a valid frame with unusable data. The 13-byte definition is refused because at
  // least one byte of text has to follow the head.
  const std::vector<Case> cases = {
      {"sensor number past the count", 0x0200, withText({1, 5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "X")},
      {"definition of exactly 13 bytes", 0x0200, {0, 5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"value past the count", 0x0201, {1, 0, 9, 0, 9, 0, 9, 0, 9}},
      {"value too short", 0x0201, {0, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.ack(c.data);
    // The result tells only that the exchange worked; data that does not fit is passed over
    // without an error, so the sensor fields have to be checked as well.
    EXPECT_TRUE(fixture.sendAndParse(0x20, c.pid, {0}));
    const KVR_RdmFixture::Sensor* sensor = fixture.getSensor(0);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->type, 0U);
    EXPECT_EQ(sensor->presentValue, 0);
  }
  // A personality description of three bytes leaves an empty text; a SET
  // answer is not parsed.
  r.ack(withText({1, 0, 4}, "Basic"));
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x00E1, {1}));
  r.ack({1, 0, 4});
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x00E1, {1}));
  EXPECT_TRUE(fixture.getCurrentDmxPersonalityDescription().empty());
  r.ack(deviceInfo(0));
  ASSERT_TRUE(fixture.sendAndParse(0x30, 0x00F0, {0, 1}));
  // Still the 1 from the first DEVICE_INFO; the 0 carried by the SET answer has no effect.
  EXPECT_EQ(fixture.getSensorCount(), 1);
}

TEST_F(KVR_RdmFixtureTest, SetRequestsCarryTheirData) {
  auto& r = port.responder();
  // Label and personality can be set only after their ids were listed. Identify and start address
  // need no listing.
  r.ack({0x00, 0x82, 0x00, 0xE0});
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x0050, {}));
  for (int i = 0; i < 4; ++i) r.ack({});
  EXPECT_TRUE(fixture.setIdentifyState(true));
  EXPECT_TRUE(fixture.setCurrentDmxPersonality(3));
  EXPECT_TRUE(fixture.setStartAddress(0x01F4));
  EXPECT_TRUE(fixture.setLabel("Spot"));
  std::vector<rdmtest::Message> requests = sent();
  ASSERT_EQ(requests.size(), 5U);
  const std::vector<std::pair<uint16_t, Bytes>> expected = {
      {0x1000, {1}}, {0x00E0, {3}}, {0x00F0, {0x01, 0xF4}}, {0x0082, {'S', 'p', 'o', 't'}}};
  for (size_t i = 0; i < expected.size(); ++i) {
    // The offset of 1 skips the parameter list request at index 0. The address 0x01F4, which is
    // 500, goes out as 0x01, 0xF4.
    EXPECT_EQ(requests[i + 1].commandClass, 0x30);
    EXPECT_EQ(requests[i + 1].destination, kResponder);
    EXPECT_EQ(requests[i + 1].pid, expected[i].first);
    EXPECT_EQ(requests[i + 1].data, expected[i].second);
  }
  // A NACK fails the request with the engine's error.
  r.nack(5);
  EXPECT_FALSE(fixture.setLabel("Nope"));
  EXPECT_EQ(KVR_Object::getLastError(), 152);
}

TEST_F(KVR_RdmFixtureTest, StatusMessagesFetchTheirDescriptions) {
  auto& r = port.responder();
  r.ack({0x00, 0x30});
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x0050, {}));
  // Two entries of nine bytes: sub-device (2), type (1), message id (2) and two data values (2
  // each). The 19th byte does not fill an entry and is ignored.
  r.ack({0, 1, 2, 0x00, 0x31, 0, 7, 0, 8, 0, 0, 4, 0x00, 0x32, 0, 0, 0, 0, 0xEE});
  r.ack(withText({}, "Lamp hot"));
  r.ack(withText({}, "Fan stuck"));
  // Parsing the list also fetches the texts, one request per entry, so this single call uses up
  // three replies.
  ASSERT_TRUE(fixture.sendAndParse(0x20, 0x0030, {}));
  std::vector<KVR_RdmFixture::StatusMessage> list = fixture.getStatusMessageList();
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].subDeviceId, 1);
  EXPECT_EQ(list[0].statusType, 2U);
  EXPECT_EQ(list[0].statusMessageId, 0x31);
  EXPECT_EQ(list[0].dataValue1, 7);
  EXPECT_EQ(list[0].dataValue2, 8);
  EXPECT_EQ(list[0].description, "Lamp hot");
  EXPECT_EQ(list[1].description, "Fan stuck");
  std::vector<rdmtest::Message> requests = sent();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[2].pid, 0x0031);
  EXPECT_EQ(requests[2].data, (Bytes{0x00, 0x31}));
  EXPECT_EQ(requests[3].data, (Bytes{0x00, 0x32}));

  // The first failed exchange stops the round; later messages keep theirs.
  r.ack(withText({}, "Lamp cold"));
  r.nack(0);
  EXPECT_FALSE(fixture.getStatusIdDescription());
  // Read again, because list is a separate vector that the second round does not touch.
  list = fixture.getStatusMessageList();
  EXPECT_EQ(list[0].description, "Lamp cold");
  EXPECT_EQ(list[1].description, "Fan stuck");
}

}  // namespace
