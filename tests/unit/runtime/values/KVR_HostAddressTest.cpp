#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "support/LogCapture.h"

namespace {

// A system socket-address record: family IPv4, port and address in network
// order, as the socket layer hands them over.
std::array<uint8_t, 16> record(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  std::array<uint8_t, 16> bytes{};
  uint16_t family = KVR_HostAddress::FamilyIpv4;
  std::memcpy(bytes.data(), &family, sizeof family);
  bytes[2] = static_cast<uint8_t>(port >> 8);
  bytes[3] = static_cast<uint8_t>(port);
  bytes[4] = a;
  bytes[5] = b;
  bytes[6] = c;
  bytes[7] = d;
  return bytes;
}

KVR_HostAddress fromRecord(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  KVR_HostAddress address;
  auto bytes = record(a, b, c, d, port);
  address.assignFrom(bytes.data());
  return address;
}

TEST(KVR_HostAddressTest, BytesAndHostOrderValueBuildTheSameAddress) {
  KVR_HostAddress fromBytes(192, 168, 1, 10);
  KVR_HostAddress fromValue(0xC0A8010Au);
  EXPECT_TRUE(fromBytes.isIpv4());
  EXPECT_EQ(fromBytes.toIPv4Address(), 0xC0A8010Au);
  EXPECT_EQ(fromValue.toIPv4Address(), 0xC0A8010Au);
  EXPECT_TRUE(fromBytes == fromValue);
  EXPECT_EQ(fromBytes.toString(), "192.168.1.10");
  EXPECT_EQ(fromBytes.getPort(), 0);
  // The record is the system's: address bytes in written order.
  const auto* bytes = static_cast<const uint8_t*>(fromBytes.getSocketAddress());
  EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), (std::vector<uint8_t>{192, 168, 1, 10}));
}

TEST(KVR_HostAddressTest, RecordFromTheSocketLayerKeepsItsPortAndShowsIt) {
  KVR_HostAddress address = fromRecord(10, 0, 0, 7, 8080);
  EXPECT_EQ(address.toString(), "10.0.0.7:8080");
  KVR_HostAddress copy(address);
  EXPECT_EQ(std::memcmp(copy.getSocketAddress(), address.getSocketAddress(), 16), 0);
  // Four bytes assigned over it clear the whole record, the port with it.
  address.assignFrom(1, 2, 3, 4);
  EXPECT_EQ(address.getPort(), 0);
  EXPECT_EQ(address.toString(), "1.2.3.4");
}

TEST(KVR_HostAddressTest, ComparisonsIgnoreThePortSoMapsHoldOneEntryPerHost) {
  KVR_HostAddress a = fromRecord(192, 168, 0, 5, 1000);
  KVR_HostAddress b = fromRecord(192, 168, 0, 5, 2000);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  std::map<KVR_HostAddress, int> senders;
  senders[a] = 1;
  senders[b] = 2;
  EXPECT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders.begin()->second, 2);

  // Unsigned order of the host-order values.
  EXPECT_TRUE(KVR_HostAddress(10, 0, 0, 1) < KVR_HostAddress(192, 168, 0, 1));
  EXPECT_FALSE(KVR_HostAddress(192, 168, 0, 1) < KVR_HostAddress(10, 0, 0, 1));
  for (const KVR_HostAddress& other :
       {KVR_HostAddress(0u), KVR_HostAddress(128, 0, 0, 0), KVR_HostAddress(0xFFFFFFFFu)}) {
    EXPECT_FALSE(KVR_HostAddress::Ipv4BroadcastAddress() < other);
  }
}

TEST(KVR_HostAddressTest, NoAddressComparesWithFixedAnswersAndErrorLines) {
  LogCapture log;
  KVR_HostAddress none;
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.toString(), "Invalid Address");
  EXPECT_TRUE(none != KVR_HostAddress(1, 2, 3, 4));
  EXPECT_TRUE(log.errors.str().empty());
  EXPECT_FALSE(none == KVR_HostAddress(1, 2, 3, 4));
  EXPECT_FALSE(none < KVR_HostAddress(1, 2, 3, 4));
  auto lines = LogCapture::lines(log.errors);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_NE(line.find("[Erro]"), std::string::npos);
  for (const auto& line : lines) EXPECT_EQ(line.substr(line.size() - 9), "todo IPv6");
}

TEST(KVR_HostAddressTest, LoopbackIsAnyIpv4AddressWithFirstByte127) {
  EXPECT_TRUE(KVR_HostAddress(127, 255, 255, 255).isLoopbackAddress());
  EXPECT_TRUE(KVR_HostAddress::Ipv4LoopBackAddress().isLoopbackAddress());
  EXPECT_FALSE(KVR_HostAddress(128, 0, 0, 1).isLoopbackAddress());
  EXPECT_FALSE(KVR_HostAddress::NoAddress().isLoopbackAddress());
  EXPECT_EQ(&KVR_HostAddress::Ipv4BrodcastAddress(), &KVR_HostAddress::Ipv4BroadcastAddress());
}

TEST(KVR_HostAddressTest, ResolutionGivesIpv4AddressesOnly) {
  // "localhost" has an IPv6 answer too on many machines; it must never be
  // stored as a broken IPv4 address.
  for (const char* name : {"127.0.0.1", "localhost"}) {
    KVR_HostAddress address = KVR_HostAddress::getHostByName(std::string(name));
    EXPECT_TRUE(address.isIpv4()) << name;
    EXPECT_TRUE(address.isLoopbackAddress()) << name;
    EXPECT_EQ(address.getPort(), 0) << name;
  }
  EXPECT_EQ(KVR_HostAddress::getHostByName(KVR_WString("10.1.2.3")).toIPv4Address(), 0x0A010203u);
}

TEST(KVR_HostAddressTest, UnknownNameGivesNoAddressAndError79) {
  // An empty label makes the name unencodable, so the resolver refuses it
  // without asking a name server: the answer is the same with or without one.
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  KVR_HostAddress address = KVR_HostAddress::getHostByName(std::string("no-such..host.invalid"));
  EXPECT_FALSE(address.isValid());
  EXPECT_EQ(KVR_Object::getLastError(), 79);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("EAI_NONAME"), std::string::npos);
  EXPECT_TRUE(KVR_HostAddress::getHostsByName("no-such..host.invalid").empty());
  EXPECT_EQ(KVR_Object::getLastError(), 79);
}

TEST(KVR_HostAddressTest, ResolvingAllAddressesWritesOneNumberedLinePerAddress) {
  LogCapture log;
  std::list<KVR_HostAddress> addresses = KVR_HostAddress::getHostsByName("127.0.0.9");
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses.front().toString(), "127.0.0.9");
  EXPECT_EQ(LogCapture::lines(log.infos),
            (std::vector<std::string>{"[Info][KVR_HostAddress::getHostsByName] Start name resolution: 127.0.0.9",
                                      "0) 127.0.0.9"}));
}

}  // namespace
