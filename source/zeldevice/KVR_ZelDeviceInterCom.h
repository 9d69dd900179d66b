#pragma once

#include <string>
#include <vector>

#include "runtime/KVR_Seam.h"

// What the device bases ask of the InterCom link, which lives in a later
// module: the settings block of a device that another library instance of the
// machine holds. The link installs its implementation in
// KVR_Seam<KVR_ZelDeviceInterCom> when the library loads; without one the
// question fails with error 19.
//
// Called on the thread that opens the device, with the device mutex held; it
// blocks that thread up to timeoutMs.
class KVR_ZelDeviceInterCom {
 public:
  virtual ~KVR_ZelDeviceInterCom() = default;

  // Asks for the block of the device with that UID. With expectedInstance not
  // 0 only that instance's answer is taken; answeringInstance is set to the
  // instance that answered. False with the link's error when no answer came.
  virtual bool getDeviceConfiguration(const std::string& deviceUid, unsigned long long& answeringInstance,
                                      std::vector<unsigned char>& block, unsigned long long timeoutMs,
                                      unsigned long long expectedInstance) = 0;
};

using KVR_ZelDeviceInterComSeam = KVR_Seam<KVR_ZelDeviceInterCom>;
