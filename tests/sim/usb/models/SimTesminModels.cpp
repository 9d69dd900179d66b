#include "sim/usb/models/SimTesminModels.h"

#include "runtime/KVR_Fail.h"

namespace {
KVR_Device* tesminFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimTesminModel(transfer, bus);
}
}  // namespace

void simTesminCipher(uint8_t* buffer, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) buffer[i] ^= static_cast<uint8_t>(0x5A + 7 * i);
}

SimTesminModel::SimTesminModel(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, bool kelto7)
    : KVR_Object("SimTesminModel"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_ZelTesminNxpDevice(transfer, bus),
      m_kelto7(kelto7) {}

SimTesminModel::~SimTesminModel() = default;

bool SimTesminModel::process(unsigned char* buffer, unsigned int length) {
  cipherCalls.push_back(length);
  if (cipherFails.load()) return false;
  simTesminCipher(buffer, length);
  return true;
}

bool SimTesminModel::updateParameters(bool) {
  if (areSettingsSynchronized(false)) return true;
  std::vector<unsigned char> block;
  if (!readConfigurationBlock(block)) return false;
  if (block.size() < 40) return KVR_FAIL(KVR_Error_InternalError, "The test block is too short");
  pTakeSettingsHeader(block.data());
  pClearErasedSettings();
  word36 = block[36] | block[37] << 8 | block[38] << 16 | static_cast<uint32_t>(block[39]) << 24;
  pSetSettingsSynchronized(true);
  return true;
}

KVR_DmxUniverse* SimTesminModel::pCreateDmxUniverse(unsigned int index) {
  const auto universe = static_cast<uint16_t>(index);
  if (m_kelto7) return new KVR_ZelTesminNxpDevice::KVR_Kelto7UsbDmxUniverse(universe, this, &m_configuration);
  return new KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse(universe, this, &m_configuration);
}

SimTesminFirmware simTesminFirmware(uint32_t serial) {
  SimTesminFirmware made;
  made.firmware = std::make_shared<SimFirmware>();
  std::vector<uint8_t> bytes = simLittleEndian(serial, 4);
  std::copy(bytes.begin(), bytes.end(), made.firmware->settingsBlock.begin());
  made.dmx = SimTesminCapability::install(*made.firmware, 1, &simTesminCipher);
  return made;
}

SimTesminModelsRegistered::SimTesminModelsRegistered() {
  KVR_ZelUsbBus::registerUsbModel(SimTesminModel::ProductId, &tesminFactory);
}

SimTesminModelsRegistered::~SimTesminModelsRegistered() {
  KVR_ZelUsbBus::unregisterUsbModel(SimTesminModel::ProductId, &tesminFactory);
}
