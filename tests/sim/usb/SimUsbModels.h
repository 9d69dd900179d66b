#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"

// What sets one stub model apart from another.
struct SimUsbModelSpec {
  uint16_t productId = 0;
  uint16_t bootloaderProductId = 0;
  KVR_DeviceTypeId typeId = 0;
  uint32_t settingsBlockSize = 64;
  // The firmware range the model accepts; the library's own image is the
  // newest of it.
  uint32_t minFirmware = 0;
  uint32_t maxFirmware = 0xFFFF;
  uint32_t universes = 1;
};

// The stub models the bus builds for these tests, by product id.
namespace simmodels {
// 0x481: the plain model (type 41), firmware 0x100 to 0x300.
extern const SimUsbModelSpec Plain;
// 0x480: its bootloader personality (type 42), an even product id.
extern const SimUsbModelSpec Bootloader;
// 0x401: the model with the serial rule (type 29).
extern const SimUsbModelSpec SerialRule;
// 0x541: below release 0x90 the transition class (type 45), from 0x90 the
// other (type 46).
extern const SimUsbModelSpec Transition;
extern const SimUsbModelSpec Release90;
}  // namespace simmodels

// A stub application model on the USB device base: its settings block is
// read whole with request 0x02 and only its header is used; its universes
// are memory only (input, output and RDM). With pollsBusyFlag, the model's
// busy wait polls request 0x26 until it reads 0 and then takes the
// universes out of RDM mode, as the models whose devices keep a busy flag
// do. Its firmware is updated through the bootloader the bus builds for its
// bootloader product id, as the base does it; its touch-key firmware is the
// record capSensFirmware gives (none when unset).
class SimUsbModel : public KVR_ZelUsbDevice {
 public:
  SimUsbModel(const SimUsbModelSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~SimUsbModel() override;

  const SimUsbModelSpec& spec() const { return m_spec; }

  // Model switches for the tests.
  std::atomic<bool> backEndCheck{false};
  std::atomic<bool> pollsBusyFlag{false};
  std::atomic<int> busyWaits{0};
  std::vector<unsigned char> appliedBlock;
  // Set before use.
  std::function<CapSensFirmware()> capSensFirmware;
  // Not 0: the bootloader product id in place of the model's own.
  std::atomic<uint16_t> bootloaderProductId{0};

  // Identity and model.
  uint32_t getProductId() override { return m_spec.productId; }
  uint16_t getBootloaderProductId() override {
    const uint16_t chosen = bootloaderProductId.load();
    return chosen != 0 ? chosen : m_spec.bootloaderProductId;
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return m_spec.typeId; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool isBackEndVersionCheckSupported() override { return backEndCheck.load(); }
  uint32_t getMinSerialNumber() const override { return 0; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFFFF; }
  uint32_t getMinFirmwareVersion() const override { return m_spec.minFirmware; }
  uint32_t getMaxFirmwareVersion() const override { return m_spec.maxFirmware; }
  uint32_t getSettingsBlockSize() const override { return m_spec.settingsBlockSize; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override;
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) override;
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  bool waitWhileBusy() override;
  CapSensFirmware getCapSensFirmware() override { return capSensFirmware ? capSensFirmware() : CapSensFirmware{}; }

  // Settings.
  bool updateParameters(bool full) override;
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  bool restoreDefaultSettings(bool noRestart) override;
  void createSettingItems() override {}

  // Firmware.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return m_spec.maxFirmware; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return m_spec.universes; }
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;
  bool setUniverseTimings(unsigned int, const unsigned short*) override;

  // The protected steps, for the tests.
  using KVR_ZelUsbDevice::hasDescriptorSerialProblem;
  using KVR_ZelUsbDevice::pGetExistingDmxUniverse;
  using KVR_ZelUsbDevice::pQueryOtherInstance;
  using KVR_ZelUsbDevice::pSetSerialNumber;
  using KVR_ZelUsbDevice::pUpdateCapSensFirmware;
  using KVR_ZelUsbDevice::pWaitForUsbTransfert;

 private:
  const SimUsbModelSpec m_spec;
};

// The class the transition firmware of 0x541 builds.
class SimUsbTransitionModel : public SimUsbModel {
 public:
  SimUsbTransitionModel(const SimUsbModelSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};

// The factories, of the bus's ModelFactory shape.
KVR_Device* simPlainModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
KVR_Device* simBootloaderModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
KVR_Device* simSerialRuleModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
KVR_Device* simTransitionModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
KVR_Device* simRelease90ModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

// Registers every stub model with the bus for its lifetime: 0x481, 0x480,
// 0x401, and 0x541 twice (the transition class from release 0, the other
// from 0x90).
class SimUsbModelsRegistered {
 public:
  SimUsbModelsRegistered();
  ~SimUsbModelsRegistered();
  SimUsbModelsRegistered(const SimUsbModelsRegistered&) = delete;
  SimUsbModelsRegistered& operator=(const SimUsbModelsRegistered&) = delete;
};

// The states a device's listeners were told, in order.
class SimDeviceStateLog : public KVR_Device::DeviceStateChangeListener {
 public:
  void onDeviceStateChange(KVR_Device*, KVR_DeviceState, KVR_DeviceState newState) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.push_back(newState);
  }
  std::vector<KVR_DeviceState> states() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
  }

 private:
  std::mutex m_mutex;
  std::vector<KVR_DeviceState> m_states;
};
