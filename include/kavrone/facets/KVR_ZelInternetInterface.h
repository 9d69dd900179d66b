#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/facets/KVR_InternetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/runtime/values/KVR_SettingItem.h>
#include <kavrone/runtime/values/KVR_SettingUids.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>

class KVR_ZelSettingsInterface;

// The Internet facet of the maker's devices, kept in their settings: it adds
// the setting items 17 to 24 to the owner's settings interface and reads and
// writes the values through them, so they reach the device through the
// family's setting-item changer (the owner device itself). The device classes
// answer the status queries and UPnP support.
//
// No lock of its own; the settings interface guards its list. Passwords are
// never written to a log.
class KVR_API KVR_ZelInternetInterface : public virtual KVR_InternetInterface, public virtual KVR_Object {
 public:
  // The setting ids of this facet.
  explicit KVR_ZelInternetInterface(KVR_Device* owner);
  ~KVR_ZelInternetInterface() override;
  KVR_ZelInternetInterface(const KVR_ZelInternetInterface&) = delete;
  KVR_ZelInternetInterface& operator=(const KVR_ZelInternetInterface&) = delete;

  // Adds, for each flag set and in this order, items 18, 17, 20, 19 and 21
  // to the owner's settings interface (nothing without one).
  void addSettingItems(bool lanUsage, bool internet, bool port, bool softwarePassword, bool remotePassword);
  // Adds items 24, 22 and 23 when the device supports UPnP IGD.
  void addUpnpSettingItems();

  // user "software" or "remote"; any other user, or no item, changes nothing.
  void setPassword(const std::string& user, const KVR_WString& password) override;
  void setInternetEnabled(bool enable) override;
  // 0 without the port item.
  uint16_t getPort() override;
  void setPort(uint16_t port) override;
  bool isUpnpIgdEnabled() override;
  bool setUpnpIgdEnabled(bool enable) override;
  uint16_t getPublicTcpPort() override;
  bool setPublicTcpPort(uint16_t port) override;
  uint16_t getPublicUdpPort() override;
  bool setPublicUdpPort(uint16_t port) override;
  KVR_HostAddress getPublicIpAddress() override;
  // user "software" or "remote" (exactly); error 24 for another user.
  bool getPassword(const std::string& user, KVR_WString& password) override;

 protected:
  // Shows the router's mapping while UPnP runs: with upnpActive the public
  // port items take the ports of the UPnP record and are read-only, else
  // they keep their stored values and are editable.
  void pUpdateSettingItems(bool upnpActive);
  // The families' network settings bring the items in line after a read.
  friend class KVR_ZelInternetSettingItemsHook;

 private:
  // Clears the remembered port items when the settings interface deletes
  // them.
  class ItemWatcher : public KVR_SettingItem::Listener {
   public:
    explicit ItemWatcher(KVR_ZelInternetInterface& facet) : m_facet(facet) {}
    void onValueChanged(KVR_SettingItem*, const KVR_Variant&) override {}
    void onRangeChanged(KVR_SettingItem*, const KVR_Variant&, const KVR_Variant&) override {}
    void onEnabledChanged(KVR_SettingItem*, bool) override {}
    void onAllowedValuesChanged(KVR_SettingItem*, const std::list<KVR_Variant>&) override {}
    void onItemDestroyed(KVR_SettingItem* item) override;

   private:
    KVR_ZelInternetInterface& m_facet;
  };

  KVR_ZelSettingsInterface* pSettings() const;
  KVR_SettingItemChanger* pChanger() const;
  void pRemember(KVR_SettingItem*& slot, KVR_SettingItem* item);

  KVR_Device* m_owner;
  KVR_SettingItem* m_publicTcpPortItem = nullptr;
  KVR_SettingItem* m_publicUdpPortItem = nullptr;
  ItemWatcher m_watcher{*this};
};
