// The Ethernet facets of the maker's devices: the IP configuration kept in
// setting items, and the MAC, network status and lease release a USB device
// answers, against a stub model on a simulated device.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/usb/KVR_UsbEthernetInterface.h"
#include "support/FakeNetworks.h"
#include "support/SettingsFakes.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimNetworkModelFixture.h"

namespace {

// The request codes as the simulated device sees them. The tests use them to count log entries, to
// take a request out of the firmware and to aim faults, so they must stay equal to the codes the
// interface sends.
constexpr uint8_t RequestMac = 0x29;
constexpr uint8_t RequestDhcpRelease = 0x47;
constexpr uint8_t RequestNetworkStatus = 0x49;
constexpr uint8_t RequestSettings = 0x02;

// Runs operations that must all give false with the same error. The last error is cleared before
// each one, so a code left by the previous operation cannot pass for this one's, and the traced
// index tells which entry failed.
void expectEachFailsWith(const std::vector<std::function<bool()>>& operations, KVR_ErrorCode error) {
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    clearError();
    EXPECT_FALSE(operations[i]());
    EXPECT_EQ(KVR_Object::getLastError(), error);
  }
}

// The facet as a model supplies it: the model answers DNS and lease-release
// support.
class EthernetFacet : public KVR_UsbEthernetInterface {
 public:
  // KVR_Object is a virtual base, so this most derived class has to construct it itself, before
  // the interface that takes the device.
  explicit EthernetFacet(KVR_ZelUsbDevice* device)
      : KVR_Object("KVR_UsbEthernetInterface"), KVR_UsbEthernetInterface(device) {}
  bool isDhcpReleaseSupported() override { return dhcpRelease; }
  bool isDnsSupported() const override { return dns; }

  // Both answers are plain fields so that a test can change them on an open device. The defaults
  // allow a lease release and leave DNS out, so a DNS test has to set dns first.
  bool dhcpRelease = true;
  bool dns = false;
};

// A stub model with an Ethernet port: it is its own setting-item changer,
// builds its settings list with the facet's items (or with the test's
// builder) and counts what it is asked to store.
class EthernetModel : public SimUsbModel, public MapSettingChanger {
 public:
  // The bases are complete before the member ethernet is built, so handing it this as its device
  // is valid here.
  explicit EthernetModel(KVR_UsbTransfert* pipe)
      : KVR_Object("EthernetModel"), SimUsbModel(simmodels::Plain, pipe, nullptr), ethernet(this) {}
  // The items hold this model as their changer, so the list is emptied while the MapSettingChanger
  // base still exists.
  ~EthernetModel() override { clearSettingItems(); }

  using KVR_Device::getInterface;
  // Adds Ethernet to what the base model supports. It has to agree with getInterface below, which
  // serves the same type.
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Ethernet || SimUsbModel::isInterfaceSupported(type);
  }
  // The facet is passed on as a KVR_EthernetInterface and converted to KVR_Interface from there.
  // Other types are left to the base model.
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_Ethernet) return static_cast<KVR_EthernetInterface*>(&ethernet);
    return SimUsbModel::getInterface(type);
  }
  // A builder replaces the facet's items altogether, and withMac then has no effect. Both are read
  // while the list is being built, so changing either on a list already built needs a rebuild()
  // first.
  void createSettingItems() override {
    if (builder) {
      builder(*this);
    } else {
      ethernet.addSettingItems(withMac);
    }
  }
  // Keeps the noRestart flag of each call, so stores gives both the number of stores and how they
  // were asked for: {false} means one store that allows a restart. The result comes from the test,
  // which lets it play a device that refuses to store.
  bool storeSettings(bool noRestart) override {
    stores.push_back(noRestart);
    return storeResult;
  }

  // Rebuilds the settings list on its next use.
  void rebuild() { clearSettingItems(); }
  // Adds an item with a placeholder name, since the tests that use a builder depend on the id and
  // the type alone.
  void addItem(uint32_t id, KVR_Variant::VariantType type) {
    addSettingItem(new KVR_SettingItem(id, this, "Ethernet", "item", "", type));
  }
  // Asking for the count also has the list built if it was cleared, so the ids reflect the
  // switches as they are at this call.
  std::vector<uint32_t> itemIds() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < getSettingsCount(); ++i) ids.push_back(getSettingItem(i)->getID());
    return ids;
  }
  // The subscript creates an empty value for an id that was never written. A test that wants to
  // prove an item was not written must therefore use values.count(id), and do so before calling
  // this.
  KVR_HostAddress storedAddress(uint32_t id) { return values[id].to_KVR_HostAddress(); }

  EthernetFacet ethernet;
  bool withMac = false;
  std::function<void(EthernetModel&)> builder;
  std::vector<bool> stores;
  bool storeResult = true;
};

// The Ethernet model, open, on a simulated device with the network
// registers.
class EthernetFixture : public SimNetworkModelFixture<EthernetModel> {
 protected:
  // Counts control transfers by request code alone, whatever their direction, value or length.
  size_t requests(uint8_t request) {
    size_t n = 0;
    for (const SimUsbLogEntry& entry : sim->log().controls()) n += entry.request() == request ? 1 : 0;
    return n;
  }
  void setIpConf(const std::list<KVR_HostAddress>& dns, bool expected = true) {
    EXPECT_EQ(eth().setIpConf(0, true, true, KVR_HostAddress(10, 0, 0, 7), KVR_HostAddress(255, 255, 0, 0),
                              KVR_HostAddress(10, 0, 0, 1), {1, 2, 3, 4, 5, 6}, dns),
              expected)
        << KVR_Object::getLastError();
  }
  EthernetFacet& eth() { return model->ethernet; }
};

using ZelEthernetInterfaceTest = EthernetFixture;

TEST_F(ZelEthernetInterfaceTest, ItemsComeInTableOrderWithTheOptionalOnesWhenAsked) {
  struct Case {
    bool withMac;
    bool dns;
    std::vector<uint32_t> ids;
  } const cases[] = {
      {false, false, {11, 12, 13, 14, 15}},
      {true, false, {11, 12, 13, 14, 15, 16}},
      {false, true, {11, 12, 13, 14, 15, 27}},
      {true, true, {11, 12, 13, 14, 15, 16, 27}},
  };
  // The switches may be set after rebuild() because that call only empties the list; itemIds()
  // then builds it anew. MAC adds 16 at the end, DNS adds 27, and with both the MAC comes first.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mac " << c.withMac << " dns " << c.dns);
    model->rebuild();
    model->withMac = c.withMac;
    eth().dns = c.dns;
    EXPECT_EQ(model->itemIds(), c.ids);
  }
  // The last case above had both options on, so all seven items still exist here and can be looked
  // up by id.
  struct Item {
    uint32_t id;
    const char* name;
    KVR_Variant::VariantType type;
  } const items[] = {
      {11, "Enable Ethernet", KVR_Variant::BoolType},   {12, "DHCP", KVR_Variant::BoolType},
      {13, "Address", KVR_Variant::HostAddressType},    {14, "Mask", KVR_Variant::HostAddressType},
      {15, "Gateway", KVR_Variant::HostAddressType},    {16, "Mac", KVR_Variant::ByteArrayType},
      {27, "DNS server", KVR_Variant::HostAddressType},
  };
  for (const Item& expected : items) {
    // The lookup is by id, so this part does not depend on the order checked above. The null check
    // is an ASSERT because the item is dereferenced next.
    KVR_SettingItem* item = model->getSettingItemByUID(expected.id);
    ASSERT_NE(item, nullptr) << expected.id;
    EXPECT_EQ(item->getName(), expected.name);
    EXPECT_EQ(item->getCategoryName(), "Ethernet");
    EXPECT_EQ(item->getUnit(), "");
    EXPECT_EQ(item->getPropertyType(), expected.type);
  }
}

TEST_F(ZelEthernetInterfaceTest, SetIpConfWritesTheItemsAndGivesTheStoreResult) {
  eth().dns = true;
  // The second round makes the store fail. The items must hold the new values all the same,
  // because they are written before the store is asked for its result. Clearing values and stores
  // keeps the first round from vouching for the second.
  for (bool storeResult : {true, false}) {
    SCOPED_TRACE(storeResult);
    model->values.clear();
    model->stores.clear();
    model->storeResult = storeResult;
    setIpConf({KVR_HostAddress(8, 8, 8, 8), KVR_HostAddress(1, 1, 1, 1)}, storeResult);
    EXPECT_TRUE(model->values[SUID_EthernetEnabled].toBool());
    EXPECT_TRUE(model->values[SUID_Dhcp].toBool());
    EXPECT_EQ(model->storedAddress(SUID_Address).toString(), "10.0.0.7");
    EXPECT_EQ(model->storedAddress(SUID_Mask).toString(), "255.255.0.0");
    EXPECT_EQ(model->storedAddress(SUID_Gateway).toString(), "10.0.0.1");
    // Two servers were passed and the single DNS item takes the first one.
    EXPECT_EQ(model->storedAddress(SUID_DnsServer).toString(), "8.8.8.8");
    // A MAC was passed too, but this model has no MAC item, so it is dropped without making the
    // call fail.
    EXPECT_EQ(model->values.count(SUID_Mac), 0u);
    EXPECT_EQ(model->stores, std::vector<bool>{false});
  }
  // An empty DNS list leaves the DNS item as it was.
  model->storeResult = true;
  // A recognisable address that differs from anything setIpConf passes, so an overwritten or
  // cleared item would show.
  model->values[SUID_DnsServer] = KVR_HostAddress(9, 9, 9, 9);
  setIpConf({});
  EXPECT_EQ(model->storedAddress(SUID_DnsServer).toString(), "9.9.9.9");
}

TEST_F(ZelEthernetInterfaceTest, ItemsThatDoNotExistAreSkippedOrRefused) {
  // Without "Gateway" (and "Enable Ethernet"), the gateway is ignored.
  model->builder = [](EthernetModel& m) {
    m.addItem(SUID_Dhcp, KVR_Variant::BoolType);
    m.addItem(SUID_Address, KVR_Variant::HostAddressType);
    m.addItem(SUID_Mask, KVR_Variant::HostAddressType);
  };
  // The new builder takes effect once the old list is gone.
  model->rebuild();
  setIpConf({});
  // Checked with count, as a subscript would create the very entry whose absence is being tested.
  EXPECT_EQ(model->values.count(SUID_Gateway), 0u);
  EXPECT_EQ(model->values.count(SUID_EthernetEnabled), 0u);
  // The variables start with the opposite of the expected result or with a marker, so a field the
  // call leaves alone can be told from one it sets.
  bool enable = true, dhcp = false;
  KVR_HostAddress address, mask, gateway(1, 2, 3, 4);
  std::vector<uint8_t> mac{9};
  std::list<KVR_HostAddress> dns{KVR_HostAddress(5, 5, 5, 5)};
  ASSERT_TRUE(eth().getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_FALSE(enable);
  EXPECT_TRUE(dhcp);
  EXPECT_EQ(address.toString(), "10.0.0.7");
  EXPECT_EQ(mask.toString(), "255.255.0.0");
  // The fields without an item are treated differently: enable is set to false and the MAC and DNS
  // lists are emptied, while the gateway keeps the caller's 1.2.3.4.
  EXPECT_EQ(gateway.toString(), "1.2.3.4");
  EXPECT_TRUE(mac.empty());
  EXPECT_TRUE(dns.empty());
  // Again each start value is the opposite of what is expected. The answers follow the items that
  // exist: DHCP is used, Ethernet enable and gateway are not, and no DNS server is counted.
  bool enableUsed = true, dhcpUsed = false, gatewayUsed = true;
  uint32_t dnsUsed = 5;
  ASSERT_TRUE(eth().getIpConfUsedField(0, enableUsed, dhcpUsed, gatewayUsed, dnsUsed));
  EXPECT_FALSE(enableUsed);
  EXPECT_TRUE(dhcpUsed);
  EXPECT_FALSE(gatewayUsed);
  EXPECT_EQ(dnsUsed, 0u);

  // "Address" and "Mask" must exist as addresses; with DNS support so must
  // "DNS server" when reading.
  struct Case {
    // setFails says whether writing fails as well. Reading fails in all three cases, but the one
    // without a DNS item can still be written, because an empty DNS list asks nothing of that
    // item.
    const char* what;
    std::function<void(EthernetModel&)> builder;
    bool dns;
    bool setFails;
  } const cases[] = {
      {"no mask", [](EthernetModel& m) { m.addItem(SUID_Address, KVR_Variant::HostAddressType); }, false, true},
      {"address as a number",
       [](EthernetModel& m) {
         m.addItem(SUID_Address, KVR_Variant::UInt32Type);
         m.addItem(SUID_Mask, KVR_Variant::HostAddressType);
       },
       false, true},
      {"no DNS item with DNS support",
       [](EthernetModel& m) {
         m.addItem(SUID_Address, KVR_Variant::HostAddressType);
         m.addItem(SUID_Mask, KVR_Variant::HostAddressType);
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->builder = c.builder;
    eth().dns = c.dns;
    model->rebuild();
    // Emptied for each case so that the check below speaks for this case's write alone.
    model->stores.clear();
    clearError();
    setIpConf({}, !c.setFails);
    if (c.setFails) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
      // The refusal has to come before the store, otherwise the device would keep a configuration
      // that was reported as failed.
      EXPECT_TRUE(model->stores.empty());
    }
    clearError();
    EXPECT_FALSE(eth().getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  }
}

// The values are put straight into the changer, so the first read can be answered without the
// device. No DHCP value is given, and the item then reads as false although dhcp starts as true.
TEST_F(ZelEthernetInterfaceTest, GetIpConfReadsTheSettingsFromTheDeviceWhenTheyChanged) {
  eth().dns = true;
  model->values[SUID_EthernetEnabled] = true;
  model->values[SUID_Address] = KVR_HostAddress(192, 168, 1, 20);
  model->values[SUID_Mask] = KVR_HostAddress(255, 255, 255, 0);
  model->values[SUID_Gateway] = KVR_HostAddress(192, 168, 1, 1);
  model->values[SUID_DnsServer] = KVR_HostAddress(192, 168, 1, 2);
  bool enable = false, dhcp = true;
  KVR_HostAddress address, mask, gateway;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns;
  ASSERT_TRUE(eth().getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  // Settings not marked as changed are not fetched again, so no request goes out.
  EXPECT_EQ(requests(RequestSettings), 0u);
  EXPECT_TRUE(enable);
  EXPECT_FALSE(dhcp);
  EXPECT_EQ(address.toString(), "192.168.1.20");
  EXPECT_EQ(mask.toString(), "255.255.255.0");
  EXPECT_EQ(gateway.toString(), "192.168.1.1");
  ASSERT_EQ(dns.size(), 1u);
  EXPECT_EQ(dns.front().toString(), "192.168.1.2");

  // Marks the settings as out of date. The next read must fetch them once before it answers, which
  // raises the count from 0 to 1.
  model->pSettingsChanged();
  ASSERT_TRUE(eth().getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_EQ(requests(RequestSettings), 1u);
  // A device whose settings cannot be read gives false.
  model->pSettingsChanged();
  // The settings are marked as changed again first; without that the read would not reach the
  // device and the stall would never be met.
  sim->addFault(SimFault::requestIn(RequestSettings).stall());
  EXPECT_FALSE(eth().getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
}

TEST_F(ZelEthernetInterfaceTest, DnsServersAreOneAddressOnDevicesThatSupportThem) {
  eth().dns = true;
  model->values[SUID_DnsServer] = KVR_HostAddress(9, 9, 9, 9);
  // An empty list and a list of two lie on either side of the one length accepted. Both are
  // refused before anything is written or stored.
  for (const std::list<KVR_HostAddress>& servers :
       {std::list<KVR_HostAddress>{}, {KVR_HostAddress(1, 1, 1, 1), KVR_HostAddress(8, 8, 8, 8)}}) {
    EXPECT_FALSE(eth().setDnsServers(0, servers));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  }
  EXPECT_EQ(model->storedAddress(SUID_DnsServer).toString(), "9.9.9.9");
  EXPECT_TRUE(model->stores.empty());

  // One server is written to the item and stored once, and the getter then gives it back as a list
  // of one.
  ASSERT_TRUE(eth().setDnsServers(0, {KVR_HostAddress(1, 1, 1, 1)}));
  EXPECT_EQ(model->storedAddress(SUID_DnsServer).toString(), "1.1.1.1");
  EXPECT_EQ(model->stores, std::vector<bool>{false});
  std::list<KVR_HostAddress> servers;
  ASSERT_TRUE(eth().getDnsServers(0, servers));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers.front().toString(), "1.1.1.1");

  eth().dns = false;
  // A marker entry: the refused getter must still empty the caller's list, so that an old address
  // is not taken for an answer.
  servers = {KVR_HostAddress(7, 7, 7, 7)};
  EXPECT_FALSE(eth().getDnsServers(0, servers));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(servers.empty());
  EXPECT_FALSE(eth().setDnsServers(0, {KVR_HostAddress(1, 1, 1, 1)}));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ZelEthernetInterfaceTest, TheMacItemIsWrittenOnlyWhenItExists) {
  // withMac is off by default, so there is no MAC item. Neither call may succeed, and nothing may
  // be stored.
  EXPECT_FALSE(eth().canModifyMac(0));
  EXPECT_FALSE(eth().setMac(0, {1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(model->stores.empty());
  model->withMac = true;
  // The list without the MAC item has already been built by the calls above, so the new switch
  // needs a rebuild to count.
  model->rebuild();
  EXPECT_TRUE(eth().canModifyMac(0));
  EXPECT_TRUE(eth().canModifyIpConf(0));
  ASSERT_TRUE(eth().setMac(0, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(model->values[SUID_Mac].toByteArray(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(model->stores, std::vector<bool>{false});
}

TEST_F(ZelEthernetInterfaceTest, AdapterOneIsRefusedBySeveryOperation) {
  eth().dns = true;
  // Scratch arguments shared by the lambdas. Their contents are not checked, which is why one
  // variable can fill several output places.
  bool b = false;
  uint32_t n = 0;
  KVR_HostAddress a;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns;
  // Adapter 0 is the index the other tests use; these calls pass 1. DNS support is on, so the two
  // DNS calls are refused for the index and not for lack of support.
  const std::vector<std::function<bool()>> operations = {
      [&] { return eth().canModifyMac(1); },
      [&] {
        return eth().setMac(1, {1, 2, 3, 4, 5, 6});
      },
      [&] { return eth().canModifyIpConf(1); },
      [&] { return eth().getIpConfUsedField(1, b, b, b, n); },
      [&] { return eth().setIpConf(1, true, false, a, a, a, mac, dns); },
      [&] { return eth().getIpConf(1, b, b, a, a, a, mac, dns); },
      [&] { return eth().setDnsServers(1, {KVR_HostAddress(1, 1, 1, 1)}); },
      [&] { return eth().getDnsServers(1, dns); },
  };
  expectEachFailsWith(operations, KVR_Error_OutOfBounds);
  // Neither the items nor the store may have been touched by a refused write.
  EXPECT_TRUE(model->values.empty());
  EXPECT_TRUE(model->stores.empty());
}

TEST_F(ZelEthernetInterfaceTest, AClosedDeviceHasNoSettingsAndNoNetworkStatus) {
  KVR_EthernetInterface::NetworkStatus status = 0;
  // The qualified name skips the USB override and runs the base class version, which here answers
  // from the device's open state and needs no network status request.
  ASSERT_TRUE(eth().KVR_ZelEthernetInterface::getNetworkStatus(status));
  EXPECT_EQ(status, KVR_EthernetInterface::NetworkStatus_Ready);

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  clearError();
  EXPECT_FALSE(eth().KVR_ZelEthernetInterface::getNetworkStatus(status));
  // The output is set even though the call fails, so the earlier Ready does not linger.
  EXPECT_EQ(status, KVR_EthernetInterface::NetworkStatus_NotSupported);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // All start as used, to show that a failed call resets them to false and 0.
  bool enableUsed = true, dhcpUsed = true, gatewayUsed = true;
  uint32_t dnsUsed = 1;
  EXPECT_FALSE(eth().getIpConfUsedField(0, enableUsed, dhcpUsed, gatewayUsed, dnsUsed));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_FALSE(enableUsed || dhcpUsed || gatewayUsed);
  EXPECT_EQ(dnsUsed, 0u);
  EXPECT_FALSE(eth().canModifyIpConf(0));
}

using UsbEthernetInterfaceTest = EthernetFixture;

TEST_F(UsbEthernetInterfaceTest, MacAndNetworkStatusComeFromTheDevice) {
  std::vector<uint8_t> mac;
  ASSERT_TRUE(eth().getMac(mac)) << KVR_Object::getLastError();
  // The six bytes arrive in the order in which the simulated device holds them, fetched with a
  // single six-byte request.
  EXPECT_EQ(mac, (std::vector<uint8_t>{0x00, 0x50, 0xC2, 0x11, 0x22, 0x33}));
  EXPECT_EQ(sim->log().count(simusb::in(RequestMac, 0, 0, 6)), 1u);

  // Each number must come through unchanged, including one that is no named state. 0x12345678 has
  // a different byte in each place, so a wrong byte order would show.
  for (uint32_t value : {0u, 500u, 4000u, 10000u, 0x12345678u}) {
    // The register is changed inside withFirmware because the simulator may be reading it from its
    // own thread.
    sim->withFirmware([&](SimFirmware&) { registers->networkStatus = value; });
    KVR_EthernetInterface::NetworkStatus status = -1;
    ASSERT_TRUE(eth().getNetworkStatus(status)) << value;
    EXPECT_EQ(static_cast<uint32_t>(status), value);
  }
  // One four-byte request for each of the five values, so no answer was served from an earlier
  // one.
  EXPECT_EQ(sim->log().count(simusb::in(RequestNetworkStatus, 0, 0, 4)), 5u);
}

TEST_F(UsbEthernetInterfaceTest, AnUnknownRequestIsNotSupportedAndOtherFailuresGoToTheDevice) {
  // With its handler gone the simulated device rejects the request, as firmware that does not know
  // it would. The flag true selects the IN direction.
  sim->withFirmware([](SimFirmware& firmware) {
    firmware.removeRequest(RequestMac, true);
    firmware.removeRequest(RequestNetworkStatus, true);
  });
  std::vector<uint8_t> mac{7};
  EXPECT_FALSE(eth().getMac(mac));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // A failed read leaves the caller's bytes as they were.
  EXPECT_EQ(mac, std::vector<uint8_t>{7});
  KVR_EthernetInterface::NetworkStatus status = -1;
  EXPECT_FALSE(eth().getNetworkStatus(status));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // Lack of support is an ordinary answer and must not close the device. The rest of the test
  // depends on it still being open.
  EXPECT_TRUE(model->isCommunicationOpen());

  // A short answer is a transport fault: the device's handler closes it.
  sim->withFirmware([&](SimFirmware& firmware) { simAddNetworkStatusRegister(firmware, registers); });
  // Two of the four bytes asked for.
  sim->addFault(SimFault::requestIn(RequestNetworkStatus).shortAnswer(2));
  EXPECT_FALSE(eth().getNetworkStatus(status));
  EXPECT_FALSE(model->isCommunicationOpen());
}

TEST_F(UsbEthernetInterfaceTest, ReleasingTheLeaseSendsOneZeroByte) {
  ASSERT_TRUE(eth().releaseDhcp()) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(RequestDhcpRelease, 0, 0, {0x00})), 1u);
  // The firmware's own record is compared as well as the log, which shows that the byte reached
  // the handler once.
  EXPECT_EQ(sim->withFirmware([&](SimFirmware&) { return registers->dhcpReleases; }),
            std::vector<std::vector<uint8_t>>{{0x00}});

  // Support is asked of the model before anything is sent, so the request count stays at the one
  // from the successful call.
  eth().dhcpRelease = false;
  EXPECT_FALSE(eth().releaseDhcp());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(requests(RequestDhcpRelease), 1u);
}

TEST_F(UsbEthernetInterfaceTest, AClosedDeviceIsNotAskedAnything) {
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  // Drops what was logged up to and including the close, leaving the log to the three calls below.
  sim->log().clear();
  std::vector<uint8_t> mac;
  KVR_EthernetInterface::NetworkStatus status = -1;
  const std::vector<std::function<bool()>> operations = {
      [&] { return eth().getMac(mac); },
      [&] { return eth().getNetworkStatus(status); },
      [&] { return eth().releaseDhcp(); },
  };
  expectEachFailsWith(operations, KVR_Error_DeviceNotOpened);
  EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
}

TEST_F(UsbEthernetInterfaceTest, AddressesAndTheLanSearchAreNotOfferedOverUsb) {
  // Failure shows as an invalid address, with the reason left in the last error.
  EXPECT_FALSE(eth().getLocalNetworkAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  EXPECT_FALSE(eth().getNetworkMask().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  // The LAN search goes to the network bus, which finds no LAN here.
  FakeNetworks noLan;
  // The listing itself works but holds no network, so the search fails for want of a LAN and not
  // because the listing failed.
  noLan.set({}, FakeNetworks::Listing::Ok, false);
  EXPECT_FALSE(eth().checkNetworkConnection(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
  EXPECT_TRUE(sim->log().controls().empty());
}

}  // namespace
