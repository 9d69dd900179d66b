#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/runtime/KVR_Error.h"
#include "kavrone/zel/usb/KVR_CapSensFirmware.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimTouchKeyProgrammer.h"
#include "support/FirmwareFakes.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/FirmwareProgressLog.h"

namespace {

constexpr uint8_t RequestTouchKey = 0x46;

// Touch-key firmware a test made: the record points into it.
struct TouchKeyImage {
  std::vector<uint8_t> image;
  std::vector<uint8_t> security = patternBytes(64, 0x51);
  std::vector<uint8_t> checksum = {0xC3, 0x3C};

  KVR_ZelUsbDevice::CapSensFirmware record() const {
    return {image.data(),    static_cast<uint32_t>(image.size()),
            security.data(), static_cast<uint32_t>(security.size()),
            checksum.data(), static_cast<uint32_t>(checksum.size())};
  }
};

// The plain stub model, without a bus, on a device with a touch-key
// programmer; the clock moves only by the code's own pauses.
class ZelUsbDeviceTouchKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    sim->withFirmware([&](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(0x12A, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      programmer.install(firmware);
      firmware.busyPolls = 1;
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<SimUsbModel>(simmodels::Plain, pipe, nullptr);
    pipe->releaseReference();
    model->pollsBusyFlag = true;
    model->addCallBackOnProgress(&progress);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
    model->busyWaits = 0;
  }
  void TearDown() override {
    model->removeCallBackOnProgress(&progress);
    model.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  // The programming, with the clock's time it took.
  bool program(const KVR_ZelUsbDevice::CapSensFirmware& record, uint64_t* elapsedMs = nullptr) {
    model->capSensFirmware = [record] { return record; };
    const uint64_t start = clock.getElapsedMilliSeconds();
    clearError();
    const bool programmed = model->pUpdateCapSensFirmware();
    if (elapsedMs) *elapsedMs = clock.getElapsedMilliSeconds() - start;
    return programmed;
  }
  // The 0x46 requests sent, in order.
  std::vector<SimUsbLogEntry> touchKeyRequests() {
    std::vector<SimUsbLogEntry> found;
    for (const SimUsbLogEntry& entry : sim->log().controls()) {
      if (entry.request() == RequestTouchKey) found.push_back(entry);
    }
    return found;
  }

  ManualClock clock;
  SimUsbHost host;
  SimTouchKeyProgrammer programmer;
  std::shared_ptr<SimUsbDevice> sim;
  std::unique_ptr<SimUsbModel> model;
  FirmwareProgressLog progress;
};

// The whole programming, for an image of whole blocks (the holders' 8192
// bytes) and for one with a partial last block.
TEST_F(ZelUsbDeviceTouchKeyTest, TheImageGoesOutInBlocksOf64BetweenHeaderAndSecurity) {
  KVR_Brane3A_Capsens holder;
  TouchKeyImage made;
  made.image = patternBytes(KVR_CapSensFirmwareHolder::ImageLength, 0x11);
  std::vector<uint8_t> block = made.security;
  block.insert(block.end(), made.checksum.begin(), made.checksum.end());
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Brane3A_Capsens::HolderName, 0, made.image, block));
  TouchKeyImage small;
  small.image = patternBytes(130, 0x22);

  struct Case {
    const char* name;
    KVR_ZelUsbDevice::CapSensFirmware record;
    const TouchKeyImage& bytes;
    std::vector<uint8_t> header;
    uint32_t fullBlocks;
  } const cases[] = {
      {"holder image", holder.getCapSensFirmwareRecord(), made, {0x00, 0x20, 0, 0, 0x40, 0, 0, 0, 0x02, 0, 0, 0}, 128},
      {"130 bytes", small.record(), small, {130, 0, 0, 0, 0x40, 0, 0, 0, 0x02, 0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->log().clear();
    progress.clear();
    model->busyWaits = 0;
    const size_t writesBefore = programmer.writes().size();
    uint64_t elapsed = 0;
    ASSERT_TRUE(program(c.record, &elapsed)) << KVR_Object::getLastError();

    // What the programmer took, phase by phase, with the data as sent.
    const std::vector<SimTouchKeyProgrammer::Write> all = programmer.writes();
    const std::vector<SimTouchKeyProgrammer::Write> writes(all.begin() + writesBefore, all.end());
    const bool partial = c.bytes.image.size() % 64 != 0;
    const size_t blocks = c.fullBlocks + (partial ? 1 : 0);
    ASSERT_EQ(writes.size(), 1 + blocks + 2);
    EXPECT_EQ(writes[0].phase, 0);
    EXPECT_EQ(writes[0].data, c.header);
    std::vector<uint8_t> sentImage;
    for (size_t k = 0; k < blocks; ++k) {
      EXPECT_EQ(writes[1 + k].phase, 1);
      ASSERT_EQ(writes[1 + k].data.size(), 64u) << "block " << k;
      sentImage.insert(sentImage.end(), writes[1 + k].data.begin(), writes[1 + k].data.end());
    }
    std::vector<uint8_t> padded = c.bytes.image;
    padded.resize(blocks * 64, 0);
    EXPECT_EQ(sentImage, padded) << "the last block padded with zeros";
    EXPECT_EQ(writes[1 + blocks].phase, 2);
    EXPECT_EQ(writes[1 + blocks].data, c.bytes.security);
    EXPECT_EQ(writes[2 + blocks].phase, 3);
    EXPECT_EQ(writes[2 + blocks].data, c.bytes.checksum);

    // The time-outs: full blocks 1000 ms, the padded one and the long
    // phases 50,000 ms, the security 5000 ms; the status read last.
    const std::vector<SimUsbLogEntry> requests = touchKeyRequests();
    ASSERT_EQ(requests.size(), writes.size() + 1);
    std::vector<uint32_t> timeouts;
    for (const SimUsbLogEntry& entry : requests) timeouts.push_back(entry.timeoutMs);
    std::vector<uint32_t> expected = {50000};
    expected.insert(expected.end(), c.fullBlocks, 1000);
    if (partial) expected.push_back(50000);
    expected.insert(expected.end(), {5000, 50000, 50000});
    EXPECT_EQ(timeouts, expected);
    EXPECT_EQ(requests.back().requestType(), 0xC0);
    EXPECT_EQ(requests.back().wIndex(), 4);
    EXPECT_EQ(requests.back().wLength(), 1);

    // A wait for the device after each OUT, a pause after each full block.
    EXPECT_EQ(model->busyWaits.load(), static_cast<int>(writes.size()));
    EXPECT_EQ(elapsed, c.fullBlocks * 100);

    // Progress over the full blocks and two more steps, then done.
    const int total = static_cast<int>(c.fullBlocks) + 2;
    std::vector<FirmwareProgressLog::Step> steps;
    for (int k = 0; k < static_cast<int>(c.fullBlocks); ++k) {
      steps.push_back({model.get(), k, total, "Updating Capsens Firmware ..."});
    }
    steps.push_back({model.get(), total - 2, total, "Configuring Capsens Security"});
    steps.push_back({model.get(), total - 1, total, "Checking Capsens Checksum"});
    steps.push_back({model.get(), total, total, "Update CapSens DONE"});
    EXPECT_EQ(progress.steps(), steps);
  }
  registry.unregisterImageBytes(KVR_Brane3A_Capsens::HolderName, 0);
}

// The controller's status is the result: a failure code becomes the error,
// with its text, and the last progress step is not reported.
TEST_F(ZelUsbDeviceTouchKeyTest, AFailureStatusBecomesTheError) {
  TouchKeyImage made;
  made.image = patternBytes(128, 0x33);
  struct Case {
    uint8_t status;
    KVR_ErrorCode error;
    const char* text;
  } const cases[] = {
      {115, KVR_Error_IsspTargetChecksumFailed, "[ISSP] Target checksum failed"},
      {106, KVR_Error_IsspXresInitFailed, "[ISSP] XRES init failed"},
      {120, KVR_Error_IsspRequestNotRecognized, "[ISSP] Request not recognized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    programmer.setStatus(c.status);
    progress.clear();
    EXPECT_FALSE(program(made.record()));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(KVR_Error::getErrorDescription(KVR_Object::getLastError()), c.text);
    ASSERT_FALSE(progress.steps().empty());
    EXPECT_EQ(progress.steps().back().text, "Checking Capsens Checksum");
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  }
}

// A refused request ends the programming there, through the USB error
// handler: the device's own reason becomes the error.
TEST_F(ZelUsbDeviceTouchKeyTest, ARefusedRequestStopsTheProgramming) {
  TouchKeyImage made;
  made.image = patternBytes(256, 0x44);
  sim->addFault(SimFault::requestOut(RequestTouchKey).stall(KVR_Error_DeviceInternalError));
  EXPECT_FALSE(program(made.record()));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceInternalError);
  const std::vector<SimUsbLogEntry> requests = touchKeyRequests();
  ASSERT_EQ(requests.size(), 1u) << sim->log().dump();
  EXPECT_EQ(requests[0].wIndex(), 0);
  EXPECT_EQ(sim->log().count(simusb::in(0x09, 0, 0, 4)), 1u);
  EXPECT_EQ(programmer.statusReads(), 0);
}

// Without a touch-key image nothing is sent: a model without a controller
// answers 19, a record without its security or checksum 28.
TEST_F(ZelUsbDeviceTouchKeyTest, WithoutACompleteImageNothingIsSent) {
  TouchKeyImage made;
  made.image = patternBytes(64, 0x55);
  KVR_ZelUsbDevice::CapSensFirmware noSecurity = made.record();
  noSecurity.security = nullptr;
  KVR_ZelUsbDevice::CapSensFirmware noChecksum = made.record();
  noChecksum.checksumLength = 0;
  struct Case {
    const char* name;
    KVR_ZelUsbDevice::CapSensFirmware record;
    KVR_ErrorCode error;
  } const cases[] = {
      {"no controller", {}, KVR_Error_NotSupported},
      {"no security", noSecurity, KVR_Error_InvalidArgument},
      {"no checksum", noChecksum, KVR_Error_InvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(program(c.record));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
  }
  EXPECT_TRUE(touchKeyRequests().empty());
}

// A holder whose bytes nobody supplied fails before anything is sent, with
// an error that names the missing image.
TEST_F(ZelUsbDeviceTouchKeyTest, AMissingHolderImageIsNamed) {
  KVR_FirmwareImageRegistry::setResourcesPath(::testing::TempDir() + "no-touch-key-images");
  KVR_Brane5A_Capsens holder;
  model->capSensFirmware = [&holder] { return holder.getCapSensFirmwareRecord(); };
  clearError();
  EXPECT_FALSE(model->pUpdateCapSensFirmware());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find(KVR_Brane5A_Capsens::HolderName), std::string::npos)
      << KVR_Object::getLastErrorDescription();
  EXPECT_TRUE(touchKeyRequests().empty());
  KVR_FirmwareImageRegistry::setResourcesPath("");
}

}  // namespace
