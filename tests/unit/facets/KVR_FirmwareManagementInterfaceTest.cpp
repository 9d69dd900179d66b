#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "support/FirmwareFakes.h"

namespace {

// A model with fixed image versions and no peripheral.
class Model : public KVR_FirmwareManagementInterface {
 public:
  unsigned int getDeviceFirmwareVersion() override { return 0x111; }
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override {
    for (int step = 0; step <= 100; step += 50) emitProgress(nullptr, step, 100, KVR_WString("Updating firmware"));
    return true;
  }
  bool isDeviceFirmwareCompatible(bool& compatible) override {
    compatible = true;
    return true;
  }
  bool enterBootloaderMode(bool) override { return false; }
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override { return nullptr; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override {
    return KVR_FirmwareChannelName(channel);
  }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override { return 0x120 + channel; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override { return 1000u + channel; }
  bool pCanUpdatefirmware() const override { return true; }
};

class StepRecorder : public KVR_FirmwareManagementInterface::CallBackOnProgress {
 public:
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    steps.push_back(done);
    EXPECT_EQ(total, 100);
    EXPECT_EQ(text.toString(), "Updating firmware");
  }
  std::vector<int> steps;
};

TEST(KVR_FirmwareManagementInterfaceTest, BcdVersions) {
  const std::pair<unsigned int, unsigned int> numbers[] = {
      {0x124, 124}, {0x12345, 2345}, {0x1A0, 200}, {0, 0}, {0x9999, 9999}};
  for (const auto& [bcd, value] : numbers) EXPECT_EQ(KVR_FirmwareManagementInterface::BCDVersionToInt(bcd), value);

  const std::pair<int, const char*> texts[] = {{0x124, "1.24"}, {0x105, "1.05"},   {0x110, "1.10"}, {0x10A, "1.0a"},
                                               {0x210, "2.10"}, {0x1000, "10.00"}, {0x22, "0.22"},  {0x1FF, "1.ff"}};
  for (const auto& [bcd, text] : texts) EXPECT_EQ(KVR_FirmwareManagementInterface::BCDVersionToString(bcd), text);
}

TEST(KVR_FirmwareManagementInterfaceTest, DefaultsOfAModelWithoutPeripheral) {
  Model model;
  EXPECT_EQ(model.getInterfaceType(), 10);
  EXPECT_EQ(model.getInterfaceName(), "Firmware Updater");
  EXPECT_EQ(model.getPeripheralFirmwareCount(), 0u);
  EXPECT_EQ(model.getPeripheralName(0), "");
  EXPECT_TRUE(model.needUpdatePeripheral(0));
  EXPECT_FALSE(model.updatePeripheral(0));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_FALSE(model.canUpdatePeripheral(0));
  EXPECT_EQ(KVR_Object::getLastError(), 24);

  EXPECT_EQ(model.getLibraryFirmareVersion(2), 0x122u);
  EXPECT_EQ(model.getLibraryFirmareDate(1), 1001u);
  EXPECT_TRUE(model.canUpdatefirmware());
  EXPECT_EQ(model.getUserFirmwareChannelName(1), "BETA");
  EXPECT_EQ(model.getUserFirmwareChannelName(3), "");
}

TEST(KVR_FirmwareManagementInterfaceTest, ProgressReachesListenersUntilRemoved) {
  Model model;
  StepRecorder recorder;
  model.addCallBackOnProgress(&recorder);
  model.addCallBackOnProgress(nullptr);
  ASSERT_TRUE(model.updateFirmware(0));
  EXPECT_EQ(recorder.steps, (std::vector<int>{0, 50, 100}));
  model.removeCallBackOnProgress(&recorder);
  ASSERT_TRUE(model.updateFirmware(0));
  EXPECT_EQ(recorder.steps.size(), 3u);
}

TEST(KVR_FirmwareManagementInterfaceTest, EmbeddedVersionTable) {
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  registerStandInEmbeddedVersions(registry);
  // A bootloader type is never part of the table, whatever is recorded for it.
  registry.addEmbeddedVersions(22, {0x999, 1}, {0x999, 1});

  auto stable = KVR_FirmwareManagementInterface::getEmbeddedFirmwareVersion(0);
  EXPECT_EQ(stable.size(), 21u);
  EXPECT_EQ(stable.count(57), 0u);
  EXPECT_EQ(stable.count(22), 0u);
  for (KVR_FirmwareChannel channel : {1, 2}) {
    auto other = KVR_FirmwareManagementInterface::getEmbeddedFirmwareVersion(channel);
    EXPECT_EQ(other.size(), 22u) << channel;
    EXPECT_EQ(other.count(57), 1u);
  }
  auto other = KVR_FirmwareManagementInterface::getEmbeddedFirmwareVersion(1);
  for (const FakeEmbeddedVersion& row : standInEmbeddedVersions()) {
    if (row.type != 57) {
      EXPECT_EQ(stable[row.type].version, row.stableVersion) << row.type;
      EXPECT_EQ(stable[row.type].date, row.stableDate) << row.type;
    }
    EXPECT_EQ(other[row.type].version, row.otherVersion) << row.type;
    EXPECT_EQ(other[row.type].date, row.otherDate) << row.type;
  }
}

}  // namespace
