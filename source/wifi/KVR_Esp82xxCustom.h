#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kavrone/facets/KVR_InternetInterface.h"
#include "kavrone/wifi/KVR_WifiAccessPointRecord.h"

// Readers of the replies to the module firmware's own "+QMTR_" commands.
// They record no error; position is set just past the matched line.

// "+QMTR_APL:" and the number of access points in the module's list.
bool KVR_Esp82xx_ParseQmtrApl(const std::string& reply, uint32_t& count, size_t& position);
// One "+QMTR_APG:(" entry. The SSID may hold quotes and commas: it ends at
// the last quote that lets the rest of the line match. valid is cleared
// first; the record changes only when the whole entry reads.
bool KVR_Esp82xx_ParseQmtrApg(const std::string& reply, KVR_WifiAccessPointRecord& record, size_t& position);
// The "+QMTR_NAT:" line of the address translation state: its nine values
// into the UPnP record (each number stored in its field's width).
bool KVR_Esp82xx_ParseQmtrNat(const std::string& reply, KVR_InternetInterface::UpnpInformations& out, size_t& position);
