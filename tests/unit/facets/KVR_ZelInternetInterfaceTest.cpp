#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "support/LogCapture.h"
#include "support/SettingsFakes.h"

namespace {

std::vector<uint32_t> itemIds(KVR_ZelSettingsInterface& settings) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < settings.getSettingsCount(); ++i) ids.push_back(settings.getSettingItem(i)->getID());
  return ids;
}

void clearLastError() {
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
}

std::string lastMessage() {
  std::string text = KVR_Object::getLastErrorDescription();
  size_t line = text.find('\n');
  return line == std::string::npos ? std::string() : text.substr(line + 1);
}

// A device whose family adds every item of the facet.
class KVR_ZelInternetInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.upnpSupported = true;
    device.builder = [](FakeSettingsZelDevice& d) {
      d.addSettingItems(true, true, true, true, true);
      d.addUpnpSettingItems();
    };
  }
  FakeSettingsZelDevice device;
  KVR_ZelSettingsInterface& settings = device;
  KVR_ZelInternetInterface& internet = device;
};

TEST_F(KVR_ZelInternetInterfaceTest, AddsTheItemsTheFamilyAsksFor) {
  using Flags = std::tuple<bool, bool, bool, bool, bool>;
  const std::pair<Flags, std::vector<uint32_t>> cases[] = {
      {{false, false, false, true, true}, {19, 21}},
      {{true, true, true, true, true}, {18, 17, 20, 19, 21}},
      {{false, true, true, false, false}, {17, 20}},
  };
  for (const auto& [flags, ids] : cases) {
    FakeSettingsZelDevice plain;
    plain.builder = [flags = flags](FakeSettingsZelDevice& d) {
      std::apply([&](auto... f) { d.addSettingItems(f...); }, flags);
      d.addUpnpSettingItems();
    };
    EXPECT_EQ(itemIds(plain), ids);
  }

  EXPECT_EQ(itemIds(settings), (std::vector<uint32_t>{18, 17, 20, 19, 21, 24, 22, 23}));
  const std::tuple<uint32_t, const char*, const char*, KVR_Variant::VariantType> shapes[] = {
      {17, "Internet & Remote", "Enabled", KVR_Variant::BoolType},
      {18, "Lan Usage", "Enabled", KVR_Variant::BoolType},
      {19, "Internet & Remote", "Software Password", KVR_Variant::WStringType},
      {20, "Internet & Remote", "Port", KVR_Variant::UInt32Type},
      {21, "Internet & Remote", "Remote Password", KVR_Variant::WStringType},
      {22, "Internet & Remote", "Public TCP port", KVR_Variant::UInt32Type},
      {23, "Internet & Remote", "Public UDP port", KVR_Variant::UInt32Type},
      {24, "Internet & Remote", "UPnP IGD", KVR_Variant::BoolType},
  };
  for (const auto& [id, category, name, type] : shapes) {
    KVR_SettingItem* item = settings.getSettingItemByUID(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->getCategoryName(), category);
    EXPECT_EQ(item->getName(), name);
    EXPECT_EQ(item->getPropertyType(), type);
    EXPECT_EQ(item->getUnit(), "");
    bool ranged = id == 20 || id == 22 || id == 23;
    EXPECT_EQ(item->isInRange(), ranged) << id;
    if (ranged) {
      EXPECT_EQ(item->getMaxValue(), KVR_Variant(65535u));
    }
  }

  // Without UPnP support the family's call adds nothing.
  FakeSettingsZelDevice noUpnp;
  noUpnp.builder = [](FakeSettingsZelDevice& d) { d.addUpnpSettingItems(); };
  EXPECT_EQ(noUpnp.KVR_ZelSettingsInterface::getSettingsCount(), 0u);
  noUpnp.upnpSupported = true;
  noUpnp.pUpdateSettingItems(true);
  EXPECT_TRUE(noUpnp.writes.empty());
}

TEST_F(KVR_ZelInternetInterfaceTest, PasswordsGoThroughTheChangerAndNeverToTheLog) {
  LogCapture log;
  const KVR_WString secret(u"p\u00e4ss\u2603");
  internet.setPassword("software", secret);
  internet.setPassword("remote", KVR_WString("r3mote"));
  clearLastError();
  internet.setPassword("admin", KVR_WString("ignored"));
  EXPECT_EQ(KVR_Object::getLastError(), 0);
  EXPECT_EQ(device.writes, (std::vector<uint32_t>{19, 21}));

  KVR_WString read;
  ASSERT_TRUE(internet.getPassword("software", read));
  EXPECT_EQ(read, secret);
  ASSERT_TRUE(internet.getPassword("remote", read));
  EXPECT_EQ(read.toString(), "r3mote");

  EXPECT_FALSE(internet.getPassword("Software", read));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_EQ(lastMessage(), "Invalid user Software");

  device.setCredential("login-secret");
  for (const std::ostringstream* stream : {&log.errors, &log.infos, &log.warnings}) {
    for (const char* text : {"r3mote", "login-secret", "ignored"})
      EXPECT_EQ(stream->str().find(text), std::string::npos);
  }
}

TEST_F(KVR_ZelInternetInterfaceTest, MissingSettingsOrItems) {
  FakeSettingsZelDevice bare;
  bare.hasSettings = false;
  KVR_ZelInternetInterface& withoutSettings = bare;
  clearLastError();
  withoutSettings.setPassword("software", KVR_WString("x"));
  withoutSettings.setInternetEnabled(true);
  withoutSettings.setPort(80);
  EXPECT_EQ(withoutSettings.getPort(), 0);
  EXPECT_EQ(KVR_Object::getLastError(), 0);
  KVR_WString read;
  EXPECT_FALSE(withoutSettings.getPassword("software", read));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_EQ(withoutSettings.getPublicTcpPort(), 0);
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  EXPECT_EQ(lastMessage(), "Failed to get KVR_ZelSettingsInterface interface");

  FakeSettingsZelDevice empty;
  empty.upnpSupported = true;
  KVR_ZelInternetInterface& withoutItems = empty;
  clearLastError();
  EXPECT_EQ(withoutItems.getPort(), 0);
  EXPECT_EQ(KVR_Object::getLastError(), 0);
  EXPECT_FALSE(withoutItems.getPassword("remote", read));
  EXPECT_EQ(lastMessage(), "Requested setting not found");
  const std::pair<std::function<bool()>, const char*> calls[] = {
      {[&] { return withoutItems.isUpnpIgdEnabled(); }, "Failed to get SUID_UpnpIgdEnabled setting"},
      {[&] { return withoutItems.setUpnpIgdEnabled(true); }, "Failed to get SUID_UpnpIgdEnabled setting"},
      {[&] { return withoutItems.getPublicTcpPort() != 0; }, "Failed to get SUID_PublicTcpPort setting"},
      {[&] { return withoutItems.setPublicTcpPort(1); }, "Failed to get SUID_PublicTcpPort setting"},
      {[&] { return withoutItems.getPublicUdpPort() != 0; }, "Failed to get SUID_PublicUdpPort setting"},
      {[&] { return withoutItems.setPublicUdpPort(1); }, "Failed to get SUID_PublicUdpPort setting"},
  };
  for (const auto& [call, message] : calls) {
    clearLastError();
    EXPECT_FALSE(call()) << message;
    EXPECT_EQ(KVR_Object::getLastError(), 54) << message;
    EXPECT_EQ(lastMessage(), message);
  }
}

TEST_F(KVR_ZelInternetInterfaceTest, PortsAndSwitches) {
  internet.setPort(2431);
  EXPECT_EQ(internet.getPort(), 2431);
  internet.setInternetEnabled(true);
  EXPECT_TRUE(device.values.at(17).toBool());
  ASSERT_TRUE(internet.setUpnpIgdEnabled(true));
  EXPECT_TRUE(internet.isUpnpIgdEnabled());
  ASSERT_TRUE(internet.setPublicTcpPort(40000));
  ASSERT_TRUE(internet.setPublicUdpPort(40001));
  EXPECT_EQ(internet.getPublicTcpPort(), 40000);
  EXPECT_EQ(internet.getPublicUdpPort(), 40001);

  device.upnpSupported = false;
  for (const auto& call : {std::function<bool()>([&] { return internet.isUpnpIgdEnabled(); }),
                           std::function<bool()>([&] { return internet.setUpnpIgdEnabled(false); })}) {
    clearLastError();
    EXPECT_FALSE(call());
    EXPECT_EQ(KVR_Object::getLastError(), 19);
  }
  EXPECT_FALSE(internet.getPublicIpAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), 19);
}

TEST_F(KVR_ZelInternetInterfaceTest, PublicAddressFromTheUpnpRecord) {
  EXPECT_FALSE(internet.getPublicIpAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  device.upnpInformationsSupported = true;
  EXPECT_FALSE(internet.getPublicIpAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  EXPECT_EQ(lastMessage(), "Failed to get UPnP informations");
  device.upnpInformationsAvailable = true;
  device.upnpRecord.publicIpAddress = KVR_HostAddress(203, 0, 113, 7).toIPv4Address();
  EXPECT_EQ(internet.getPublicIpAddress(), KVR_HostAddress(203, 0, 113, 7));
}

TEST_F(KVR_ZelInternetInterfaceTest, RouterMappingIsShownReadOnlyWhileUpnpRuns) {
  ASSERT_TRUE(internet.setPublicTcpPort(4000));
  ASSERT_TRUE(internet.setPublicUdpPort(4001));
  device.upnpInformationsAvailable = true;
  device.upnpRecord.publicTcpPort = 50000;
  device.upnpRecord.publicUdpPort = 50001;
  KVR_SettingItem* tcp = settings.getSettingItemByUID(22);
  KVR_SettingItem* udp = settings.getSettingItemByUID(23);

  device.pUpdateSettingItems(true);
  EXPECT_EQ(internet.getPublicTcpPort(), 50000);
  EXPECT_EQ(internet.getPublicUdpPort(), 50001);
  EXPECT_FALSE(tcp->isEnabled());
  EXPECT_FALSE(udp->isEnabled());

  device.pUpdateSettingItems(false);
  EXPECT_EQ(internet.getPublicTcpPort(), 50000);
  EXPECT_TRUE(tcp->isEnabled());
  EXPECT_TRUE(udp->isEnabled());

  // Items the settings interface deleted are never touched again; a rebuild
  // brings new ones.
  settings.clearSettingItems();
  device.writes.clear();
  device.pUpdateSettingItems(true);
  EXPECT_TRUE(device.writes.empty());
  EXPECT_EQ(settings.getSettingsCount(), 8u);
  device.pUpdateSettingItems(true);
  EXPECT_FALSE(settings.getSettingItemByUID(22)->isEnabled());
}

}  // namespace
