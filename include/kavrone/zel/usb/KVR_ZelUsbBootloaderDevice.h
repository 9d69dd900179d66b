#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/facets/KVR_BootloaderInterface.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/zel/usb/KVR_UsbInterface.h>
#include <kavrone/zel/usb/KVR_UsbTransfert.h>
#include <kavrone/zel/usb/KVR_ZelUsbConstantes.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KVR_ZelUsbBus;
struct KVR_AwaitedUsbDevice;

// Base of every device of the maker that runs its bootloader: the USB bus
// builds the model's bootloader class for a pipe that enumerated with the
// model's bootloader product id. Through its bootloader facet the host (or
// the application-mode device during an update) writes one of the library's
// images, destroys the firmware, reads the board's identity and makes the
// device leave its bootloader. The images are opaque bytes of the model
// class; this class writes plain images in 256-byte blocks (request 0x10),
// the cipher variants send a key block first.
//
// Failures return false (0 or empty for the getters) and record the reason
// as the calling thread's last error: 12 communication closed, 15 no pipe, 19
// what a plain bootloader cannot tell, 28 a bad channel or device, 17 a
// device that did not come back.
//
// Threads: destroyfirmware, exitBootloaderMode, setUsbTransfert and
// getLastDeviceError hold the device mutex; updateFirmware,
// test_writeFirmwareFlashBuffer and writeFlashBuffer of this class take no
// lock (the caller serialises them with other use of the device).
// exitBootloaderModeAndSynchronizeDevice holds the process-wide
// synchronisation mutex for its whole run, waits included. Every operation
// blocks the calling thread, up to 5 s per block and 30 s for the device to
// come back; progress callbacks run on that thread.
class KVR_API KVR_ZelUsbBootloaderDevice : public KVR_Device,
                                           public KVR_UsbInterface,
                                           public KVR_BootloaderInterface,
                                           public KVR_ZelUsbConstantes {
 public:
  // Held by the application-mode device for its whole restart into the
  // bootloader. Process-wide, alive as long as the process.
  static KVR_Mutex& getBootloaderEntryMutex();
  // Held while a bootloader device leaves its bootloader and waits for its
  // application-mode twin, so that one device at a time does so.
  static KVR_Mutex& getBootloaderSynchronizationMutex();
  // The highest device firmware version (bcdDevice form, 0x124 for 1.24) the
  // library drives for a model ("Kelto9B"; the USB and network variants
  // share a value); 0 with error 28 for a model without an entry.
  static uint32_t getMaxDrivenFirmwareVersion(const std::string& model);
  // The model registrations fill the table of driven versions while the
  // library loads and empty it as it unloads; a model registered twice
  // (two classes of one model) keeps its first version.
  static void registerMaxDrivenFirmwareVersion(const std::string& model, uint32_t version);
  static void unregisterMaxDrivenFirmwareVersion(const std::string& model, uint32_t version);

  ~KVR_ZelUsbBootloaderDevice() override;

  // Device.
  using KVR_Device::getInterface;
  // Usb always; Bootloader while the communication is open.
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  std::string getConnectionName() const override { return "USB-BL"; }
  // "ZEL:", the type name, ":" and the serial number in decimal.
  std::string pGetUID() const override;
  bool pIsCommunicationOpen() const override;
  // States 0, 9, 10 and 13 close the pipe first.
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;

  // USB facet.
  uint32_t getProductId() override = 0;
  uint32_t getVendorId() override { return VendorId; }
  // Without a pipe an error line, 15 and empty.
  std::string getUsbDescriptorProductName() override;
  std::string getPath() override;

  // Bootloader facet.
  // The channel's image through writeFlashBuffer(0x10, ..., "Updating
  // firmware"); 28 for a channel outside 0 to 2, before anything is sent.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  // Request 0x27: accepted, the device closes in state 10 with 14; refused
  // with 44, the firmware is overwritten instead; refused because the device
  // left or is erasing (14, 17, 18, 61), true; otherwise false.
  bool destroyfirmware() override;
  // Request 0x01 with the close-on-removal flag set on the pipe; refusals
  // with 0, 18, 44 or 61 count as success (the device leaves before it
  // answers).
  bool exitBootloaderMode(bool closeOnRemoval) override;
  // Leaves the bootloader and hands the pipe of the device that comes back
  // to the given application-mode device (a KVR_ZelUsbDevice, else 28), then
  // opens it.
  bool exitBootloaderModeAndSynchronizeDevice(bool closeOnRemoval, KVR_Device* device) override;
  // Leaves the bootloader and builds the device that comes back with that
  // product id (any serial); the caller owns it.
  bool exitBootloaderModeAndGetDevice(bool closeOnRemoval, KVR_Device*& device, unsigned short productId) override;
  // A plain bootloader cannot tell them: 19, 0 and false.
  unsigned int getSerialNumber() override;
  bool getHardwareUID(unsigned int uid[4]) override;
  // "STABLE", "BETA" or "TESTING"; empty with 28 for another channel.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override;
  // Plain bootloaders write no production image: 19.
  bool writeFlashProductionBuffer(const uint8_t* keyBlock, std::vector<uint8_t> image) override;
  bool test_writeFirmwareFlashBuffer(const std::vector<unsigned char>& image) override;

  // Writes size bytes in 256-byte blocks with the request at the block's
  // address (bits 0-15 in wValue, 16-31 in wIndex), three attempts a block
  // on 44 with 1000 ms between; progress (k, n) before each whole block; the
  // rest goes out as one zero-padded block without progress.
  virtual bool writeFlashBuffer(uint8_t request, uint32_t size, const uint8_t* data, const KVR_WString& title);
  // The model's image of the channel and its size; 28 for another channel.
  virtual const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) = 0;
  virtual uint32_t getFirmwareImageSize(KVR_FirmwareChannel channel) = 0;

  // The current pipe, not retained; null once the device left the bus.
  KVR_UsbTransfert* getUsbTransfert() const { return m_transfer.load(); }
  KVR_ZelUsbBus* getUsbBus() const { return m_bus; }
  // Drops the current pipe and takes the given one (or none); a device in
  // state 10 that gets a pipe returns to state 0, its listeners told on the
  // calling thread.
  void setUsbTransfert(KVR_UsbTransfert* transfer);
  // The two halves of setUsbTransfert, for the bus: the pipe changes under
  // its mutex, the state once it let go of it.
  void pSetUsbTransfert(KVR_UsbTransfert* transfer);
  void pLeaveDepartedState();
  // Request 0x09: the device's own last error (155 or more reads as 1); -1
  // and false when it cannot be asked.
  bool getLastDeviceError(int32_t* code);

 protected:
  // Takes a reference on a non-null pipe; the bus that built the device
  // owns it.
  KVR_ZelUsbBootloaderDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // Opens the pipe; 15 without one.
  bool pOpenTransport(bool fullOpen) override;
  void pAboutToBeDestroyed() override;

  // Writes random blocks with request 0x16 from address 0 until the device
  // refuses one; false when it refused the first.
  virtual bool pOverwriteFirmware();
  // The serial number the UID shows. The UID is read under the bus's list
  // lock, so this never runs the error handling (which may close the device
  // and tell its listeners); the calling thread's last error stays.
  virtual unsigned int pSerialNumberForUid();
  // Communication open (12) and a pipe (15).
  bool pCheckTransfer();
  // After a failed request, by the calling thread's last error: 14 closes
  // the device in state 10; 18 and 44 take the device's own error when it
  // can be read (the device stays open), else close it in state 9; other
  // errors stay as they are.
  void pHandleTransferError();

  // One vendor request on the current pipe; false with 15 without one, and
  // with 18 for another byte count than asked (an IN request that may answer
  // short passes transferred).
  bool pRequestOut(uint8_t request, uint16_t wValue, uint16_t wIndex, const uint8_t* data, uint32_t length,
                   uint32_t timeoutMs);
  bool pRequestIn(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                  uint32_t* transferred = nullptr);
  // The exit request with that data stage, the pipe's close-on-removal
  // flag set first; refusals meaning the device is leaving count as success.
  bool pSendExitRequest(bool closeOnRemoval, const uint8_t* data, uint32_t length);
  static bool pIsValidChannel(KVR_FirmwareChannel channel) {
    return channel >= 0 && channel < KVR_FirmwareChannelCount;
  }
  static uint32_t pReadLe32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  }
  // One 256-byte block at that address.
  bool pWriteBlock(uint8_t request, uint32_t address, const uint8_t* block, uint32_t timeoutMs);

 private:
  // Sends the exit request with the awaited entry registered, lets the pipe
  // go and waits for the device to come back: its pipe (one reference), or
  // null; the entry is gone in every case.
  KVR_UsbTransfert* pExitAndWait(bool closeOnRemoval, KVR_AwaitedUsbDevice* awaited);
  // The current pipe retained for the caller (who releases it), or null.
  KVR_UsbTransfert* pTakeUsbTransfert();
  // With the device mutex held: closes the pipe and lets it go.
  void pDropUsbTransfert();

  // One reference while held; changed under the device mutex.
  std::atomic<KVR_UsbTransfert*> m_transfer{nullptr};
  KVR_ZelUsbBus* const m_bus;
};
