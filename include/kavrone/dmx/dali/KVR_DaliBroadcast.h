#pragma once

#include <kavrone/dmx/dali/KVR_DaliIndividualGroupBroadcast.h>
#include <kavrone/runtime/KVR_Export.h>

// Every gear on the line (address byte 0xFE).
class KVR_API KVR_DaliBroadcast : public KVR_DaliIndividualGroupBroadcast {
 public:
  explicit KVR_DaliBroadcast(KVR_Dali* owner) : KVR_DaliIndividualGroupBroadcast(owner) {}
  uint8_t getDaliAddress() override { return 0xFE; }
};
