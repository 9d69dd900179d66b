#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kavrone/runtime/KVR_WaitCondition.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Seam.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"

// A simulated host with one device of the maker plugged in and an open pipe
// to it; its bulk OUT endpoint 0x02 takes everything.
class SimUsbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    device = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    // Bulk OUT endpoint 0x02 takes whatever it is sent.
    device->withFirmware([](SimFirmware& firmware) {
      firmware.onBulk(0x02, [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::ack(); });
    });
    host.plug(device);
    ASSERT_TRUE(host.waitIdle());
    pipe = host.createTransfert(device->path());
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(pipe->open());
  }
  void TearDown() override {
    if (pipe) pipe->releaseReference();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> device;
  SimUsbTransfert* pipe = nullptr;
};

// A clock whose limited waits end only when woken: a wait that returns
// true and leaves the time where it was proves that the wake, not the limit,
// ended it. Bounded in real time so that a broken test still stops.
class WakeOnlyClock : public KVR_Clock {
 public:
  uint64_t getElapsedMicroSeconds() const override { return m_us.load(); }
  void sleepMilliSeconds(uint64_t ms) const override { m_us += ms * 1000; }
  bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const override {
    ++m_waits;
    if (condition.wait(&mutex, RealLimitMs)) return true;
    if (ms != KVR_WaitCondition::Infinite) m_us += ms * 1000;
    return false;
  }
  int waits() const { return m_waits.load(); }

 private:
  static constexpr uint64_t RealLimitMs = 20000;
  mutable std::atomic<uint64_t> m_us{0};
  mutable std::atomic<int> m_waits{0};
  KVR_ScopedSeam<const KVR_Clock> m_installed{this};
};
