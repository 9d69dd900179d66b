#include "sim/usb/models/SimNxpModels.h"

#include "runtime/KVR_Fail.h"

namespace simnxp {
const SimNxpModelSpec Wide{0x591, 0x590, 47, 512, 3};
const SimNxpModelSpec Narrow{0x611, 0x610, 48, 128, 1};
}  // namespace simnxp

namespace {

// A plain universe of the test model: the device's frame size, no cipher.
class SimNxpUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  SimNxpUniverse(SimNxpModel* owner, uint16_t index, unsigned int frameSize)
      : KVR_Object("SimNxpUniverse"),
        KVR_ZelVarlowNxpDmxUniverse(index, owner, KVR_DmxUniverseConfiguration(frameSize, true, true, true),
                                    SimDmxCapability::outEndpoint(index), SimDmxCapability::inEndpoint(index), false),
        m_model(owner),
        m_frameSize(frameSize) {}
  unsigned int getFrameSize() override { return m_frameSize; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override {
    if (auto pass = m_model->framePass.load()) pass(buffer, length);
    return true;
  }

 private:
  SimNxpModel* const m_model;
  const unsigned int m_frameSize;
};

KVR_Device* wideFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimNxpModel(simnxp::Wide, transfer, bus);
}
KVR_Device* narrowFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimNxpModel(simnxp::Narrow, transfer, bus);
}

}  // namespace

SimNxpModel::SimNxpModel(const SimNxpModelSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("SimNxpModel"), KVR_ZelVarlowNxpDevice(transfer, bus), m_spec(spec) {}

SimNxpModel::~SimNxpModel() = default;

const uint8_t* SimNxpModel::getFirmwareImage(KVR_FirmwareChannel) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "The test model carries no firmware");
  return nullptr;
}

bool SimNxpModel::updateParameters(bool) {
  if (areSettingsSynchronized(false)) return true;
  std::vector<unsigned char> block;
  if (!readConfigurationBlock(block)) return false;
  if (block.size() < SettingsHeaderSize) return KVR_FAIL(KVR_Error_InternalError, "The test block is too short");
  pTakeSettingsHeader(block.data());
  pSetSettingsSynchronized(true);
  return true;
}

bool SimNxpModel::restoreDefaultSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "The test model has no default settings");
}

bool SimNxpModel::updateFirmware(KVR_FirmwareChannel) {
  return KVR_FAIL(KVR_Error_NotSupported, "The test model cannot be updated");
}

KVR_Device* SimNxpModel::enterBootloaderModeAndGetDevice(bool) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "The test model has no bootloader device");
  return nullptr;
}

KVR_DmxUniverse* SimNxpModel::pCreateDmxUniverse(unsigned int index) {
  return new SimNxpUniverse(this, static_cast<uint16_t>(index), m_spec.frameSize);
}

SimNxpFirmware simNxpFirmware(uint32_t serial, const SimDmxCapability::Options& options) {
  SimNxpFirmware made;
  made.firmware = std::make_shared<SimFirmware>();
  std::vector<uint8_t> bytes = simLittleEndian(serial, 4);
  std::copy(bytes.begin(), bytes.end(), made.firmware->settingsBlock.begin());
  made.dmx = SimDmxCapability::install(*made.firmware, options);
  return made;
}

SimNxpModelsRegistered::SimNxpModelsRegistered() {
  KVR_ZelUsbBus::registerUsbModel(simnxp::Wide.productId, &wideFactory);
  KVR_ZelUsbBus::registerUsbModel(simnxp::Narrow.productId, &narrowFactory);
}

SimNxpModelsRegistered::~SimNxpModelsRegistered() {
  KVR_ZelUsbBus::unregisterUsbModel(simnxp::Wide.productId, &wideFactory);
  KVR_ZelUsbBus::unregisterUsbModel(simnxp::Narrow.productId, &narrowFactory);
}
