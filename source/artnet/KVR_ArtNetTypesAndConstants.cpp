#include "kavrone/artnet/KVR_ArtNetTypesAndConstants.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "artnet/KVR_ArtNetOemTable.h"

namespace {

const std::string kPortTypeNames[] = {"Dmx512", "Midi", "Avbn", "Color", "Adb ", "ArtNet"};
const std::string kStyleNames[] = {
    "Node",          "Controller (ligting console)",      "Media Server", "Network routing Device",
    "Backup device", "Configuration or Diagnostic tools", "Visualiser"};

}  // namespace

std::string KVR_ArtNetTypesAndConstants::PortTypeName(PortType type) {
  const int value = static_cast<int>(type);
  if (value < 0 || value >= static_cast<int>(std::size(kPortTypeNames))) return std::string();
  return kPortTypeNames[value];
}

std::string KVR_ArtNetTypesAndConstants::StyleName(StyleCode code) {
  const int value = static_cast<int>(code);
  if (value < 0 || value >= static_cast<int>(std::size(kStyleNames))) return std::string();
  return kStyleNames[value];
}

std::string KVR_ArtNetTypesAndConstants::OemName(unsigned short code) {
  // Built on first use only; a function-local static is initialised once
  // even when several threads ask at the same time, and read-only after.
  static const std::map<unsigned short, std::string> table = [] {
    std::map<unsigned short, std::string> map;
    for (const KVR_ArtNetOemEntry& entry : KVR_ArtNetOemEntries()) map.emplace(entry.code, entry.description);
    return map;
  }();
  const auto it = table.find(code);
  return it == table.end() ? std::string() : it->second;
}

std::string KVR_ArtNetTypesAndConstants::FormatPortAddress(unsigned short portAddress) {
  char text[16];
  std::snprintf(text, sizeof text, "%x-%x-%x", static_cast<unsigned>(portAddress >> 8),
                static_cast<unsigned>((portAddress >> 4) & 15), static_cast<unsigned>(portAddress & 15));
  return text;
}
