#pragma once

#include <kavrone/dmx/dali/KVR_DaliIndividualGroupBroadcast.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

class KVR_DaliFixture;

// One of the sixteen DALI groups; owned by its KVR_Dali.
class KVR_API KVR_DaliGroup : public virtual KVR_ApiObject, public KVR_DaliIndividualGroupBroadcast {
 public:
  KVR_DaliGroup(uint8_t index, KVR_Dali* owner);
  ~KVR_DaliGroup() override;

  uint8_t getDaliAddress() override { return m_address; }
  virtual bool addFixture(KVR_DaliFixture* fixture);
  virtual bool removeFixture(KVR_DaliFixture* fixture);

 private:
  uint8_t m_index;
  uint8_t m_address;
};
