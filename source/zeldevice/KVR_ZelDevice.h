#pragma once

#include <cstdint>
#include <vector>

#include "kavrone/core/KVR_Device.h"

// Base of the maker's own devices, as far as the other library instances of
// the machine reach them: the settings block they hand over.
class KVR_ZelDevice : public virtual KVR_Device {
 public:
  ~KVR_ZelDevice() override = default;

  // Sizes the vector to the model's settings block and reads the whole block
  // from the device; error 12 and the vector untouched when the
  // communication is not open.
  virtual bool readSettingsBlock(std::vector<unsigned char>& block) = 0;

  // The settings block as handed to another library instance: read, then
  // with the model's password fields zeroed so no secret leaves the process.
  bool readSettingsBlockForHandOver(std::vector<unsigned char>& block) {
    if (!readSettingsBlock(block)) return false;
    pClearSecrets(block);
    return true;
  }

  // False with error 63 when called on the thread that delivers the
  // device's data (its receiving thread), where waiting for the device would
  // never end; the families also refuse a device that cannot communicate.
  // allowDeliveryThread lets that thread through. True here.
  virtual bool checkCallingThread(bool allowDeliveryThread) {
    (void)allowDeliveryThread;
    return true;
  }
  // The device's serial number; 0 here.
  virtual uint32_t getSerialNumber() const { return 0; }
  // The device's configuration (its settings block) is available, read once
  // when it has not been yet; flag is passed on to the family. True here.
  virtual bool isConfigReady(bool flag) {
    (void)flag;
    return true;
  }

  // The device can serve storage requests now. The flag is passed on to the
  // family's query (the storage layers pass false). A family whose device
  // cannot tell answers true.
  virtual bool isDeviceReady(bool flag) {
    (void)flag;
    return true;
  }

 protected:
  // Zeroes the password fields of a settings block; a model with passwords
  // in its block knows where they are.
  virtual void pClearSecrets(std::vector<unsigned char>& block) = 0;
};
