#include "kavrone/dmx/rdm/KVR_RdmFixture.h"

#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/runtime/values/KVR_StringTools.h"

namespace {

uint16_t be16(const std::vector<uint8_t>& data, size_t offset) {
  return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
}

uint32_t be32(const std::vector<uint8_t>& data, size_t offset) {
  return (static_cast<uint32_t>(be16(data, offset)) << 16) | be16(data, offset + 2);
}

std::string text(const std::vector<uint8_t>& data, size_t from = 0) {
  if (from >= data.size()) return std::string();
  return KVR_AsciiStringOf(std::vector<uint8_t>(data.begin() + static_cast<long>(from), data.end()), true, true);
}

}  // namespace

KVR_RdmFixture::KVR_RdmFixture(KVR_Rdm* engine, uint64_t uid)
    : KVR_Object("KVR_RdmFixture"), m_engine(engine), m_uid(uid) {}

KVR_RdmFixture::~KVR_RdmFixture() = default;

bool KVR_RdmFixture::isParamSupported(RdmPid pid) const {
  if (m_supported.count(pid)) return true;
  auto entry = parameterMap.find(pid);
  return entry != parameterMap.end() && entry->second.mandatory != 0;
}

bool KVR_RdmFixture::sendAndParse(RdmCommandClass commandClass, RdmPid pid, std::vector<uint8_t> data) {
  if (!isParamSupported(pid)) return false;
  RdmCommandClass replyClass = 0;
  RdmPid replyPid = 0;
  std::vector<uint8_t> replyData;
  if (!m_engine->rdmSendAndReceive(m_uid, commandClass, pid, data, replyClass, replyPid, replyData)) return false;
  pParse(replyClass, replyPid, replyData);
  return true;
}

void KVR_RdmFixture::updateAllFixtureInfos() {
  for (RdmPid pid : {DEVICE_INFO, SUPPORTED_PARAMETERS, DEVICE_MODEL_DESCRIPTION, MANUFACTURER_LABEL, DEVICE_LABEL,
                     SOFTWARE_VERSION_LABEL, IDENTIFY_DEVICE}) {
    sendAndParse(GET_COMMAND, pid, {});
  }
  sendAndParse(GET_COMMAND, DMX_PERSONALITY_DESCRIPTION, {m_currentPersonality});
  updateSensorsDef();
  updateSensorsVal();
}

void KVR_RdmFixture::updateSensorsDef() {
  for (size_t n = 0; n < m_sensors.size(); ++n) {
    sendAndParse(GET_COMMAND, SENSOR_DEFINITION, {static_cast<uint8_t>(n)});
  }
}

void KVR_RdmFixture::updateSensorsVal() {
  for (size_t n = 0; n < m_sensors.size(); ++n) {
    sendAndParse(GET_COMMAND, SENSOR_VALUE, {static_cast<uint8_t>(n)});
  }
}

bool KVR_RdmFixture::getIdentifyState(bool& state) {
  if (!sendAndParse(GET_COMMAND, IDENTIFY_DEVICE, {})) return false;
  state = m_identify;
  return true;
}

bool KVR_RdmFixture::setIdentifyState(bool on) {
  return sendAndParse(SET_COMMAND, IDENTIFY_DEVICE, {static_cast<uint8_t>(on ? 1 : 0)});
}

bool KVR_RdmFixture::setCurrentDmxPersonality(uint8_t personality) {
  return sendAndParse(SET_COMMAND, DMX_PERSONALITY, {personality});
}

bool KVR_RdmFixture::setStartAddress(uint16_t address) {
  return sendAndParse(SET_COMMAND, DMX_START_ADDRESS,
                      {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

bool KVR_RdmFixture::setLabel(std::string label) {
  return sendAndParse(SET_COMMAND, DEVICE_LABEL, std::vector<uint8_t>(label.begin(), label.end()));
}

bool KVR_RdmFixture::getStatusIdDescription() {
  if (m_statusMessages.empty()) return false;
  for (StatusMessage& message : m_statusMessages) {
    RdmCommandClass replyClass = 0;
    RdmPid replyPid = 0;
    std::vector<uint8_t> replyData;
    std::vector<uint8_t> data = {static_cast<uint8_t>(message.statusMessageId >> 8),
                                 static_cast<uint8_t>(message.statusMessageId)};
    if (!m_engine->rdmSendAndReceive(m_uid, GET_COMMAND, STATUS_ID_DESCRIPTION, data, replyClass, replyPid,
                                     replyData)) {
      return false;
    }
    message.description.assign(replyData.begin(), replyData.end());
  }
  return true;
}

KVR_RdmFixture::Sensor* KVR_RdmFixture::getSensor(uint32_t index) {
  return index < m_sensors.size() ? &m_sensors[index] : nullptr;
}

void KVR_RdmFixture::pParse(RdmCommandClass commandClass, RdmPid pid, const std::vector<uint8_t>& data) {
  if (commandClass != GET_COMMAND_RESPONSE) return;
  // Replies shorter than their layout are ignored as a whole, so no field
  // is read past the data received.
  switch (pid) {
    case STATUS_MESSAGES:
      pParseStatusMessages(data);
      break;
    case SUPPORTED_PARAMETERS:
      for (size_t i = 0; i + 1 < data.size(); i += 2) m_supported.insert(be16(data, i));
      break;
    case DEVICE_INFO:
      pParseDeviceInfo(data);
      break;
    case DEVICE_MODEL_DESCRIPTION:
      m_modelDescription = text(data);
      break;
    case MANUFACTURER_LABEL:
      m_manufacturer = text(data);
      break;
    case DEVICE_LABEL:
      m_label = text(data);
      break;
    case SOFTWARE_VERSION_LABEL:
      m_softwareVersionLabel = text(data);
      break;
    case DMX_PERSONALITY:
      if (data.size() >= 2) {
        m_currentPersonality = data[0];
        m_personalityCount = data[1];
      }
      break;
    case DMX_PERSONALITY_DESCRIPTION:
      m_personalityDescription = text(data, 3);
      break;
    case SENSOR_DEFINITION:
      pParseSensorDefinition(data);
      break;
    case SENSOR_VALUE:
      pParseSensorValue(data);
      break;
    case IDENTIFY_DEVICE:
      if (!data.empty()) m_identify = data[0] != 0;
      break;
    default:
      break;
  }
}

void KVR_RdmFixture::pParseDeviceInfo(const std::vector<uint8_t>& data) {
  if (data.size() < 19) return;
  m_protocolVersion = std::to_string(data[0]) + "." + std::to_string(data[1]);
  m_modelId = be16(data, 2);
  m_category = be16(data, 4);
  m_softwareVersionId = be32(data, 6);
  m_footprint = be16(data, 10);
  m_currentPersonality = data[12];
  m_personalityCount = data[13];
  m_startAddress = be16(data, 14);
  m_subDeviceCount = be16(data, 16);
  m_sensors.assign(data[18], Sensor());
}

void KVR_RdmFixture::pParseSensorDefinition(const std::vector<uint8_t>& data) {
  if (m_sensors.empty() || data.size() <= 13 || data[0] >= m_sensors.size()) return;
  Sensor& sensor = m_sensors[data[0]];
  sensor.type = data[1];
  auto unit = sensorUnitMap.find(data[2]);
  sensor.unit = unit != sensorUnitMap.end() ? unit->second : sensorUnit();
  auto prefix = sensorUnitPrefixMap.find(data[3]);
  sensor.prefix = prefix != sensorUnitPrefixMap.end() ? prefix->second : sensorUnitPrefix();
  sensor.rangeMinimum = be16(data, 4);
  sensor.rangeMaximum = be16(data, 6);
  sensor.normalMinimum = be16(data, 8);
  sensor.normalMaximum = be16(data, 10);
  sensor.recordedValueSupport = data[12];
  sensor.description.assign(data.begin() + 13, data.end());
}

void KVR_RdmFixture::pParseSensorValue(const std::vector<uint8_t>& data) {
  if (m_sensors.empty() || data.size() < 9 || data[0] >= m_sensors.size()) return;
  Sensor& sensor = m_sensors[data[0]];
  sensor.presentValue = be16(data, 1);
  sensor.lowestValue = be16(data, 3);
  sensor.highestValue = be16(data, 5);
  sensor.recordedValue = be16(data, 7);
}

void KVR_RdmFixture::pParseStatusMessages(const std::vector<uint8_t>& data) {
  m_statusMessages.clear();
  for (size_t offset = 0; offset + 9 <= data.size(); offset += 9) {
    StatusMessage message;
    message.subDeviceId = be16(data, offset);
    message.statusType = data[offset + 2];
    message.statusMessageId = be16(data, offset + 3);
    message.dataValue1 = be16(data, offset + 5);
    message.dataValue2 = be16(data, offset + 7);
    m_statusMessages.push_back(message);
  }
  getStatusIdDescription();
}
