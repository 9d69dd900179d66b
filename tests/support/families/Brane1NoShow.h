#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavrone/shows/KVR_DmxSampledStandAloneInterface.h"
#include "runtime/KVR_Fail.h"

// The show side of the Brane1 test variants, which test settings only: no
// show memory, every show operation refused with error 19.
class Brane1NoShow : public virtual KVR_DmxSampledStandAloneInterface {
 public:
  uint64_t readShowMemorySize() override { return 0; }
  bool writeShow(KVR_CsaShow&, const std::string&, bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  using KVR_DmxSampledStandAloneInterface::writeShow;
  bool readProjectFile(const std::string&, std::vector<unsigned char>&, const std::string&) override {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  bool eraseShow() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool enterStandAloneMode() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool leaveStandAloneMode() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool isInStandAloneMode() override { return false; }
  bool writeSsaShow(KVR_SsaShow&, const std::string&, bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
};
