#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>
#include <vector>

// The facet of a device that runs its bootloader: flashes one of the
// library's images, erases the application firmware, leaves the bootloader
// and reads the board's serial number and 128-bit hardware UID. The
// bootloader classes supply the pure operations.
//
// Progress callbacks run on the thread that runs the flash operation; a
// callback must not call back into the same device.
class KVR_API KVR_BootloaderInterface : public KVR_Interface {
 public:
  class CallBackOnProgress : public KVR_Listener {
   public:
    ~CallBackOnProgress() override = default;
    virtual void onFirmwareUpdatingProgress(KVR_Device* device, int done, int total, const KVR_WString& text) = 0;
  };

  ~KVR_BootloaderInterface() override = default;

  std::string getInterfaceName() const override { return "Firmware Updater"; }
  // Flashes the model's library image of the channel, reporting progress.
  virtual bool updateFirmware(KVR_FirmwareChannel channel) = 0;
  // Erases the application firmware so that the device stays in its
  // bootloader.
  virtual bool destroyfirmware() = 0;
  virtual bool exitBootloaderMode(bool flag) = 0;
  // Leaves the bootloader and attaches the application-mode device, when it
  // reappears, to the host's existing device object; a device of the wrong
  // class is refused with error 28.
  virtual bool exitBootloaderModeAndSynchronizeDevice(bool flag, KVR_Device* device) = 0;
  // Leaves the bootloader and returns the application-mode device of the
  // maker's vendor id and that product id.
  virtual bool exitBootloaderModeAndGetDevice(bool flag, KVR_Device*& device, unsigned short productId) = 0;
  virtual unsigned int getSerialNumber() = 0;
  virtual bool getHardwareUID(unsigned int uid[4]) = 0;
  // The UID as text; empty when it cannot be read (the bootloader class's
  // error stays).
  virtual std::string getStringifyHardwareUID();
  virtual std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) = 0;
  // A fixed number per bootloader model (-1 for the plain-image ones).
  virtual int getBootloaderModelNumber() = 0;
  // Writes an enciphered image with its key block, as factory production
  // does, reporting "Production Progress".
  virtual bool writeFlashProductionBuffer(const uint8_t* keyBlock, std::vector<uint8_t> image) = 0;
  // Error 19, false here; bootloader classes write the image as a test.
  virtual bool test_writeFirmwareFlashBuffer(const std::vector<unsigned char>& image);
  virtual unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const = 0;
  virtual unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const = 0;

  unsigned int getLibraryFirmareVersion(KVR_FirmwareChannel channel) const {
    return pGetLibraryFirmareVersion(channel);
  }
  unsigned long long getLibraryFirmareDate(KVR_FirmwareChannel channel) const {
    return pGetLibraryFirmareDate(channel);
  }

  // A null callback is ignored.
  void addCallBackOnProgress(CallBackOnProgress* callback);
  void removeCallBackOnProgress(CallBackOnProgress* callback);

  // "%08X-%08X-%08X-%08X" of uid[0] to uid[3].
  static std::string stringifyHWUID(const unsigned int uid[4]);
  // Reads four hexadecimal numbers of at most 8 characters joined by "-";
  // true exactly when all four were read. Words read before a failure are
  // stored, the others keep their values. Records no error.
  static bool unStringifyHWUID(const std::string& text, unsigned int uid[4]);

 protected:
  KVR_BootloaderInterface() : KVR_Interface(KVR_InterfaceType_Bootloader) {}

  void emitProgress(KVR_Device* device, int done, int total, const KVR_WString& text);

 private:
  KVR_ListenerManager<CallBackOnProgress> m_progressListeners;
};
