#include "kavrone/facets/KVR_ZelInternetInterface.h"

#include "kavrone/facets/KVR_ZelSettingsInterface.h"

namespace {

const char* const InternetCategory = "Internet & Remote";
const char* const MissingSettings = "Failed to get KVR_ZelSettingsInterface interface";

void fail(KVR_ErrorCode code, const std::string& message) {
  KVR_Object::setErrorD(code, message, true, __FILE__, __LINE__);
}

KVR_SettingItem* portItem(uint32_t id, KVR_SettingItemChanger* changer, const char* name) {
  return new KVR_SettingItem(id, changer, InternetCategory, name, "", KVR_Variant::UInt32Type, KVR_Variant(0u),
                             KVR_Variant(65535u));
}

}  // namespace

KVR_ZelInternetInterface::KVR_ZelInternetInterface(KVR_Device* owner)
    : KVR_Object("KVR_ZelInternetInterface"), m_owner(owner) {}

KVR_ZelInternetInterface::~KVR_ZelInternetInterface() {
  if (m_publicTcpPortItem) m_publicTcpPortItem->removeListener(&m_watcher);
  if (m_publicUdpPortItem) m_publicUdpPortItem->removeListener(&m_watcher);
}

KVR_ZelSettingsInterface* KVR_ZelInternetInterface::pSettings() const {
  // Asking first keeps the facet silent on a device without settings.
  if (!m_owner || !m_owner->isInterfaceSupported(KVR_InterfaceType_ZelSettings)) return nullptr;
  return dynamic_cast<KVR_ZelSettingsInterface*>(m_owner->getInterface(KVR_InterfaceType_ZelSettings));
}

KVR_SettingItemChanger* KVR_ZelInternetInterface::pChanger() const {
  return dynamic_cast<KVR_SettingItemChanger*>(m_owner);
}

void KVR_ZelInternetInterface::pRemember(KVR_SettingItem*& slot, KVR_SettingItem* item) {
  if (slot) slot->removeListener(&m_watcher);
  slot = item;
  slot->addListener(&m_watcher);
}

void KVR_ZelInternetInterface::ItemWatcher::onItemDestroyed(KVR_SettingItem* item) {
  if (m_facet.m_publicTcpPortItem == item) m_facet.m_publicTcpPortItem = nullptr;
  if (m_facet.m_publicUdpPortItem == item) m_facet.m_publicUdpPortItem = nullptr;
}

void KVR_ZelInternetInterface::addSettingItems(bool lanUsage, bool internet, bool port, bool softwarePassword,
                                               bool remotePassword) {
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return;
  KVR_SettingItemChanger* changer = pChanger();
  if (lanUsage) {
    settings->addSettingItem(
        new KVR_SettingItem(SUID_LanUsageEnabled, changer, "Lan Usage", "Enabled", "", KVR_Variant::BoolType));
  }
  if (internet) {
    settings->addSettingItem(
        new KVR_SettingItem(SUID_InternetEnabled, changer, InternetCategory, "Enabled", "", KVR_Variant::BoolType));
  }
  if (port) settings->addSettingItem(portItem(SUID_Port, changer, "Port"));
  if (softwarePassword) {
    settings->addSettingItem(new KVR_SettingItem(SUID_SoftwarePassword, changer, InternetCategory, "Software Password",
                                                 "", KVR_Variant::WStringType));
  }
  if (remotePassword) {
    settings->addSettingItem(new KVR_SettingItem(SUID_RemotePassword, changer, InternetCategory, "Remote Password", "",
                                                 KVR_Variant::WStringType));
  }
}

void KVR_ZelInternetInterface::addUpnpSettingItems() {
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings || !isUpnpIgdSupported()) return;
  KVR_SettingItemChanger* changer = pChanger();
  settings->addSettingItem(
      new KVR_SettingItem(SUID_UpnpIgdEnabled, changer, InternetCategory, "UPnP IGD", "", KVR_Variant::BoolType));
  KVR_SettingItem* tcp = portItem(SUID_PublicTcpPort, changer, "Public TCP port");
  settings->addSettingItem(tcp);
  pRemember(m_publicTcpPortItem, tcp);
  KVR_SettingItem* udp = portItem(SUID_PublicUdpPort, changer, "Public UDP port");
  settings->addSettingItem(udp);
  pRemember(m_publicUdpPortItem, udp);
}

void KVR_ZelInternetInterface::setPassword(const std::string& user, const KVR_WString& password) {
  uint32_t id;
  if (user == "software") {
    id = SUID_SoftwarePassword;
  } else if (user == "remote") {
    id = SUID_RemotePassword;
  } else {
    return;
  }
  KVR_ZelSettingsInterface* settings = pSettings();
  KVR_SettingItem* item = settings ? settings->getSettingItemByUID(id) : nullptr;
  if (item) item->setValue(KVR_Variant(password), true);
}

void KVR_ZelInternetInterface::setInternetEnabled(bool enable) {
  KVR_ZelSettingsInterface* settings = pSettings();
  KVR_SettingItem* item = settings ? settings->getSettingItemByUID(SUID_InternetEnabled) : nullptr;
  if (item) item->setValue(KVR_Variant(enable), true);
}

uint16_t KVR_ZelInternetInterface::getPort() {
  KVR_ZelSettingsInterface* settings = pSettings();
  KVR_SettingItem* item = settings ? settings->getSettingItemByUID(SUID_Port) : nullptr;
  return item ? static_cast<uint16_t>(item->getValue().toUint32() & 0xFFFF) : 0;
}

void KVR_ZelInternetInterface::setPort(uint16_t port) {
  KVR_ZelSettingsInterface* settings = pSettings();
  KVR_SettingItem* item = settings ? settings->getSettingItemByUID(SUID_Port) : nullptr;
  if (item) item->setValue(KVR_Variant(static_cast<unsigned short>(port)), true);
}

namespace {

// The settings item of that id, or null with error 54.
KVR_SettingItem* settingItem(KVR_ZelSettingsInterface* settings, uint32_t id, const char* missing) {
  if (!settings) {
    fail(KVR_Error_InternalError, MissingSettings);
    return nullptr;
  }
  KVR_SettingItem* item = settings->getSettingItemByUID(id);
  if (!item) fail(KVR_Error_InternalError, missing);
  return item;
}

const char* const MissingUpnpIgd = "Failed to get SUID_UpnpIgdEnabled setting";

}  // namespace

bool KVR_ZelInternetInterface::isUpnpIgdEnabled() {
  if (!isUpnpIgdSupported()) {
    fail(KVR_Error_NotSupported, "");
    return false;
  }
  KVR_SettingItem* item = settingItem(pSettings(), SUID_UpnpIgdEnabled, MissingUpnpIgd);
  return item ? item->getValue().toBool() : false;
}

bool KVR_ZelInternetInterface::setUpnpIgdEnabled(bool enable) {
  if (!isUpnpIgdSupported()) {
    fail(KVR_Error_NotSupported, "");
    return false;
  }
  KVR_SettingItem* item = settingItem(pSettings(), SUID_UpnpIgdEnabled, MissingUpnpIgd);
  if (!item) return false;
  item->setValue(KVR_Variant(enable), true);
  return true;
}

namespace {

const char* const MissingTcpPort = "Failed to get SUID_PublicTcpPort setting";
const char* const MissingUdpPort = "Failed to get SUID_PublicUdpPort setting";

}  // namespace

uint16_t KVR_ZelInternetInterface::getPublicTcpPort() {
  KVR_SettingItem* item = settingItem(pSettings(), SUID_PublicTcpPort, MissingTcpPort);
  return item ? static_cast<uint16_t>(item->getValue().toUint32() & 0xFFFF) : 0;
}

bool KVR_ZelInternetInterface::setPublicTcpPort(uint16_t port) {
  KVR_SettingItem* item = settingItem(pSettings(), SUID_PublicTcpPort, MissingTcpPort);
  if (!item) return false;
  item->setValue(KVR_Variant(static_cast<unsigned short>(port)), true);
  return true;
}

uint16_t KVR_ZelInternetInterface::getPublicUdpPort() {
  KVR_SettingItem* item = settingItem(pSettings(), SUID_PublicUdpPort, MissingUdpPort);
  return item ? static_cast<uint16_t>(item->getValue().toUint32() & 0xFFFF) : 0;
}

bool KVR_ZelInternetInterface::setPublicUdpPort(uint16_t port) {
  KVR_SettingItem* item = settingItem(pSettings(), SUID_PublicUdpPort, MissingUdpPort);
  if (!item) return false;
  item->setValue(KVR_Variant(static_cast<unsigned short>(port)), true);
  return true;
}

KVR_HostAddress KVR_ZelInternetInterface::getPublicIpAddress() {
  if (!isUpnpIgdSupported() || !isGetUpnpInformationsSupported()) {
    fail(KVR_Error_NotSupported, "");
    return KVR_HostAddress::NoAddress();
  }
  UpnpInformations record{};
  if (!getUpnpInformations(&record)) {
    fail(KVR_Error_InternalError, "Failed to get UPnP informations");
    return KVR_HostAddress::NoAddress();
  }
  return KVR_HostAddress(record.publicIpAddress);
}

bool KVR_ZelInternetInterface::getPassword(const std::string& user, KVR_WString& password) {
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) {
    fail(KVR_Error_NotSupported, "");
    return false;
  }
  uint32_t id;
  if (user == "software") {
    id = SUID_SoftwarePassword;
  } else if (user == "remote") {
    id = SUID_RemotePassword;
  } else {
    fail(KVR_Error_UsageError, "Invalid user " + user);
    return false;
  }
  KVR_SettingItem* item = settings->getSettingItemByUID(id);
  if (!item) {
    fail(KVR_Error_InternalError, "Requested setting not found");
    return false;
  }
  // Straight to a wide string, so that no character of the password is lost
  // on the way through a byte string.
  bool ok = false;
  password = item->getValue().toWString(&ok);
  return ok;
}

void KVR_ZelInternetInterface::pUpdateSettingItems(bool upnpActive) {
  if (!isUpnpIgdSupported() || !m_publicTcpPortItem || !m_publicUdpPortItem) return;
  uint16_t tcp, udp;
  if (upnpActive) {
    UpnpInformations record{};
    getUpnpInformations(&record);
    tcp = record.publicTcpPort;
    udp = record.publicUdpPort;
  } else {
    tcp = getPublicTcpPort();
    udp = getPublicUdpPort();
  }
  m_publicTcpPortItem->setValue(KVR_Variant(static_cast<unsigned short>(tcp)), true);
  m_publicUdpPortItem->setValue(KVR_Variant(static_cast<unsigned short>(udp)), true);
  m_publicTcpPortItem->setEnabled(!upnpActive);
  m_publicUdpPortItem->setEnabled(!upnpActive);
}
