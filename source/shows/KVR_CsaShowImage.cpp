/*
 * Writes a whole show as one image for the device and loads it back, in layout version 2 or 3. The
 * size methods repeat the layout of the exporters, and the size is written into the head before
 * the rest exists, so a change to the layout has to be made in both. Scenes are found through
 * tables of offsets counted from the first byte of the image. Loading goes from front to back,
 * checks that blocks fit before reading them and attaches the triggers last, when the scenes
 * exist. A failed load can leave the show partly replaced.
 */
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_CsaImageBytes.h"

using namespace KVR_CsaImageBytes;

namespace {

// The length of a name is stored in one byte.
constexpr unsigned MaxNameBytes = 255;

// Gives the next multiple at or above the value: 13 becomes 16 for a multiple of 4, and 16 stays
// 16. The multiple must not be 0.
uint64_t roundUp(uint64_t value, uint64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Both the size calculation and the export take names from here, so they agree on the length. The
// limit counts bytes of UTF-8, not characters.
std::string storedName(const KVR_CsaScene& scene) {
  std::string name = scene.getName().toUtf8String();
  if (name.size() > MaxNameBytes) name.resize(MaxNameBytes);
  return name;
}

// Sets the load error, logs the position and returns false, so that a loader can refuse and return
// in one statement.
bool refuseImage(const KVR_Object& show, const std::string& line, unsigned index, size_t size) {
  show.setErrorD(KVR_Error_ShowLoadFailed, "", true, __FILE__, __LINE__);
  show.logErrorLine(line + std::to_string(index) + ", data.size: " + std::to_string(size));
  return false;
}

// Scene records of a well-formed image do not overlap, so together they hold
// at most the image's bytes; a table that points many entries at one record
// is refused before it can make the reader build more than the data holds.
bool withinBudget(uint64_t& used, const KVR_CsaScene& scene, KVR_CSA_ShowVersion version, size_t available) {
  // The sum runs over the calls of one load. In an image of 1000 bytes, two entries pointing at
  // the same 600-byte record come to 1200 and the second is refused.
  used += scene.getMemorySize(version);
  return used <= available;
}

}  // namespace

unsigned KVR_CsaShow::getMemorySize(const KVR_CsaSpecification& spec) {
  if (spec.getVersion() == 0x102) return getMemorySizeV2();
  if (spec.getVersion() == 0x103) return getMemorySizeV3(spec);
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

unsigned KVR_CsaShow::getMemorySizeV2() {
  // An odd channels count is made even by the export, one value per step.
  bool odd = getChannelsCount() % 2 != 0;
  // Head of 12 bytes, 2 per port trigger, the time triggers, one attribute per channel and 2 per
  // table entry. With 3 channels, no triggers and one scene of one step this is 12 + 4 + 2, and
  // the record adds 6 + 4 + 4, which makes 32.
  uint64_t size = 12 + 2 * uint64_t{getPortTriggerList().size()} +
                  getTimeTriggersMemorySize(getTimeTriggerList(), KVR_TimeTrigger::OneByteFormat) +
                  roundUp(getChannelsCount(), 2) + 2 * uint64_t{m_scenes.size()};
  for (const auto& [number, scene] : m_scenes) {
    if (scene) size += roundUp(scene->getMemorySize(2) + (odd ? scene->getStepsCount() : 0), 2);
  }
  // Capped rather than wrapped, so a huge show cannot look small.
  return static_cast<unsigned>(std::min<uint64_t>(size, UINT32_MAX));
}

// Adds the automatic blackout scene if the specification wants one and the show has none, as
// exportToByteArray_V3 puts one in for the export.
unsigned KVR_CsaShow::getMemorySizeV3(const KVR_CsaSpecification& spec) {
  return pMemorySizeV3(spec, spec.hasAutomaticBlackoutScene() && !getBlackoutScene());
}

// The blocks are added in the order they are written, because the rounding between them depends on
// the position reached. The flag adds a blackout scene that is not in the map; pExportV3 passes
// false, as by then it is in the map and counted with the others.
unsigned KVR_CsaShow::pMemorySizeV3(const KVR_CsaSpecification& spec, bool withAutomaticBlackout) {
  uint64_t size = 28 + 4 * uint64_t{getPortTriggerListV3().size()} +
                  getTimeTriggersMemorySize(getTimeTriggerList(), KVR_TimeTrigger::TwoBytesFormat);
  size = roundUp(size, 4) + 2 * uint64_t{getChannelsCount()};
  // The image holds one record per entry of the MSB map; the LSB map is
  // shorter when pairs share an LSB channel.
  size = roundUp(size, 4) + 4 * uint64_t{getMsbMap().size()};
  size = roundUp(size, 4) + 4 * uint64_t{getSceneCount()};
  size = roundUp(size, 4);
  for (const auto& [number, scene] : m_scenes) {
    // One byte for the length in front of the name.
    if (scene && !isSpecialIndex(number)) size += storedName(*scene).size() + 1;
  }
  // The added 1 is the zero byte that closes the names. Names of 5 and 3 bytes take 6 + 4 + 1 = 11
  // bytes, rounded up to 12.
  size = roundUp(size + 1, 2);
  KVR_CSA_ShowVersion version = spec.getShowFormatVersion();
  for (const auto& [number, scene] : m_scenes) {
    if (scene) size += roundUp(scene->getMemorySize(version), 2);
  }
  // A head of 6 bytes and one step with 6 bytes of times and one value per channel: 112 bytes for
  // 100 channels.
  if (withAutomaticBlackout) size = roundUp(size + getChannelsCount() + 12, 2);
  return static_cast<unsigned>(std::min<uint64_t>(size, UINT32_MAX));
}

bool KVR_CsaShow::exportToByteArray(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec) {
  if (spec.getVersion() == 0x102) return exportToByteArray_V2(out, spec);
  if (spec.getVersion() == 0x103) return exportToByteArray_V3(out, spec);
  return KVR_FAIL(KVR_Error_InternalError, "Unknown CSA version");
}

// Appends to out as it checks, so after a refusal out can hold the beginning of an image and must
// not be used.
bool KVR_CsaShow::exportToByteArray_V2(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec) {
  Endianness order = spec.getEndianness();
  size_t start = out.size();
  put8(out, 2);
  put8(out, 5);
  put8(out, 0);
  // The head holds half the channels count, so an odd count is raised by one: 3 becomes 4. This
  // changes the show itself, and it comes before the size is worked out because the size depends
  // on it.
  if (getChannelsCount() % 2 != 0) setChannelsCount(getChannelsCount() + 1);
  if (getChannelsCount() == 0 || getChannelsCount() > 512) {
    // Byte 3 holds C / 2 - 1.
    return KVR_FAIL(KVR_Error_CsaShowTooManyChannels, "");
  }
  put8(out, getChannelsCount() / 2 - 1);
  unsigned size = getMemorySizeV2();
  // Whole units of 1024 bytes, rounded down but at least 1: 1500 bytes give 1 and 3000 give 2.
  unsigned kib = std::max(1U, size / 1024);
  if (kib > 255) {
    KVR_SET_ERROR(KVR_Error_ShowTooBig, "");
    logErrorLine("[KVR_CsaShow::exportToByteArray_V2] Show is bigger than 255*1024 !!");
    return false;
  }
  put8(out, kib);
  put8(out, 0);
  if (m_scenes.size() > 65535) {
    KVR_SET_ERROR(KVR_Error_TooManyScenes, "");
    logErrorLine("[KVR_CsaShow::exportToByteArray_V2] There is more than 65535 scenes!!");
    return false;
  }
  for (const auto& [number, scene] : m_scenes) {
    // The port-trigger table holds scene numbers in 16 bits.
    if (number > 0xFFFF) {
      return KVR_FAIL(KVR_Error_OutOfBounds, "scene number beyond 65535");
    }
  }
  put16(out, static_cast<unsigned>(m_scenes.size()), order);
  std::vector<uint16_t> ports = getPortTriggerList();
  if (ports.size() > 255) {
    // The entry count is one byte: port trigger 256 cannot be stored.
    return KVR_FAIL(KVR_Error_ShowTooBig, "Show contains too much port triggers");
  }
  put8(out, static_cast<unsigned>(ports.size()));
  std::vector<KVR_TimeTrigger*> triggers = getTimeTriggerList();
  if (triggers.size() > 255) {
    KVR_SET_ERROR(KVR_Error_TooManyTimeTriggers, "");
    logErrorLine("[KVR_CsaShow::exportToByteArray_V2] There is more than 255 time trigger!!");
    return false;
  }
  put8(out, static_cast<unsigned>(triggers.size()));
  // The loader uses this length to find the channel attributes, even when it cannot read a
  // trigger.
  put16(out, getTimeTriggersMemorySize(triggers, KVR_TimeTrigger::OneByteFormat), order);
  // The port number is not written: the place in the table stands for it, the first entry being
  // port 1.
  for (uint16_t scene : ports) put16(out, scene, order);
  for (const KVR_TimeTrigger* trigger : triggers) {
    if (trigger && !trigger->exportToByteArray(out, KVR_TimeTrigger::OneByteFormat)) return false;
  }
  for (unsigned c = 0; c < getChannelsCount(); ++c) put8(out, channelSetting(c).exportAttributeV2());
  size_t table = out.size();
  // The table is reserved with zeros and filled in as the scenes are placed, since their offsets
  // are not known before.
  out.resize(out.size() + 2 * m_scenes.size(), 0);
  for (const auto& [number, scene] : m_scenes) {
    if (!scene) continue;
    // Offsets are stored in units of 2 bytes, so a record at byte 600 is written as 300. Records
    // must therefore start at even positions; the even channels count keeps their own length even.
    set16(out, table, static_cast<unsigned>((out.size() - start) / 2), order);
    table += 2;
    if (!scene->exportToByteArray(out, 2, order)) return false;
  }
  return true;
}

// Puts an automatic blackout scene into the map for the time of the export when the device expects
// one and the show has none. The result is kept in a variable so that the scene is taken out again
// after a failure too.
bool KVR_CsaShow::exportToByteArray_V3(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec) {
  if (!prepareChannelsForExport()) return false;
  KVR_CsaScene* automatic = nullptr;
  if (spec.hasAutomaticBlackoutScene() && !getBlackoutScene()) {
    automatic = KVR_CsaScene::buildBlackoutScene(this);
    if (!automatic) return false;
    m_scenes[BlackoutSceneIndex] = automatic;
  }
  bool done = pExportV3(out, spec);
  if (automatic) {
    // Taken out of the map before it is deleted, so the show does not keep a pointer to a freed
    // scene.
    m_scenes.erase(BlackoutSceneIndex);
    automatic->deleteAndCleanContents();
    delete automatic;
  }
  return done;
}

bool KVR_CsaShow::pExportV3(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec) {
  size_t start = out.size();
  // Bytes may stand in out before the image, so offsets are measured from the place where it
  // starts.
  auto length = [&]() { return static_cast<uint32_t>(out.size() - start); };
  put8(out, 3);
  put8(out, 0);
  if (getChannelsCount() >= 65535) {
    return KVR_FAIL(KVR_Error_CsaShowTooManyChannels, "");
  }
  for (const auto& [number, scene] : m_scenes) {
    // Numbers stored in 16 bits; 0xFFFD and 0xFFFF would have no name and
    // shift the names of the scenes after them.
    if (number > 0xFFFF || number == NotSetSceneIndex || number == LastPlayedSceneIndex) {
      return KVR_FAIL(KVR_Error_OutOfBounds, "scene number the image cannot hold");
    }
  }
  put16(out, getChannelsCount());
  put32(out, pMemorySizeV3(spec, false));
  // Bytes 8 and 9 of the image, which readStartSceneFromDevice reads on their own; the fields
  // before it must keep their sizes.
  put16(out, m_startScene & 0xFFFF);
  if (getSceneCount() > 65535) {
    KVR_SET_ERROR(KVR_Error_TooManyScenes, "");
    logErrorLine("[KVR_CsaShow::exportToByteArray_V3] There is more than 65535 scenes!!");
    return false;
  }
  // The blackout scene is not in this count, as it has an offset field of its own instead of a
  // table entry.
  put16(out, getSceneCount());
  std::multimap<uint16_t, uint16_t> ports = getPortTriggerListV3();
  if (ports.size() >= 65536) {
    return KVR_FAIL(KVR_Error_ShowTooBig, "Show contains too much port triggers");
  }
  put16(out, static_cast<unsigned>(ports.size()));
  std::vector<KVR_TimeTrigger*> triggers = getTimeTriggerList();
  if (triggers.size() >= 65536) {
    KVR_SET_ERROR(KVR_Error_TooManyTimeTriggers, "");
    logErrorLine("[KVR_CsaShow::exportToByteArray_V3] There is more than 65536 time triggers!!");
    return false;
  }
  put16(out, static_cast<unsigned>(triggers.size()));
  put32(out, getTimeTriggersMemorySize(triggers, KVR_TimeTrigger::TwoBytesFormat));
  // The place is remembered and filled in when the blackout scene is written. It stays 0 without
  // one, which cannot be mistaken for an offset because the head lies there.
  size_t blackoutOffset = out.size();
  put32(out, 0);
  if (getMsbMap().size() > 65535) {
    KVR_SET_ERROR(KVR_Error_ShowTooBig, "");
    logErrorLine("[KVR_CsaShow::exportToByteArray_V3] There is more than 65536 fine channels!!");
    return false;
  }
  put16(out, static_cast<unsigned>(getMsbMap().size()));
  // Two zero bytes bring the head to the 28 bytes that the size calculation and the loader count
  // on.
  put16(out, 0);
  // Unlike version 2 the port number is stored, so ports may have gaps and several scenes may
  // share one.
  for (const auto& [port, scene] : ports) {
    put16(out, port);
    put16(out, scene);
  }
  for (const KVR_TimeTrigger* trigger : triggers) {
    if (trigger && !trigger->exportToByteArray(out, KVR_TimeTrigger::TwoBytesFormat)) return false;
  }
  // Padding matches the rounding to 4 in pMemorySizeV3 and the alignment step in the loader.
  padTo(out, 4);
  for (unsigned c = 0; c < getChannelsCount(); ++c) {
    std::array<uint8_t, 2> attributes = channelSetting(c).exportAttributesV3();
    out.insert(out.end(), attributes.begin(), attributes.end());
  }
  padTo(out, 4);
  for (const auto& [msb, lsb] : getMsbMap()) {
    put16(out, msb);
    put16(out, lsb);
  }
  size_t table = out.size();
  // Room for one 32-bit offset per scene, filled in below once the position of a record is known.
  out.resize(out.size() + 4 * size_t{getSceneCount()}, 0);
  for (const auto& [number, scene] : m_scenes) {
    // Names and offsets are written by two loops over the same map that skip the same null
    // entries. The loader relies on that order to pair a name with its scene.
    if (!scene || isSpecialIndex(number)) continue;
    std::string name = storedName(*scene);
    put8(out, static_cast<unsigned>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }
  put8(out, 0);
  if (length() % 2 != 0) put8(out, 0);
  for (const auto& [number, scene] : m_scenes) {
    if (!scene) continue;
    if (number == BlackoutSceneIndex) {
      // The blackout offset goes into the head, and the table position does not move on for it.
      set32(out, blackoutOffset, length());
    } else {
      set32(out, table, length());
      table += 4;
    }
    if (!scene->exportToByteArray(out, 3, LittleEndian)) return false;
    // With 3 channels and one step a record has 6 + 6 + 3 = 15 bytes and is padded to 16.
    if (length() % 2 != 0) put8(out, 0);
  }
  return true;
}

// The first byte of the image picks the layout, not the version of the specification. This lets
// reIndexStoredShow load a show in another version than the one the device now uses.
bool KVR_CsaShow::loadFromByteArray(const std::vector<uint8_t>& in, const KVR_CsaSpecification& spec, unsigned index) {
  // Catches empty data as well, before the version byte is read.
  if (index >= in.size()) {
    return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray] parse error 1, index: ", index, in.size());
  }
  if (in[index] == 2) return loadFromByteArray_V2(in, spec.getEndianness(), index);
  if (in[index] == 3) {
    // Version 3 images do not hold the numbers of their scenes; this index supplies them.
    std::unique_ptr<KVR_SceneIndex> sceneIndex(spec.createSceneIndex());
    if (!sceneIndex) {
      return KVR_FAIL(KVR_Error_InternalError, "");
    }
    return loadFromByteArray_V3(in, sceneIndex.get(), index);
  }
  KVR_SET_ERROR(KVR_Error_ShowLoadFailed, "unknown Show version");
  logErrorLine("[KVR_CsaShow::loadFromByteArray] unknown show version");
  return false;
}

bool KVR_CsaShow::loadFromByteArray_V2(const std::vector<uint8_t>& in, Endianness order, unsigned index) {
  if (!fits(in, index, 12)) {
    return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V2] parse error 1, index: ", index, in.size());
  }
  // Byte 2 counts pairs of channels before the first one: 0 means channel 1 and 3 means channel 7.
  setFisrtChannel(2 * in[index + 2] + 1);
  // The reverse of C / 2 - 1 in the export: 0 gives 2 channels and 255 gives 512.
  unsigned channels = 2 * in[index + 3] + 2;
  unsigned sceneCount = get16(in, index + 6, order);
  unsigned portCount = in[index + 8];
  unsigned triggerCount = in[index + 9];
  unsigned triggerBytes = get16(in, index + 10, order);
  uint64_t at = uint64_t{index} + 12;
  if (!fits(in, at, 2 * uint64_t{portCount})) {
    return refuseImage(*this, "[KVR_CsaScene::loadFromByteArray_V2] parse error 2, index: ", index, in.size());
  }
  std::vector<uint16_t> ports;
  for (unsigned i = 0; i < portCount; ++i, at += 2) ports.push_back(get16(in, at, order));
  std::vector<std::unique_ptr<KVR_TimeTrigger>> triggers;
  // Reading the triggers moves this copy of the position, so the start of their block is still
  // known afterwards.
  unsigned offset = static_cast<unsigned>(at);
  for (unsigned i = 0; i < triggerCount; ++i) {
    KVR_TimeTrigger* trigger = KVR_TimeTrigger::createFromByteArray(in, offset, KVR_TimeTrigger::OneByteFormat);
    if (!trigger) {
      // The length of an unreadable record is unknown: the records after it
      // cannot be found either, and the attributes are found by the size.
      logErrorLine("[KVR_CsaShow::loadFromByteArray_V2]Unable to load a TimeTrger");
      break;
    }
    triggers.emplace_back(trigger);
  }
  // The stored length is used, not the place where reading stopped, because the loop above may
  // have ended early.
  at += triggerBytes;
  if (!fits(in, at, channels)) {
    return refuseImage(*this, "[KVR_CsaScene::loadFromByteArray_V2] parse error 3, index: ", index, in.size());
  }
  setChannelsCount(0);
  setChannelsCount(channels);
  for (unsigned c = 0; c < channels; ++c) channelSetting(c).loadAttributeV2(in[at + c]);
  at += channels;
  m_scenes.clear();
  if (!fits(in, at, 2 * uint64_t{sceneCount})) {
    return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V2] parse error 4, index: ", index, in.size());
  }
  uint64_t used = 0;
  for (unsigned i = 0; i < sceneCount; ++i) {
    // Table entries count units of 2 bytes from the start of the image, so 300 means byte 600.
    unsigned record = index + 2 * unsigned{get16(in, at + 2 * i, order)};
    KVR_CsaScene* scene = new (std::nothrow) KVR_CsaScene(this);
    if (!scene) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    // Scenes are numbered by their place in the table, starting at 1. The scene enters the map
    // before it is loaded, so that cleaning the show frees it if loading fails.
    m_scenes[i + 1] = scene;
    if (!scene->loadFromByteArray(in, 2, order, record)) return false;
    if (!withinBudget(used, *scene, 2, in.size() - index)) {
      return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V2] overlapping scenes, index: ", index, in.size());
    }
  }
  for (std::unique_ptr<KVR_TimeTrigger>& trigger : triggers) {
    KVR_CsaScene* scene = getScene(trigger->getSceneIndex());
    // The scene takes over the trigger only when it is found; a trigger naming an unknown scene is
    // freed with the list.
    if (scene) scene->addTimeTrigger(trigger.release());
  }
  for (unsigned i = 0; i < ports.size(); ++i) {
    KVR_CsaScene* scene = getScene(ports[i]);
    // The first entry belongs to port 1. A scene that stands in several entries keeps the last
    // port.
    if (scene) scene->setPortTrigger(static_cast<uint16_t>(i + 1));
  }
  return true;
}

bool KVR_CsaShow::loadFromByteArray_V3(const std::vector<uint8_t>& in, KVR_SceneIndex* sceneIndex, unsigned index) {
  if (!fits(in, index, 28)) {
    return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] parse error 1, index: ", index, in.size());
  }
  unsigned channels = get16(in, index + 2);
  uint64_t memorySize = get32(in, index + 4);
  m_startScene = get16(in, index + 8);
  unsigned sceneCount = get16(in, index + 10);
  unsigned portCount = get16(in, index + 12);
  unsigned triggerCount = get16(in, index + 14);
  uint32_t blackout = get32(in, index + 20);
  unsigned pairCount = get16(in, index + 24);
  uint64_t at = uint64_t{index} + 28;
  // Aligns relative to the start of the image, not of the data: with the image at 2 and the
  // position at 33, 31 bytes are rounded up to 32 and the position becomes 34.
  auto align4 = [&]() { at = index + roundUp(at - index, 4); };
  if (!fits(in, at, 4 * uint64_t{portCount})) {
    return refuseImage(*this, "[KVR_CsaScene::loadFromByteArray_V3] parse error 2, index: ", index, in.size());
  }
  std::vector<std::pair<uint16_t, uint16_t>> ports;
  for (unsigned i = 0; i < portCount; ++i, at += 4) ports.emplace_back(get16(in, at), get16(in, at + 2));
  std::vector<std::unique_ptr<KVR_TimeTrigger>> triggers;
  unsigned offset = static_cast<unsigned>(at);
  for (unsigned i = 0; i < triggerCount; ++i) {
    KVR_TimeTrigger* trigger = KVR_TimeTrigger::createFromByteArray(in, offset, KVR_TimeTrigger::TwoBytesFormat);
    // Here an unreadable trigger ends the load, unlike in version 2: the next block is found from
    // the place where the triggers end, not from their stored length.
    if (!trigger) {
      KVR_SET_ERROR(KVR_Error_ShowLoadFailed, "");
      logErrorLine("[KVR_CsaShow::loadFromByteArray_V3]Unable to load a time trigger");
      return false;
    }
    triggers.emplace_back(trigger);
  }
  at = offset;
  align4();
  if (!fits(in, at, 2 * uint64_t{channels})) {
    return refuseImage(*this, "[KVR_CsaScene::loadFromByteArray_V3] parse error 3, index: ", index, in.size());
  }
  setChannelsCount(0);
  setChannelsCount(channels);
  uint16_t deviceCounter = 0;
  for (unsigned c = 0; c < channels; ++c) channelSetting(c).loadAttributesV3(&in[at + 2 * c], deviceCounter);
  at += 2 * uint64_t{channels};
  align4();
  if (!fits(in, at, 4 * uint64_t{pairCount})) {
    return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] parse error 4, index: ", index, in.size());
  }
  for (unsigned i = 0; i < pairCount; ++i, at += 4) addHighPrecisionChannel(get16(in, at), get16(in, at + 2));
  align4();
  m_scenes.clear();
  uint64_t table = at;
  // The names follow the offset table directly, and the loop over the scenes reads both side by
  // side.
  uint64_t names = table + 4 * uint64_t{sceneCount};
  if (!fits(in, table, 4 * uint64_t{sceneCount})) {
    return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] parse error 5, index: ", index, in.size());
  }
  // Names must lie within the data and within the size the image gives for itself, whichever ends
  // first.
  uint64_t nameLimit = std::min<uint64_t>(in.size(), uint64_t{index} + memorySize);
  uint64_t used = 0;
  // An offset of 0 means no blackout scene. Its record counts towards the same budget as the other
  // scenes.
  if (blackout != 0) {
    KVR_CsaScene* scene = new (std::nothrow) KVR_CsaScene(this);
    if (!scene) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    m_scenes[BlackoutSceneIndex] = scene;
    // The offset is checked first, so the position handed to the scene cannot lie beyond the end
    // of the data.
    if (!fits(in, index, uint64_t{blackout}) || !scene->loadFromByteArray(in, 3, LittleEndian, index + blackout)) {
      return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] blackout parse error, index: ", index, in.size());
    }
    if (!withinBudget(used, *scene, 3, in.size() - index)) {
      return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] overlapping scenes, index: ", index, in.size());
    }
  }
  for (unsigned i = 0; i < sceneCount; ++i) {
    // Added in 64 bits so that a large offset cannot wrap round; the check below then ensures that
    // the cast to unsigned loses nothing.
    uint64_t record = uint64_t{index} + get32(in, table + 4 * i);
    unsigned number = sceneIndex->getIndexForCounter(i);
    if (number > 0xFFFF || isSpecialIndex(number) || record > UINT32_MAX) {
      return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] scene out of range, index: ", index, in.size());
    }
    KVR_CsaScene* scene = new (std::nothrow) KVR_CsaScene(this);
    if (!scene) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    // In the map before loading for the same reason as in version 2: cleaning the show then frees
    // a scene that failed to load.
    m_scenes[number] = scene;
    if (!scene->loadFromByteArray(in, 3, LittleEndian, static_cast<unsigned>(record))) return false;
    if (!withinBudget(used, *scene, 3, in.size() - index)) {
      return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] overlapping scenes, index: ", index, in.size());
    }
    // The first test makes sure the length byte can be read and keeps the subtraction from going
    // below zero. With a limit of 100 and the length at 90, a name may have up to 9 bytes.
    if (names >= nameLimit || in[names] > nameLimit - names - 1) {
      return refuseImage(*this, "[KVR_CsaShow::loadFromByteArray_V3] name parse error, index: ", index, in.size());
    }
    KVR_WString name;
    name.fromUtf8String(std::string(in.begin() + names + 1, in.begin() + names + 1 + in[names]));
    scene->setName(name);
    // Moves past the length byte and the name to the length byte of the next scene.
    names += 1 + in[names];
  }
  for (std::unique_ptr<KVR_TimeTrigger>& trigger : triggers) {
    KVR_CsaScene* scene = getScene(trigger->getSceneIndex());
    if (scene) scene->addTimeTrigger(trigger.release());
  }
  for (const auto& [port, number] : ports) {
    KVR_CsaScene* scene = getScene(number);
    // Entries for a scene that does not exist are dropped. If a scene is listed under several
    // ports, the last one read stays.
    if (scene) scene->setPortTrigger(port);
  }
  return true;
}
