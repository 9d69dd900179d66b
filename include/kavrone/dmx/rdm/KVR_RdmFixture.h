#pragma once

#include <kavrone/dmx/rdm/KVR_RdmConstant.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class KVR_Rdm;

// One RDM responder found on a universe: what the library learnt about it
// and a few typed requests. Every request goes through the universe's
// engine to the fixture's UID; GET replies of known parameters are parsed
// into the fields. Getters return what the last parse stored and send
// nothing. The fields are not locked: the host must not read a fixture
// while another thread updates it.
class KVR_API KVR_RdmFixture : public virtual KVR_ApiObject, public KVR_RdmConstant {
 public:
  struct StatusMessage {
    uint16_t subDeviceId = 0;
    uint32_t statusType = 0;
    uint16_t statusMessageId = 0;
    std::string description;
    uint16_t dataValue1 = 0;
    uint16_t dataValue2 = 0;
  };

  struct Sensor {
    uint8_t reserved = 0;  // never filled by the library
    uint32_t type = 0;
    sensorUnit unit;
    sensorUnitPrefix prefix;
    uint16_t presentValue = 0;
    uint16_t lowestValue = 0;
    uint16_t highestValue = 0;
    uint16_t recordedValue = 0;
    uint16_t rangeMinimum = 0;
    uint16_t rangeMaximum = 0;
    uint16_t normalMinimum = 0;
    uint16_t normalMaximum = 0;
    uint8_t recordedValueSupport = 0;
    std::string description;
  };

  // Created and owned by the engine only.
  KVR_RdmFixture(KVR_Rdm* engine, uint64_t uid);
  ~KVR_RdmFixture() override;

  // False without traffic when the parameter is not supported; false when
  // the exchange fails (its error stands); otherwise the reply is parsed.
  bool sendAndParse(RdmCommandClass commandClass, RdmPid pid, std::vector<uint8_t> data);
  void updateAllFixtureInfos();
  void updateSensorsDef();
  void updateSensorsVal();
  bool getIdentifyState(bool& state);
  bool setIdentifyState(bool on);
  bool setCurrentDmxPersonality(uint8_t personality);
  bool setStartAddress(uint16_t address);
  bool setLabel(std::string label);
  // Asks the description of every stored status message, in order.
  bool getStatusIdDescription();

  uint64_t getFixtureUid() const { return m_uid; }
  uint16_t getCategory() const { return m_category; }
  uint16_t getModelId() const { return m_modelId; }
  uint32_t getSoftwareVersionId() const { return m_softwareVersionId; }
  uint16_t getFootPrint() const { return m_footprint; }
  uint16_t getStartAddress() const { return m_startAddress; }
  uint16_t getSubDeviecCount() const { return m_subDeviceCount; }
  uint16_t getCurrentDmxPersonality() const { return m_currentPersonality; }
  uint16_t getCountDmxPersonality() const { return m_personalityCount; }
  std::string getProtocolVersion() const { return m_protocolVersion; }
  std::string getManufacturer() const { return m_manufacturer; }
  std::string getLabel() const { return m_label; }
  std::string getModelDescription() const { return m_modelDescription; }
  std::string getSoftwareVersionLabel() const { return m_softwareVersionLabel; }
  std::string getCurrentDmxPersonalityDescription() const { return m_personalityDescription; }
  uint8_t getSensorCount() const { return static_cast<uint8_t>(m_sensors.size()); }
  // Null past the last sensor; valid until the next DEVICE_INFO parse.
  Sensor* getSensor(uint32_t index);
  std::vector<StatusMessage> getStatusMessageList() const { return m_statusMessages; }
  std::set<RdmPid> getSupportedParamList() { return m_supported; }
  const std::set<RdmPid>& getSupportedParamList() const { return m_supported; }
  uint16_t getSupportedParamCount() const { return static_cast<uint16_t>(m_supported.size()); }

  // Listed by the fixture, or mandatory for every responder.
  bool isParamSupported(RdmPid pid) const;

 private:
  void pParse(RdmCommandClass commandClass, RdmPid pid, const std::vector<uint8_t>& data);
  void pParseDeviceInfo(const std::vector<uint8_t>& data);
  void pParseSensorDefinition(const std::vector<uint8_t>& data);
  void pParseSensorValue(const std::vector<uint8_t>& data);
  void pParseStatusMessages(const std::vector<uint8_t>& data);

  KVR_Rdm* m_engine;
  uint64_t m_uid;
  bool m_identify = false;
  uint16_t m_modelId = 0;
  uint16_t m_category = 0;
  std::string m_manufacturer;
  std::string m_label;
  uint32_t m_softwareVersionId = 0;
  std::string m_softwareVersionLabel;
  std::string m_protocolVersion;
  uint16_t m_footprint = 0;
  uint16_t m_startAddress = 0;
  uint16_t m_subDeviceCount = 0;
  uint8_t m_currentPersonality = 0;
  std::string m_personalityDescription;
  uint8_t m_personalityCount = 0;
  std::string m_modelDescription;
  std::set<RdmPid> m_supported;
  std::vector<StatusMessage> m_statusMessages;
  std::vector<Sensor> m_sensors;
};
