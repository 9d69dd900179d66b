#include "kavrone/zel/models/brane3/KVR_Brane3AUsb.h"

#include <array>
#include <cstring>
#include <new>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/base/KVR_ZelBus.h"
#include "kavrone/zel/common/KVR_ColorWheel.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_KeyDataEccCipher.h"

namespace {

constexpr uint8_t OutEndpoints[] = {0x02, 0x05};
constexpr uint8_t InEndpoints[] = {0x82, 0x85};
// Tells the USB error handler to take the calling thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
// Status bytes of the port.
constexpr uint32_t InputsByte = 0;
constexpr uint32_t FunctionsByte = 1;
constexpr uint32_t HighFunctionsByte = 2;
constexpr uint32_t WheelValueByte = 3;
constexpr unsigned int WheelPresenceBit = 2;
constexpr unsigned int StateFunctionBits = 16;
constexpr unsigned int LowFunctionCount = 8;
constexpr uint32_t WheelFirmwareVersion = 255;
// Block bytes read by the IP read-out.
constexpr uint32_t EthernetEnableOffset = 104;
constexpr uint32_t DhcpOffset = 105;
// Fields of the current IP configuration record.
constexpr uint32_t IpAddressField = 0;
constexpr uint32_t IpMaskField = 4;
constexpr uint32_t IpGatewayField = 8;
constexpr uint32_t IpDnsField = 18;
// The device-wide DMX modes: driven from the host, stand-alone.
constexpr int32_t HostDrivenMode = 2;
constexpr int32_t StandAloneMode = 3;

const char* const FunctionNames[KVR_Brane3AUsb::FunctionCount] = {"OK",   "On/Off", "Right", "Scene",  "Speed",
                                                                  "Undo", "cancel", "left",  "Dimmer", "Color"};

const auto g_model = KVR_UsbModelRegistration::of<KVR_Brane3AUsb>();

KVR_HostAddress addressAt(const uint8_t* record, uint32_t offset) {
  return KVR_HostAddress(record[offset], record[offset + 1], record[offset + 2], record[offset + 3]);
}

}  // namespace

KVR_Brane3AUsb::KVR_Brane3AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane3AUsb"),
      KVR_ZelRtc(this),
      KVR_FamilyVariant(transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbZelDhRsaCryptography<1024>(this),
      KVR_UsbRtc(this),
      KVR_UsbEthernetInterface(this),
      KVR_ZelUsbVrInternetInterface(this),
      KVR_UsbIoPortDevice<4>(this, IoRefreshPeriodMs),
      m_cipher(std::make_unique<KVR_KeyDataEccCipher>(this, KeyHolder)) {}

KVR_Brane3AUsb::~KVR_Brane3AUsb() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

uint32_t KVR_Brane3AUsb::readBlockSize(uint16_t firmware) {
  if (firmware <= 0x100) return 132;
  if (firmware < EccFirmware) return 140;
  if (firmware < NetworkFirmware) return 204;
  return BlockSize;
}

bool KVR_Brane3AUsb::canRestart() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  return isCommunicationOpen() && getDeviceFirmwareVersion() >= WheelFirmware;
}

void KVR_Brane3AUsb::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  if (KVR_EndsUsbSession(state)) {
    pResetUniverseIoModes();
  }
  KVR_ZelVarlowNxpDevice::setDeviceState(state, error);
}

bool KVR_Brane3AUsb::pRestart(bool closeOnRemoval, bool waitForDevice) {
  // Only a restart that can go ahead: one that would wait without a bus is
  // refused with the universes untouched.
  if ((!waitForDevice || getUsbBus()) && isCommunicationOpen()) pResetUniverseIoModes();
  return KVR_ZelVarlowNxpDevice::pRestart(closeOnRemoval, waitForDevice);
}

bool KVR_Brane3AUsb::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  if (!setDmxIoMode()) return false;
  return pEcc() ? m_cipher->agree() : performHandshake();
}

bool KVR_Brane3AUsb::setSettingsBlock(const unsigned char* block) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  pTakeSettingsHeader(block);
  pSetSettingsSynchronized(true);
  return true;
}

bool KVR_Brane3AUsb::pSetDmxIoMode(int32_t mode) {
  const int32_t current = getDmxIoMode();
  if (mode == current) return true;
  // Older firmware only leaves host-driven operation for stand-alone
  // cleanly after a restart; not when a bus's probe closes it, as the
  // device coming back would be probed and restarted again, without end.
  if (current == HostDrivenMode && mode == StandAloneMode && getDeviceFirmwareVersion() < NetworkFirmware &&
      !KVR_ZelBus::isProbingOnThisThread()) {
    if (!restart(false, true)) return false;
  }
  return KVR_ZelVarlowNxpDevice::pSetDmxIoMode(mode);
}

KVR_FileManagerInterface* KVR_Brane3AUsb::pCreateFileManager() {
  if (getDeviceFirmwareVersion() >= NetworkFirmware) return new (std::nothrow) KVR_ZelFatFsFileManagerInterface(this);
  return new (std::nothrow) KVR_ZelUsbVrFileManagerInterface(true, this);
}

bool KVR_Brane3AUsb::enterBootloaderMode(bool closeOnRemoval) {
  if (!KVR_ZelDevice::setDmxIoMode(HostDrivenMode)) return false;
  return KVR_ZelVarlowNxpDevice::enterBootloaderMode(closeOnRemoval);
}

std::string KVR_Brane3AUsb::getPeripheralName(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return "Capsens";
}

bool KVR_Brane3AUsb::updatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return pUpdateCapSensFirmware();
}

bool KVR_Brane3AUsb::canUpdatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  uint32_t serial = 0;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
    serial = KVR_FamilyBlock::getU32(m_settingsBlock.data(), SerialOffset);
  }
  return getDeviceFirmwareVersion() >= CapsensFirmware && serial >= CapsensSerial;
}

KVR_DmxUniverse* KVR_Brane3AUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  const KVR_DmxUniverseConfiguration configuration(ChannelsPerUniverse, true, true, true);
  return new KVR_Brane3DmxUniverse(static_cast<uint16_t>(index), this, configuration);
}

bool KVR_Brane3AUsb::process(unsigned char* buffer, unsigned int length) {
  if (pEcc()) return m_cipher->process(buffer, length);
  return KVR_UsbZelDhRsaCryptography<1024>::process(buffer, length);
}

const KVR_HostAddress& KVR_Brane3AUsb::getLocalNetworkAddress() {
  if (getDeviceFirmwareVersion() < NetworkFirmware) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return KVR_HostAddress::NoAddress();
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  bool enabled = false;
  bool dhcp = false;
  KVR_HostAddress address;
  KVR_HostAddress mask;
  KVR_HostAddress gateway;
  std::vector<uint8_t> mac;
  // A list of its own each time: it holds the current server only.
  std::list<KVR_HostAddress> dns;
  if (getCurrentIpConf(0, enabled, dhcp, address, mask, gateway, mac, dns)) {
    m_address = address;
    m_mask = mask;
  }
  return m_address;
}

const KVR_HostAddress& KVR_Brane3AUsb::getNetworkMask() {
  if (getDeviceFirmwareVersion() < NetworkFirmware) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return KVR_HostAddress::NoAddress();
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  getLocalNetworkAddress();
  return m_mask;
}

bool KVR_Brane3AUsb::isDnsSupported() const {
  return const_cast<KVR_Brane3AUsb*>(this)->getDeviceFirmwareVersion() >= NetworkFirmware;
}

bool KVR_Brane3AUsb::getCurrentIpConf(uint32_t adapter, bool& enabled, bool& dhcp, KVR_HostAddress& address,
                                      KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                      std::list<KVR_HostAddress>& dnsServers) {
  if (getDeviceFirmwareVersion() < NetworkFirmware) {
    return KVR_FAIL(KVR_Error_NotSupported, "[KVR_Brane3AUsb] The firmware cannot report its IP configuration");
  }
  if (adapter >= getNetworkAdaptersCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  std::array<uint8_t, IpConfLength> record{};
  uint32_t count = 0;
  if (!transfer->readVendorRequest(RequestIpConf, 0, 0, record.data(), IpConfLength, &count, RequestTimeoutMs)) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (count != IpConfLength) {
    return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_Brane3AUsb] Short IP configuration");
  }
  std::vector<uint8_t> readMac;
  if (!getMac(readMac)) return false;
  enabled = m_settingsBlock[EthernetEnableOffset] != 0;
  dhcp = m_settingsBlock[DhcpOffset] != 0;
  address = addressAt(record.data(), IpAddressField);
  mask = addressAt(record.data(), IpMaskField);
  gateway = addressAt(record.data(), IpGatewayField);
  dnsServers.push_back(addressAt(record.data(), IpDnsField));
  mac = readMac;
  return true;
}

bool KVR_Brane3AUsb::pReadState(std::array<uint8_t, 4>& state) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  return readStateBytes(state);
}

unsigned int KVR_Brane3AUsb::getFunctionCount() {
  return getDeviceFirmwareVersion() >= WheelFirmware ? FunctionCount : LowFunctionCount;
}

std::string KVR_Brane3AUsb::getFunctionName(unsigned int index) {
  if (index >= FunctionCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return FunctionNames[index];
}

bool KVR_Brane3AUsb::getInputStates(uint32_t& states) {
  std::array<uint8_t, 4> state{};
  if (!pReadState(state)) return false;
  states = static_cast<uint8_t>(~state[InputsByte]);
  return true;
}

bool KVR_Brane3AUsb::getFunctionState(unsigned int index, bool& active) {
  // The record has 16 function bits; an index past them is an error, not
  // a success that leaves the answer unset.
  if (index >= StateFunctionBits) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  std::array<uint8_t, 4> state{};
  if (!pReadState(state)) return false;
  const uint8_t byte = index < LowFunctionCount ? state[FunctionsByte] : state[HighFunctionsByte];
  active = ((byte >> (index % 8)) & 1) == 0;
  return true;
}

unsigned int KVR_Brane3AUsb::getIoPeripheralCount() {
  return getDeviceFirmwareVersion() >= WheelFirmware ? 1 : 0;
}

std::string KVR_Brane3AUsb::getIoPeripheralName(unsigned int index) {
  return KVR_ColorWheel::name(index);
}

uint32_t KVR_Brane3AUsb::getIoPeripheralFirmwareVersion(unsigned int index) {
  return KVR_ColorWheel::firmwareVersion(index, WheelFirmwareVersion);
}

bool KVR_Brane3AUsb::getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) {
  if (!KVR_ColorWheel::isPeripheral(index)) return false;
  std::array<uint8_t, 4> state{};
  if (!pReadState(state)) return false;
  present = ((state[HighFunctionsByte] >> WheelPresenceBit) & 1) == 0;
  value = state[WheelValueByte];
  return true;
}

// The universes.

KVR_Brane3AUsb::KVR_Brane3DmxUniverse::KVR_Brane3DmxUniverse(uint16_t index, KVR_Brane3AUsb* owner,
                                                             const KVR_DmxUniverseConfiguration& configuration)
    : KVR_Object("KVR_Brane3AUsb::KVR_Brane3DmxUniverse"),
      KVR_ZelVarlowNxpDmxUniverse(index, owner, configuration, OutEndpoints[index], InEndpoints[index], false),
      m_device(owner) {}

KVR_Brane3AUsb::KVR_Brane3DmxUniverse::~KVR_Brane3DmxUniverse() = default;

bool KVR_Brane3AUsb::KVR_Brane3DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  switch (mode) {
    case IoMode_Input:
    case IoMode_EventInput:
      return false;
    case IoMode_Rdm:
      return m_device->getDeviceFirmwareVersion() >= RdmFirmware &&
             KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
    default:
      return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
  }
}
