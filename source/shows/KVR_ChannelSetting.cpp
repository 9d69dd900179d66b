/*
 * Keeps the settings of one channel and converts them to and from XML and several packed byte
 * forms. The XML has two levels: deviceChannelNode builds the element for the device, and
 * toXmlNode adds the project-only fields that fromXmlNode can read back. The byte forms place
 * their flags differently, so each export must be matched with the load of the same version. The
 * V3 load also relies on a device counter that the caller carries from channel to channel.
 */
#include "kavrone/shows/KVR_ChannelSetting.h"

#include "shows/KVR_ShowXml.h"

namespace {

// Two colour values are kept as the nearest ones the devices show.
uint32_t storedColor(uint32_t color) {
  if (color == 0xB2FFFE) return 0xB2D8FF;
  if (color == 0xFEFFB2) return 0xFFD8B2;
  return color;
}

bool isColorComponent(sslChannelType type) {
  // Types 25 to 27 are those with a bit of their own in the V2 attribute and the ones for which V3
  // loads the white-channel flag.
  return type >= 25 && type <= 27;
}

}  // namespace

KVR_ChannelSetting::KVR_ChannelSetting() : KVR_Object("KVR_ChannelSetting") {}

KVR_ChannelSetting::KVR_ChannelSetting(const KVR_ChannelSetting& other) = default;

KVR_ChannelSetting& KVR_ChannelSetting::operator=(const KVR_ChannelSetting& other) = default;

KVR_ChannelSetting::~KVR_ChannelSetting() = default;

void KVR_ChannelSetting::setColorMin(uint32_t color) {
  m_colorMin = storedColor(color);
}

void KVR_ChannelSetting::setColorMax(uint32_t color) {
  m_colorMax = storedColor(color);
}

xmlNode* KVR_ShowXml::deviceChannelNode(const KVR_ChannelSetting& setting) {
  xmlNode* node = xmlNewNode(nullptr, BAD_CAST "channel");
  if (!node) return nullptr;
  xmlNewProp(node, BAD_CAST "type", BAD_CAST std::to_string(setting.getChannelType()).c_str());
  addNumberChild(node, "colorMax", setting.getColorMax());
  addNumberChild(node, "colorMin", setting.getColorMin());
  addTextChild(node, "name", utf8ForXml(setting.getName()));
  addBoolChild(node, "dimmerFlag", setting.hasDimmerFlag());
  addBoolChild(node, "fadeFlag", setting.hasFadeFlag());
  return node;
}

// The project file keeps what the device's element leaves out, so that a show
// read back from it has every field it was written with.
xmlNode* KVR_ChannelSetting::toXmlNode() {
  // The node belongs to the caller until it is linked into a document.
  xmlNode* node = KVR_ShowXml::deviceChannelNode(*this);
  if (!node) return nullptr;
  KVR_ShowXml::addBoolChild(node, "temperatureFlag", m_temperatureFlag);
  KVR_ShowXml::addBoolChild(node, "deviceWithWhiteChannel", m_deviceWithWhiteChannel);
  KVR_ShowXml::addNumberChild(node, "deviceId", m_deviceId);
  return node;
}

bool KVR_ChannelSetting::fromXmlNode(xmlNode* node) {
  if (!KVR_ShowXml::isElement(node, "channel")) return KVR_ShowXml::refuse("a channel must be \"channel\"");
  // Reading goes into a copy that replaces this object only at the end, so a refused element
  // leaves the settings untouched. Children that are absent keep their present values.
  KVR_ChannelSetting read(*this);
  std::string type;
  int64_t typeValue = 0;
  // A missing type attribute is accepted and sets the type to 0, unlike a missing child, which
  // changes nothing.
  if (KVR_ShowXml::attributeOf(node, "type", type) &&
      !KVR_ShowXml::parseSigned(type, INT32_MIN, INT32_MAX, typeValue)) {
    return KVR_ShowXml::refuse("channel type \"" + type + "\" is not a number");
  }
  read.m_channelType = static_cast<sslChannelType>(typeValue);
  for (xmlNode* child = node->children; child; child = child->next) {
    // Text and comments between the elements are passed over. An element with an unknown name is
    // ignored too, since ok stays true for it.
    if (!KVR_ShowXml::isElement(child)) continue;
    uint64_t number = 0;
    bool ok = true;
    if (KVR_ShowXml::hasName(child, "colorMax")) {
      ok = KVR_ShowXml::readUnsigned(child, UINT32_MAX, number);
      // The setter runs even when the number was refused; that does no harm, as the copy is then
      // dropped. Using the setter also maps the two special colours.
      read.setColorMax(static_cast<uint32_t>(number));
    } else if (KVR_ShowXml::hasName(child, "colorMin")) {
      ok = KVR_ShowXml::readUnsigned(child, UINT32_MAX, number);
      read.setColorMin(static_cast<uint32_t>(number));
    } else if (KVR_ShowXml::hasName(child, "name")) {
      ok = KVR_ShowXml::readWide(child, read.m_name);
    } else if (KVR_ShowXml::hasName(child, "dimmerFlag")) {
      ok = KVR_ShowXml::readBool(child, read.m_dimmerFlag);
    } else if (KVR_ShowXml::hasName(child, "fadeFlag")) {
      ok = KVR_ShowXml::readBool(child, read.m_fadeFlag);
    } else if (KVR_ShowXml::hasName(child, "temperatureFlag")) {
      ok = KVR_ShowXml::readBool(child, read.m_temperatureFlag);
    } else if (KVR_ShowXml::hasName(child, "deviceWithWhiteChannel")) {
      ok = KVR_ShowXml::readBool(child, read.m_deviceWithWhiteChannel);
    } else if (KVR_ShowXml::hasName(child, "deviceId")) {
      ok = KVR_ShowXml::readUnsigned(child, UINT16_MAX, number);
      read.m_deviceId = static_cast<uint16_t>(number);
    }
    if (!ok) return false;
  }
  *this = read;
  return true;
}

// Packs the flags and the three colour types into one byte: a fading channel of type 25 gives 0x80
// | 0x20 = 0xA0. Other types leave no trace in it.
uint8_t KVR_ChannelSetting::exportAttributeV2() const {
  uint8_t attribute = 0;
  if (m_fadeFlag) attribute |= 0x80;
  if (m_dimmerFlag) attribute |= 0x40;
  if (m_channelType == 25) attribute |= 0x20;
  if (m_channelType == 26) attribute |= 0x10;
  if (m_channelType == 27) attribute |= 0x08;
  if (m_temperatureFlag) attribute |= 0x04;
  return attribute;
}

void KVR_ChannelSetting::loadAttributeV2(uint8_t attribute) {
  // The highest of the three type bits wins when several are set. With none set the type stays as
  // it was, so it must already hold a sensible value.
  if (attribute & 0x20) {
    m_channelType = 25;
  } else if (attribute & 0x10) {
    m_channelType = 26;
  } else if (attribute & 0x08) {
    m_channelType = 27;
  }
  m_dimmerFlag = attribute & 0x40;
  m_fadeFlag = attribute & 0x80;
  m_temperatureFlag = attribute & 0x04;
}

std::array<uint8_t, 2> KVR_ChannelSetting::exportAttributesV3() const {
  uint8_t first = static_cast<uint8_t>(m_extraChannelId & 0x0F);
  // Dimmer is 0x80 and fade 0x40 here, the reverse of the V2 attribute and of exportSsaParameter.
  if (m_dimmerFlag) first |= 0x80;
  if (m_fadeFlag) first |= 0x40;
  // Only the parity of the device id is stored; loadAttributesV3 rebuilds ids from its changes.
  if (m_deviceId & 1) first |= 0x20;
  if (m_sixteenBit) first |= 0x10;
  return {first, static_cast<uint8_t>(m_channelType)};
}

void KVR_ChannelSetting::loadAttributesV3(const uint8_t* twoBytes, uint16_t& deviceCounter) {
  m_dimmerFlag = twoBytes[0] & 0x80;
  m_fadeFlag = twoBytes[0] & 0x40;
  m_sixteenBit = twoBytes[0] & 0x10;
  bool deviceBit = twoBytes[0] & 0x20;
  // A change of parity means the next device begins. With the counter at 4, a set bit moves it to
  // 5, and further channels with the bit set stay on 5. Channels must therefore be loaded in order
  // with the same counter, and neighbouring devices need ids of different parity.
  if (deviceBit != static_cast<bool>(deviceCounter & 1)) ++deviceCounter;
  m_deviceId = deviceCounter;
  m_channelType = twoBytes[1];
  // Other channel types keep their white-channel flag, as the low four bits are read for colour
  // types alone.
  if (isColorComponent(m_channelType)) m_deviceWithWhiteChannel = (twoBytes[0] & 0x0F) == 1;
}

// Fills eight bytes: flags, type, the extra channel id with its low byte first (0x0102 becomes
// 0x02, 0x01) and four zeros. The flag bits match the V2 attribute, not V3.
std::array<uint8_t, 8> KVR_ChannelSetting::exportSsaParameter() const {
  uint8_t flags = 0;
  if (m_fadeFlag) flags |= 0x80;
  if (m_dimmerFlag) flags |= 0x40;
  return {flags,
          static_cast<uint8_t>(m_channelType),
          static_cast<uint8_t>(m_extraChannelId),
          static_cast<uint8_t>(m_extraChannelId >> 8),
          0,
          0,
          0,
          0};
}

void KVR_ChannelSetting::applyWhiteChannelFlag() {
  // Sets the value that exportAttributesV3 puts in its low four bits, where loadAttributesV3 takes
  // 1 as a device with a white channel. Call it before exporting; it replaces any extra channel id
  // held so far.
  m_extraChannelId = m_deviceWithWhiteChannel ? 1 : 0;
}
