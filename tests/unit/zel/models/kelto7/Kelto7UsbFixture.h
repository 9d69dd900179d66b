#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/models/kelto7/SimFamilyKelto7.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

// A Kelto7 test variant listed on a simulated bus and open, with the
// simulator's file store behind its file manager.
template <class Variant>
class Kelto7UsbFixture : public SimUsbBusFixture {
 protected:
  // serial: the descriptor's, in hex; the block declares the same number.
  void listAndOpen(uint16_t productId, const std::string& serial) {
    sim = makeDevice(productId, 0x210, serial);
    sim->withFirmware([this](SimFirmware& firmware) { store.install(firmware); });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    device = dynamic_cast<Variant*>(bus->getDevice(0u));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  std::vector<uint8_t> simBlock(size_t length) {
    std::vector<uint8_t> bytes;
    sim->withFirmware([&](SimFirmware& firmware) {
      bytes.assign(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + length);
    });
    return bytes;
  }
  void TearDown() override {
    device = nullptr;
    SimUsbBusFixture::TearDown();
  }

  SimKelto7ModelsRegistered kelto7;
  SimFileStore store;
  std::shared_ptr<SimUsbDevice> sim;
  Variant* device = nullptr;
};
