#include <gtest/gtest.h>

#include <thread>

#include "intercom/KVR_InterComDatagram.h"
#include "intercom/KVR_InterComReply.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_Thread.h"

namespace {

using D = KVR_InterComDatagram;

TEST(KVR_InterComDatagramTest, HeaderLayoutAndSizes) {
  auto datagram = D::announce(0x0102030405060708ULL, 0xA1B2C3D4, 77, "Desk");
  ASSERT_EQ(datagram.size(), 114u);
  EXPECT_EQ(std::string(datagram.begin(), datagram.begin() + 16), "TELLUMARDINE_KVR");
  for (int i = 16; i < 24; ++i) EXPECT_EQ(datagram[i], 0);
  const uint8_t expected[] = {15, 0, 0, 0,    1,    0,    0,    0,  8, 7,  6, 5, 4,
                              3,  2, 1, 0xD4, 0xC3, 0xB2, 0xA1, 11, 0, 77, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), datagram.begin() + 24));
  EXPECT_EQ(std::string(datagram.begin() + 50, datagram.begin() + 54), "Desk");

  EXPECT_EQ(D::whoIsThere(1, 1).size(), 46u);
  EXPECT_EQ(D::leaving(1, 1).size(), 46u);
  EXPECT_EQ(D::keyRequest(D::GetDeviceConfiguration, 1, 1, "k").size(), 174u);
  EXPECT_EQ(D::chunk(1, 1, 0, 0, 1, nullptr, 0).size(), 454u);
  EXPECT_EQ(D::stateNotice(1, 1, "k", 5).size(), 176u);
}

TEST(KVR_InterComDatagramTest, AcceptanceRules) {
  auto announce = D::announce(9, 1, 2, "x");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  std::vector<Case> cases;
  cases.push_back({"45 bytes", std::vector<uint8_t>(announce.begin(), announce.begin() + 45), false});
  auto badMagic = announce;
  badMagic[15] = 'Q';
  cases.push_back({"16th magic character differs", badMagic, false});
  auto loose = announce;
  loose[20] = 0x55;
  loose[24] = 99;
  cases.push_back({"padding and constants are not examined", loose, true});
  for (uint16_t type : {9, 18}) {
    auto other = D::whoIsThere(9, 1);
    other[44] = static_cast<uint8_t>(type);
    cases.push_back({"unknown type", other, false});
  }
  cases.push_back({"type 11 of 113 bytes", std::vector<uint8_t>(announce.begin(), announce.begin() + 113), false});
  auto longer = announce;
  longer.resize(200, 0xEE);
  cases.push_back({"type 11 of 200 bytes", longer, true});
  auto chunk = D::chunk(9, 1, 0, 0, 1, nullptr, 0);
  chunk[52] = 400 & 0xFF;
  chunk[53] = 400 >> 8;
  cases.push_back({"chunk length 400", chunk, true});
  chunk[52] = 401 & 0xFF;
  cases.push_back({"chunk length 401", chunk, false});
  for (const Case& c : cases) EXPECT_EQ(D::parse(c.bytes.data(), c.bytes.size()).has_value(), c.accepted) << c.what;

  auto parsed = D::parse(longer.data(), longer.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->softwareName, "x");
  EXPECT_EQ(parsed->sender, 9u);
}

TEST(KVR_InterComDatagramTest, TextFieldsAreCutAtTheirWidth) {
  std::string longName(70, 'n');
  auto datagram = D::announce(1, 1, 0, longName);
  auto parsed = D::parse(datagram.data(), datagram.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->softwareName, std::string(64, 'n'));
  std::string key(128, 'k');
  auto notice = D::stateNotice(1, 1, key + "extra", 13);
  parsed = D::parse(notice.data(), notice.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key, key);
  EXPECT_EQ(parsed->deviceState, 13);
}

TEST(KVR_InterComDatagramTest, ChunkingByConfigurationSize) {
  struct Case {
    size_t size;
    std::vector<size_t> lengths;
  };
  const Case cases[] = {{0, {}}, {96, {96}}, {400, {400}}, {401, {400, 1}}, {900, {400, 400, 100}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> configuration(c.size, 0x5A);
    auto chunks = D::chunksOf(3, 44, 5, &configuration);
    ASSERT_EQ(chunks.size(), c.lengths.size()) << c.size;
    for (size_t i = 0; i < chunks.size(); ++i) {
      auto parsed = D::parse(chunks[i].data(), chunks[i].size());
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->chunkIndex, i);
      EXPECT_EQ(parsed->chunkCount, c.lengths.size());
      EXPECT_EQ(parsed->chunkData.size(), c.lengths[i]);
      EXPECT_EQ(parsed->requestId, 44u);
      EXPECT_EQ(parsed->deviceState, 5);
    }
  }
  auto failed = D::chunksOf(3, 44, 5, nullptr);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(D::parse(failed[0].data(), failed[0].size())->chunkData.empty());
}

TEST(KVR_InterComReplyTest, ReassemblesInAnyOrderFromTheFirstAnswerer) {
  std::vector<uint8_t> original(900);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
  auto chunks = D::chunksOf(3, 1, 0, &original);
  std::vector<unsigned char> result;
  GetDeviceConfigurationReply reply(result);
  auto feed = [&](uint64_t sender, const std::vector<uint8_t>& bytes) {
    auto parsed = D::parse(bytes.data(), bytes.size());
    reply.addChunk(sender, parsed->chunkIndex, parsed->chunkCount, parsed->chunkData);
  };
  feed(3, chunks[2]);
  feed(4, chunks[0]);  // another instance: ignored
  feed(3, chunks[2]);  // twice: counted once
  feed(3, chunks[1]);
  EXPECT_FALSE(reply.wait(0));
  feed(3, chunks[0]);
  EXPECT_TRUE(reply.wait(0));
  EXPECT_EQ(result, original);
  EXPECT_EQ(reply.getAnsweringInstance(), 3u);
}

TEST(KVR_InterComReplyTest, RefusesChunksOutsideTheirCountAndTimesOut) {
  std::vector<unsigned char> result;
  GetDeviceConfigurationReply reply(result);
  reply.addChunk(3, 5, 2, std::vector<uint8_t>(10, 1));      // index not below count
  reply.addChunk(3, 0, 60000, std::vector<uint8_t>(10, 1));  // absurd count
  reply.addChunk(3, 0, 1, {});                               // empty chunk carries nothing
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(reply.getAnsweringInstance(), 0u);
  EXPECT_FALSE(reply.wait(20));
  EXPECT_EQ(KVR_Object::getLastError(), 17);

  std::vector<unsigned char> later;
  GetDeviceConfigurationReply waited(later);
  std::thread filler([&] {
    KVR_Thread::msleep(20, false);
    waited.addChunk(7, 0, 1, std::vector<uint8_t>(96, 2));
  });
  EXPECT_TRUE(waited.wait(5000));
  filler.join();
  EXPECT_EQ(later.size(), 96u);
}

}  // namespace
