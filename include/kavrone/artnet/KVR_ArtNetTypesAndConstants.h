#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <string>

// The Art-Net vocabulary the library turns into text: port protocol names,
// node style names, OEM code descriptions and the text form of a port
// address. Every operation is static and safe from any thread.
class KVR_API KVR_ArtNetTypesAndConstants {
 public:
  // Port protocol (low bits of a port's type byte): any value 0 to 63 (63
  // answers for a port a node does not have), so the type is int-based.
  enum PortType : int { Dmx512 = 0, Midi = 1, Avbn = 2, Color = 3, Adb = 4, ArtNet = 5 };
  // Node style.
  enum StyleCode { StNode = 0, StController = 1, StMedia = 2, StRoute = 3, StBackup = 4, StConfig = 5, StVisual = 6 };

  virtual ~KVR_ArtNetTypesAndConstants() = default;

  // The protocol's name; empty outside 0..5.
  static std::string PortTypeName(PortType type);
  // The style's name; empty outside 0..6.
  static std::string StyleName(StyleCode code);
  // The maker description of an OEM code; empty for a code not listed.
  static std::string OemName(unsigned short code);
  // "net-subnet-universe" in lower-case hexadecimal without leading zeros;
  // the net is the whole high byte.
  static std::string FormatPortAddress(unsigned short portAddress);
};
