#pragma once

#include <cstdint>

class KVR_ZelUsbDevice;

// How a facet's read treats a request the firmware stalls (44): as a request
// the firmware does not know (19, the device left alone), or as any other
// failure.
enum class KVR_StallMeaning { NotSupported, UsbError };

// One IN vendor request (wValue 0, wIndex 0) of exactly length bytes for a
// facet of the device: under the device lock, after the device's
// pAskBusForDevice (12 or 63, nothing sent). A short answer gives 18. A
// failure other than a stall read as not supported goes to the device's USB
// error handler. data is left as the transfer left it.
bool kvrReadFacetRequest(KVR_ZelUsbDevice* device, uint8_t request, uint8_t* data, uint32_t length,
                         KVR_StallMeaning stall);
