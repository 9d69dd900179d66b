#include "sim/usb/SimUsbModels.h"

#include "runtime/KVR_Fail.h"

namespace simmodels {
const SimUsbModelSpec Plain{0x481, 0x480, 41, 64, 0x100, 0x300, 2};
const SimUsbModelSpec Bootloader{0x480, 0x480, 42, 64, 0x100, 0x300, 0};
const SimUsbModelSpec SerialRule{0x401, 0x400, 29, 64, 0x100, 0x300, 1};
const SimUsbModelSpec Transition{0x541, 0x540, 45, 64, 0x000, 0x8F, 1};
const SimUsbModelSpec Release90{0x541, 0x540, 46, 64, 0x90, 0x300, 1};
}  // namespace simmodels

namespace {

// A universe in memory: its I/O mode is all it has.
class SimUsbUniverse : public KVR_DmxUniverse {
 public:
  SimUsbUniverse(KVR_Device* owner, uint16_t number)
      : KVR_Object("SimUsbUniverse"),
        KVR_DmxUniverse(KVR_DmxUniverseConfiguration(512, true, true, true), owner, number, false) {}
  int getPortGender() override { return 1; }
  unsigned int getFrameChannelsCount() override { return 512; }
};

// The busy flag's request and how many polls a busy wait makes at most.
constexpr uint8_t RequestBusyFlag = 0x26;
constexpr int MaxBusyPolls = 100;

}  // namespace

SimUsbModel::SimUsbModel(const SimUsbModelSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("SimUsbModel"), KVR_ZelUsbDevice(transfer, bus), m_spec(spec) {}

SimUsbModel::~SimUsbModel() = default;

const uint8_t* SimUsbModel::getFirmwareImage(KVR_FirmwareChannel) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "The stub model carries no firmware");
  return nullptr;
}

const uint8_t* SimUsbModel::getFirmwareHeader(KVR_FirmwareChannel) {
  return nullptr;
}

bool SimUsbModel::waitWhileBusy() {
  ++busyWaits;
  if (!pollsBusyFlag.load()) return true;
  for (int poll = 0; poll < MaxBusyPolls; ++poll) {
    uint8_t busy = 1;
    uint32_t count = 0;
    KVR_UsbTransfert* transfer = getUsbTransfert();
    if (!transfer || !transfer->readVendorRequest(RequestBusyFlag, 0, 0, &busy, 1, &count, ShortTimeoutMs)) {
      pHandleUsbError(0xFFFFFFFF, false);
      return false;
    }
    if (count == 1 && busy == 0) {
      pResetUniverseIoModes();
      return true;
    }
  }
  return KVR_FAIL(KVR_Error_KvrTimeout, "The stub device stays busy");
}

bool SimUsbModel::updateParameters(bool) {
  if (areSettingsSynchronized(false)) return true;
  std::vector<unsigned char> block;
  if (!readConfigurationBlock(block)) return false;
  if (block.size() < SettingsHeaderSize) return KVR_FAIL(KVR_Error_InternalError, "The stub block is too short");
  pTakeSettingsHeader(block.data());
  pSetSettingsSynchronized(true);
  return true;
}

bool SimUsbModel::applyConfigurationBlock(const std::vector<unsigned char>& block) {
  if (block.size() < SettingsHeaderSize) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  appliedBlock = block;
  pTakeSettingsHeader(block.data());
  return true;
}

bool SimUsbModel::restoreDefaultSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "The stub model has no default settings");
}

KVR_DmxUniverse* SimUsbModel::pCreateDmxUniverse(unsigned int index) {
  return new SimUsbUniverse(this, static_cast<uint16_t>(index));
}

bool SimUsbModel::setUniverseTimings(unsigned int, const unsigned short*) {
  pSettingsChanged();
  return true;
}

SimUsbTransitionModel::SimUsbTransitionModel(const SimUsbModelSpec& spec, KVR_UsbTransfert* transfer,
                                             KVR_ZelUsbBus* bus)
    : KVR_Object("SimUsbTransitionModel"), SimUsbModel(spec, transfer, bus) {}

KVR_Device* simPlainModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbModel(simmodels::Plain, transfer, bus);
}
KVR_Device* simBootloaderModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbModel(simmodels::Bootloader, transfer, bus);
}
KVR_Device* simSerialRuleModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbModel(simmodels::SerialRule, transfer, bus);
}
KVR_Device* simTransitionModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbTransitionModel(simmodels::Transition, transfer, bus);
}
KVR_Device* simRelease90ModelFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbModel(simmodels::Release90, transfer, bus);
}

SimUsbModelsRegistered::SimUsbModelsRegistered() {
  KVR_ZelUsbBus::registerUsbModel(0x481, &simPlainModelFactory);
  KVR_ZelUsbBus::registerUsbModel(0x480, &simBootloaderModelFactory);
  KVR_ZelUsbBus::registerUsbModel(0x401, &simSerialRuleModelFactory);
  KVR_ZelUsbBus::registerUsbModel(0x541, &simTransitionModelFactory, 0);
  KVR_ZelUsbBus::registerUsbModel(0x541, &simRelease90ModelFactory, 0x90);
}

SimUsbModelsRegistered::~SimUsbModelsRegistered() {
  KVR_ZelUsbBus::unregisterUsbModel(0x481, &simPlainModelFactory);
  KVR_ZelUsbBus::unregisterUsbModel(0x480, &simBootloaderModelFactory);
  KVR_ZelUsbBus::unregisterUsbModel(0x401, &simSerialRuleModelFactory);
  KVR_ZelUsbBus::unregisterUsbModel(0x541, &simTransitionModelFactory);
  KVR_ZelUsbBus::unregisterUsbModel(0x541, &simRelease90ModelFactory);
}
