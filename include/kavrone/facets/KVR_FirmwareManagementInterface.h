#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <map>
#include <string>

// Compares a device's firmware with the images the library carries and
// updates it. Device classes supply the device side; optional peripheral
// updates default to "none".
//
// Versions are BCD numbers, major in the upper byte and minor in the lower
// (0x124 is 1.24); dates are seconds since 1970-01-01 00:00 UTC. Progress
// callbacks run on the thread that runs the update, between its steps; a
// callback must not call back into the device being updated.
class KVR_API KVR_FirmwareManagementInterface : public KVR_Interface {
 public:
  // One firmware image's identity.
  struct KVR_FirmwareVersionRecord {
    uint16_t version = 0;
    uint64_t date = 0;
    bool operator==(const KVR_FirmwareVersionRecord&) const = default;
  };

  class CallBackOnProgress : public KVR_Listener {
   public:
    ~CallBackOnProgress() override = default;
    // done out of total (the maker's devices report steps of 100).
    virtual void onFirmwareUpdatingProgress(KVR_Device* device, int done, int total, const KVR_WString& text) = 0;
  };

  ~KVR_FirmwareManagementInterface() override = default;

  std::string getInterfaceName() const override { return "Firmware Updater"; }
  virtual unsigned int getDeviceFirmwareVersion() = 0;
  virtual unsigned long long getDeviceFirmwareDate() = 0;
  // Flashes the library's image of the channel, reporting progress.
  virtual bool updateFirmware(KVR_FirmwareChannel channel) = 0;
  // False when the device cannot be asked; else compatible tells whether
  // this library can drive the device's firmware.
  virtual bool isDeviceFirmwareCompatible(bool& compatible) = 0;
  virtual bool enterBootloaderMode(bool flag) = 0;
  // Restarts into the bootloader and returns the device that reappears in
  // bootloader mode; null on failure.
  virtual KVR_Device* enterBootloaderModeAndGetDevice(bool flag) = 0;
  virtual std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) = 0;
  // Peripherals (a touch-key controller, for instance): none here.
  virtual unsigned int getPeripheralFirmwareCount();
  virtual std::string getPeripheralName(unsigned int index);
  // Error 24, false here.
  virtual bool updatePeripheral(unsigned int index);
  virtual bool canUpdatePeripheral(unsigned int index);
  virtual bool needUpdatePeripheral(unsigned int index);
  virtual unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const = 0;
  virtual unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const = 0;
  virtual bool pCanUpdatefirmware() const = 0;

  unsigned int getLibraryFirmareVersion(KVR_FirmwareChannel channel) const {
    return pGetLibraryFirmareVersion(channel);
  }
  unsigned long long getLibraryFirmareDate(KVR_FirmwareChannel channel) const {
    return pGetLibraryFirmareDate(channel);
  }
  bool canUpdatefirmware() const { return pCanUpdatefirmware(); }

  // A null callback is ignored.
  void addCallBackOnProgress(CallBackOnProgress* callback);
  void removeCallBackOnProgress(CallBackOnProgress* callback);

  // The four lowest BCD digits as a decimal number (0x124 gives 124); higher
  // bits are ignored and a digit above 9 counts with its value.
  static unsigned int BCDVersionToInt(unsigned int version);
  // "major.minor" with both parts in lower-case hexadecimal and the minor on
  // at least two digits: 0x124 gives "1.24", 0x10A gives "1.0a".
  static std::string BCDVersionToString(int version);
  // One record per device type whose image versions the library carries: the
  // stable images for channel 0, the other image set for any other channel.
  static std::map<KVR_DeviceTypeId, KVR_FirmwareVersionRecord> getEmbeddedFirmwareVersion(KVR_FirmwareChannel channel);

  // Tells the progress callbacks. Device classes relay their bootloader
  // device's progress through it, and the library's long operations on a
  // device (show migration, module flashing) report through the device's facet.
  void emitProgress(KVR_Device* device, int done, int total, const KVR_WString& text);

 protected:
  KVR_FirmwareManagementInterface() : KVR_Interface(KVR_InterfaceType_FirmwareManagement) {}

 private:
  KVR_ListenerManager<CallBackOnProgress> m_progressListeners;
};
