#include "kavrone/dmx/rdm/KVR_RdmConstant.h"

#include <ios>

#include "kavrone/runtime/values/KVR_StringOf.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kU8 = KVR_Variant::UCharType;
constexpr uint32_t kU16 = KVR_Variant::UShortType;
constexpr uint32_t kU32 = KVR_Variant::UInt32Type;
constexpr uint32_t kU64 = KVR_Variant::UInt64Type;
constexpr uint32_t kText = KVR_Variant::StringType;

}  // namespace

KVR_RdmConstant::~KVR_RdmConstant() = default;

const std::map<KVR_RdmConstant::RdmCommandClass, std::string> KVR_RdmConstant::ccMap = {
    {0x00, "UNDEFINDED"},           {0x10, "DISCOVERY_COMMAND"},    {0x11, "DISCOVERY_COMMAND_RESPONSE"},
    {0x20, "GET_COMMAND"},          {0x21, "GET_COMMAND_RESPONSE"}, {0x30, "SET_COMMAND"},
    {0x31, "SET_COMMAND_RESPONSE"},
};

const std::map<KVR_RdmConstant::RdmRespondClass, std::string> KVR_RdmConstant::responseMap = {
    {0, "RESPONSE_TYPE_ACK"},
    {1, "RESPONSE_TYPE_ACK_TIMER"},
    {2, "RESPONSE_TYPE_NACK_REASON"},
    {3, "RESPONSE_TYPE_ACK_OVERFLOW"},
};

const std::map<uint16_t, std::string> KVR_RdmConstant::categoryMap = {
    {0x0000, "PRODUCT_CATEGORY_NOT_DECLARED"},
    {0x0100, "PRODUCT_CATEGORY_FIXTURE"},
    {0x0101, "PRODUCT_CATEGORY_FIXTURE_FIXED"},
    {0x0102, "PRODUCT_CATEGORY_FIXTURE_MOVING_YOKE"},
    {0x0103, "PRODUCT_CATEGORY_FIXTURE_MOVING_MIRROR"},
    {0x01FF, "PRODUCT_CATEGORY_FIXTURE_OTHER"},
    {0x0200, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY"},
    {0x0201, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY_COLOR"},
    {0x0202, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY_YOKE"},
    {0x0203, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY_MIRROR"},
    {0x0204, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY_EFFECT"},
    {0x0205, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY_BEAM"},
    {0x02FF, "PRODUCT_CATEGORY_FIXTURE_ACCESSORY_OTHER"},
    {0x0300, "PRODUCT_CATEGORY_PROJECTOR"},
    {0x0301, "PRODUCT_CATEGORY_PROJECTOR_FIXED"},
    {0x0302, "PRODUCT_CATEGORY_PROJECTOR_MOVING_YOKE"},
    {0x0303, "PRODUCT_CATEGORY_PROJECTOR_MOVING_MIRROR"},
    {0x03FF, "PRODUCT_CATEGORY_PROJECTOR_OTHER"},
    {0x0400, "PRODUCT_CATEGORY_ATMOSPHERIC"},
    {0x0401, "PRODUCT_CATEGORY_ATMOSPHERIC_EFFECT"},
    {0x0402, "PRODUCT_CATEGORY_ATMOSPHERIC_PYRO"},
    {0x04FF, "PRODUCT_CATEGORY_ATMOSPHERIC_OTHER"},
    {0x0500, "PRODUCT_CATEGORY_DIMMER"},
    {0x0501, "PRODUCT_CATEGORY_DIMMER_AC_INCANDESCENT"},
    {0x0502, "PRODUCT_CATEGORY_DIMMER_AC_FLUORESCENT"},
    {0x0503, "PRODUCT_CATEGORY_DIMMER_AC_COLDCATHODE"},
    {0x0504, "PRODUCT_CATEGORY_DIMMER_AC_NONDIM"},
    {0x0505, "PRODUCT_CATEGORY_DIMMER_AC_ELV"},
    {0x0506, "PRODUCT_CATEGORY_DIMMER_AC_OTHER"},
    {0x0507, "PRODUCT_CATEGORY_DIMMER_DC_LEVEL"},
    {0x0508, "PRODUCT_CATEGORY_DIMMER_DC_PWM"},
    {0x0509, "PRODUCT_CATEGORY_DIMMER_CS_LED"},
    {0x05FF, "PRODUCT_CATEGORY_DIMMER_OTHER"},
    {0x0600, "PRODUCT_CATEGORY_POWER"},
    {0x0601, "PRODUCT_CATEGORY_POWER_CONTROL"},
    {0x0602, "PRODUCT_CATEGORY_POWER_SOURCE"},
    {0x06FF, "PRODUCT_CATEGORY_POWER_OTHER"},
    {0x0700, "PRODUCT_CATEGORY_SCENIC"},
    {0x0701, "PRODUCT_CATEGORY_SCENIC_DRIVE"},
    {0x07FF, "PRODUCT_CATEGORY_SCENIC_OTHER"},
    {0x0800, "PRODUCT_CATEGORY_DATA"},
    {0x0801, "PRODUCT_CATEGORY_DATA_DISTRIBUTION"},
    {0x0802, "PRODUCT_CATEGORY_DATA_CONVERSION"},
    {0x08FF, "PRODUCT_CATEGORY_DATA_OTHER"},
    {0x0900, "PRODUCT_CATEGORY_AV"},
    {0x0901, "PRODUCT_CATEGORY_AV_AUDIO"},
    {0x0902, "PRODUCT_CATEGORY_AV_VIDEO"},
    {0x09FF, "PRODUCT_CATEGORY_AV_OTHER"},
    {0x0A00, "PRODUCT_CATEGORY_MONITOR"},
    {0x0A01, "PRODUCT_CATEGORY_MONITOR_ACLINEPOWER"},
    {0x0A02, "PRODUCT_CATEGORY_MONITOR_DCPOWER"},
    {0x0A03, "PRODUCT_CATEGORY_MONITOR_ENVIRONMENTAL"},
    {0x0AFF, "PRODUCT_CATEGORY_MONITOR_OTHER"},
    {0x7000, "PRODUCT_CATEGORY_CONTROL"},
    {0x7001, "PRODUCT_CATEGORY_CONTROL_CONTROLLER"},
    {0x7002, "PRODUCT_CATEGORY_CONTROL_BACKUPDEVICE"},
    {0x70FF, "PRODUCT_CATEGORY_CONTROL_OTHER"},
    {0x7100, "PRODUCT_CATEGORY_TEST"},
    {0x7101, "PRODUCT_CATEGORY_TEST_EQUIPMENT"},
    {0x71FF, "PRODUCT_CATEGORY_TEST_EQUIPMENT_OTHER"},
    {0x7FFF, "PRODUCT_CATEGORY_OTHER"},
};

// mandatory, GET, SET, name, SET data, GET data.
const std::map<KVR_RdmConstant::RdmPid, KVR_RdmConstant::PIDstruct> KVR_RdmConstant::parameterMap = {
    {0x0010, {0, 1, 0, "PROXIED_DEVICES", kNone, kNone}},
    {0x0011, {0, 1, 0, "PROXIED_DEVICE_COUNT", kNone, kNone}},
    {0x0015, {0, 1, 1, "COMMS_STATUS", kNone, kNone}},
    {0x0020, {0, 1, 0, "QUEUED_MESSAGE", kNone, kU8}},
    {0x0030, {0, 1, 0, "STATUS_MESSAGES", kNone, kU8}},
    {0x0031, {0, 1, 0, "STATUS_ID_DESCRIPTION", kNone, kU16}},
    {0x0032, {0, 0, 1, "CLEAR_STATUS_ID", kU16, kNone}},
    {0x0033, {0, 1, 1, "SUB_DEVICE_STATUS_REPORT_THRESHOLD", kU8, kNone}},
    {0x0050, {1, 1, 0, "SUPPORTED_PARAMETERS", kNone, kNone}},
    {0x0051, {1, 1, 0, "PARAMETERS_DESCRIPTION", kNone, kU16}},
    {0x0060, {1, 1, 0, "DEVICE_INFOS", kNone, kNone}},
    {0x0070, {0, 1, 0, "PRODUCT_DETAIL_ID_LIST", kNone, kNone}},
    {0x0080, {0, 1, 0, "DEVICE_MODEL_DESCRIPTION", kNone, kNone}},
    {0x0081, {0, 1, 0, "MANUFACTURER_LABEL", kNone, kNone}},
    {0x0082, {0, 1, 1, "DEVICE_LABEL", kText, kNone}},
    {0x0090, {0, 1, 0, "FACTORY_DEFAULTS", kNone, kNone}},
    {0x00A0, {0, 1, 0, "LANGUAGE_CAPABILITIES", kNone, kNone}},
    {0x00B0, {0, 1, 1, "LANGUAGE", kU16, kNone}},
    {0x00C0, {1, 1, 0, "SOFTWARE_VERSION_LABEL", kNone, kNone}},
    {0x00C1, {0, 1, 0, "BOOT_SOFTWARE_VERSION_ID", kNone, kNone}},
    {0x00C2, {0, 1, 0, "BOOT_SOFTWARE_VERSION_LABEL", kNone, kNone}},
    {0x00E0, {0, 1, 1, "DMX_PERSONALITY", kU8, kNone}},
    {0x00E1, {0, 1, 0, "DMX_PERSONALITY_DESCRIPTION", kNone, kU8}},
    {0x00F0, {1, 1, 1, "DMX_START_ADDRESS", kU16, kNone}},
    {0x0120, {0, 1, 0, "SLOT_INFO", kNone, kNone}},
    {0x0121, {0, 1, 0, "SLOT_DESCRIPTION", kNone, kNone}},
    {0x0122, {0, 1, 0, "DEFAULT_SLOT_VALUE", kNone, kNone}},
    {0x0200, {0, 1, 0, "SENSOR_DEFINITION", kNone, kU8}},
    {0x0201, {0, 1, 1, "SENSOR_VALUE", kU8, kU8}},
    {0x0202, {0, 0, 1, "RECORD_SENSORS", kU8, kNone}},
    {0x0400, {0, 1, 1, "DEVICE_HOURS", kU32, kNone}},
    {0x0401, {0, 1, 1, "LAMP_HOURS", kU32, kNone}},
    {0x0402, {0, 1, 1, "LAMP_STRIKES", kU32, kNone}},
    {0x0403, {0, 1, 1, "LAMP_STATE", kU8, kNone}},
    {0x0404, {0, 1, 1, "LAMP_ON_MODE", kU8, kNone}},
    {0x0405, {0, 1, 1, "DEVICE_POWER_CYCLES", kU32, kNone}},
    {0x0500, {0, 1, 1, "DISPLAY_INVERT", kU8, kNone}},
    {0x0501, {0, 1, 1, "DISPLAY_LEVEL", kU8, kNone}},
    {0x0600, {0, 1, 1, "PAN_INVERT", kU8, kNone}},
    {0x0601, {0, 1, 1, "TILT_INVERT", kU8, kNone}},
    {0x0602, {0, 1, 1, "PAN_TILT_SWAP", kU8, kNone}},
    {0x0603, {0, 1, 1, "REAL_TIME_CLOCK", kU64, kNone}},
    {0x1000, {1, 1, 1, "IDENTIFY_DEVICE", kU8, kNone}},
    {0x1001, {0, 0, 1, "RESET_DEVICE", kU8, kNone}},
    {0x1010, {0, 1, 1, "POWER_STATE", kU8, kNone}},
    {0x1020, {0, 1, 1, "PERFORM_SELFTEST", kU8, kNone}},
    {0x1021, {0, 1, 0, "SELF_TEST_DESCRIPTION", kNone, kU8}},
    {0x1030, {0, 0, 1, "CAPTURE_PRESET", kU64, kNone}},
    {0x1031, {0, 1, 1, "PRESET_PLAYBACK", kU32, kNone}},
};

const std::map<uint8_t, KVR_RdmConstant::sensorUnit> KVR_RdmConstant::sensorUnitMap = {
    {0, {"UNITS_NONE", "CONTACTS", ""}},
    {1,
     {"UNITS_CENTIGRADE", "TEMPERATURE",
      "\xC2\xB0"
      "C"}},
    {2, {"UNITS_VOLTS_DC", "VOLTAGE", "V(DC)"}},
    {3, {"UNITS_VOLTS_AC_PEAK", "VOLTAGE", "V(AC peak)"}},
    {4, {"UNITS_VOLTS_AC_RMS", "VOLTAGE", "V(AC rms)"}},
    {5, {"UNITS_AMPERE_DC", "CURRENT", "A(DC)"}},
    {6, {"UNITS_AMPERE_AC_PEAK", "CURRENT", "A(AC peak)"}},
    {7, {"UNITS_AMPERE_AC_RMS", "CURRENT", "A(AC rms)"}},
    {8, {"UNITS_HERTZ", "FREQUENCY", "Hz"}},
    {9, {"UNITS_OHM", "RESISTANCE", "Ohm"}},
    {10, {"UNITS_WATT", "POWER", "W"}},
    {11, {"UNITS_KILOGRAM", "MASS", "Kg"}},
    {12, {"UNITS_METERS", "LENGTH", "m"}},
    {13, {"UNITS_METERS_SQUARED", "AREA", "m2"}},
    {14, {"UNITS_METERS_CUBED", "VOLUME", "m3"}},
    {15, {"UNITS_KILOGRAMMES_PER_METER_CUBED", "DENSITY", "Kg.m3"}},
    {16, {"UNITS_METERS_PER_SECOND", "VELOCITY", "m.s"}},
    {17, {"UNITS_METERS_PER_SECOND_SQUARED", "ACCELERATION", "m.s2"}},
    {18, {"UNITS_NEWTON", "FORCE", "N"}},
    {19, {"UNITS_JOULE", "ENERGY", "J"}},
    {20, {"UNITS_PASCAL", "PRESSURE", "Pa"}},
    {21, {"UNITS_SECOND", "TIME", "s"}},
    {22, {"UNITS_DEGREE", "ANGLE", "\xC2\xB0"}},
    {23, {"UNITS_STERADIAN", "ANGLE", "sr"}},
    {24, {"UNITS_CANDELA", "LUMINOUS_INTENSITY", "cd"}},
    {25, {"UNITS_LUMEN", "LUMINOUS_FLUX", "lm"}},
    {26, {"UNITS_LUX", "ILLUMINANCE", "lx"}},
    {27, {"UNITS_IRE", "CHROMINANCE", "IRE"}},
    {28, {"UNITS_BYTE", "MEMORY", "Octet"}},
};

const std::map<uint8_t, KVR_RdmConstant::sensorUnitPrefix> KVR_RdmConstant::sensorUnitPrefixMap = {
    {0x00, {"PREFIX_NONE", ""}},           {0x01, {"PREFIX_DECI", ".10(^-1)"}},    {0x02, {"PREFIX_CENTI", ".10(^-2)"}},
    {0x03, {"PREFIX_MILLI", ".10(^-3)"}},  {0x04, {"PREFIX_MICRO", ".10(^-6)"}},   {0x05, {"PREFIX_NANO", ".10(^-9)"}},
    {0x06, {"PREFIX_PICO", ".10(^-12)"}},  {0x07, {"PREFIX_FEMPTO", ".10(^-15)"}}, {0x08, {"PREFIX_ATTO", ".10(^-18)"}},
    {0x09, {"PREFIX_ZEPTO", ".10(^-21)"}}, {0x0A, {"PREFIX_YOCTO", ".10(^-24)"}},  {0x11, {"PREFIX_DECA", ".10(^1)"}},
    {0x12, {"PREFIX_HECTO", ".10(^2)"}},   {0x13, {"PREFIX_KILO", ".10(^3)"}},     {0x14, {"PREFIX_MEGA", ".10(^6)"}},
    {0x15, {"PREFIX_GIGA", ".10(^9)"}},    {0x16, {"PREFIX_TERRA", ".10(^12)"}},   {0x17, {"PREFIX_PETA", ".10(^15)"}},
    {0x18, {"PREFIX_EXA", ".10(^18)"}},    {0x19, {"PREFIX_ZETTA", ".10(^21)"}},   {0x1A, {"PREFIX_YOTTA", ".10(^24)"}},
};

std::string KVR_RdmConstant::formatRdmPidClass(RdmPid pid) {
  auto entry = parameterMap.find(pid);
  if (entry != parameterMap.end()) return entry->second.name;
  return "Unknown<0x" + KVR_StringOf(static_cast<unsigned int>(pid), std::hex) + ">";
}

std::string KVR_RdmConstant::argTypeToString(KVR_Variant::VariantType type) {
  switch (type) {
    case KVR_Variant::BoolType:
      return "Bool";
    case KVR_Variant::UInt32Type:
      return "uint32_t";
    case KVR_Variant::UCharType:
      return "uint8_t";
    case KVR_Variant::UShortType:
      return "uint16_t";
    case KVR_Variant::UInt64Type:
      return "uint64_t";
    case KVR_Variant::StringType:
      return "KVR_String";
    default:
      return "NONE";
  }
}
