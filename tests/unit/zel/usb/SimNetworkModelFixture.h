#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimNetworkRegisters.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

// A model of the test, built on a pipe (Model(KVR_UsbTransfert*)), open on a
// simulated device with the network registers (0x49 included) and an empty
// traffic log.
template <class Model>
class SimNetworkModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    registers = sim->withFirmware([](SimFirmware& firmware) {
      // The settings block carries the descriptor's serial number.
      std::vector<uint8_t> serial = simLittleEndian(0x12A, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      auto added = simAddNetworkRegisters(firmware);
      simAddNetworkStatusRegister(firmware, added);
      return added;
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<Model>(pipe);
    pipe->releaseReference();
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
    clearError();
  }
  void TearDown() override {
    model.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimNetworkRegisters> registers;
  std::unique_ptr<Model> model;
};
