#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/values/KVR_SettingItemChanger.h"

// A family's setting values, kept in a map by setting id; records the ids
// written, in order.
class MapSettingChanger : public KVR_SettingItemChanger {
 public:
  void getSettingValue(uint32_t id, KVR_Variant& value) override {
    auto it = values.find(id);
    if (it != values.end()) value = it->second;
  }
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override {
    values[id] = value;
    writes.push_back(id);
    return true;
  }

  std::map<uint32_t, KVR_Variant> values;
  std::vector<uint32_t> writes;
};

// One of the maker's devices as a family builds it: the device is its own
// setting-item changer and joins the settings and Internet facets. The test
// chooses the builder of the settings list, whether the settings facet is
// offered and what UPnP answers.
class FakeSettingsZelDevice : public KVR_Device,
                              public MapSettingChanger,
                              public KVR_ZelSettingsInterface,
                              public KVR_ZelInternetInterface {
 public:
  explicit FakeSettingsZelDevice(KVR_DeviceTypeId type = 41)
      : KVR_Object("FakeSettingsZelDevice"), KVR_ZelInternetInterface(this), m_type(type) {}
  ~FakeSettingsZelDevice() override { clearSettingItems(); }

  // Device.
  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return (type == KVR_InterfaceType_ZelSettings && hasSettings) || type == KVR_InterfaceType_Internet;
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_ZelSettings && hasSettings) return static_cast<KVR_ZelSettingsInterface*>(this);
    if (type == KVR_InterfaceType_Internet) return static_cast<KVR_InternetInterface*>(this);
    return KVR_Device::getInterface(type);
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return m_type; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return true; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return "stand-in"; }

  // Settings.
  KVR_WString getName() override { return KVR_WString("Stand-in"); }
  void setName(std::string) override {}
  std::string getPassword() override { return std::string(); }
  void setPassword(std::string) override {}
  // The Internet facet's per-user passwords stay visible beside these.
  using KVR_ZelInternetInterface::getPassword;
  using KVR_ZelInternetInterface::setPassword;
  bool storeSettings() override { return true; }
  bool refreshSettings() override { return true; }
  bool restoreDefaultSettings(bool) override { return true; }
  bool writeSettingsBlock(const uint8_t*, uint32_t) override { return true; }
  bool readSettingsBlock(uint8_t*, uint32_t) override { return true; }
  void createSettingItems() override {
    ++builds;
    if (builder) builder(*this);
  }

  // Internet.
  bool getInternetStatus() override { return false; }
  KVR_HostAddress getInternetStatusAddress() override { return KVR_HostAddress::NoAddress(); }
  uint16_t getInternetStatusPort() override { return 0; }
  bool isUpnpIgdSupported() override { return upnpSupported; }
  bool isGetUpnpInformationsSupported() override { return upnpInformationsSupported; }
  bool getUpnpInformations(UpnpInformations* informations) override {
    if (!upnpInformationsAvailable) return KVR_InternetInterface::getUpnpInformations(informations);
    *informations = upnpRecord;
    return true;
  }

  // The protected refresh, for the tests.
  using KVR_ZelInternetInterface::pUpdateSettingItems;

  std::function<void(FakeSettingsZelDevice&)> builder;
  int builds = 0;
  bool hasSettings = true;
  bool upnpSupported = false;
  bool upnpInformationsSupported = false;
  bool upnpInformationsAvailable = false;
  UpnpInformations upnpRecord{};

 private:
  KVR_DeviceTypeId m_type;
};
