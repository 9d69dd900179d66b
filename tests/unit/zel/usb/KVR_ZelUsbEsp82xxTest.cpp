#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "sim/SimEsp82xxModule.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimAtModule.h"
#include "sim/usb/models/SimAtModuleModel.h"
#include "support/LogCapture.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using NetworkStatus = KVR_EthernetInterface::NetworkStatus;

// The model of a device that carries the Wi-Fi module, opened, with the
// module on its bulk pair. Module time passes only by the driver's waits.
class ZelUsbEsp82xxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.module->script().on("AT\r\n", "\r\nOK\r\n");
    ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  }
  void TearDown() override { EXPECT_TRUE(rig.tearDown()); }

  KVR_ZelUsbEsp82xx& wifi() { return model->wifi(); }
  size_t statusReads() { return sim->log().count(simusb::in(0x49, 0, 0, 4)); }

  ScaledWifiClock clock{1000};
  SimAtModuleRig rig;
  std::shared_ptr<SimUsbDevice>& sim = rig.sim;
  std::unique_ptr<SimAtModule>& module = rig.module;
  std::unique_ptr<SimAtModuleModel>& model = rig.model;
};

TEST_F(ZelUsbEsp82xxTest, ModuleStateReadsOnlyTheKnownStates) {
  struct Case {
    uint8_t device;
    uint32_t read;
  } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.device));
    module->setModuleState(c.device);
    EXPECT_EQ(wifi().getModuleState(), c.read);
  }
  EXPECT_EQ(sim->log().count(simusb::in(0x48, 0, 4, 1)), 5u);
  sim->addFault(SimFault::requestIn(0x48).stall(KVR_Error_CommunicationError));
  module->setModuleState(2);
  EXPECT_EQ(wifi().getModuleState(), 0u) << "a refused read";
}

TEST_F(ZelUsbEsp82xxTest, InitialisationPollsTheStatusThenTheModuleAnswersOverTheChannel) {
  module->setNetworkStatuses({0, 0, 0, 1000});
  module->script().on("AT+GMR\r\n",
                      "AT version:1.2.0.0(Jul  1 2016 20:04:45)\r\nSDK version:2.0.0(656edbf)\r\n"
                      "compile time:Mar 14 2017 09:30:00\r\nOK\r\n");
  ASSERT_TRUE(wifi().initWifi()) << KVR_Object::getLastError();
  EXPECT_EQ(statusReads(), 4u);
  EXPECT_EQ(clock.sleeps(), std::vector<uint64_t>(3, 200));
  EXPECT_TRUE(model->channel().isAtStarted());

  KVR_WifiEsp82xx::ModuleVersion version;
  ASSERT_TRUE(wifi().getModuleVersion(version)) << KVR_Object::getLastError();
  EXPECT_EQ(version.at.toString(), "1.2.0.0");
  EXPECT_EQ(version.sdk.toString(), "2.0.0");
  EXPECT_EQ(module->script().sent(), std::vector<std::string>{"AT+GMR\r\n"});
  // The bridge is on around each command only.
  EXPECT_EQ(sim->log().count(simusb::out(0x48, 0, 2, {1, 0, 0, 0})), 1u);
  EXPECT_FALSE(module->isBridgeOn());
}

TEST_F(ZelUsbEsp82xxTest, NetworkStatusesComeFromTheDevice) {
  module->setNetworkStatuses({0});
  clearError();
  EXPECT_FALSE(wifi().initWifi());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_WifiAdapterDefective);
  NetworkStatus status = KVR_EthernetInterface::NetworkStatus_Ready;
  ASSERT_TRUE(wifi().getNetworkStatus(status));
  EXPECT_EQ(status, KVR_EthernetInterface::NetworkStatus_PeripheralInitFailed) << "a booting module that failed";
  ASSERT_TRUE(wifi().pReadModuleStatus(status));
  EXPECT_EQ(status, KVR_EthernetInterface::NetworkStatus_Booting) << "the raw status";

  module->setNetworkStatuses({4000});
  ASSERT_TRUE(wifi().getNetworkStatus(status));
  EXPECT_EQ(status, KVR_EthernetInterface::NetworkStatus_HasIpAddress);

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  const size_t reads = statusReads();
  clearError();
  EXPECT_FALSE(wifi().pReadModuleStatus(status));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Device must be at least partially opened"), std::string::npos);
  EXPECT_FALSE(wifi().getNetworkStatus(status));
  EXPECT_EQ(statusReads(), reads) << "a closed device is not asked";
}

TEST_F(ZelUsbEsp82xxTest, DefaultsRestorationRecordsTheDeviceResultAndStartsTheModuleAgain) {
  struct Case {
    const char* name;
    std::vector<int32_t> results;
    bool restored;
    KVR_ErrorCode error;
    int reads;
    bool warning;
  } const cases[] = {
      {"success", {0}, true, KVR_Error_NoError, 1, false},
      {"pending, then success", {-1, -1, 0}, true, KVR_Error_NoError, 3, false},
      {"a device error code", {34}, false, KVR_Error_CommunicationError, 1, false},
      {"an unknown code", {200}, false, KVR_Error_UnknownError, 1, true},
      {"a negative code", {-7}, false, KVR_Error_UnknownError, 1, false},
  };
  ASSERT_TRUE(wifi().initWifi());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    module->setRestoreResults(c.results);
    const size_t statusBefore = statusReads();
    const int startsBefore = module->restoreStarts();
    clearError();
    EXPECT_EQ(wifi().resetModuleHardware(), c.restored);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(module->restoreStarts(), startsBefore + 1);
    EXPECT_EQ(module->restoreReads(), c.reads);
    EXPECT_TRUE(model->channel().isAtStarted()) << "the module is initialised again";
    EXPECT_GT(statusReads(), statusBefore);
    const bool warned =
        log.warnings.str().find("Trying to set error 200 that is unknown. Set KVR_Error_UnknownError instead") !=
        std::string::npos;
    EXPECT_EQ(warned, c.warning);
  }
}

TEST_F(ZelUsbEsp82xxTest, ADefaultsRestorationThatNeverEndsGivesUpAfterAMinute) {
  ASSERT_TRUE(wifi().initWifi());
  module->setRestoreResults({-1});
  clearError();
  EXPECT_FALSE(wifi().resetModuleHardware());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(module->restoreReads(), 601) << "one read every 100 ms for 60 s, and the first";
}

// A resource folder with three module images of test bytes, for one test.
class ImageFolder {
 public:
  explicit ImageFolder(const std::vector<Bytes>& images) {
    m_dir = std::filesystem::temp_directory_path() /
            ("kavrone-usb-wifi-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(m_dir / "firmware");
    const char* names[] = {"Esp82xx-boot.bin", "Esp82xx-user1.bin", "esp_init_data_default.bin"};
    for (size_t i = 0; i < 3; ++i) {
      std::ofstream out(m_dir / "firmware" / names[i], std::ios::binary);
      out.write(reinterpret_cast<const char*>(images[i].data()), static_cast<std::streamsize>(images[i].size()));
    }
    KVR_FirmwareImageRegistry::setResourcesPath(m_dir.string());
  }
  ~ImageFolder() {
    KVR_FirmwareImageRegistry::setResourcesPath("");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

 private:
  std::filesystem::path m_dir;
};

TEST_F(ZelUsbEsp82xxTest, TheModuleIsReflashedThroughItsRomLoaderOverTheBulkPair) {
  std::vector<Bytes> images = {Bytes(300), Bytes(1500), Bytes(128)};
  for (size_t i = 0; i < images.size(); ++i) {
    for (size_t j = 0; j < images[i].size(); ++j) images[i][j] = static_cast<uint8_t>(i * 31 + j * 7);
    images[i][images[i].size() / 2] = 0xC0;  // bytes the framing escapes
    images[i][images[i].size() / 3] = 0xDB;
  }
  ImageFolder folder(images);
  ASSERT_TRUE(wifi().initWifi());
  ASSERT_TRUE(wifi().updateModuleFirmware()) << KVR_Object::getLastError();

  const std::vector<uint8_t> flash = module->loader().flash();
  const uint32_t offsets[] = {0x00000, 0x01000, 0xFC000};
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::equal(images[i].begin(), images[i].end(), flash.begin() + offsets[i]));
  }
  EXPECT_EQ(module->loader().requestsOf(0x08).size(), 1u) << "one synchronisation";
  EXPECT_GE(module->romLoaderStarts(), 2) << "entering the mode and restarting for the synchronisation";
  EXPECT_FALSE(module->isInRomLoader()) << "the module started normally again";
  EXPECT_TRUE(model->channel().isAtStarted());
}

}  // namespace
