#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using SimUsbHostTest = SimUsbFixture;

uint32_t readU32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The device's last error as request 0x09 reads it.
uint32_t deviceError(SimUsbTransfert* pipe) {
  uint8_t code[4] = {};
  EXPECT_TRUE(pipe->readVendorRequest(0x09, 0, 0, code, 4, nullptr, 1000));
  return readU32(code);
}

// Collects the arrival and removal notices.
class Notices : public SimUsbHostListener {
 public:
  void onSimDeviceArrived(const std::string& path) override {
    std::lock_guard<std::mutex> locker(m_mutex);
    arrived.push_back(path);
  }
  void onSimDeviceLeft(const std::string& path) override {
    std::lock_guard<std::mutex> locker(m_mutex);
    left.push_back(path);
  }
  std::vector<std::string> arrivals() {
    std::lock_guard<std::mutex> locker(m_mutex);
    return arrived;
  }
  std::vector<std::string> removals() {
    std::lock_guard<std::mutex> locker(m_mutex);
    return left;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> arrived;
  std::vector<std::string> left;
};

TEST_F(SimUsbHostTest, PathsAreFreshPerEnumeration) {
  std::string first = device->path();
  EXPECT_EQ(first.rfind("SIM#VID_6244&PID_0481#", 0), 0u) << first;
  host.unplug(device);
  host.plug(device);
  EXPECT_NE(device->path(), first);
  EXPECT_EQ(host.presentPaths(), std::vector<std::string>{device->path()});
}

// What one faulty request does to the caller, the clock and the device's
// last error.
TEST_F(SimUsbHostTest, FaultsOnOneRequest) {
  struct Case {
    const char* what;
    SimFault fault;
    bool in;
    uint8_t request;
    uint32_t length;
    KVR_ErrorCode error;
    uint32_t count;
    uint64_t clockMs;
    uint32_t deviceError;
  } const cases[] = {
      {"stall", SimFault::requestIn(0x02).stall(130), true, 0x02, 64, KVR_Error_InternalUsbPipeError, 0, 0, 130},
      {"time-out", SimFault::request(0x23).timeout(), true, 0x23, 16, KVR_Error_KvrTimeout, 0, 1000, 0},
      {"short", SimFault::request(0x25).shortAnswer(3), true, 0x25, 8, KVR_Error_NoError, 3, 0, 0},
      {"latency", SimFault::request(0x55).latency(250), true, 0x55, 1, KVR_Error_NoError, 1, 250, 0},
      {"short OUT", SimFault::requestOut(0x02).shortAnswer(10), false, 0x02, 64, KVR_Error_NoError, 10, 0, 0},
      {"other direction untouched", SimFault::requestOut(0x02).stall(130), true, 0x02, 64, KVR_Error_NoError, 64, 0, 0},
      {"unknown request", SimFault::request(0x55).latency(0), true, 0x77, 4, KVR_Error_InternalUsbPipeError, 0, 0,
       KVR_Error_CommandNotRecognized},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    device->clearFaults();
    device->withFirmware([](SimFirmware& firmware) { firmware.lastError = 0; });
    device->addFault(c.fault);
    uint8_t buffer[64] = {};
    uint32_t count = 99;
    clearError();
    bool ok = c.in ? pipe->readVendorRequest(c.request, 0, 0, buffer, c.length, &count, 1000)
                   : pipe->writeControlTransfert(c.request, 0, 0, buffer, c.length, &count, 1000);
    EXPECT_EQ(ok, c.error == KVR_Error_NoError) << c.what;
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(clock.getElapsedMilliSeconds(), c.clockMs) << c.what;
    EXPECT_EQ(deviceError(pipe), c.deviceError) << c.what;
  }
}

TEST_F(SimUsbHostTest, FaultsCountTheirTimes) {
  struct Case {
    SimFault fault;
    int failures;
  } const cases[] = {{SimFault::request(0x55).stall(), 1},
                     {SimFault::request(0x55).stall().times(2), 2},
                     {SimFault::request(0x55).stall().always(), 4}};
  for (const Case& c : cases) {
    device->clearFaults();
    device->addFault(c.fault);
    int failures = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t state = 0;
      failures += pipe->readVendorRequest(0x55, 0, 0, &state, 1, nullptr, 1000) ? 0 : 1;
    }
    EXPECT_EQ(failures, c.failures);
  }
}

TEST_F(SimUsbHostTest, BusyOpenFails) {
  for (KVR_ErrorCode code : {KVR_Error_DeviceUsedByAnotherProgram, KVR_Error_PermissionDenied}) {
    SimUsbTransfert* other = host.createTransfert(device->path());
    device->addFault(SimFault::opening().busy(code));
    clearError();
    EXPECT_FALSE(other->open());
    EXPECT_EQ(KVR_Object::getLastError(), code);
    EXPECT_FALSE(other->isOpen());
    EXPECT_TRUE(other->open());
    other->releaseReference();
  }
}

TEST_F(SimUsbHostTest, TheEleventhPendingTransferIsRefused) {
  device->addFault(SimFault::endpoint(0x02).hold().always());
  uint8_t frames[11][4] = {};
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frames[i], 4, 1000)) << i;
  }
  clearError();
  EXPECT_FALSE(pipe->startAsynchronousTransfer(0x02, frames[10], 4, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(host.pendingCount(), 10u);
  EXPECT_EQ(host.heldCount(), 10u);
  EXPECT_EQ(device->log().count(SimUsbLogEntry::AsyncStart), 10u);
  host.releaseHeld();
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(device->log().count(simusb::completion(0x02, KVR_Error_NoError, 4)), 10u);
  EXPECT_TRUE(pipe->startAsynchronousTransfer(0x02, frames[10], 4, 1000));
  host.releaseHeld();
  EXPECT_TRUE(host.waitIdle());  // the frames stay valid until their completion
}

// How held, faulty and aborted asynchronous transfers end.
TEST_F(SimUsbHostTest, AsynchronousOutcomes) {
  struct Case {
    const char* what;
    SimFault fault;
    int action;  // 0 release, 1 fail with 45, 2 abort, 3 close the pipe
    KVR_ErrorCode error;
    uint32_t count;
    uint64_t clockMs;
  } const cases[] = {
      {"released", SimFault::endpoint(0x02).hold(), 0, KVR_Error_NoError, 8, 0},
      {"failed", SimFault::endpoint(0x02).hold(), 1, KVR_Error_GeneralFailure, 0, 0},
      {"aborted", SimFault::endpoint(0x02).hold(), 2, KVR_Error_UsbTransferCanceled, 0, 0},
      {"closed", SimFault::endpoint(0x02).hold(), 3, KVR_Error_UsbTransferCanceled, 0, 0},
      {"stall", SimFault::endpoint(0x02).stall(), 0, KVR_Error_InternalUsbPipeError, 0, 0},
      {"time-out", SimFault::endpoint(0x02).timeout(), 0, KVR_Error_KvrTimeout, 0, 700},
      {"short", SimFault::endpoint(0x02).shortAnswer(5), 0, KVR_Error_NoError, 5, 0},
      {"latency", SimFault::endpoint(0x02).latency(40), 0, KVR_Error_NoError, 8, 40},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    if (!pipe->isOpen()) {
      ASSERT_TRUE(pipe->open());
    }
    device->clearFaults();
    device->log().clear();
    device->addFault(c.fault);
    uint8_t frame[8] = {};
    ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, sizeof frame, 700)) << c.what;
    if (c.action == 1) host.failHeld(KVR_Error_GeneralFailure);
    if (c.action == 2) {
      EXPECT_TRUE(pipe->abortTransfer(0x02));
    }
    if (c.action == 3) pipe->close();
    host.releaseHeld();
    ASSERT_TRUE(host.waitIdle());
    EXPECT_EQ(device->log().count(simusb::completion(0x02, c.error, c.count)), 1u) << c.what << device->log().dump();
    EXPECT_EQ(clock.getElapsedMilliSeconds(), c.clockMs) << c.what;
  }
}

TEST_F(SimUsbHostTest, BulkTransfersReachTheEndpointHandlers) {
  std::vector<uint8_t> received;
  device->withFirmware([&](SimFirmware& firmware) {
    firmware.onBulk(0x02, [&](uint8_t, const uint8_t* data, uint32_t length) {
      received.assign(data, data + length);
      return SimAnswer::ack();
    });
    firmware.onBulk(0x81, [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::bytes({9, 8, 7}); });
  });
  uint8_t frame[3] = {1, 2, 3};
  uint32_t count = 0;
  ASSERT_TRUE(pipe->bulkTransfer(0x02, frame, 3, &count, 1000));
  EXPECT_EQ(received, (std::vector<uint8_t>{1, 2, 3}));
  uint8_t input[16] = {};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, input, sizeof input, 1000));
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(device->log().count(simusb::completion(0x81, KVR_Error_NoError, 3)), 1u);
  EXPECT_EQ(input[0], 9);
  // An endpoint without a handler stalls.
  clearError();
  EXPECT_FALSE(pipe->bulkTransfer(0x04, frame, 3, &count, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbPipeError);
  // A blocking-only transport refuses to start.
  pipe->setAsynchronous(false);
  clearError();
  EXPECT_FALSE(pipe->startAsynchronousTransfer(0x02, frame, 3, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(SimUsbHostTest, DisconnectEndsEverything) {
  Notices notices;
  host.setListener(&notices);
  device->addFault(SimFault::endpoint(0x02).hold().times(2));
  uint8_t frame[4] = {};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, 4, 1000));
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, 4, 1000));
  device->addFault(SimFault::requestOut(0x06).disconnect());
  clearError();
  EXPECT_FALSE(pipe->writeControlTransfert(0x06, 2, 0, nullptr, 0, nullptr, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(device->log().count(simusb::completion(0x02, KVR_Error_DeviceDisconnected, 0)), 2u);
  EXPECT_EQ(notices.removals().size(), 1u);
  EXPECT_FALSE(device->isPresent());
  uint32_t count;
  const std::function<bool()> calls[] = {
      [&] { return pipe->open(); },
      [&] { return pipe->readVendorRequest(0x09, 0, 0, frame, 4, &count, 1000); },
      [&] { return pipe->bulkTransfer(0x02, frame, 4, &count, 1000); },
      [&] { return pipe->startAsynchronousTransfer(0x02, frame, 4, 1000); },
      [&] { return pipe->abortTransfer(0x02); },
  };
  for (const auto& call : calls) {
    clearError();
    EXPECT_FALSE(call());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  }
  EXPECT_EQ(host.createTransfert(device->path()), nullptr);
  host.setListener(nullptr);
}

// How the device comes back after a restart or a switch to its bootloader.
TEST_F(SimUsbHostTest, Reenumeration) {
  struct Case {
    const char* what;
    uint8_t request;
    SimReenumeration plan;
    bool requestOk;
    bool comesBack;
    uint16_t productId;
    uint16_t release;
    const char* serial;
  } const cases[] = {
      {"restart", 0x32, {}, true, true, 0x0481, 0x0210, "00012a"},
      {"bootloader", 0x01, {}, true, true, 0x0482, 0x0210, "00012a"},
      {"new identity", 0x32, {300, 0x0490, 0x0220, std::string("00012b")}, true, true, 0x0490, 0x0220, "00012b"},
      {"early", 0x32, {500, {}, {}, {}, true, false}, false, true, 0x0481, 0x0210, "00012a"},
      {"never", 0x32, {500, {}, {}, {}, false, true}, true, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    Notices notices;
    host.setListener(&notices);
    auto target = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim", "00012a");
    target->setBootloader(std::make_shared<SimFirmware>(true), 0x0482);
    target->setReenumeration(c.plan);
    host.plug(target);
    std::string oldPath = target->path();
    SimUsbTransfert* old = host.createTransfert(oldPath);
    ASSERT_TRUE(old->open());
    uint8_t zero = 0;
    clearError();
    EXPECT_EQ(old->writeControlTransfert(c.request, 0, 0, &zero, 1, nullptr, 1000), c.requestOk) << c.what;
    if (!c.requestOk) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbError) << c.what;
    }
    ASSERT_TRUE(host.waitIdle());
    EXPECT_FALSE(old->readVendorRequest(0x09, 0, 0, &zero, 1, nullptr, 1000)) << c.what;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected) << c.what;
    EXPECT_EQ(notices.removals(), std::vector<std::string>{oldPath}) << c.what;
    ASSERT_EQ(notices.arrivals().size(), c.comesBack ? 2u : 1u) << c.what;
    if (c.comesBack) {
      std::string newPath = notices.arrivals()[1];
      EXPECT_NE(newPath, oldPath);
      EXPECT_EQ(clock.getElapsedMilliSeconds(), c.plan.delayMs) << c.what;
      SimUsbTransfert* fresh = host.createTransfert(newPath);
      ASSERT_NE(fresh, nullptr) << c.what;
      EXPECT_EQ(fresh->getProductId(), c.productId) << c.what;
      EXPECT_EQ(fresh->getDeviceRelease(), c.release) << c.what;
      EXPECT_EQ(fresh->getSerialNumber(), c.serial) << c.what;
      EXPECT_EQ(target->isInBootloader(), c.request == 0x01) << c.what;
      fresh->releaseReference();
    }
    old->releaseReference();
    host.unplug(target);
    ASSERT_TRUE(host.waitIdle());
    host.setListener(nullptr);
  }
}

TEST_F(SimUsbHostTest, BootloaderSwitchStallsWithoutABootloader) {
  uint8_t zero = 0;
  clearError();
  EXPECT_FALSE(pipe->writeControlTransfert(0x01, 0, 0, &zero, 1, nullptr, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbPipeError);
  EXPECT_TRUE(device->isPresent());
}

TEST_F(SimUsbHostTest, BusyAfterReconfiguring) {
  device->withFirmware([](SimFirmware& firmware) { firmware.busyPolls = 2; });
  ASSERT_TRUE(pipe->writeControlTransfert(0x06, 2, 0, nullptr, 0, nullptr, 5000));
  std::vector<uint8_t> polls;
  for (int i = 0; i < 3; ++i) {
    uint8_t busy = 0xFF;
    ASSERT_TRUE(pipe->readVendorRequest(0x26, 0, 0, &busy, 1, nullptr, 1000));
    polls.push_back(busy);
  }
  EXPECT_EQ(polls, (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_EQ(device->withFirmware([](SimFirmware& firmware) { return firmware.dmxIoMode; }), 2);
}

TEST_F(SimUsbHostTest, SettingsBlockInWholeAndInPieces) {
  device->withFirmware([](SimFirmware& firmware) {
    for (size_t i = 0; i < firmware.settingsBlock.size(); ++i) firmware.settingsBlock[i] = static_cast<uint8_t>(i);
  });
  uint8_t piece[64];
  uint32_t count = 0;
  ASSERT_TRUE(pipe->readVendorRequest(0x02, 1, 0, piece, 64, &count, 1000));
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(piece[0], 64);
  EXPECT_EQ(piece[63], 127);
  uint8_t whole[256];
  ASSERT_TRUE(pipe->readVendorRequest(0x02, 0, 0, whole, 256, &count, 1000));
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(whole[255], 255);
  // Written at byte offset 128.
  uint8_t ones[64];
  std::fill(std::begin(ones), std::end(ones), 0xEE);
  ASSERT_TRUE(pipe->writeControlTransfert(0x02, 128, 0, ones, 64, &count, 1000));
  EXPECT_EQ(device->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock[128]; }), 0xEE);
  EXPECT_EQ(device->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock[192]; }), 192);
  EXPECT_EQ(device->log().count(simusb::out(0x02, 128, 0, std::vector<uint8_t>(64, 0xEE))), 1u);
  // Past the end of the block: a stall naming the bound.
  clearError();
  EXPECT_FALSE(pipe->writeControlTransfert(0x02, 224, 0, ones, 64, &count, 1000));
  EXPECT_EQ(deviceError(pipe), static_cast<uint32_t>(KVR_Error_OutOfBounds));
}

TEST_F(SimUsbHostTest, BackEndVersionIsKept) {
  uint8_t answer[4] = {};
  ASSERT_TRUE(pipe->readVendorRequest(0x31, 15, 0, answer, 4, nullptr, 5000));
  EXPECT_EQ(readU32(answer), 1u);
  EXPECT_EQ(device->withFirmware([](SimFirmware& firmware) { return firmware.backEndVersion; }), 15u);
  EXPECT_EQ(device->log().count(simusb::in(0x31, 15, 0, 4)), 1u);
}

}  // namespace
