#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "support/SettingsFakes.h"

namespace {

KVR_SettingItem* item(FakeSettingsZelDevice& device, uint32_t id, const std::string& name,
                      KVR_Variant::VariantType type = KVR_Variant::UInt32Type,
                      const std::string& category = "General") {
  return new KVR_SettingItem(id, &device, category, name, "", type);
}

// The element as text, without declaration or formatting.
std::string serialized(xmlNode* node) {
  xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(document, node);
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, document, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
  xmlFreeDoc(document);
  return text;
}

class DestroyRecorder : public KVR_SettingItem::Listener {
 public:
  void onValueChanged(KVR_SettingItem*, const KVR_Variant&) override {}
  void onRangeChanged(KVR_SettingItem*, const KVR_Variant&, const KVR_Variant&) override {}
  void onEnabledChanged(KVR_SettingItem*, bool) override {}
  void onAllowedValuesChanged(KVR_SettingItem*, const std::list<KVR_Variant>&) override {}
  void onItemDestroyed(KVR_SettingItem* item) override { destroyed.push_back(item->getID()); }
  std::vector<uint32_t> destroyed;
};

TEST(KVR_ZelSettingsInterfaceTest, BuildsTheListOnceOnFirstUse) {
  FakeSettingsZelDevice device;
  KVR_ZelSettingsInterface& settings = device;
  const KVR_ZelSettingsInterface& untouched = device;
  uint32_t countSeenByBuilder = 99;
  device.builder = [&](FakeSettingsZelDevice& d) {
    d.addSettingItem(item(d, 0, "Name", KVR_Variant::StringType));
    // The builder may use the accessors: they do not build again.
    countSeenByBuilder = d.KVR_ZelSettingsInterface::getSettingsCount();
    d.addSettingItem(item(d, 28, "Starting Scene"));
  };
  EXPECT_EQ(settings.getInterfaceType(), 15);
  EXPECT_EQ(settings.getInterfaceName(), "Zel Settings");

  EXPECT_EQ(untouched.getSettingsCount(), 0u);
  EXPECT_EQ(untouched.getSettingItem(0), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  EXPECT_EQ(device.builds, 0);

  EXPECT_EQ(settings.getSettingsCount(), 2u);
  EXPECT_EQ(countSeenByBuilder, 1u);
  EXPECT_EQ(untouched.getSettingsCount(), 2u);
  ASSERT_NE(settings.getSettingItem(1), nullptr);
  EXPECT_EQ(settings.getSettingItem(1)->getID(), 28u);
  EXPECT_EQ(settings.getSettingItem(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  EXPECT_EQ(device.builds, 1);
}

TEST(KVR_ZelSettingsInterfaceTest, LookupByIdAndByName) {
  FakeSettingsZelDevice device;
  KVR_ZelSettingsInterface& settings = device;
  KVR_SettingItem *first = nullptr, *second = nullptr;
  device.builder = [&](FakeSettingsZelDevice& d) {
    d.addSettingItem(first = item(d, 30, "Mode"));
    d.addSettingItem(item(d, 18, "Enabled", KVR_Variant::BoolType, "Lan Usage"));
    d.addSettingItem(item(d, 17, "Enabled", KVR_Variant::BoolType, "Internet & Remote"));
    d.addSettingItem(second = item(d, 30, "Mode again"));
    d.addSettingItem(nullptr);
  };
  EXPECT_EQ(settings.getSettingItemByUID(30), second);
  EXPECT_EQ(settings.getSettingsCount(), 4u);
  EXPECT_EQ(settings.getSettingItem(0), first);

  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_EQ(settings.getSettingItemByUID(99), nullptr);
  EXPECT_EQ(settings.getSettingsCount(), 4u);
  EXPECT_EQ(settings.getSettingItemByName("Enabled")->getID(), 17u);
  EXPECT_EQ(settings.getSettingItemByName("enabled"), nullptr);
  EXPECT_EQ(settings.getSettingItemByName("Mode"), nullptr);
  EXPECT_EQ(settings.getSettingItemByName("Mode again"), second);
  EXPECT_EQ(KVR_Object::getLastError(), 0);
}

TEST(KVR_ZelSettingsInterfaceTest, ClearingTellsTheItemsAndRebuildsLater) {
  FakeSettingsZelDevice device;
  KVR_ZelSettingsInterface& settings = device;
  device.builder = [](FakeSettingsZelDevice& d) {
    d.addSettingItem(item(d, 0, "Name"));
    d.addSettingItem(item(d, 1, "Password"));
  };
  DestroyRecorder recorder;
  settings.getSettingItem(0)->addListener(&recorder);
  settings.getSettingItem(1)->addListener(&recorder);
  settings.clearSettingItems();
  EXPECT_EQ(recorder.destroyed, (std::vector<uint32_t>{0, 1}));
  const KVR_ZelSettingsInterface& untouched = device;
  EXPECT_EQ(untouched.getSettingsCount(), 0u);
  EXPECT_EQ(settings.getSettingsCount(), 2u);
  EXPECT_EQ(device.builds, 2);
}

TEST(KVR_ZelSettingsInterfaceTest, ExportsEveryItemAsXml) {
  FakeSettingsZelDevice device(41);
  KVR_ZelSettingsInterface& settings = device;
  EXPECT_EQ(serialized(settings.toXmlNode()), "<settings deviceTypeId=\"41\"/>");
  EXPECT_FALSE(settings.fromXmlNode(nullptr));

  settings.clearSettingItems();
  device.builder = [](FakeSettingsZelDevice& d) {
    d.addSettingItem(item(d, 20, "Port", KVR_Variant::UInt32Type, "Internet & Remote"));
  };
  device.values[20] = KVR_Variant(2431u);
  EXPECT_EQ(serialized(settings.toXmlNode()),
            "<settings deviceTypeId=\"41\"><setting id=\"20\"><value>2431</value><name>Port</name>"
            "<categoryName>Internet &amp; Remote</categoryName></setting></settings>");
}

TEST(KVR_ZelSettingsInterfaceTest, ExportMasksPasswordsAndKeepsTextReadable) {
  FakeSettingsZelDevice device(21);
  KVR_ZelSettingsInterface& settings = device;
  device.builder = [](FakeSettingsZelDevice& d) {
    d.addSettingItem(item(d, 1, "Password", KVR_Variant::StringType));
    d.addSettingItem(item(d, 19, "Software Password", KVR_Variant::WStringType));
    d.addSettingItem(item(d, 40, "Wi-Fi password", KVR_Variant::StringType));
    d.addSettingItem(item(d, 0, "Name", KVR_Variant::WStringType));
    d.addSettingItem(item(d, 31, "Label", KVR_Variant::StringType));
    d.addSettingItem(item(d, 32, "Wide", KVR_Variant::WStringType));
    d.addSettingItem(item(d, 33, "Narrow", KVR_Variant::StringType));
  };
  device.values[1] = KVR_Variant(std::string("hunter2"));
  device.values[19] = KVR_Variant(KVR_WString(u"s3cret"));
  device.values[40] = KVR_Variant(std::string("wifi-key"));
  device.values[0] = KVR_Variant(KVR_WString(u"Caf\u00e9 \u2603"));
  device.values[31] = KVR_Variant(std::string("a\x01<b>\xe9"));
  // U+FFFE and U+FFFF are well-formed UTF-8 but no XML character.
  device.values[32] = KVR_Variant(KVR_WString(u"a\uFFFFb\uFFFE"));
  device.values[33] = KVR_Variant(std::string("x\xEF\xBF\xBEy\xEF\xBF\xBD"));
  std::string text = serialized(settings.toXmlNode());
  for (const char* secret : {"hunter2", "s3cret", "wifi-key"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(text.find("<setting id=\"1\"><value>********</value>"), std::string::npos) << text;
  EXPECT_NE(text.find("<value>Caf\xc3\xa9 \xe2\x98\x83</value>"), std::string::npos) << text;
  EXPECT_NE(text.find("<value>a?&lt;b&gt;\xc3\xa9</value>"), std::string::npos) << text;
  EXPECT_NE(text.find("<value>a?b?</value>"), std::string::npos) << text;
  EXPECT_NE(text.find("<value>x?y\xEF\xBF\xBD</value>"), std::string::npos) << text;  // U+FFFD stays
  // What the export writes, an XML reader accepts.
  xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "settings.xml", "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(document, nullptr);
  xmlFreeDoc(document);
}

}  // namespace

namespace {

// A device class that writes and reloads through the operations with the
// restart choice; the older callers' forms reach them.
class RestartAwareSettings : public KVR_ZelSettingsInterface {
 public:
  KVR_WString getName() override { return KVR_WString(); }
  void setName(std::string) override {}
  std::string getPassword() override { return std::string(); }
  void setPassword(std::string) override {}
  bool restoreDefaultSettings(bool) override { return false; }
  bool writeSettingsBlock(const uint8_t*, uint32_t) override { return false; }
  bool readSettingsBlock(uint8_t*, uint32_t) override { return false; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 21; }
  void createSettingItems() override {}

  using KVR_ZelSettingsInterface::storeSettings;
  bool storeSettings(bool noRestart) override {
    if (!writes) return KVR_ZelSettingsInterface::storeSettings(noRestart);
    stores.push_back(noRestart);
    return true;
  }
  bool reloadSettings() override {
    if (!writes) return KVR_ZelSettingsInterface::reloadSettings();
    ++reloads;
    return true;
  }
  bool writes = true;
  std::vector<bool> stores;
  int reloads = 0;
};

TEST(KVR_ZelSettingsInterfaceTest, OlderStoreAndRefreshFormsReachTheRestartChoice) {
  RestartAwareSettings settings;
  KVR_ZelSettingsInterface& facet = settings;
  EXPECT_TRUE(facet.storeSettings());
  EXPECT_TRUE(facet.storeSettings(true));
  EXPECT_EQ(settings.stores, (std::vector<bool>{false, true}));
  EXPECT_TRUE(facet.refreshSettings());
  EXPECT_EQ(settings.reloads, 1);

  // A device class without them cannot store or reload.
  settings.writes = false;
  EXPECT_FALSE(facet.storeSettings());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(facet.refreshSettings());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

}  // namespace
