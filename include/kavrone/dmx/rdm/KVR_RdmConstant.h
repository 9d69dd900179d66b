#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <cstdint>
#include <map>
#include <string>

// The RDM (ANSI E1.20) vocabulary shared by the engine, the fixtures and the
// host: command classes, response types, parameter ids and the name tables.
// The tables are built while the library loads and never change, so any
// thread may read them without a lock.
class KVR_API KVR_RdmConstant {
 public:
  // Command class, one byte on the wire.
  using RdmCommandClass = uint8_t;
  enum : RdmCommandClass {
    NONE_COMMAND = 0x00,
    DISCOVERY_COMMAND = 0x10,
    DISCOVERY_COMMAND_RESPONSE = 0x11,
    GET_COMMAND = 0x20,
    GET_COMMAND_RESPONSE = 0x21,
    SET_COMMAND = 0x30,
    SET_COMMAND_RESPONSE = 0x31,
  };

  // Response type of a reply.
  using RdmRespondClass = uint8_t;
  enum : RdmRespondClass {
    RESPONSE_TYPE_ACK = 0,
    RESPONSE_TYPE_ACK_TIMER = 1,
    RESPONSE_TYPE_NACK_REASON = 2,
    RESPONSE_TYPE_ACK_OVERFLOW = 3,
  };

  // Parameter id, 16 bits on the wire; any value may be carried.
  using RdmPid = uint16_t;
  enum : RdmPid {
    DISC_UNIQUE_BRANCH = 0x0001,
    DISC_MUTE = 0x0002,
    DISC_UN_MUTE = 0x0003,
    PROXIED_DEVICES = 0x0010,
    PROXIED_DEVICE_COUNT = 0x0011,
    COMMS_STATUS = 0x0015,
    QUEUED_MESSAGE = 0x0020,
    STATUS_MESSAGES = 0x0030,
    STATUS_ID_DESCRIPTION = 0x0031,
    CLEAR_STATUS_ID = 0x0032,
    SUB_DEVICE_STATUS_REPORT_THRESHOLD = 0x0033,
    SUPPORTED_PARAMETERS = 0x0050,
    PARAMETER_DESCRIPTION = 0x0051,
    DEVICE_INFO = 0x0060,
    PRODUCT_DETAIL_ID_LIST = 0x0070,
    DEVICE_MODEL_DESCRIPTION = 0x0080,
    MANUFACTURER_LABEL = 0x0081,
    DEVICE_LABEL = 0x0082,
    FACTORY_DEFAULTS = 0x0090,
    LANGUAGE_CAPABILITIES = 0x00A0,
    LANGUAGE = 0x00B0,
    SOFTWARE_VERSION_LABEL = 0x00C0,
    BOOT_SOFTWARE_VERSION_ID = 0x00C1,
    BOOT_SOFTWARE_VERSION_LABEL = 0x00C2,
    DMX_PERSONALITY = 0x00E0,
    DMX_PERSONALITY_DESCRIPTION = 0x00E1,
    DMX_START_ADDRESS = 0x00F0,
    SLOT_INFO = 0x0120,
    SLOT_DESCRIPTION = 0x0121,
    DEFAULT_SLOT_VALUE = 0x0122,
    SENSOR_DEFINITION = 0x0200,
    SENSOR_VALUE = 0x0201,
    RECORD_SENSORS = 0x0202,
    DEVICE_HOURS = 0x0400,
    LAMP_HOURS = 0x0401,
    LAMP_STRIKES = 0x0402,
    LAMP_STATE = 0x0403,
    LAMP_ON_MODE = 0x0404,
    DEVICE_POWER_CYCLES = 0x0405,
    DISPLAY_INVERT = 0x0500,
    DISPLAY_LEVEL = 0x0501,
    PAN_INVERT = 0x0600,
    TILT_INVERT = 0x0601,
    PAN_TILT_SWAP = 0x0602,
    REAL_TIME_CLOCK = 0x0603,
    IDENTIFY_DEVICE = 0x1000,
    RESET_DEVICE = 0x1001,
    POWER_STATE = 0x1010,
    PERFORM_SELFTEST = 0x1020,
    SELF_TEST_DESCRIPTION = 0x1021,
    CAPTURE_PRESET = 0x1030,
    PRESET_PLAYBACK = 0x1031,
  };

  // What a parameter allows. The data types are KVR_Variant::VariantType
  // values; 0xFFFFFFFF (-1) means the message carries no data.
  struct PIDstruct {
    uint8_t mandatory;  // every responder supports it
    uint8_t getAllowed;
    uint8_t setAllowed;
    std::string name;
    uint32_t setDataType;  // data of a SET request
    uint32_t getDataType;  // data of a GET request
  };

  struct sensorUnit {
    std::string name;
    std::string quantity;
    std::string symbol;  // UTF-8
  };

  struct sensorUnitPrefix {
    std::string name;
    std::string factor;
  };

  virtual ~KVR_RdmConstant();

  static const std::map<RdmCommandClass, std::string> ccMap;
  static const std::map<RdmRespondClass, std::string> responseMap;
  static const std::map<uint16_t, std::string> categoryMap;
  static const std::map<RdmPid, PIDstruct> parameterMap;
  static const std::map<uint8_t, sensorUnit> sensorUnitMap;
  static const std::map<uint8_t, sensorUnitPrefix> sensorUnitPrefixMap;

  // The parameter's name, or "Unknown<0x" and the id in lower-case hex ">".
  static std::string formatRdmPidClass(RdmPid pid);
  // "Bool", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "KVR_String" or
  // "NONE".
  static std::string argTypeToString(KVR_Variant::VariantType type);
};
