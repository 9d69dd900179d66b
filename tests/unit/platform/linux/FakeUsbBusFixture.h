#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/zel/usb/KVR_UsbTransfert.h"
#include "platform/linux/usb/KVR_LibUsbEvents.h"
#include "platform/linux/usb/KVR_LibUsbTransfert.h"
#include "support/FakeUsbBackend.h"
#include "support/RecordingUsbCallback.h"

// A libusb bus over the fake backend: its event thread running, one device of
// the maker listed and an open pipe to it with a recording callback. The
// backend's breaches of libusb's rules, its leaked records and its open
// handles are checked at the end.
class FakeUsbBusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(events.start());
    device = backend.addDevice(0x6244, 0x0481, 0x0102);
    pipe = newPipe(device);
    ASSERT_TRUE(pipe->open());
  }
  void TearDown() override {
    if (pipe) {
      pipe->removeAsynchronousTransferCallback(&callback);
      pipe->releaseReference();
    }
    EXPECT_TRUE(backend.waitIdle());
    events.stop();
    EXPECT_EQ(backend.breaches(), 0u);
    EXPECT_EQ(backend.unreleased(), 0u);
    EXPECT_EQ(backend.openHandles(), 0u);
  }

  KVR_LibUsbTransfert* newPipe(const std::shared_ptr<FakeUsbDevice>& on) {
    auto* created = new KVR_LibUsbTransfert(backend, &events, on->info);
    created->addAsynchronousTransferCallback(&callback);
    return created;
  }

  FakeUsbBackend backend;
  KVR_LibUsbEvents events{backend};
  RecordingCallback callback{events};
  std::shared_ptr<FakeUsbDevice> device;
  KVR_LibUsbTransfert* pipe = nullptr;
  uint8_t buffer[64] = {};
};
