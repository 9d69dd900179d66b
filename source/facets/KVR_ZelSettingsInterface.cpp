#include "kavrone/facets/KVR_ZelSettingsInterface.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

namespace {

// Written in place of a secret, whatever its length.
constexpr const char* MaskedPassword = "********";

// The device password and the software and remote passwords.
constexpr uint32_t PasswordIds[] = {1, 19, 21};

bool isPasswordItem(const KVR_SettingItem& item) {
  if (std::find(std::begin(PasswordIds), std::end(PasswordIds), item.getID()) != std::end(PasswordIds)) return true;
  std::string name = item.getName();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("password") != std::string::npos;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (extra > text.size() - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      unsigned char min = k == 1 ? low : 0x80, max = k == 1 ? high : 0xBF;
      if (next < min || next > max) return false;
    }
    i += extra + 1;
  }
  return true;
}

// Element text in UTF-8 with only the characters XML 1.0 allows: wide
// strings are encoded, byte strings that are not UTF-8 are read as Latin-1,
// and control characters other than tab and line ends, U+FFFE and U+FFFF
// become "?".
std::string xmlTextOf(const std::string& bytes) {
  std::string text = bytes;
  if (!isUtf8(text)) {
    KVR_WString wide;
    wide.fromLatin1String(text);
    text = wide.toUtf8String();
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += '?';
    } else if (text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      // The two noncharacters of the Basic Multilingual Plane, EF BF BE and EF BF BF.
      out += '?';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string xmlTextOf(const KVR_Variant& value) {
  if (value.getInternalType() == KVR_Variant::WStringType) return xmlTextOf(value.toWString().toUtf8String());
  return xmlTextOf(value.toString());
}

}  // namespace

KVR_ZelSettingsInterface::~KVR_ZelSettingsInterface() {
  KVR_ZelSettingsInterface::clearSettingItems();
}

bool KVR_ZelSettingsInterface::storeSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelSettingsInterface::reloadSettings() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

uint32_t KVR_ZelSettingsInterface::getSettingsCount() const {
  KVR_MutexLocker locker(m_mutex);
  return m_built ? static_cast<uint32_t>(m_items.size()) : 0;
}

uint32_t KVR_ZelSettingsInterface::getSettingsCount() {
  ensureSettingItems();
  KVR_MutexLocker locker(m_mutex);
  return static_cast<uint32_t>(m_items.size());
}

const KVR_SettingItem* KVR_ZelSettingsInterface::getSettingItem(uint32_t index) const {
  KVR_MutexLocker locker(m_mutex);
  if (index >= getSettingsCount()) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  return m_items[index];
}

KVR_SettingItem* KVR_ZelSettingsInterface::getSettingItem(uint32_t index) {
  // A build, when one is due, takes the device's mutex before the list's.
  ensureSettingItems();
  KVR_MutexLocker locker(m_mutex);
  if (index >= getSettingsCount()) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  return m_items[index];
}

KVR_SettingItem* KVR_ZelSettingsInterface::getSettingItemByUID(uint32_t id) {
  ensureSettingItems();
  KVR_MutexLocker locker(m_mutex);
  auto it = m_itemsById.find(id);
  return it == m_itemsById.end() ? nullptr : it->second;
}

KVR_SettingItem* KVR_ZelSettingsInterface::getSettingItemByName(const std::string& name) {
  ensureSettingItems();
  KVR_MutexLocker locker(m_mutex);
  for (const auto& [id, item] : m_itemsById) {
    if (item->getName() == name) return item;
  }
  return nullptr;
}

void KVR_ZelSettingsInterface::ensureSettingItems() {
  {
    KVR_MutexLocker locker(m_mutex);
    if (m_built || m_building) return;
  }
  // The builders ask the device (is it communicating, which facets does it
  // offer), which takes the device's mutex; and the device clears the list
  // under that mutex when it goes. So the build takes the device's mutex
  // first too: both orders are device, then list.
  KVR_MutexLocker ownerLocker(dynamic_cast<KVR_Mutex*>(this));
  KVR_MutexLocker locker(m_mutex);
  if (m_built || m_building) return;
  m_building = true;
  createSettingItems();
  m_built = true;
  m_building = false;
}

void KVR_ZelSettingsInterface::clearSettingItems() {
  KVR_MutexLocker locker(m_mutex);
  // Take the items out first, so that a listener looking the settings up
  // meanwhile finds none of the dying ones.
  std::vector<KVR_SettingItem*> items;
  items.swap(m_items);
  m_itemsById.clear();
  m_built = false;
  m_building = false;
  for (KVR_SettingItem* item : items) item->emitItemDestroyed();
  for (KVR_SettingItem* item : items) delete item;
}

void KVR_ZelSettingsInterface::addSettingItem(KVR_SettingItem* item) {
  if (!item) return;
  KVR_MutexLocker locker(m_mutex);
  m_items.push_back(item);
  m_itemsById[item->getID()] = item;
}

_xmlNode* KVR_ZelSettingsInterface::toXmlNode() {
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "settings");
  if (!root) return nullptr;
  xmlNewProp(root, BAD_CAST "deviceTypeId", BAD_CAST std::to_string(getDeviceTypeId()).c_str());
  uint32_t count = getSettingsCount();
  for (uint32_t index = 0; index < count; ++index) {
    const KVR_SettingItem* item = getSettingItem(index);
    if (!item) continue;
    xmlNodePtr setting = xmlNewChild(root, nullptr, BAD_CAST "setting", nullptr);
    xmlNewProp(setting, BAD_CAST "id", BAD_CAST std::to_string(item->getID()).c_str());
    std::string value = isPasswordItem(*item) ? MaskedPassword : xmlTextOf(item->getValue());
    // The text-child form escapes the contents as XML requires.
    xmlNewTextChild(setting, nullptr, BAD_CAST "value", BAD_CAST value.c_str());
    xmlNewTextChild(setting, nullptr, BAD_CAST "name", BAD_CAST xmlTextOf(item->getName()).c_str());
    xmlNewTextChild(setting, nullptr, BAD_CAST "categoryName", BAD_CAST xmlTextOf(item->getCategoryName()).c_str());
  }
  return root;
}

bool KVR_ZelSettingsInterface::fromXmlNode(_xmlNode*) {
  return false;
}
