#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/production/KVR_ModelProducers.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/production/ProductionRecorders.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

using production_sim::RecordingProductionListener;

namespace {

constexpr uint32_t Serial = 450200;

// A Brane2A built by a simulated bus and open, its three buttons pressed
// by an operator who does what each prompt asks. The operator's time runs
// on the library clock.
class Brane2AProducerOnUsbTest : public SimUsbBusFixture {
 protected:
  void SetUp() override {
    SimUsbBusFixture::SetUp();
    sim = std::make_unique<SimBrane2>(KVR_Brane2A::ProductId, KVR_Brane2A::BlockSize, Serial, 0x111);
    std::array<uint8_t, KVR_Brane2A::BlockSize> block = KVR_Brane2A::defaultSettingsBlock();
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(Serial >> (8 * i));
    sim->device->withFirmware([&](SimFirmware& firmware) {
      firmware.settingsBlock.assign(block.begin(), block.end());
      // The port-state bytes: the ports, then the buttons, a button being
      // down while its bit is clear.
      firmware.onRequest(0x08, true, [this](const SimControl&) {
        return SimAnswer::bytes({0xFF, static_cast<uint8_t>(~pressed.load())});
      });
    });
    host.plug(sim->device);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    // Blocking transfers only: every frame has reached the device when its
    // send returns, whatever the library clock does meanwhile.
    SimUsbTransfert* pipe = pipeTo(sim->device);
    ASSERT_NE(pipe, nullptr);
    pipe->setAsynchronous(false);
    owned.reset(bus->factoryUsbDevice(pipe));
    pipe->releaseReference();
    model = dynamic_cast<KVR_Brane2A*>(owned.get());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->device->log().clear();
    listener.onPrompt = [this](const std::string& prompt) {
      const char* names[] = {"Right", "Left", "MODE/ON/OFF"};
      for (uint8_t index = 0; index < 3; ++index) {
        if (prompt == std::string("Press Button ") + names[index]) pressed = static_cast<uint8_t>(1u << index);
      }
    };
    producer.addCallBackOnProgress(&listener);
  }
  void TearDown() override {
    producer.removeCallBackOnProgress(&listener);
    model = nullptr;
    owned.reset();
    SimUsbBusFixture::TearDown();
  }

  ManualClock clock;
  std::unique_ptr<SimBrane2> sim;
  std::atomic<uint8_t> pressed{0};
  std::unique_ptr<KVR_Device> owned;
  KVR_Brane2A* model = nullptr;
  KVR_Brane2AProducer producer;
  RecordingProductionListener listener;
};

// The DMX test sends its colour chase through the model's DMX facet, the
// stand-alone test switches the device's mode there and back, and each
// button is found down when the operator presses it.
TEST_F(Brane2AProducerOnUsbTest, TheDeviceTestRunsThroughTheFacetsOfTheModel) {
  ASSERT_TRUE(producer.testDevice(*model))
      << KVR_Object::getLastError() << " " << KVR_Object::getLastErrorDescription();

  const std::vector<std::vector<uint8_t>> frames = sim->dmx->frames(0);
  ASSERT_EQ(frames.size(), 12u) << "four rounds of red, green and blue";
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].size(), 128u) << "the Brane2A's frame";
    std::vector<uint8_t> expected(128, 0);
    for (size_t slot = i % 3; slot < expected.size(); slot += 3) expected[slot] = 255;
    EXPECT_EQ(frames[i], expected) << i;
  }
  // Into stand-alone mode and back, then out of the host's control as the
  // device closes.
  std::vector<uint16_t> modes;
  for (const SimUsbLogEntry& entry : sim->device->log().controls()) {
    if (entry.request() == 0x06 && (entry.requestType() & 0x80) == 0) modes.push_back(entry.wValue());
  }
  EXPECT_EQ(modes, (std::vector<uint16_t>{3, 2, 3}));

  const std::vector<std::string> texts = listener.mainTexts();
  for (const char* text :
       {"Test DMX... OK", "Test Stand Alone... Try to change scene", "Test Button... OK", "Close device"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  }
  for (const char* prompt : {"Press Button Right", "Press Button Left", "Press Button MODE/ON/OFF"}) {
    EXPECT_NE(std::find(listener.prompts.begin(), listener.prompts.end(), prompt), listener.prompts.end()) << prompt;
  }
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Closed);
}

}  // namespace
