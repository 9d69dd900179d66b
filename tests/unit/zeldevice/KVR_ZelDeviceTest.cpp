/*
 * Drives the KVR_ZelDevice base without hardware: a test sets fields of FakeZelDevice as the
 * device's answers, calls the base, then compares the result, the last error, the device state and
 * the fake's call counters. Firmware compatibility comes first because opening depends on it; name
 * and password records, the configuration block, the firmware file and teardown follow. The last
 * tests put a FakeLink in place of the InterCom, so that a device held by another program gets its
 * block from that holder. The last error outlives a call, so the table loops clear it before each
 * row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "runtime/KVR_Seam.h"
#include "support/FakeZelDevice.h"
#include "support/FirmwareFakes.h"
#include "support/TestErrors.h"
#include "zeldevice/KVR_ZelDeviceInterCom.h"

namespace {

// One table row: version, backEndCheck and deviceSaysCompatible are fed to the fake, and the
// fields after them are what the call must produce. communicating is an input again; it stands
// last with a default so that only the row about closed communication has to name it.
struct CompatibilityCase {
  const char* name;
  uint32_t version;
  bool backEndCheck;
  bool deviceSaysCompatible;
  bool compatible;
  int32_t status;
  KVR_ErrorCode error;
  KVR_DeviceState state;
  bool communicating = true;
};

// The return value tells whether a decision was reached and the out parameter which one, so an
// incompatible firmware still returns true. Version 0x130 lies above the refused 0x125 yet passes
// with status 0, so the library's own version has to be matched before the range. 0x10124 is cut
// to 0x0124 and passes with status 1.
TEST(KVR_ZelDeviceTest, FirmwareCompatibilityAgainstTheModelsRange) {
  const CompatibilityCase cases[] = {
      {"library version outside the range", 0x130, false, false, true, 0, KVR_Error_NoError, KVR_DeviceState_Closed},
      {"only the low 16 bits count", 0x10124, false, false, true, 1, KVR_Error_NoError, KVR_DeviceState_Closed},
      {"older than the range", 0x0FF, false, false, false, 4, KVR_Error_FirmwareTooOld,
       KVR_DeviceState_NeedFirmwareUpgrade},
      {"newer, no back-end check", 0x125, false, false, false, 3, KVR_Error_SoftwareTooOld,
       KVR_DeviceState_NeedFirmwareDowngrade},
      {"newer, device refuses", 0x125, true, false, false, 3, KVR_Error_SoftwareTooOld,
       KVR_DeviceState_NeedFirmwareDowngrade},
      {"newer, device accepts", 0x125, true, true, true, 2, KVR_Error_NoError, KVR_DeviceState_Closed},
      {"older, communication closed", 0x0FF, false, false, false, 4, KVR_Error_FirmwareTooOld, KVR_DeviceState_Closed,
       false},
  };
  for (const CompatibilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeZelDevice device;
    device.firmwareVersion = c.version;
    device.backEndCheck = c.backEndCheck;
    device.deviceSaysCompatible = c.deviceSaysCompatible;
    device.communicating = c.communicating;
    clearError();
    // Start from the opposite of the expected verdict, so that a call which leaves the parameter
    // unwritten fails the check.
    bool compatible = !c.compatible;
    ASSERT_TRUE(device.isDeviceFirmwareCompatible(compatible));
    EXPECT_EQ(compatible, c.compatible);
    EXPECT_EQ(device.getFirmwareCompatibilityStatus(), c.status);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    // Both 0x0FF rows give the same verdict and error, but the state moves to NeedFirmwareUpgrade
    // only while communication is open; otherwise it stays Closed.
    EXPECT_EQ(device.getDeviceState(), c.state);
  }
}

// Version 0x125 passes only because the device accepts it. The second call must answer from the
// stored decision: the version and question counters stay at 1, while one resend is counted.
TEST(KVR_ZelDeviceTest, TheDecisionIsKeptAndOnlyTheBackEndVersionIsSentAgain) {
  FakeZelDevice device;
  device.firmwareVersion = 0x125;
  device.backEndCheck = true;
  device.deviceSaysCompatible = true;
  bool compatible = false;
  ASSERT_TRUE(device.isDeviceFirmwareCompatible(compatible));
  ASSERT_TRUE(compatible);
  // A device that would now be too old does not change the decision.
  device.firmwareVersion = 0x0FF;
  // Reset, so that true can only come from the second call.
  compatible = false;
  ASSERT_TRUE(device.isDeviceFirmwareCompatible(compatible));
  EXPECT_TRUE(compatible);
  EXPECT_EQ(device.versionReads.load(), 1);
  EXPECT_EQ(device.backEndQuestions.load(), 1);
  EXPECT_EQ(device.backEndResends.load(), 1);
}

// A failed question is neither yes nor no: the call returns false and the status stays at -1, with
// nothing stored that a later call could rely on.
TEST(KVR_ZelDeviceTest, AnUnansweredBackEndQuestionLeavesTheDecisionOpen) {
  FakeZelDevice device;
  device.firmwareVersion = 0x125;
  device.backEndCheck = true;
  device.backEndQuestionFails = true;
  bool compatible = false;
  EXPECT_FALSE(device.isDeviceFirmwareCompatible(compatible));
  EXPECT_EQ(device.getFirmwareCompatibilityStatus(), -1);
  // With communication closed, open has to connect first; it then meets the same unanswered
  // question and ends in OpenNotInitialised, not in an upgrade or downgrade state.
  device.communicating = false;
  EXPECT_FALSE(device.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(device.getDeviceState(), KVR_DeviceState_OpenNotInitialised);
}

TEST(KVR_ZelDeviceTest, OpeningReadsTheHeaderOrStopsAtAnIncompatibleFirmware) {
  FakeZelDevice device(1234);
  // Five bytes cover the four letters and the terminator, which ends the name inside its ten-byte
  // record.
  std::memcpy(device.deviceBlock.data() + KVR_ZelDevice::NameOffset, "Desk", 5);
  device.communicating = false;
  // Set a mode before opening, so that the -1 below shows that opening forgets it.
  device.setDmxIoMode(2);
  ASSERT_TRUE(device.open(true));
  EXPECT_EQ(device.getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(device.getName().toUtf8String(), "Desk");
  EXPECT_TRUE(device.areSettingsSynchronized(false));
  EXPECT_EQ(device.getDmxIoMode(), -1);

  FakeZelDevice old(1234);
  old.firmwareVersion = 0x0FF;
  old.communicating = false;
  EXPECT_FALSE(old.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);
  EXPECT_EQ(old.getDeviceState(), KVR_DeviceState_NeedFirmwareUpgrade);
  // The device stays reachable for the update, without its settings read.
  EXPECT_TRUE(old.isCommunicationOpen());
  // Zero block reads also fixes the order: compatibility is decided before the settings are
  // fetched.
  EXPECT_EQ(old.blockReads.load(), 0);
}

TEST(KVR_ZelDeviceTest, NameAndPasswordRecords) {
  FakeZelDevice device;
  device.setName("ABCDEFGHIJ");
  EXPECT_EQ(device.getName().toUtf8String(), "ABCDEFGHIJ");
  // The record is ten bytes wide, so twelve characters are cut to the first ten.
  device.setName("ABCDEFGHIJKL");
  EXPECT_EQ(device.getName().toUtf8String(), "ABCDEFGHIJ");
  // Ten characters leave no room for a terminator: the record holds them all.
  std::vector<uint8_t> block(FakeZelDevice::BlockSize, 0xEE);
  // The block starts as 0xEE throughout, so the ten characters found in it must come from this
  // call.
  device.pPutSettingsHeader(block.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + KVR_ZelDevice::NameOffset, 10), "ABCDEFGHIJ");

  // A shorter name ends at its terminator; the record's later bytes stay.
  device.setName("XY");
  EXPECT_EQ(device.getName().toUtf8String(), "XY");
  // The same block is reused on purpose: X, Y and a zero cover offsets 0 to 2, and the D of the
  // earlier name remains at offset 3.
  device.pPutSettingsHeader(block.data());
  EXPECT_EQ(block[KVR_ZelDevice::NameOffset + 2], 0);
  EXPECT_EQ(block[KVR_ZelDevice::NameOffset + 3], 'D');

  // Start from synchronised, or the false below would prove nothing about setPassword.
  device.pSetSettingsSynchronized(true);
  // The literal is split because a hex escape takes all hex digits that follow: \x07B in one piece
  // would be the single byte 0x7B.
  device.setPassword(
      std::string("A\x07"
                  "B"));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  EXPECT_EQ(device.getPassword(), std::string("A\x07"
                                              "B"));
  device.setName(
      std::string("A\x07"
                  "B"));
  // The password came back with its control byte unchanged, whereas the name shows byte 7 as #7.
  EXPECT_EQ(device.getName().toUtf8String(), "A#7B");
  EXPECT_EQ(device.getDeviceName().toUtf8String(), "A#7B");
}

TEST(KVR_ZelDeviceTest, UidFacetsAndTheConfigurationBlock) {
  FakeZelDevice device(40213);
  EXPECT_EQ(device.getUID(), "ZEL:" + KVR_Device::getDeviceTypeNameForTypeId(FakeZelDevice::TypeId) + ":40213");

  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_FirmwareManagement));
  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  EXPECT_FALSE(device.isInterfaceSupported(KVR_InterfaceType_DmxIo));
  // The device has several bases, so the facet pointer must address the matching base subobject;
  // static_cast yields that address for the comparison.
  EXPECT_EQ(device.getInterface<KVR_InterfaceType_ZelSettings>(), static_cast<KVR_ZelSettingsInterface*>(&device));
  EXPECT_EQ(device.getInterface<KVR_InterfaceType_FirmwareManagement>(),
            static_cast<KVR_FirmwareManagementInterface*>(&device));

  // The hand-over keeps everything but the password record.
  std::fill(device.deviceBlock.begin() + KVR_ZelDevice::PasswordOffset,
            device.deviceBlock.begin() + KVR_ZelDevice::PasswordOffset + 10, 'p');
  // A marker outside the password record, to tell wiping that record from wiping more.
  device.deviceBlock[40] = 0x5A;
  std::vector<unsigned char> block;
  ASSERT_TRUE(device.readSettingsBlockForHandOver(block));
  ASSERT_EQ(block.size(), FakeZelDevice::BlockSize);
  // The serial opens the block, low byte first: 40213 is 0x9D15, so byte 0 is 0x15.
  EXPECT_EQ(block[0], 40213 & 0xFF);
  EXPECT_EQ(block[40], 0x5A);
  for (uint32_t i = KVR_ZelDevice::PasswordOffset; i < KVR_ZelDevice::PasswordOffset + 10; ++i) EXPECT_EQ(block[i], 0);

  device.communicating = false;
  // The settings facet, offered above while communication was open, is withdrawn once it closes.
  EXPECT_FALSE(device.isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  // Preset contents show that a failed read leaves the caller's vector as it was.
  std::vector<unsigned char> untouched = {1, 2, 3};
  EXPECT_FALSE(device.readConfigurationBlock(untouched));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(untouched, (std::vector<unsigned char>{1, 2, 3}));
}

TEST(KVR_ZelDeviceTest, FirmwareFileLayout) {
  const std::vector<uint8_t> header = patternBytes(128, 3);
  const std::vector<uint8_t> image = patternBytes(300, 11);
  FakeZelDevice device;
  device.header = header.data();
  device.image = image.data();
  device.imageSize = static_cast<uint32_t>(image.size());
  std::ostringstream out;
  ASSERT_TRUE(device.writeFirmwareFile(KVR_FirmwareChannel_Stable, out));
  const std::string file = out.str();
  // Two length fields of 4 bytes and the 128-byte header make 136, so 300 image bytes give a file
  // of 436.
  ASSERT_EQ(file.size(), 136 + image.size());
  // The count is passed explicitly because a string built from the bare literal would end at its
  // first zero byte. 128 is 0x80, stored low byte first.
  EXPECT_EQ(file.substr(0, 4), std::string("\x80\x00\x00\x00", 4));
  EXPECT_EQ(file.substr(4, 128), std::string(header.begin(), header.end()));
  // 300 is 0x012C, hence 2C 01 00 00.
  EXPECT_EQ(file.substr(132, 4), std::string("\x2C\x01\x00\x00", 4));
  EXPECT_EQ(file.substr(136), std::string(image.begin(), image.end()));

  // Without a header, or for an unknown channel, nothing is written.
  std::ostringstream refused;
  // The header is still set here, so the refusal can only be due to the channel number.
  EXPECT_FALSE(device.writeFirmwareFile(7, refused));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  device.header = nullptr;
  EXPECT_FALSE(device.writeFirmwareFile(KVR_FirmwareChannel_Stable, refused));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // Both refusals share this stream, so neither got as far as writing a length field.
  EXPECT_TRUE(refused.str().empty());
}

TEST(KVR_ZelDeviceTest, LeavingTakesTheSettingItemsAndThePendingJobsWithIt) {
  // The job lives outside the inner block, so it outlasts both the device it uses and the
  // destroyInstance call at the end.
  class UsingJob : public KVR_ThreadPool::Job {
   public:
    // KVR_Object is a virtual base, so the most derived class has to construct it itself.
    UsingJob() : KVR_Object("UsingJob") {}
    void run() override { ran = true; }
    std::atomic<bool> ran{false};
  } job;
  KVR_ThreadPool* pool = KVR_Kavrone::getInstance().getThreadPool();
  ASSERT_NE(pool, nullptr);
  {
    FakeZelDevice device;
    // The item is handed over and not deleted here; the change to Destroyed empties the list while
    // the device object still exists.
    device.addSettingItem(new KVR_SettingItem(0, nullptr, "General", "Name", "", KVR_Variant::StringType));
    ASSERT_EQ(device.getSettingsCount(), 1u);
    device.changeState(KVR_DeviceState_Destroyed);
    EXPECT_EQ(static_cast<const KVR_ZelSettingsInterface&>(device).getSettingsCount(), 0u);

    job.addUsedObject(&device);
    // The long delay keeps the job pending until the block ends, so it is the device's destruction
    // that removes it and not a run.
    pool->addDelayedJob(3600 * 1000, &job, 0);
    ASSERT_EQ(pool->getDelayedJobsCount(), 1u);
  }
  EXPECT_EQ(pool->getDelayedJobsCount(), 0u);
  EXPECT_FALSE(job.ran.load());
  // The pool pointer came from this instance, so it must not be used after this line.
  KVR_Kavrone::destroyInstance();
}

// The InterCom link as the device base sees it: answers with the block and
// the instance the test sets, and records what it was asked.
class FakeLink : public KVR_ZelDeviceInterCom {
 public:
  // The request is recorded before the failure check, so tests can inspect it either way; on
  // failure answering and block stay untouched.
  bool getDeviceConfiguration(const std::string& uid, unsigned long long& answering, std::vector<unsigned char>& block,
                              unsigned long long timeoutMs, unsigned long long expected) override {
    askedUid = uid;
    askedInstance = expected;
    askedTimeoutMs = timeoutMs;
    if (!answers) return KVR_FAIL(KVR_Error_KvrTimeout, "");
    answering = answeringInstance;
    block = answer;
    return true;
  }
  bool answers = true;
  unsigned long long answeringInstance = 77;
  std::vector<unsigned char> answer;
  std::string askedUid;
  unsigned long long askedInstance = 0, askedTimeoutMs = 0;
};

// Writes the serial low byte first, so 555 (0x22B) becomes 2B 02 00 00. The name is copied with
// its terminator, five bytes, and left out when the block is too small to hold it.
std::vector<unsigned char> blockOf(uint32_t serial, size_t size = FakeZelDevice::BlockSize) {
  std::vector<unsigned char> block(size, 0);
  for (size_t i = 0; i < 4 && i < size; ++i) block[i] = static_cast<unsigned char>(serial >> (8 * i));
  if (size > KVR_ZelDevice::NameOffset + 4) std::memcpy(block.data() + KVR_ZelDevice::NameOffset, "Held", 5);
  return block;
}

// Each row after the first breaks one condition and keeps the others: the serial, the block size
// or the answering instance.
TEST(KVR_ZelDeviceBusyTest, TakesOnlyAWholeBlockOfThisDeviceFromTheInstanceAsked) {
  FakeLink link;
  // link is declared first, so it outlives the scope object that refers to it.
  KVR_ScopedSeam<KVR_ZelDeviceInterCom> installed(&link);
  struct Case {
    const char* name;
    std::vector<unsigned char> answer;
    unsigned long long answering;
    bool accepted;
  };
  const Case cases[] = {
      {"this device", blockOf(555), 77, true},
      {"another serial", blockOf(556), 77, false},
      {"a short block", blockOf(555, FakeZelDevice::BlockSize - 1), 77, false},
      {"another instance", blockOf(555), 78, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeZelDevice device(555);
    link.answer = c.answer;
    link.answeringInstance = c.answering;
    unsigned long long holder = 77;
    clearError();
    EXPECT_EQ(device.pInitializeBusyDevice(holder), c.accepted);
    EXPECT_EQ(link.askedUid, device.getUID());
    // In the last row 77 is asked but 78 answers, so the answering instance has to be compared
    // with the one asked.
    EXPECT_EQ(link.askedInstance, 77u);
    EXPECT_EQ(link.askedTimeoutMs, 10000u);
    // A refused block must not be applied at all; a new device per row keeps the counter at 0 or
    // 1.
    EXPECT_EQ(device.blocksApplied.load(), c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_EQ(device.getName().toUtf8String(), "Held");
      EXPECT_FALSE(device.areSettingsSynchronized(false));
    } else {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
    }
  }
}

TEST(KVR_ZelDeviceBusyTest, OpeningADeviceHeldElsewhere) {
  FakeLink link;
  KVR_ScopedSeam<KVR_ZelDeviceInterCom> installed(&link);
  link.answer = blockOf(555);

  FakeZelDevice held(555);
  held.communicating = false;
  held.openError = KVR_Error_DeviceUsedByAnotherProgram;
  // The holder's answer fills in the busy state and the holder's instance, yet open still reports
  // failure with the original error.
  EXPECT_FALSE(held.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
  EXPECT_EQ(held.getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
  EXPECT_EQ(held.getBusyApplication(), 77u);
  EXPECT_EQ(held.getDmxIoMode(), -1);

  // A holder that does not answer leaves the device closed with the open's error.
  link.answers = false;
  FakeZelDevice silent(555);
  silent.communicating = false;
  silent.openError = KVR_Error_DeviceUsedByAnotherProgram;
  EXPECT_FALSE(silent.open(true));
  // The link itself fails with KvrTimeout, which must not replace the error of the open.
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
  EXPECT_EQ(silent.getDeviceState(), KVR_DeviceState_Closed);
  EXPECT_EQ(silent.getBusyApplication(), 0u);
}

}  // namespace
