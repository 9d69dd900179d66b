// The UPnP state a USB device of the maker reports (request 0x54), read into
// the Internet facet's record, against a stub model on a simulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kavrone/zel/usb/KVR_ZelUsbVrInternetInterface.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimNetworkModelFixture.h"

namespace {

constexpr uint8_t RequestUpnp = 0x54;

// The facet as a model that offers UPnP supplies it.
class UpnpFacet : public KVR_ZelUsbVrInternetInterface {
 public:
  // KVR_Object is a virtual base, so the most derived class has to initialise it itself; the name
  // given here is the one that counts.
  explicit UpnpFacet(KVR_ZelUsbDevice* device)
      : KVR_Object("KVR_ZelVrUsbInternetInterface"), KVR_ZelUsbVrInternetInterface(device) {}
  // Both capability answers follow one switch, so a test can withdraw UPnP from a facet it already
  // holds.
  bool isUpnpIgdSupported() override { return supported; }
  bool isGetUpnpInformationsSupported() override { return supported; }

  bool supported = true;
};

// A stub model that offers UPnP and hands out the facet.
class UpnpModel : public SimUsbModel {
 public:
  // The facet is a member and so is built after the SimUsbModel base; the device pointer it
  // receives refers to a base that already exists.
  explicit UpnpModel(KVR_UsbTransfert* pipe)
      : KVR_Object("UpnpModel"), SimUsbModel(simmodels::Plain, pipe, nullptr), internet(this) {}

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Internet || SimUsbModel::isInterfaceSupported(type);
  }
  // This override alone would hide the base's getInterface<Type>() template, which SetUp calls;
  // the using-declaration above keeps it visible.
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_Internet) return static_cast<KVR_InternetInterface*>(&internet);
    return SimUsbModel::getInterface(type);
  }

  UpnpFacet internet;
};

class ZelUsbVrInternetInterfaceTest : public SimNetworkModelFixture<UpnpModel> {
 protected:
  void SetUp() override {
    SimNetworkModelFixture<UpnpModel>::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so the model can still be
    // null here; the assertion below then ends the set-up.
    facet = model ? model->getInterface<KVR_InterfaceType_Internet>() : nullptr;
    ASSERT_NE(facet, nullptr);
  }

  // Starts from 0xFF in each byte, so a byte the call leaves alone differs from one it sets to
  // zero.
  static KVR_InternetInterface::UpnpInformations filled() {
    KVR_InternetInterface::UpnpInformations record;
    std::memset(&record, 0xFF, sizeof record);
    return record;
  }
  // Looks at the raw bytes, so the reserved ones count as well as the named fields.
  static bool allZero(const KVR_InternetInterface::UpnpInformations& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == 0; });
  }

  UpnpFacet& upnp() { return model->internet; }

  KVR_InternetInterface* facet = nullptr;
};

TEST_F(ZelUsbVrInternetInterfaceTest, TheStateFillsTheRecordFieldByField) {
  // Bytes 10, 11 and 17 are reserved: they must not reach the record.
  sim->withFirmware([&](SimFirmware&) {
    // Multi-byte values arrive low byte first: 0x50, 0xC3 is 0xC350, or 50000, and 0x04, 0x03,
    // 0x02, 0x01 is 0x01020304, the address 1.2.3.4.
    registers->upnpState = {0x01, 0x03, 0x34, 0x12, 0x50, 0xC3, 0x78, 0x56, 0x51, 0xC3,
                            0xEE, 0xEE, 0x04, 0x03, 0x02, 0x01, 0x2A, 0xEE, 0xCD, 0xAB};
  });
  KVR_InternetInterface::UpnpInformations record = filled();
  ASSERT_TRUE(facet->getUpnpInformations(&record)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::in(RequestUpnp, 0, 0, 20)), 1u);
  EXPECT_EQ(record.flag, 0x01);
  EXPECT_EQ(record.state, 0x03);
  EXPECT_EQ(record.number1, 0x1234);
  EXPECT_EQ(record.publicTcpPort, 50000);
  EXPECT_EQ(record.number3, 0x5678);
  EXPECT_EQ(record.publicUdpPort, 50001);
  EXPECT_EQ(record.publicIpAddress, 0x01020304u);
  EXPECT_EQ(record.value8, 0x2A);
  EXPECT_EQ(record.value16, 0xABCD);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  // The record held 0xFF and the device sent 0xEE here, so a zero proves that the byte was cleared
  // on purpose.
  EXPECT_EQ(bytes[10], 0);
  EXPECT_EQ(bytes[11], 0);
  EXPECT_EQ(bytes[17], 0);
  // The public address of the settings facet is the record's.
  EXPECT_EQ(facet->getPublicIpAddress().toString(), "1.2.3.4");
}

TEST_F(ZelUsbVrInternetInterfaceTest, RefusalsAndFailedReads) {
  KVR_InternetInterface::UpnpInformations record = filled();
  upnp().supported = false;
  EXPECT_FALSE(facet->getUpnpInformations(&record));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  upnp().supported = true;
  EXPECT_FALSE(facet->getUpnpInformations(nullptr));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  // Neither refusal may cost a transfer: support and the pointer are checked before the device is
  // asked.
  EXPECT_TRUE(sim->log().controls().empty());

  sim->addFault(SimFault::requestIn(RequestUpnp).timeout());
  EXPECT_FALSE(facet->getUpnpInformations(&record));
  // A failed read leaves zeros, not the caller's old 0xFF bytes.
  EXPECT_TRUE(allZero(record));
  EXPECT_FALSE(facet->getPublicIpAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  // Emptying the log and refilling the record make the checks below speak for the closed device
  // alone, not for the timed-out read before it.
  sim->log().clear();
  record = filled();
  EXPECT_FALSE(facet->getUpnpInformations(&record));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_TRUE(allZero(record));
  EXPECT_TRUE(sim->log().controls().empty());
}

TEST_F(ZelUsbVrInternetInterfaceTest, TheStatusQueriesAreNotOfferedOverUsb) {
  EXPECT_FALSE(facet->getInternetStatus());
  EXPECT_FALSE(facet->getInternetStatusAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // Without this, the error of the address query could pass for the error of the port query.
  clearError();
  EXPECT_EQ(facet->getInternetStatusPort(), 0);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

}  // namespace
