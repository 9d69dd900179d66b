#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <map>

#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"

namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::StrictMock;

// A family's value store that counts the values stored.
class FakeChanger : public KVR_SettingItemChanger {
 public:
  void getSettingValue(uint32_t id, KVR_Variant& value) override {
    auto found = values.find(id);
    if (found != values.end()) value = found->second;
  }
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override {
    ++stores;
    values[id] = value;
    return true;
  }
  std::map<uint32_t, KVR_Variant> values;
  int stores = 0;
};

class FakeListener : public KVR_SettingItem::Listener {
 public:
  MOCK_METHOD(void, onValueChanged, (KVR_SettingItem*, const KVR_Variant&), (override));
  MOCK_METHOD(void, onRangeChanged, (KVR_SettingItem*, const KVR_Variant&, const KVR_Variant&), (override));
  MOCK_METHOD(void, onEnabledChanged, (KVR_SettingItem*, bool), (override));
  MOCK_METHOD(void, onAllowedValuesChanged, (KVR_SettingItem*, const std::list<KVR_Variant>&), (override));
  MOCK_METHOD(void, onItemDestroyed, (KVR_SettingItem*), (override));
};

MATCHER_P(VariantIs, expected, "") {
  return arg == KVR_Variant(expected);
}

class KVR_SettingItemTest : public ::testing::Test {
 protected:
  KVR_SettingItemTest() : item(17, &changer, "Ethernet", "Port", "", KVR_Variant::UInt32Type, 1u, 65535u) {
    changer.values[17] = KVR_Variant(80u);
    item.addListener(&listener);
  }
  ~KVR_SettingItemTest() override { item.removeListener(&listener); }

  FakeChanger changer;
  KVR_SettingItem item;
  StrictMock<FakeListener> listener;
};

TEST_F(KVR_SettingItemTest, DescribesItself) {
  EXPECT_EQ(item.getID(), 17u);
  EXPECT_EQ(item.getCategoryName(), "Ethernet");
  EXPECT_EQ(item.getName(), "Port");
  EXPECT_EQ(item.getPropertyType(), KVR_Variant::UInt32Type);
  EXPECT_TRUE(item.isInRange());
  EXPECT_FALSE(item.isAllowedValue());
  EXPECT_TRUE(item.isEnabled());
  EXPECT_EQ(item.getMinValue().toUint32(), 1u);
  EXPECT_EQ(item.getMaxValue().toUint32(), 65535u);
  item.setHint("TCP port");
  EXPECT_EQ(item.getHint(), "TCP port");
  EXPECT_EQ(item.getClassName(), "KVR_SettingItem");

  std::list<KVR_Variant> choices = {KVR_Variant(KVR_NamedVariant(KVR_WString("UTC"), 0))};
  KVR_SettingItem choice(3, &changer, "RTC", "Time Zone", "", KVR_Variant::IntType, choices);
  EXPECT_TRUE(choice.isAllowedValue());
  EXPECT_FALSE(choice.isInRange());
  EXPECT_EQ(choice.getAllowedValues().size(), 1u);
  KVR_SettingItem plain(4, &changer, "RTC", "Offset", "min", KVR_Variant::IntType);
  EXPECT_FALSE(plain.isAllowedValue() || plain.isInRange());
  EXPECT_FALSE(plain.getMinValue().isValid());
  EXPECT_EQ(plain.getUnit(), "min");
}

TEST_F(KVR_SettingItemTest, ValuesGoThroughTheChanger) {
  EXPECT_EQ(item.getValue().toUint32(), 80u);

  // Already current: neither stored nor told.
  item.setValue(KVR_Variant(80u), true);
  EXPECT_EQ(changer.stores, 0);

  // Without the comparison the same value is stored and told again.
  EXPECT_CALL(listener, onValueChanged(&item, VariantIs(80u)));
  item.setValue(KVR_Variant(80u), false);
  EXPECT_EQ(changer.stores, 1);

  // Outside the range: handed to the changer unchanged.
  EXPECT_CALL(listener, onValueChanged(&item, VariantIs(70000u)));
  item.setValue(KVR_Variant(70000u), true);
  EXPECT_EQ(changer.values[17].toUint32(), 70000u);

  // A value of another type differs from the current one.
  EXPECT_CALL(listener, onValueChanged(&item, VariantIs(70000)));
  item.setValue(KVR_Variant(70000), true);
  EXPECT_EQ(changer.stores, 3);

  KVR_SettingItem unknown(99, &changer, "X", "Y", "", KVR_Variant::IntType);
  EXPECT_FALSE(unknown.getValue().isValid());
}

TEST_F(KVR_SettingItemTest, LimitsAndEnabledNotifyOnlyOnChange) {
  item.setMinValue(KVR_Variant(1u));
  item.setMaxValue(KVR_Variant(65535u));
  item.setEnabled(true);

  EXPECT_CALL(listener, onRangeChanged(&item, VariantIs(1024u), VariantIs(65535u)));
  item.setMinValue(KVR_Variant(1024u));
  EXPECT_CALL(listener, onRangeChanged(&item, VariantIs(1024u), VariantIs(2048u)));
  item.setMaxValue(KVR_Variant(2048u));
  EXPECT_EQ(item.getMinValue().toUint32(), 1024u);

  EXPECT_CALL(listener, onEnabledChanged(&item, false));
  item.setEnabled(false);
  item.setEnabled(false);
  EXPECT_FALSE(item.isEnabled());
}

TEST_F(KVR_SettingItemTest, AllowedValuesNotifyWhenTheListDiffers) {
  const std::list<KVR_Variant> ab = {KVR_Variant("a"), KVR_Variant("b")};
  const std::list<KVR_Variant> ba = {KVR_Variant("b"), KVR_Variant("a")};

  EXPECT_CALL(listener, onAllowedValuesChanged(&item, _)).Times(3);
  item.setAllowedValues(ab);
  item.setAllowedValues(ab);  // equal list: no notification
  item.setAllowedValues(ba);  // same values, other order
  item.setAllowedValues({KVR_Variant("b")});
  EXPECT_EQ(item.getAllowedValues().size(), 1u);
}

TEST_F(KVR_SettingItemTest, ListenerMayLeaveDuringItsCallback) {
  EXPECT_CALL(listener, onItemDestroyed(&item)).WillOnce(Invoke([this](KVR_SettingItem* destroyed) {
    destroyed->removeListener(&listener);
  }));
  item.emitItemDestroyed();
  item.setEnabled(false);  // the strict listener would fail if still called
}

}  // namespace
