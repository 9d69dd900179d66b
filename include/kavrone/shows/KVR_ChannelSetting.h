#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>

#include <array>
#include <cstdint>

// The type of a show channel. Types 25, 26 and 27 are the red, green and blue
// components of a colour device (their extra channel id carries the
// device-with-white-channel flag); type 31 channels select a colour range
// through colorMin and colorMax.
using sslChannelType = int32_t;

// The settings of one channel of a show: its type, the fixture it belongs to,
// how it fades and the colour range it stands for. A value type: a show holds
// copies.
class KVR_API KVR_ChannelSetting : public KVR_ApiObject, private KVR_XmlTools {
 public:
  KVR_ChannelSetting();
  KVR_ChannelSetting(const KVR_ChannelSetting& other);
  KVR_ChannelSetting& operator=(const KVR_ChannelSetting& other);
  ~KVR_ChannelSetting() override;

  // The "channel" element of the show project file: attribute "type",
  // children "colorMax", "colorMin", "name", "dimmerFlag", "fadeFlag",
  // "temperatureFlag", "deviceWithWhiteChannel" and "deviceId". The sampled
  // show's "show_map.xml" carries only the first five children, as the
  // devices read it.
  _xmlNode* toXmlNode() override;
  // Reads such an element; a missing child leaves its field as it was. False
  // (error 27), leaving the setting as it was, for another element or a value
  // that is not of its field's form.
  bool fromXmlNode(_xmlNode* node) override;

  sslChannelType getChannelType() const { return m_channelType; }
  void setChannelType(sslChannelType type) { m_channelType = type; }
  bool hasFadeFlag() const { return m_fadeFlag; }
  void setFadeFlag(bool on) { m_fadeFlag = on; }
  bool hasDimmerFlag() const { return m_dimmerFlag; }
  void setDimmerFlag(bool on) { m_dimmerFlag = on; }
  bool hasTemperatureFlag() const { return m_temperatureFlag; }
  void setTemperatureFlag(bool on) { m_temperatureFlag = on; }
  bool isDeviceWithWhiteChannel() const { return m_deviceWithWhiteChannel; }
  void setDeviceWithWhiteChannel(bool on) { m_deviceWithWhiteChannel = on; }
  // Channels of one fixture share a device id.
  uint16_t getDeviceId() const { return m_deviceId; }
  void setDeviceId(uint16_t id) { m_deviceId = id; }
  // Set by KVR_Show::prepareChannelsForExport.
  uint16_t getExtraChannelID() const { return m_extraChannelId; }
  // The channel is the MSB or LSB of a 16-bit pair; set by
  // KVR_Show::prepareChannelsForExport or loadAttributesV3.
  bool is16BitChannel() const { return m_sixteenBit; }
  uint32_t getColorMin() const { return m_colorMin; }
  uint32_t getColorMax() const { return m_colorMax; }
  // 0xB2FFFE is stored as 0xB2D8FF and 0xFEFFB2 as 0xFFD8B2.
  void setColorMin(uint32_t color);
  void setColorMax(uint32_t color);
  KVR_WString getName() const { return m_name; }
  void setName(const KVR_WString& name) { m_name = name; }

  // Byte forms of the device formats (bit 7 is the most significant bit).
  // V2 attribute: 7 fade, 6 dimmer, 5 type 25, 4 type 26, 3 type 27,
  // 2 temperature.
  uint8_t exportAttributeV2() const;
  void loadAttributeV2(uint8_t attribute);
  // V3 attributes: byte 0 bit 7 dimmer, 6 fade, 5 lowest bit of the device id,
  // 4 16-bit, 3-0 extra channel id; byte 1 the type.
  std::array<uint8_t, 2> exportAttributesV3() const;
  // deviceCounter numbers the fixtures of a table read channel by channel: it
  // moves on when the device bit changes, and becomes the device id.
  void loadAttributesV3(const uint8_t* twoBytes, uint16_t& deviceCounter);
  // Sampled files: flags (7 fade, 6 dimmer), type, extra channel id least
  // significant byte first, four zero bytes.
  std::array<uint8_t, 8> exportSsaParameter() const;
  // The extra channel id becomes 1 with the device-with-white-channel flag,
  // else 0 (prepareChannelsForExport does it for types 25 to 27).
  void applyWhiteChannelFlag();

 private:
  friend class KVR_Show;

  sslChannelType m_channelType = 0;
  bool m_fadeFlag = false;
  bool m_dimmerFlag = false;
  bool m_temperatureFlag = false;
  bool m_deviceWithWhiteChannel = false;
  uint16_t m_deviceId = 0;
  uint16_t m_extraChannelId = 0;
  bool m_sixteenBit = false;
  uint32_t m_colorMin = 0;
  uint32_t m_colorMax = 0;
  KVR_WString m_name;
};
