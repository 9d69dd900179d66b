#include <array>

#include "kavrone/core/KVR_Device.h"

const std::string KVR_Device::StateName[15] = {"Closed",
                                               "Open not initialised",
                                               "Need Firmware upgrade",
                                               "Need Firmware downgrade",
                                               "Unknown state",
                                               "Open",
                                               "Open parital",
                                               "Unknown state",
                                               "Unknown state",
                                               "Error",
                                               "Error Disconnected",
                                               "Restarting",
                                               "Device Destroyed",
                                               "Busy by another app",
                                               ""};

std::string KVR_Device::getNameForDeviceState(KVR_DeviceState state) {
  if (state < 0 || state > 14) return "Unknown state";
  return StateName[state];
}

const std::string& KVR_Device::getDeviceTypeNameForTypeId(KVR_DeviceTypeId id) {
  // Bootloader variants end in _BL; ids 21 to 28 list the application before
  // its bootloader, and ids 45 and 46 share a name.
  static const std::array<std::string, 58> names = {"Unknown",
                                                    "KELTO1BIS-NOT SUPORTED",
                                                    "KELTO2-NOT SUPORTED",
                                                    "TOV1",
                                                    "KELTO4W-NOT SUPORTED",
                                                    "KELTO5PROD-NOT SUPORTED",
                                                    "KELTO5A",
                                                    "KELTO5C",
                                                    "KELTO6A",
                                                    "KELTO6C",
                                                    "KELTO6D",
                                                    "KELTO7A_BL",
                                                    "KELTO7A",
                                                    "KELTO7B_BL",
                                                    "KELTO7B",
                                                    "KELTO7C_BL",
                                                    "KELTO7C",
                                                    "KELTO8A_BL",
                                                    "KELTO8A",
                                                    "KELTO8C_BL",
                                                    "KELTO8C",
                                                    "KELTO9A",
                                                    "KELTO9A_BL",
                                                    "KELTO9B",
                                                    "KELTO9B_BL",
                                                    "KELTO9C",
                                                    "KELTO9C_BL",
                                                    "KELTO9D",
                                                    "KELTO9D_BL",
                                                    "BRANE1A1K",
                                                    "BRANE1A1K_BL",
                                                    "BRANE1",
                                                    "BRANE1_BL",
                                                    "BRANE1B",
                                                    "BRANE1B_BL",
                                                    "BRANE2",
                                                    "BRANE2_BL",
                                                    "BRANE2B",
                                                    "BRANE2B_BL",
                                                    "BRANE2C",
                                                    "BRANE2C_BL",
                                                    "BRANE3",
                                                    "BRANE3_BL",
                                                    "ART NET DEVICE",
                                                    "POMEL1A_BL",
                                                    "POMEL1A",
                                                    "POMEL1A",
                                                    "Dali Master",
                                                    "BRANE4A_BL",
                                                    "BRANE4A",
                                                    "KELTO9S_BL",
                                                    "KELTO9S",
                                                    "KELTO9M_BL",
                                                    "KELTO9M",
                                                    "BRANE5A_BL",
                                                    "BRANE5A",
                                                    "KELTO10A_BL",
                                                    "KELTO10A"};
  if (id < 0 || id >= static_cast<KVR_DeviceTypeId>(names.size())) return names[0];
  return names[id];
}
