// The network side of a USB device looked for on the LAN by its serial
// number: the USB Ethernet facet and the Wi-Fi models ask the process-wide
// ZelNet bus (here the fixture's, installed in its place), which broadcasts
// and waits for the serial's answer; a network device checks itself by its
// own probes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "kavrone/zel/usb/KVR_UsbEthernetInterface.h"
#include "runtime/KVR_Seam.h"
#include "sim/usb/SimUsbModels.h"
#include "unit/zel/net/ZelNetDiscoveryFixture.h"

namespace {

using B = KVR_ZelNetBus;

// A USB device of a serial number, never opened: the facet only asks it for
// its serial.
class SerialUsbDevice : public SimUsbModel {
 public:
  explicit SerialUsbDevice(uint32_t serial)
      : KVR_Object("SerialUsbDevice"), SimUsbModel(simmodels::Plain, nullptr, nullptr), m_serial(serial) {}
  uint32_t getSerialNumber() const override { return m_serial; }

 private:
  uint32_t m_serial;
};

class UsbEthernetFacet : public KVR_UsbEthernetInterface {
 public:
  explicit UsbEthernetFacet(KVR_ZelUsbDevice* device)
      : KVR_Object("KVR_UsbEthernetInterface"), KVR_UsbEthernetInterface(device) {}
  bool isDhcpReleaseSupported() override { return false; }
};

// The Wi-Fi models of a serial number, never opened.
class SerialBrane5A : public KVR_Brane5AUsb {
 public:
  explicit SerialBrane5A(uint32_t serial)
      : KVR_Object("SerialBrane5A"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        KVR_WifiInterface(this),
        KVR_Brane5AUsb(nullptr, nullptr) {
    pSetSerialNumber(serial);
  }
};

class SerialKelto10A : public KVR_Kelto10AUsb {
 public:
  explicit SerialKelto10A(uint32_t serial)
      : KVR_Object("SerialKelto10A"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        KVR_WifiInterface(this),
        KVR_Kelto10AUsb(nullptr, nullptr) {
    pSetSerialNumber(serial);
  }
};

class ZelNetFindOnNetworkTest : public ZelNetDiscoveryFixture {
 protected:
  // Answers that come after a search go the hot-plug way: nobody takes them.
  ZelNetFindOnNetworkTest() : m_instance(bus.get()) { bus->removeCallBackHotPlug(&reports); }

  // One check whose search lasts (in library time) until every answer of
  // the simulated devices has arrived. The clock stands meanwhile: the bus
  // probes the answers an earlier search left, and those probes' session
  // time-outs would otherwise spend this search's budget on a slow machine.
  // The first search has no earlier answers to meet, and its clock runs, so
  // that it can report a response time.
  bool check(const std::function<bool()>& run, bool freeze = true) {
    // The test's devices are all of row 3.
    const uint32_t expected = static_cast<uint32_t>(sims.size()) * repliesOf(SimZelNetModel::ofRow(3));
    const uint32_t before = bus->replies();
    clock.holdUntil([this, before, expected] { return bus->replies() >= before + expected; }, freeze);
    const bool result = run();
    clock.release();
    // The search may end at the first answer: the others are let in before
    // the next one counts its own.
    EXPECT_TRUE(pollUntil([&] { return bus->replies() >= before + expected; }));
    return result;
  }

  KVR_ScopedSeam<KVR_ZelNetBus> m_instance;
};

TEST_F(ZelNetFindOnNetworkTest, TheUsbEthernetFacetAndTheWifiModelsFindTheirNetworkSideBySerial) {
  addSim(21, 3, 7101);
  addSim(22, 3, 7102);
  SerialUsbDevice usb(7101);
  UsbEthernetFacet facet(&usb);
  // The response time is the library clock's from the broadcast to the
  // answer's arrival. That clock moves by the searching thread's polls, so an
  // answer that arrives before the first poll took 0 us: only that a time is
  // reported, and within the limit, is fixed.
  constexpr uint64_t NotReported = ~uint64_t{0};
  uint64_t responseUs = NotReported;
  EXPECT_TRUE(check([&] { return facet.checkNetworkConnection(0, &responseUs); }, false))
      << KVR_Object::getLastError();
  EXPECT_NE(responseUs, NotReported);
  EXPECT_LT(responseUs, B::FindDeviceLimitMs * 1000);
  EXPECT_TRUE(check([&] { return facet.checkNetworkConnection(0); })) << KVR_Object::getLastError();

  SerialBrane5A brane(7102);
  EXPECT_TRUE(check([&] { return brane.checkNetworkConnection(0); })) << KVR_Object::getLastError();
  SerialKelto10A kelto(7101);
  EXPECT_TRUE(check([&] { return kelto.checkNetworkConnection(0); })) << KVR_Object::getLastError();
  // A search builds no device.
  EXPECT_EQ(bus->getDeviceCount(), 0u);

  // A serial nobody answers for.
  SerialUsbDevice stranger(7199);
  UsbEthernetFacet strangerFacet(&stranger);
  SerialBrane5A strangerBrane(7199);
  for (const auto& run : std::vector<std::function<bool()>>{[&] { return strangerFacet.checkNetworkConnection(0); },
                                                            [&] { return strangerBrane.checkNetworkConnection(0); }}) {
    EXPECT_FALSE(check(run));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  }
}

TEST_F(ZelNetFindOnNetworkTest, WithoutALanTheSearchFailsAtOnce) {
  addSim(23, 3, 7103);
  FakeNetworks down;
  down.set({}, FakeNetworks::Listing::Ok, false);
  SerialUsbDevice usb(7103);
  UsbEthernetFacet facet(&usb);
  EXPECT_FALSE(facet.checkNetworkConnection(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
  EXPECT_EQ(bus->replies(), 0u);
}

}  // namespace
