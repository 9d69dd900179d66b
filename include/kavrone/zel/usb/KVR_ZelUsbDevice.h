#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_UsbInterface.h>
#include <kavrone/zel/usb/KVR_UsbTransfert.h>
#include <kavrone/zel/usb/KVR_ZelUsbConstantes.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <atomic>
#include <cstdint>
#include <string>

class KVR_ZelUsbBus;
struct KVR_AwaitedUsbDevice;

// Base of every USB device of the maker's families in application mode: a
// DMX device of the maker on a USB pipe that the USB bus found for the
// device's interface path. It opens and closes over the pipe (state 0 keeps
// the pipe, the error states drop it), checks that the descriptor's serial
// number is the one the device declares, turns failed vendor requests into
// device states, makes the requests every model shares, and restarts the
// device while keeping the same object: the bus hands it the pipe of the
// device that comes back.
//
// Threads: the requests of one operation run under the device mutex; a
// facet's request (one that begins with pAskBusForDevice) is refused with 63
// on the platform's notification thread, the transport's completion thread.
// The bus's operations come before the device mutex: the device lets go of
// it while it asks the bus for a pipe or for the pipe of its restart. The pipe
// is shared with the bus and the completion thread: code that uses it
// outside the device mutex retains it first (pTakeUsbTransfert). Calls that
// may meet a device its bus frees meanwhile hold a KVR_Device::CallGuard.
class KVR_API KVR_ZelUsbDevice : public virtual KVR_Object,
                                 public virtual KVR_ZelDmxDevice,
                                 public KVR_UsbInterface,
                                 public KVR_UsbTransfert::AsynchronousTransferCallback,
                                 public KVR_ZelUsbConstantes {
 public:
  // The touch-key controller's firmware of the models that have one; all
  // zero for the others.
  struct CapSensFirmware {
    const uint8_t* image = nullptr;
    uint32_t imageLength = 0;
    const uint8_t* security = nullptr;
    uint32_t securityLength = 0;
    const uint8_t* checksum = nullptr;
    uint32_t checksumLength = 0;
  };

  ~KVR_ZelUsbDevice() override;

  // USB identity facet.
  uint32_t getProductId() override = 0;
  uint32_t getVendorId() override { return VendorId; }
  // The pipe's product-name string; empty when the communication is not
  // open; without a pipe error 15 and empty.
  std::string getUsbDescriptorProductName() override;
  // The pipe's interface path; without a pipe error 15 and empty.
  std::string getPath() override;

  // Model operations.
  // 0: blocking DMX writes; the generations override it.
  virtual uint32_t getDmxOutTransferMode() { return 0; }
  // Whether a failure of the switch to the bootloader with 18 or 44 is
  // expected (the device leaves before it answers) and so ignored.
  virtual bool isSwitchErrorExpected() { return false; }
  // The payload sent with the DMX input/output mode; none here.
  virtual bool getDmxIoModeData(int32_t mode, const uint8_t** data, uint32_t* length);
  // The USB error handler: error all bits set takes the calling thread's last
  // error. 14 closes in state 10; 17, 18, 45, 46 close in state 9; 44 asks
  // the device for its own error (request 0x09): another code leaves the
  // device open with that code as the last error; 44 again (or no answer)
  // closes in state 9, or with quiet records 19 and keeps it open.
  virtual void pHandleUsbError(uint32_t error, bool quiet);
  // The product id under which the device comes back in bootloader mode.
  virtual uint16_t getBootloaderProductId() = 0;
  // Milliseconds to wait after a restart when the bus reports no removal.
  virtual uint32_t getRestartDelay() { return 500; }
  virtual CapSensFirmware getCapSensFirmware() { return {}; }

  // The current pipe, not retained.
  KVR_UsbTransfert* getUsbTransfert() const { return m_transfer; }
  // The current pipe retained for the caller (who releases it), or null.
  KVR_UsbTransfert* pTakeUsbTransfert();
  // With the device mutex held: drops the current pipe and takes the given
  // one (or none), with the descriptor's release number as the device
  // firmware version. The state stays as it is: the bus attaches under its
  // mutex and moves the state once it let go of it (pLeaveDepartedState).
  void pSetUsbTransfert(KVR_UsbTransfert* transfer);
  // A device in state 10 or 11 that has a pipe again returns to state 0. Its
  // state listeners run on the calling thread, which holds no bus lock.
  void pLeaveDepartedState();
  KVR_ZelUsbBus* getUsbBus() const { return m_bus; }

  // "0000" and the serial number as eight upper-case hexadecimal digits: the
  // form the USB descriptor carries.
  std::string getSerialNumberText() const;

  // One OUT request with wValue 0 and wIndex index; false without a request
  // (and without an error) when the communication is not open.
  bool vendorRequestOut(uint8_t request, uint16_t index, uint32_t length, const uint8_t* data, uint32_t timeoutMs);
  // An IN transfer of length bytes in pieces of 64 (wValue = piece number),
  // 1000 ms each; a short piece gives 18.
  bool vendorRequestChunked(uint8_t request, uint16_t index, uint32_t length, uint8_t* buffer);
  // Request 0x09: the device's last error (155 or more reads as 1); code all
  // bits set and false when it cannot be asked.
  bool getLastDeviceError(uint32_t& code);
  // Every created universe in I/O mode 4 (RDM) goes back to mode 1 (output).
  void pResetUniverseIoModes();

  // Device.
  using KVR_ZelDevice::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  std::string getConnectionName() const override { return "USB"; }
  bool pIsCommunicationOpen() const override;
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  // Restarts the device in normal mode (request 0x32); with waitForDevice
  // the same object takes the pipe of the device that comes back and is
  // opened again, without telling its listeners the states between.
  bool pRestart(bool closeOnRemoval, bool waitForDevice) override;

  // Maker's device base.
  bool isBackEndVersionCheckSupported() override { return false; }
  bool checkDeviceFirmwareCompatible(bool& compatible) override;
  bool pSendBackEndVersion() override;
  // The device is open, has a pipe, and the calling thread may wait for it.
  bool pAskBusForDevice(bool quiet) override;
  bool pSetDmxIoMode(int32_t mode) override;
  void pForwardUsbError(uint32_t error, bool quiet) override { pHandleUsbError(error, quiet); }
  bool readHardwareUid(uint8_t* uid) override;
  // Request 0x55: true when the device reads ready; 19 when its firmware
  // does not know the request.
  bool isDeviceReady(bool flag) override;

  // Settings facet: the block in one transfer.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;

  // Firmware facet.
  unsigned long long getDeviceFirmwareDate() override;
  // Switches to the bootloader (request 0x01); the device leaves the bus.
  bool enterBootloaderMode(bool closeOnRemoval) override;
  // Switches to the bootloader, one device of the process at a time, and
  // returns the bootloader device that comes back under the bootloader
  // product id, opened once and closed again, of this device's serial
  // number; the caller owns it. Null on failure: 17 when none came back
  // within 15 s, 54 for one without a bootloader facet or of another serial,
  // 57 before anything is sent when a device of the same bootloader product
  // id is already in its bootloader (the two could not be told apart).
  KVR_Device* enterBootloaderModeAndGetDevice(bool closeOnRemoval) override;
  // Writes the library's image of the channel through the bootloader and
  // brings the device back in normal mode on this same object (open when
  // it was), with its compatibility decided again. The host's state
  // listeners are not told the states between; the bootloader's progress
  // reaches the progress callbacks as progress of this device. Error 28 for
  // a channel that does not exist, before anything is sent. One update or
  // destruction runs at a time in the process: another waits for it.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  // Leaves the device in its bootloader without application firmware.
  virtual bool destroyFirmware();

  // Pipe completions; nothing here, the generations override it.
  void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) override;

 protected:
  // Attaches the pipe under the device mutex; the bus that built the device
  // owns it.
  KVR_ZelUsbDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // Opens the pipe, asking the bus for one when the device has none or is in
  // an error state; 54 in state 12, 15 without a pipe.
  bool pOpenTransport(bool fullOpen) override;
  // The base initialisation, then the descriptor-serial check (a mismatch
  // is logged and only stops a later re-attachment).
  bool initialize(bool full) override;
  // The busy-device step keyed by the pipe's interface path.
  bool pInitializeBusyDevice(unsigned long long& applicationId) override;
  // Asks the library instance that holds the device (key: the interface
  // path) for its configuration and takes it.
  virtual bool pQueryOtherInstance(unsigned long long* instanceId);
  void pAboutToBeDestroyed() override;

  // The two halves of the re-attachment after a restart: the old pipe
  // leaves (or the restart delay passes), then the awaited device's pipe is
  // taken and the device opened again.
  bool pWaitForUsbTransfert(KVR_UsbTransfert* transfer);
  bool pReloadUsbTransfert(KVR_AwaitedUsbDevice* awaited);

  bool hasDescriptorSerialProblem() const { return m_descriptorSerialProblem; }

  // The second half of enterBootloaderModeAndGetDevice: waits up to 15 s
  // for the awaited bootloader (the entry is used up), builds and opens its
  // device and checks its serial number (0: any; a bootloader that cannot
  // tell its serial is taken); the device comes back closed, or null.
  virtual KVR_Device* pWaitForBootloaderDevice(uint32_t serialNumber, KVR_AwaitedUsbDevice* awaited);
  // Programs the touch-key controller with the image of getCapSensFirmware
  // (request 0x46, phases 0 to 4), with progress. The controller's own
  // failure (106 to 120) becomes the error; 19 for a model without a
  // touch-key controller.
  bool pUpdateCapSensFirmware();

 private:
  // One control request on the current pipe, with the device mutex held:
  // false without a pipe (15) and, for a transfer of another length than
  // asked, 18.
  bool pRequestIn(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length,
                  uint32_t timeoutMs);
  bool pRequestOut(uint8_t request, uint16_t wValue, uint16_t wIndex, const uint8_t* data, uint32_t length,
                   uint32_t timeoutMs);
  // With the device mutex held: closes the pipe, stops listening to it and
  // lets it go.
  void pDropUsbTransfert();

  // One reference while held; changed under the device mutex, read by
  // getUsbTransfert without it.
  std::atomic<KVR_UsbTransfert*> m_transfer{nullptr};
  KVR_ZelUsbBus* const m_bus;
  // Set by initialize, read by a restart that has let go of the device mutex.
  std::atomic<bool> m_descriptorSerialProblem{false};
};
