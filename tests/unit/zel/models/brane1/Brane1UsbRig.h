#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kavrone/zel/models/brane1/KVR_Brane1AUsb.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BUsb.h"
#include "sim/models/brane1/SimBrane1A.h"
#include "sim/models/brane1/SimBrane1B.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"

// A Brane1 model object on a simulated device, without a bus; the clock
// moves only by the code's own waits and the test's steps. The test keys
// are registered for both models.
template <class Model>
class Brane1UsbRig : public ::testing::Test {
 protected:
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  // The model on that device, opened fully unless open is false.
  void build(SimBrane1Device made, bool open = true) {
    destroy();
    sim = std::move(made);
    host.plug(sim.device);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim.device->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<Model>(pipe, nullptr);
    pipe->releaseReference();
    if (open) {
      ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    }
    sim.device->log().clear();
  }
  void destroy() {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
    model.reset();
    if (sim.device && sim.device->isPresent()) host.unplug(sim.device);
    host.waitIdle();
  }
  SimUsbLog& log() { return sim.device->log(); }
  // The OUT requests of that code, in order.
  std::vector<SimUsbLogEntry> outs(uint8_t request) {
    std::vector<SimUsbLogEntry> found;
    for (const SimUsbLogEntry& entry : log().controls()) {
      if (entry.request() == request && (entry.requestType() & 0x80) == 0) found.push_back(entry);
    }
    return found;
  }
  static KVR_DmxSecuredBuffer numbered(unsigned int count, uint8_t first) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, static_cast<uint8_t>(first + i));
    return frame;
  }

  ManualClock clock;
  SimBrane1KeysRegistered keysA{KVR_Brane1AUsb::KeyHolder};
  SimBrane1KeysRegistered keysB{KVR_Brane1BUsb::KeyHolder};
  SimUsbHost host;
  SimBrane1Device sim;
  std::unique_ptr<Model> model;
};
