// A USB device that another library instance holds: the instance that
// cannot open it asks the holder, by the pipe's interface path, for its
// configuration over the InterCom link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/KVR_BusFactory.h"
#include "core/KVR_InterComSeam.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "runtime/KVR_Seam.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/HostDoubles.h"
#include "support/PeerProcess.h"
#include "support/TestErrors.h"

namespace {

constexpr uint32_t HeldSerial = 0x12A;

// Builds the library's USB bus over the test's simulated host.
class SimUsbBusFactory : public KVR_BusFactory {
 public:
  explicit SimUsbBusFactory(SimUsbHost& host) : m_host(host) {}
  KVR_Bus* createBus(KVR_BusType type) override {
    if (type != KVR_BusType_ZelUsb) {
      KVR_Object::setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
      return nullptr;
    }
    bus = new SimUsbBus(m_host);
    return bus;
  }
  SimUsbBus* bus = nullptr;

 private:
  SimUsbHost& m_host;
  KVR_ScopedSeam<KVR_BusFactory> m_installed{this};
};

// The library holds the device open on its bus; a second link of this
// process stands for the holding instance, so the library's own link is the
// asking one. The asking device is another object on another pipe to the
// same interface path, whose opening meets the device held.
class ZelUsbDeviceBusyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012A");
    sim->withFirmware([](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(HeldSerial, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      std::copy_n("Held", 5, firmware.settingsBlock.begin() + KVR_ZelDevice::NameOffset);
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    KVR_Kavrone& library = KVR_Kavrone::getInstance();
    ASSERT_TRUE(library.enableBus(KVR_BusType_ZelUsb));
    ASSERT_NE(factory.bus, nullptr);
    ASSERT_TRUE(factory.bus->enumerate(false, false, false));
    held = factory.bus->getDeviceByPath(sim->path());
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->open(true));
    library.setSoftware(3, "Desk", new HostProfile({}, true));
    KVR_InterComSeam* seam = KVR_InterComSeam::ofLibrary();
    ASSERT_NE(seam, nullptr);
    asking = seam->interCom();
    holder = std::make_unique<KVR_InterCom>(library);
    ASSERT_TRUE(holder->open());
    asking->enumerate();
    ASSERT_TRUE(peer::waitUntil([&] { return asking->getKvrInstanceCount() >= 1; }, 20000));
  }
  void TearDown() override {
    if (holder) holder->close();
    holder.reset();
    KVR_Kavrone::destroyInstance();
    EXPECT_TRUE(host.waitIdle());
  }

  // A second object on its own pipe to the held device.
  std::unique_ptr<SimUsbModel> askingDevice() {
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    EXPECT_NE(pipe, nullptr);
    auto device = std::make_unique<SimUsbModel>(simmodels::Plain, pipe, nullptr);
    pipe->releaseReference();
    sim->addFault(SimFault::opening().busy(KVR_Error_DeviceUsedByAnotherProgram));
    return device;
  }

  SimUsbModelsRegistered models;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimUsbBusFactory factory{host};
  KVR_Device* held = nullptr;
  KVR_InterCom* asking = nullptr;
  std::unique_ptr<KVR_InterCom> holder;
};

TEST_F(ZelUsbDeviceBusyTest, TheHoldersConfigurationIsTakenByInterfacePath) {
  std::unique_ptr<SimUsbModel> device = askingDevice();
  clearError();
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
  EXPECT_EQ(device->getBusyApplication(), holder->getInstanceID());
  ASSERT_GE(device->appliedBlock.size(), simmodels::Plain.settingsBlockSize);
  EXPECT_EQ(device->getSerialNumber(), HeldSerial);
  EXPECT_EQ(device->getName().toUtf8String(), "Held");
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
}

TEST_F(ZelUsbDeviceBusyTest, ABlockOfAnotherSerialNumberIsRefused) {
  std::unique_ptr<SimUsbModel> device = askingDevice();
  // The device knows itself under another serial number than the block the
  // holder sends for that path.
  device->pSetSerialNumber(HeldSerial + 1);
  unsigned long long instance = 0;
  clearError();
  EXPECT_FALSE(device->pQueryOtherInstance(&instance));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_TRUE(device->appliedBlock.empty());
  EXPECT_EQ(instance, 0u);
}

}  // namespace
