/*
 * Checks how the network settings of two device families are read and stored, partly in a 208-byte
 * settings record and partly in the Wi-Fi module. RecordChanger passes a setting id on to
 * KVR_FamilyNetworkSettings together with its record and the shared driver, and the tests then
 * look at the record's bytes or at the commands sent. Flags, passwords and ports live in the
 * record, at offsets given by the layout. Address, mask, gateway, DHCP and MAC are asked of the
 * module, and with UPnP on so are the public ports.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingItemChanger.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/common/KVR_FamilyNetworkSettings.h"
#include "unit/wifi/WifiRig.h"

namespace {

using block = KVR_FamilyBlock;
using Network = KVR_FamilyNetworkSettings;
using Record = std::array<uint8_t, 208>;

const std::string SavedStation =
    "+CIPSTA_DEF:ip:\"10.0.0.9\"\r\n+CIPSTA_DEF:gateway:\"10.0.0.1\"\r\n+CIPSTA_DEF:netmask:\"255.0.0."
    "0\"\r\n\r\nOK\r\n";
// Of these numbers the tests expect 50001 as the public TCP port and 8081 as the public UDP port.
// Both differ from the stored ports 1234 and 5678, so a result shows where it came from.
const std::string UpnpState = "+QMTR_NAT:1,6,8080,8081,50000,50001,203.0.113.7,3,718\r\n\r\nOK\r\n";

// A family's changer over one record: what the setting items of the Wi-Fi
// driver and its Internet facet read and store.
class RecordChanger : public KVR_SettingItemChanger {
 public:
  RecordChanger(KVR_WifiEsp82xx& wifi, const Network::Layout& layout) : network(layout), m_wifi(wifi) {}
  // The two groups are tested independently, and an id in neither of them leaves value as the
  // caller passed it.
  void getSettingValue(uint32_t id, KVR_Variant& value) override {
    if (Network::isIpSetting(id)) network.pGetIpSettingValue(m_wifi, record.data(), id, value);
    if (Network::isInternetSetting(id)) network.pGetWifiSettingValue(m_wifi, record.data(), id, value);
  }
  // The result is true whatever happened to the value, so a test has to look at the record or at
  // the sent commands to see the effect.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override {
    if (Network::isIpSetting(id)) network.pSetIpSettingValue(m_wifi, record.data(), id, value);
    if (Network::isInternetSetting(id)) network.pSetWifiSettingValue(m_wifi, record.data(), id, value);
    return true;
  }
  KVR_Variant get(uint32_t id) {
    KVR_Variant value;
    getSettingValue(id, value);
    return value;
  }

  Network network;
  // Starts as all zeros, which lets a test compare the whole record and not just the fields it
  // wrote. The highest field used is a port at 205 and 206, still inside the 208 bytes.
  Record record{};

 private:
  KVR_WifiEsp82xx& m_wifi;
};

// Both changers use the same driver but keep a record each. The rig is declared first because they
// hold a reference to its driver, and members are built in order of declaration.
struct NetworkFixture : ::testing::Test {
  WifiRig rig;
  RecordChanger kelto{rig.driver, Network::Kelto10ALayout};
  RecordChanger brane{rig.driver, Network::Brane5ALayout};
};

using FamilyNetworkSettingsTest = NetworkFixture;

TEST_F(FamilyNetworkSettingsTest, EachLayoutKeepsTheFieldsAtItsOwnOffsets) {
  struct Offsets {
    RecordChanger* changer;
    // The fields follow one another without gaps: in the first layout the software password starts
    // at 131, the remote one 32 bytes later at 163, and the port another 32 bytes later at 195. A
    // write one byte too long would thus damage the next field.
    size_t ethernet, remote, lan, swLength, remoteLength, sw, remotePassword, port, tcp, udp;
  };
  // The second layout lies 6 bytes higher throughout, except for the UDP port: it is at 89, before
  // all the others, in the first layout and directly after the TCP port in the second.
  const Offsets layouts[] = {{&kelto, 92, 127, 128, 129, 130, 131, 163, 195, 197, 89},
                             {&brane, 98, 133, 134, 135, 136, 137, 169, 201, 203, 205}};
  for (const Offsets& o : layouts) {
    RecordChanger& c = *o.changer;
    c.setSettingValue(SUID_EthernetEnabled, KVR_Variant(true));
    c.setSettingValue(SUID_InternetEnabled, KVR_Variant(true));
    c.setSettingValue(SUID_LanUsageEnabled, KVR_Variant(true));
    c.setSettingValue(SUID_SoftwarePassword, KVR_Variant(KVR_WString("soft")));
    c.setSettingValue(SUID_RemotePassword, KVR_Variant(KVR_WString("far")));
    c.setSettingValue(SUID_Port, KVR_Variant(70000u));  // cut to 16 bits: 4464
    c.setSettingValue(SUID_PublicTcpPort, KVR_Variant(0x1234u));
    c.setSettingValue(SUID_PublicUdpPort, KVR_Variant(0x5678u));
    Record expected{};
    expected[o.ethernet] = 1;
    // This byte has three states: 0 is off, 1 is Internet access without UPnP, and 2 is access
    // with UPnP, as a later test shows. That is why SUID_UpnpIgdEnabled reads false here.
    expected[o.remote] = 1;
    expected[o.lan] = 1;
    expected[o.swLength] = 4;
    expected[o.remoteLength] = 3;
    std::memcpy(expected.data() + o.sw, "soft", 4);
    std::memcpy(expected.data() + o.remotePassword, "far", 3);
    block::putU16(expected.data(), static_cast<uint32_t>(o.port), 4464);
    block::putU16(expected.data(), static_cast<uint32_t>(o.tcp), 0x1234);
    block::putU16(expected.data(), static_cast<uint32_t>(o.udp), 0x5678);
    // Comparing the entire record also catches a write to a byte that belongs to no field in the
    // list.
    EXPECT_EQ(c.record, expected);

    EXPECT_TRUE(c.get(SUID_EthernetEnabled).toBool());
    EXPECT_TRUE(c.get(SUID_InternetEnabled).toBool());
    EXPECT_TRUE(c.get(SUID_LanUsageEnabled).toBool());
    EXPECT_FALSE(c.get(SUID_UpnpIgdEnabled).toBool());
    EXPECT_EQ(c.get(SUID_Port).getInternalType(), KVR_Variant::UShortType);
    EXPECT_EQ(c.get(SUID_Port).toUint32(), 4464u);
    // With UPnP IGD off each public port is its own stored field.
    EXPECT_EQ(c.get(SUID_PublicTcpPort).toUint32(), 0x1234u);
    EXPECT_EQ(c.get(SUID_PublicUdpPort).toUint32(), 0x5678u);
    EXPECT_EQ(c.get(SUID_SoftwarePassword).toWString().toUtf8String(), "soft");
    EXPECT_EQ(c.get(SUID_RemotePassword).toWString().toUtf8String(), "far");

    c.setSettingValue(SUID_InternetEnabled, KVR_Variant(false));
    c.setSettingValue(SUID_EthernetEnabled, KVR_Variant(false));
    EXPECT_EQ(c.record[o.remote], 0);
    EXPECT_EQ(c.record[o.ethernet], 0);
  }
  EXPECT_TRUE(rig.sent().empty()) << "none of these asks the module";
}

TEST_F(FamilyNetworkSettingsTest, PasswordsAreCutOnWholeCharactersAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string utf8;
    size_t storedLength;
  };
  const std::string ascii40(40, 'p');
  const Case cases[] = {
      {"40 ASCII bytes keep 32", ascii40, 32},
      {"a two-byte character across byte 32 is left out", std::string(31, 'a') + "\xC3\xA9", 31},
      {"a four-byte character ending at byte 32 stays", std::string(28, 'b') + "\xF0\x9F\x8E\xB5", 32},
      {"a shorter password after a longer one", "short", 5},
  };
  // The cases share one record and their order matters: the 5-byte password follows one of 32
  // bytes, so leftovers of the longer one would be found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVR_WString text;
    text.fromUtf8String(c.utf8);
    kelto.setSettingValue(SUID_RemotePassword, KVR_Variant(text));
    const uint8_t* field = kelto.record.data() + 163;
    EXPECT_EQ(kelto.record[130], c.storedLength);
    // The cut is made at a character border. 31 letters and a two-byte character are 33 bytes;
    // cutting at 32 would leave half a character, so only 31 are stored.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), c.storedLength), c.utf8.substr(0, c.storedLength));
    for (size_t i = c.storedLength; i < Network::PasswordWidth; ++i) EXPECT_EQ(field[i], 0) << i;
    // 195 is 163 + 32, the first byte of the remote port. It was never set in this test and has to
    // be 0 still.
    EXPECT_EQ(kelto.record[195], 0) << "the field ends before the remote port";
    EXPECT_EQ(kelto.get(SUID_RemotePassword).toWString().toUtf8String(), c.utf8.substr(0, c.storedLength));
  }

  // The software password reads empty while its first byte is 0; the remote
  // one is read by its length alone. A length past the field reads the field.
  kelto.record[129] = 3;
  // An empty password still has to come back as a string value and not as an unset variant.
  EXPECT_EQ(kelto.get(SUID_SoftwarePassword).getInternalType(), KVR_Variant::WStringType);
  EXPECT_TRUE(kelto.get(SUID_SoftwarePassword).toWString().empty());
  kelto.record[130] = 200;
  // The length byte says 200, but the field has 32 bytes: the 5 letters and the 27 zeros behind
  // them.
  EXPECT_EQ(kelto.get(SUID_RemotePassword).toWString().toUtf8String(), std::string("short") + std::string(27, '\0'));
}

TEST_F(FamilyNetworkSettingsTest, EthernetItemsAskTheModule) {
  // The value 5 shows that reading the DNS server writes nothing into the variant.
  KVR_Variant untouched(5);
  kelto.getSettingValue(SUID_DnsServer, untouched);
  EXPECT_EQ(untouched.toInt(), 5);
  const Record before = kelto.record;
  kelto.setSettingValue(SUID_DnsServer, KVR_Variant(0x01020304u));
  kelto.setSettingValue(SUID_Mac, KVR_Variant(std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // DNS server and MAC cannot be set here: both writes leave the record as it was, and no command
  // goes out either.
  EXPECT_EQ(kelto.record, before);
  EXPECT_TRUE(rig.sent().empty());

  // The module cannot tell its address: no address.
  KVR_Variant address = kelto.get(SUID_Address);
  // No reply is scripted yet, so the query fails. The value still has the address type, so a
  // caller tests its content rather than its type.
  EXPECT_EQ(address.getInternalType(), KVR_Variant::HostAddressType);
  EXPECT_FALSE(address.to_KVR_HostAddress().isIpv4());
  EXPECT_FALSE(kelto.get(SUID_Dhcp).toBool());

  rig.module.on("AT+CWDHCP_CUR?", "+CWDHCP_CUR:3\r\n\r\nOK\r\n");
  // The 3 has both bits set; the setting reflects the station's bit, which counts 2.
  EXPECT_TRUE(kelto.get(SUID_Dhcp).toBool());
  rig.module.on("AT+CIPSTA_DEF?", SavedStation);
  EXPECT_EQ(kelto.get(SUID_Address).toUint32(), KVR_HostAddress(10, 0, 0, 9).toIPv4Address());
  EXPECT_EQ(kelto.get(SUID_Mask).toUint32(), KVR_HostAddress(255, 0, 0, 0).toIPv4Address());
  EXPECT_EQ(kelto.get(SUID_Gateway).getInternalType(), KVR_Variant::UInt32Type);
  EXPECT_EQ(kelto.get(SUID_Gateway).toUint32(), KVR_HostAddress(10, 0, 0, 1).toIPv4Address());

  // One address replaced, the others as the module keeps them; the cache
  // takes the accepted value.
  rig.module.on("AT+CIPSTA_DEF=", "\r\nOK\r\n");
  rig.sent();
  // The module takes address, gateway and mask in one command. Setting one of them therefore needs
  // the two others first, which come from the saved settings.
  kelto.setSettingValue(SUID_Mask, KVR_Variant(KVR_HostAddress(255, 255, 255, 0)));
  std::vector<std::string> sent = rig.sent();
  ASSERT_FALSE(sent.empty());
  // Only the last command is compared, since a query for the present addresses may come before it.
  EXPECT_EQ(sent.back(), "AT+CIPSTA_DEF=\"10.0.0.9\",\"10.0.0.1\",\"255.255.255.0\"\r\n");
  EXPECT_EQ(kelto.get(SUID_Mask).toUint32(), KVR_HostAddress(255, 255, 255, 0).toIPv4Address());
  // The gateway is passed as a 32-bit number here, where the mask before was an address object;
  // both forms have to be accepted. The command must also carry the mask set just before.
  kelto.setSettingValue(SUID_Gateway, KVR_Variant(KVR_HostAddress(10, 0, 0, 254).toIPv4Address()));
  EXPECT_EQ(rig.sent().back(), "AT+CIPSTA_DEF=\"10.0.0.9\",\"10.0.0.254\",\"255.255.255.0\"\r\n");

  rig.module.on("AT+CIFSR",
                "+CIFSR:APIP,\"192.168.4.1\"\r\n+CIFSR:APMAC,\"1a:2b:3c:4d:5e:6f\"\r\n"
                "+CIFSR:STAIP,\"10.0.0.9\"\r\n+CIFSR:STAMAC,\"aa:bb:cc:dd:ee:ff\"\r\n\r\nOK\r\n");
  // The reply names two MAC addresses, and the setting is the station's, not that of the access
  // point.
  EXPECT_EQ(kelto.get(SUID_Mac).toByteArray(), (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
}

TEST_F(FamilyNetworkSettingsTest, WithUpnpThePublicPortsAreTheRoutersAndTheStoredOnesKept) {
  // UPnP support is switched on in the driver before the setting is used; the stored ports are
  // then written straight into the record, past the setter.
  rig.driver.setUpnpSupported(true);
  block::putU16(brane.record.data(), 203, 1234);
  block::putU16(brane.record.data(), 205, 5678);
  brane.setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(true));
  EXPECT_EQ(brane.record[133], 2);
  EXPECT_TRUE(brane.get(SUID_UpnpIgdEnabled).toBool());

  // The module cannot tell its UPnP state: the stored ports.
  EXPECT_EQ(brane.get(SUID_PublicTcpPort).toUint32(), 1234u);
  rig.module.on("AT+QMTR_NAT?", UpnpState);
  EXPECT_EQ(brane.get(SUID_PublicTcpPort).toUint32(), 50001u);
  EXPECT_EQ(brane.get(SUID_PublicUdpPort).toUint32(), 8081u);
  // Reading the router's ports must not write them into the record, or the stored ones would be
  // lost once UPnP is switched off.
  EXPECT_EQ(block::getU16(brane.record.data(), 203), 1234);
  EXPECT_EQ(block::getU16(brane.record.data(), 205), 5678);

  brane.setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(false));
  // Switching UPnP off sets the byte to 0 and not back to 1, so Internet access goes off with it.
  EXPECT_EQ(brane.record[133], 0);
  // The module would still answer with 50001, so getting 1234 shows that the record is used again.
  EXPECT_EQ(brane.get(SUID_PublicTcpPort).toUint32(), 1234u);
  EXPECT_EQ(brane.get(SUID_PublicUdpPort).toUint32(), 5678u);
}

}  // namespace
