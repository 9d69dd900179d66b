/*
 * Carries a time trigger to and from a byte record and a "timeTrigger" XML element, and gives its
 * coded days and hours as text. A record is a kind byte, the kind's 16-bit values with the high
 * byte first, and a scene index of zero, one or two bytes. Each kind supplies its values as one
 * list, days first and then times, and the shared code here walks that list without knowing the
 * kind. Reading starts with a factory that picks the kind from the first byte or from the type
 * name; the new trigger then loads itself. Both loaders check the whole input before they change
 * the trigger.
 */
#include "kavrone/shows/KVR_TimeTrigger.h"

#include <new>

#include "kavrone/shows/KVR_TtBetween2DaySpecificHour.h"
#include "kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_ShowXml.h"
#include "shows/KVR_TimeTriggerKinds.h"

namespace {

// The row is the kind's day count less one, the column the day's place in the record. A kind
// without days has count 0, so the loops over its days do not run and no row is looked up.
const char* const DayChildNames[2][2] = {{"day", nullptr}, {"fromDay", "toDay"}};

// Bytes of the scene index in a format; -1 for an unknown format.
int sceneIndexBytes(KVR_TimeTrigger::Format format) {
  // The count doubles as the number of bytes the loader shifts in, so a new format needs its case
  // here and a matching branch in exportToByteArray.
  switch (format) {
    case KVR_TimeTrigger::NoSceneFormat:
      return 0;
    case KVR_TimeTrigger::OneByteFormat:
      return 1;
    case KVR_TimeTrigger::TwoBytesFormat:
      return 2;
  }
  return -1;
}

// Text for the day part of a coded day: 0 is empty, 1 to 31 a day of the month, 32 to 38 Sunday to
// Saturday. 34 gives week[2], "Tuesday". The day must not exceed 38, the end of the week table.
std::string dayTableEntry(unsigned day) {
  if (day == 0) return "";
  if (day <= 31) return "Day" + std::to_string(day);
  static const char* const week[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return week[day - 32];
}

}  // namespace

// Indexed by the month part of a coded day, where 0 stands for every month and 1 to 12 for January
// to December.
const std::string KVR_TimeTrigger::MonthName[13] = {"EveryMonth", "January",  "February", "March",  "April",
                                                    "May",        "June",     "July",     "August", "September",
                                                    "October",    "November", "December"};

const std::string KVR_TimeTrigger::DayName[39] = {
    dayTableEntry(0),  dayTableEntry(1),  dayTableEntry(2),  dayTableEntry(3),  dayTableEntry(4),  dayTableEntry(5),
    dayTableEntry(6),  dayTableEntry(7),  dayTableEntry(8),  dayTableEntry(9),  dayTableEntry(10), dayTableEntry(11),
    dayTableEntry(12), dayTableEntry(13), dayTableEntry(14), dayTableEntry(15), dayTableEntry(16), dayTableEntry(17),
    dayTableEntry(18), dayTableEntry(19), dayTableEntry(20), dayTableEntry(21), dayTableEntry(22), dayTableEntry(23),
    dayTableEntry(24), dayTableEntry(25), dayTableEntry(26), dayTableEntry(27), dayTableEntry(28), dayTableEntry(29),
    dayTableEntry(30), dayTableEntry(31), dayTableEntry(32), dayTableEntry(33), dayTableEntry(34), dayTableEntry(35),
    dayTableEntry(36), dayTableEntry(37), dayTableEntry(38)};

KVR_TimeTrigger::KVR_TimeTrigger() : KVR_Object("KVR_TimeTrigger") {}

KVR_TimeTrigger::~KVR_TimeTrigger() = default;

// Must agree with what exportToByteArray appends. Five values with a two-byte scene index take 1 +
// 10 + 2 = 13 bytes. An unknown format gives 0, which no real record can have because of its kind
// byte.
unsigned KVR_TimeTrigger::getMemorySize(const Format& format) const {
  int indexBytes = sceneIndexBytes(format);
  if (indexBytes < 0) return 0;
  return 1 + 2 * static_cast<unsigned>(pRecordValues().size()) + static_cast<unsigned>(indexBytes);
}

// Appends to the vector without clearing it, so several records can follow each other. An unknown
// format is turned down before a byte is added.
bool KVR_TimeTrigger::exportToByteArray(std::vector<uint8_t>& bytes, const Format& format) const {
  int indexBytes = sceneIndexBytes(format);
  if (indexBytes < 0) return false;
  bytes.push_back(pKindByte());
  for (uint16_t value : pRecordValues()) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  if (indexBytes == 1) {
    // A larger index would lose its high bits in the cast and point at another scene.
    // NoSceneFormat has no such limit, as the index is not written at all.
    if (m_sceneIndex >= 256) {
      return KVR_FAIL(KVR_Error_OutOfBounds, "");
    }
    bytes.push_back(static_cast<uint8_t>(m_sceneIndex));
  } else if (indexBytes == 2) {
    if (m_sceneIndex >= 65536) {
      return KVR_FAIL(KVR_Error_OutOfBounds, "");
    }
    bytes.push_back(static_cast<uint8_t>(m_sceneIndex >> 8));
    bytes.push_back(static_cast<uint8_t>(m_sceneIndex));
  }
  return true;
}

// Reads one record at offset and moves offset past it, ready for the next one. On failure the
// trigger and offset stay as they were.
bool KVR_TimeTrigger::loadFromByteArray(const std::vector<uint8_t>& bytes, unsigned& offset, const Format& format) {
  int indexBytes = sceneIndexBytes(format);
  // The current values serve just for their number, which is fixed by the kind and gives the
  // length to expect.
  size_t valueCount = pRecordValues().size();
  size_t recordBytes = 1 + 2 * valueCount;
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (offset >= bytes.size() || bytes.size() - offset < recordBytes) return false;
  if (!pIsOwnKindByte(bytes[offset])) return false;
  if (indexBytes < 0) return false;
  if (bytes.size() - offset - recordBytes < static_cast<size_t>(indexBytes)) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  size_t at = offset + 1;
  std::vector<uint16_t> values(valueCount);
  for (uint16_t& value : values) {
    // High byte first: 0x02 0xD0 becomes 720.
    value = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
    at += 2;
  }
  unsigned sceneIndex = 0;
  // With no scene bytes in the format the loop does not run and the scene index becomes 0.
  for (int i = 0; i < indexBytes; ++i) sceneIndex = sceneIndex << 8 | bytes[at++];
  pSetRecordValues(values);
  m_sceneIndex = sceneIndex;
  offset = static_cast<unsigned>(at);
  return true;
}

// Makes the kind named by the byte at offset and lets it load the record. The byte is looked at
// without moving offset, since loadFromByteArray reads and checks it again. The caller owns the
// result; null comes back for the end of the data, an unknown kind, lack of memory or a record
// that does not load.
KVR_TimeTrigger* KVR_TimeTrigger::createFromByteArray(const std::vector<uint8_t>& bytes, unsigned& offset,
                                                      const Format& format) {
  if (offset >= bytes.size()) return nullptr;
  KVR_TimeTrigger* trigger = nullptr;
  // The high digit tells the days: 4 every day, 2 one day, 1 between two days. The low digit tells
  // the time: 2 a fixed hour, 4 an hour relative to the sun, 1 a repetition.
  switch (bytes[offset]) {
    case 0x42:
    case 0x44:
      trigger = new (std::nothrow) KVR_TtEveryDaySpecificHour;
      break;
    case 0x22:
    case 0x24:
      trigger = new (std::nothrow) KVR_TtSpecificDaySpecificHour;
      break;
    case 0x12:
    case 0x14:
      trigger = new (std::nothrow) KVR_TtBetween2DaySpecificHour;
      break;
    case 0x41:
      trigger = new (std::nothrow) KVR_TtEveryDayBetween2hourRepeatedly;
      break;
    case 0x21:
      trigger = new (std::nothrow) KVR_TtSpecificDayBetween2hourRepeatedly;
      break;
    case 0x11:
      trigger = new (std::nothrow) KVR_TtBetween2dayBetween2hourRepeatedly;
      break;
    default:
      return nullptr;
  }
  if (!trigger) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  if (!trigger->loadFromByteArray(bytes, offset, format)) {
    delete trigger;
    return nullptr;
  }
  return trigger;
}

// A coded day is month * 100 + day. 1225 gives "December Day25" and 738 gives "July Saturday".
std::string KVR_TimeTrigger::CodedDayToString(uint16_t codedDay) {
  unsigned month = codedDay / 100;
  unsigned day = codedDay % 100;
  if (month >= 13) return "Unknown Month";
  if (day > 38) return "Unknown Days";
  return MonthName[month] + " " + DayName[day];
}

// The low bits count minutes. Under one sun flag they are an offset around 720, so that times
// before the event need no sign: 0x0800 + 750 gives "Sunrise + 0:30" and 0x0800 + 690 gives
// "Sunrise - 0:30". Minutes are not padded, so 485 gives "8:5".
std::string KVR_TimeTrigger::CodedHourToString(uint16_t codedHour) {
  unsigned flags = codedHour & 0x1800;
  std::string text;
  unsigned minutes = codedHour;
  if (flags == 0x0800 || flags == 0x1000) {
    text = flags == 0x0800 ? "Sunrise" : "Sunset";
    minutes = codedHour & 0xE7FF;
    if (minutes >= 720) {
      text += " + ";
      minutes -= 720;
    } else {
      text += " - ";
      minutes = 720 - minutes;
    }
  }
  return text + std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60);
}

// The returned element is not linked to a document and belongs to the caller. Null means that the
// element could not be allocated.
xmlNode* KVR_TimeTrigger::toXmlNode() {
  xmlNode* node = xmlNewNode(nullptr, BAD_CAST "timeTrigger");
  if (!node) return nullptr;
  xmlNewProp(node, BAD_CAST "type", BAD_CAST pXmlType());
  KVR_ShowXml::addNumberChild(node, "scene", m_sceneIndex);
  std::vector<uint16_t> values = pRecordValues();
  unsigned days = pDayCount();
  for (unsigned i = 0; i < days; ++i) KVR_ShowXml::addNumberChild(node, DayChildNames[days - 1][i], values[i]);
  pAppendTimeChildren(node);
  return node;
}

// Children may come in any order, and unknown ones are passed over. A missing child counts as 0, a
// repeated one takes its last value, and a missing type attribute is accepted.
bool KVR_TimeTrigger::fromXmlNode(xmlNode* node) {
  if (!KVR_ShowXml::isElement(node, "timeTrigger"))
    return KVR_ShowXml::refuse("a time trigger must be \"timeTrigger\"");
  std::string type;
  if (KVR_ShowXml::attributeOf(node, "type", type) && type != pXmlType()) {
    return KVR_ShowXml::refuse("time trigger of type \"" + type + "\" read as " + pXmlType());
  }
  unsigned days = pDayCount();
  std::vector<std::string> timeNames = pTimeChildNames();
  uint64_t sceneIndex = 0;
  std::vector<uint64_t> dayValues(days, 0);
  std::vector<uint64_t> timeValues(timeNames.size(), 0);
  for (xmlNode* child = node->children; child; child = child->next) {
    if (!KVR_ShowXml::isElement(child)) continue;
    if (KVR_ShowXml::hasName(child, "scene")) {
      if (!KVR_ShowXml::readUnsigned(child, UINT32_MAX, sceneIndex)) return false;
      continue;
    }
    for (unsigned i = 0; i < days; ++i) {
      // The 16-bit limit here and on the times below lets the later narrowing keep each value
      // whole.
      if (KVR_ShowXml::hasName(child, DayChildNames[days - 1][i]) &&
          !KVR_ShowXml::readUnsigned(child, UINT16_MAX, dayValues[i])) {
        return false;
      }
    }
    for (size_t i = 0; i < timeNames.size(); ++i) {
      if (KVR_ShowXml::hasName(child, timeNames[i].c_str()) &&
          !KVR_ShowXml::readUnsigned(child, UINT16_MAX, timeValues[i])) {
        return false;
      }
    }
  }
  std::vector<uint16_t> times;
  if (!pTimesFromXml(timeValues, times)) {
    return KVR_ShowXml::refuse(std::string("the times of a ") + pXmlType() + " time trigger do not fit");
  }
  // Days must come before times, the order pSetRecordValues expects.
  std::vector<uint16_t> values(dayValues.begin(), dayValues.end());
  values.insert(values.end(), times.begin(), times.end());
  pSetRecordValues(values);
  m_sceneIndex = static_cast<unsigned>(sceneIndex);
  return true;
}

// Sun flags go through the division with the minutes: 2798, which is 0x0800 + 750, is written as
// hour 46 and minute 38, and pCodedFromHourAndMinute puts 2798 together again.
void KVR_TimeTrigger::pAppendHourAndMinute(xmlNode* node, const char* hourName, const char* minuteName,
                                           uint16_t value) {
  KVR_ShowXml::addNumberChild(node, hourName, value / 60);
  KVR_ShowXml::addNumberChild(node, minuteName, value % 60);
}

bool KVR_TimeTrigger::pCodedFromHourAndMinute(uint64_t hour, uint64_t minute, uint16_t& value) {
  // Hours above 23 must pass, as they carry the sun flags. The highest accepted pair is 1092 and
  // 15, which gives 65535.
  if (minute > 59 || hour * 60 + minute > UINT16_MAX) return false;
  value = static_cast<uint16_t>(hour * 60 + minute);
  return true;
}

std::string KVR_TimeTrigger::pScenePrefix() const {
  return "Scene " + std::to_string(m_sceneIndex);
}

// Gives an unfilled trigger that the caller owns and loads. The names must match what pXmlType
// gives for the same kind, or fromXmlNode refuses the element.
KVR_TimeTrigger* KVR_CreateTimeTriggerForXmlType(const std::string& type, bool& known) {
  known = true;
  KVR_TimeTrigger* trigger = nullptr;
  if (type == "EveryDay") {
    trigger = new (std::nothrow) KVR_TtEveryDaySpecificHour;
  } else if (type == "SpecificDay") {
    trigger = new (std::nothrow) KVR_TtSpecificDaySpecificHour;
  } else if (type == "Between2DaySpecificHour") {
    trigger = new (std::nothrow) KVR_TtBetween2DaySpecificHour;
  } else if (type == "EveryDayBetween2hourRepeatedly") {
    trigger = new (std::nothrow) KVR_TtEveryDayBetween2hourRepeatedly;
  } else if (type == "SpecificDayBetween2hourRepeatedly") {
    trigger = new (std::nothrow) KVR_TtSpecificDayBetween2hourRepeatedly;
  } else if (type == "Between2dayBetween2hourRepeatedly") {
    trigger = new (std::nothrow) KVR_TtBetween2dayBetween2hourRepeatedly;
  } else {
    known = false;
    return nullptr;
  }
  if (!trigger) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  return trigger;
}
