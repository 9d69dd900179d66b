#pragma once

#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/zel/usb/KVR_ZelUsbDevice.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVR_LegacyFrameSender;

// What the two legacy USB generations (Kelto5 and Kelto6) share on the USB
// device base: no settings block, setting items, DMX timings, bootloader or
// firmware image (those answer 19); the descriptor's firmware version is a
// decimal number, reported in its BCD form (136 reads as 0x136); the
// parameters are read once per opening (a close or an error state reads
// them again on the next one); a full opening leaves the device in DMX mode
// 2; the DMX I/O facet is offered while open, the settings facet never.
class KVR_API KVR_ZelLegacyUsbDevice : public KVR_ZelUsbDevice {
 public:
  ~KVR_ZelLegacyUsbDevice() override;

  // Device.
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  using KVR_ZelUsbDevice::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  // The model's item of "images.xrc", read once.
  std::string getSVG() const override;
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;

  // Model answers.
  uint16_t getBootloaderProductId() override { return 0; }
  uint32_t getSettingsBlockSize() const override { return 0; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override;
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }

  // Firmware facet.
  unsigned int getDeviceFirmwareVersion() override;
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return ""; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override;
  bool pCanUpdatefirmware() const override { return false; }
  bool updateFirmware(KVR_FirmwareChannel channel) override;

  // Settings facet.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool noRestart) override;
  bool readConfigurationBlock(std::vector<unsigned char>& block) override;
  void createSettingItems() override {}
  // Request 0x23 has another use on these generations.
  bool readHardwareUid(uint8_t* uid) override;
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // DMX: the device-wide mode 2 (host-driven DMX).
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;

 protected:
  KVR_ZelLegacyUsbDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, const char* svgItem);

  // The base opening, then with full the device-wide DMX mode 2.
  bool initialize(bool full) override;
  // Under the device mutex.
  bool pParametersLoaded() const { return m_parametersLoaded; }
  void pSetParametersLoaded() {
    m_parametersLoaded = true;
    pSetSettingsSynchronized(true);
  }

 private:
  const char* const m_svgItem;
  bool m_parametersLoaded = false;  // under the device mutex
  mutable KVR_Mutex m_svgLock{KVR_Mutex::Mode0};
  mutable bool m_svgRead = false;
  mutable std::string m_svg;
};

// A universe of the legacy USB generations: its frames go out through the
// generations' frame sender (the device checked for this thread, pacing,
// the device mode and the universe's Output, the packet, the blocking bulk
// OUT). The universe class built on it gives the endpoint and the log line
// of its transfer (pWriteThroughSender).
class KVR_API KVR_LegacyDmxUniverse : public KVR_DmxUniverse {
 public:
  ~KVR_LegacyDmxUniverse() override;

 protected:
  // frameSize: the bytes of every packet sent. The owner outlives the
  // universe.
  KVR_LegacyDmxUniverse(KVR_ZelLegacyUsbDevice* owner, const KVR_DmxUniverseConfiguration& configuration,
                        uint16_t number, unsigned int frameSize);

  bool pCanCarryDmx() override;
  bool pSkipForPacing() override;
  bool pCheckSendPath() override;
  bool pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  // The bulk OUT of the packet on endpoint; logLine names a failed
  // transfer, clearAfter zeroes the packet once sent.
  bool pWriteThroughSender(uint8_t endpoint, const char* logLine, bool clearAfter);

 private:
  KVR_ZelLegacyUsbDevice* const m_device;
  // Pacing and packet of the frames sent; under the device mutex.
  std::unique_ptr<KVR_LegacyFrameSender> m_sender;
};
