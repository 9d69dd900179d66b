#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/values/KVR_SettingItem.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The settings of one of the maker's devices as a list of setting items,
// built once on first use by the device class, found by position, id or
// name, and exported as an XML element tree. The device classes supply name
// and password, storing, defaults, the raw settings block, the type id and
// the builder of the list.
//
// The list and the lazy build are guarded by the interface's mutex. The items
// belong to the interface: clearSettingItems and the destructor tell their
// listeners and delete them, so an item handed out stays valid until then.
// The items take no lock of their own.
class KVR_API KVR_ZelSettingsInterface : public KVR_Interface, public KVR_XmlTools {
 public:
  ~KVR_ZelSettingsInterface() override;

  std::string getInterfaceName() const override { return "Zel Settings"; }
  virtual KVR_WString getName() = 0;
  virtual void setName(std::string name) = 0;
  virtual std::string getPassword() = 0;
  virtual void setPassword(std::string password) = 0;
  // Writes what changed in the settings to the device, which then restarts
  // unless noRestart is set. Error 19 here.
  virtual bool storeSettings(bool noRestart);
  // Reads the settings from the device again; changes not yet stored are
  // replaced by the device's values. Error 19 here.
  virtual bool reloadSettings();
  // storeSettings(false) and reloadSettings(), for the callers that predate
  // them (the clock, the Wi-Fi driver, the settings export).
  virtual bool storeSettings() { return storeSettings(false); }
  virtual bool refreshSettings() { return reloadSettings(); }
  // Items of a list already built, else 0 (does not build).
  virtual uint32_t getSettingsCount() const;
  // Builds the list first when needed.
  virtual uint32_t getSettingsCount();
  // Does not build; error 23 and null past the end.
  virtual const KVR_SettingItem* getSettingItem(uint32_t index) const;
  virtual KVR_SettingItem* getSettingItem(uint32_t index);
  // The item of that id (the last one added with it), or null without error.
  virtual KVR_SettingItem* getSettingItemByUID(uint32_t id);
  // The first item in ascending id order whose name is exactly that name, or
  // null without error.
  virtual KVR_SettingItem* getSettingItemByName(const std::string& name);
  // Rewrites the device's default settings block.
  virtual bool restoreDefaultSettings(bool noRestart) = 0;
  virtual bool writeSettingsBlock(const uint8_t* block, uint32_t length) = 0;
  virtual bool readSettingsBlock(uint8_t* block, uint32_t length) = 0;
  // The owning device's type id; const so that a device class answers it
  // and KVR_Device::getDeviceTypeId with one operation.
  virtual KVR_DeviceTypeId getDeviceTypeId() const = 0;
  // Builds the list once; a call made while the builder runs returns at once,
  // so the builder may use the accessors.
  virtual void ensureSettingItems();
  // Tells every item's listeners, deletes the items; the next accessor
  // builds again.
  virtual void clearSettingItems();
  // The device class makes its items and adds them with addSettingItem.
  virtual void createSettingItems() = 0;
  // Appends the item and takes ownership; a later item with the same id takes
  // the id lookup, both stay in the list. A null item is ignored.
  virtual void addSettingItem(KVR_SettingItem* item);

  // A new "settings" element (the caller owns it) with one "setting" element
  // per item in list order. The value of a password item (setting ids 1, 19
  // and 21, and any item whose name speaks of a password) is written masked.
  _xmlNode* toXmlNode() override;
  // Import is not offered: false.
  bool fromXmlNode(_xmlNode* node) override;

 protected:
  KVR_ZelSettingsInterface() : KVR_Interface(KVR_InterfaceType_ZelSettings) {}

 private:
  mutable KVR_Mutex m_mutex{KVR_Mutex::Mode1};
  bool m_built = false;
  bool m_building = false;
  std::vector<KVR_SettingItem*> m_items;
  std::map<uint32_t, KVR_SettingItem*> m_itemsById;
};
