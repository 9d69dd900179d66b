#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8.h>

// What the Kelto8A and the Kelto8C answer alike, between the Kelto8 and the
// model: no busy wait, firmware updates through the bootloader, and the two
// enciphered universes 0 and 1 (512 channels, input and output, no RDM;
// another index records 24 and answers null). Each model adds its settings.
class KVR_API KVR_Kelto8AC : public KVR_Kelto8 {
 public:
  using KVR_Kelto8::KVR_Kelto8;
  ~KVR_Kelto8AC() override;

  bool waitWhileBusy() override { return true; }
  bool pCanUpdatefirmware() const override { return true; }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 2; }
};
