#include "kavrone/zel/models/brane3/KVR_Brane3ANet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/base/KVR_ZelBus.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetEccAesCryptography.h"

namespace {

// The opcode low byte of a remote-control datagram.
constexpr uint8_t RemoteDatagramOpcode = 37;
constexpr size_t OpcodeOffset = 8;
constexpr size_t MinDatagramSize = 9;
constexpr size_t StampOffset = 10;
// The reply head of the three IP configuration requests.
constexpr size_t StatusOffset = 18;
constexpr size_t ReplyDataOffset = 22;
// Highest status the device may report as a library error code.
constexpr uint32_t HighestDeviceStatus = 154;
constexpr const char* UpnpNotSupported =
    "Please call isGetUpnpInformationsSupported() to check if the functionality is supported or not";

KVR_HostAddress addressAt(const uint8_t* at) {
  return KVR_HostAddress(at[0], at[1], at[2], at[3]);
}

KVR_ZelNetDevice* buildDiscovered(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                  KVR_ZelNetBus* bus) {
  return new (std::nothrow) KVR_Brane3ANet(entry, mask, bus);
}

KVR_ZelNetDevice* buildManual(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                              const KVR_ZelNetConstant::Record& record) {
  return new (std::nothrow) KVR_Brane3ANet(reference, bus, record);
}

const bool g_registered = [] {
  KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Brane3A, &buildDiscovered, &buildManual);
  return true;
}();

// Field tables of the five status formats: property index, offset, width
// (1 or 2 bytes; 10 or 12 for a name).
struct FieldLayout {
  uint8_t property;
  uint8_t offset;
  uint8_t width;
};
struct FormatLayout {
  uint16_t opcode;
  size_t size;
  std::vector<FieldLayout> fields;
};

std::vector<FieldLayout> commonFields(uint8_t scene, uint8_t nameWidth, uint8_t zone, uint8_t dimmer, uint8_t color,
                                      uint8_t speed, uint8_t icons) {
  std::vector<FieldLayout> fields = {{1, scene, 2},
                                     {2, static_cast<uint8_t>(scene + 2), nameWidth},
                                     {3, zone, 1},
                                     {4, static_cast<uint8_t>(zone + 1), nameWidth},
                                     {5, dimmer, 2},
                                     {6, color, 1},
                                     {7, static_cast<uint8_t>(color + 1), 1},
                                     {8, static_cast<uint8_t>(color + 2), 1},
                                     {9, speed, 2}};
  for (uint8_t i = 0; i < 9; ++i) fields.push_back({static_cast<uint8_t>(10 + i), static_cast<uint8_t>(icons + i), 1});
  return fields;
}

const std::vector<FormatLayout>& formats() {
  static const std::vector<FormatLayout> table = [] {
    std::vector<FormatLayout> made;
    made.push_back({KVR_Brane3ANet::OpStatus0, 48, commonFields(9, 10, 21, 32, 34, 37, 39)});
    for (uint16_t version = 1; version <= 3; ++version) {
      std::vector<FieldLayout> fields = {{0, 9, 1}};
      for (const FieldLayout& field : commonFields(10, 12, 24, 37, 39, 42, 44)) fields.push_back(field);
      if (version >= 2) {
        fields.push_back({19, 53, 1});
        fields.push_back({20, 54, 1});
      }
      const uint16_t opcode = static_cast<uint16_t>(version << 8 | 0x23);
      made.push_back({opcode, version == 1 ? 53u : version == 2 ? 55u : 61u, fields});
    }
    std::vector<FieldLayout> fields = {{0, 10, 1}};
    for (const FieldLayout& field : commonFields(11, 12, 25, 38, 40, 43, 45)) fields.push_back(field);
    const std::vector<FieldLayout> tail = {{19, 54, 1}, {20, 55, 1}, {21, 56, 2}, {22, 58, 1}, {23, 59, 2},
                                           {24, 61, 1}, {25, 62, 2}, {26, 64, 1}, {27, 65, 1}};
    fields.insert(fields.end(), tail.begin(), tail.end());
    made.push_back({KVR_Brane3ANet::OpStatusVersioned, 66, fields});
    return made;
  }();
  return table;
}

const FormatLayout* formatOf(uint16_t opcode) {
  for (const FormatLayout& format : formats()) {
    if (format.opcode == opcode) return &format;
  }
  return nullptr;
}

KVR_WString latin1Text(const uint8_t* bytes, size_t length) {
  std::wstring text;
  for (size_t i = 0; i < length && bytes[i] != 0; ++i) text.push_back(static_cast<wchar_t>(bytes[i]));
  return KVR_WString(text);
}

}  // namespace

// The session cipher: the device's ECDH agreement over the session with the
// model's device key and initialisation vector from the key data, loaded
// for each agreement and wiped with the cipher.
class KVR_Brane3ANet::SessionCipher : public KVR_ZelNetEccAesCryptography {
 public:
  explicit SessionCipher(KVR_ZelNetDevice* device)
      : KVR_Object("KVR_Brane3ANet::SessionCipher"), KVR_ZelNetEccAesCryptography(device) {}
  ~SessionCipher() override {
    KVR_SecureWipe(m_key.data(), m_key.size());
    KVR_SecureWipe(m_vector.data(), m_vector.size());
  }
  // False with the key data's error (19 for a missing item); nothing is
  // sent then.
  bool agree() {
    KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
    std::vector<uint8_t> key;
    std::vector<uint8_t> vector;
    const bool found =
        keys.loadItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey, KVR_ModelKeyData::EccDeviceKeySize, key) &&
        keys.loadItem(KeyHolder, KVR_ModelKeyData::AesIv, KVR_ModelKeyData::AesIvSize, vector);
    if (found) {
      std::copy(key.begin(), key.end(), m_key.begin());
      std::copy(vector.begin(), vector.end(), m_vector.begin());
    }
    KVR_SecureWipe(key.data(), key.size());
    KVR_SecureWipe(vector.data(), vector.size());
    return found && exchangeKeys();
  }
  const unsigned char* getDeviceStaticPublicKey() override { return m_key.data(); }
  const unsigned char* getInitVector() override { return m_vector.data(); }

 private:
  std::array<uint8_t, KVR_ModelKeyData::EccDeviceKeySize> m_key{};
  std::array<uint8_t, KVR_ModelKeyData::AesIvSize> m_vector{};
};

// Construction and identity.

KVR_Brane3ANet::KVR_Brane3ANet(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                               const Record& record)
    : KVR_Object("KVR_Brane3ANet"),
      KVR_ZelRtc(this),
      KVR_ZelNetRtc(this),
      KVR_FamilyVariant(reference, bus),
      KVR_ZelNetRemoteControl(this),
      KVR_ZelNetFileFirmware(this),
      KVR_ZelNetInternet(this),
      m_cipher(std::make_unique<SessionCipher>(this)) {
  m_statusValid = false;
  updateFromDeviceRecord(record);
}

KVR_Brane3ANet::KVR_Brane3ANet(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                               KVR_ZelNetBus* bus)
    : KVR_Object("KVR_Brane3ANet"),
      KVR_ZelRtc(this),
      KVR_ZelNetRtc(this),
      KVR_FamilyVariant(entry.address, mask, readU16(entry.record.data() + RecordField::Port), bus),
      KVR_ZelNetRemoteControl(this),
      KVR_ZelNetFileFirmware(this),
      KVR_ZelNetInternet(this),
      m_cipher(std::make_unique<SessionCipher>(this)) {
  m_statusValid = false;
  updateFromDeviceRecord(entry.record);
}

KVR_Brane3ANet::~KVR_Brane3ANet() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

void KVR_Brane3ANet::pAboutToBeDestroyed() {
  KVR_ZelNetDevice::pAboutToBeDestroyed();
  stopIfStarted();
}

uint32_t KVR_Brane3ANet::getAliveRequestSize() const {
  return const_cast<KVR_Brane3ANet*>(this)->pFirmware() < RdmFirmware ? 42 : KVR_ZelNetDevice::getAliveRequestSize();
}

uint32_t KVR_Brane3ANet::getAliveReplySize() const {
  const uint16_t firmware = const_cast<KVR_Brane3ANet*>(this)->pFirmware();
  if (firmware < EccFirmware) return ShortAliveReplySize;
  return firmware < RdmFirmware ? MediumAliveReplySize : FullAliveReplySize;
}

bool KVR_Brane3ANet::isModeAcknowledged() const {
  return const_cast<KVR_Brane3ANet*>(this)->pFirmware() >= AckFirmware;
}

void KVR_Brane3ANet::onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  if (!data || size < MinDatagramSize) return;
  if (sender.toIPv4Address() != getDeviceAddress().toIPv4Address()) return;
  if (data[OpcodeOffset] == RemoteDatagramOpcode) {
    onRemoteDatagram(std::vector<unsigned char>(data, data + size), sender);
    return;
  }
  KVR_ZelNetSSaDevice::onDatagram(data, size, sender);
}

bool KVR_Brane3ANet::canRestart() {
  return getDeviceFirmwareDate() > RestartableAfter;
}

bool KVR_Brane3ANet::pRestart(bool first, bool wait) {
  if (!canRestart()) return KVR_FAIL(KVR_Error_NotSupported, "");
  return KVR_ZelNetSSaDevice::pRestart(first, wait);
}

bool KVR_Brane3ANet::readHardwareUid(uint8_t*) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

// Settings.

bool KVR_Brane3ANet::updateParameters(bool full) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (areSettingsSynchronized(false)) return true;
  bool session = false;
  {
    session = lockTcpSocket() != nullptr;
    unlockTcpSocket();
  }
  // Older firmware has no settings block to read: its settings are the
  // record it answers to the probes, as is the cache of a discovered device
  // read without a session.
  if (pFirmware() < EccFirmware || (!full && !isManual() && !session)) {
    if (!pProbeForRecord(SettingsProbeMs)) return false;
    pSetSettingsSynchronized(true);
    return true;
  }
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  Record record{};
  {
    KVR_TcpSocket* socket = lockTcpSocket();
    if (!socket) {
      unlockTcpSocket();
      return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
    }
    const bool read = requestDeviceRecordOverTcp(socket, FamilyRow, record);
    if (!read) pHandleCommunicationError(getLastError());
    unlockTcpSocket();
    if (!read) return false;
  }
  std::array<uint8_t, BlockSize> block{};
  if (!readSettingsBlock(block.data(), BlockSize)) {
    KVR_SecureWipe(block.data(), block.size());
    return false;
  }
  const bool taken = setSettingsBlock(block.data());
  // The block holds the passwords.
  KVR_SecureWipe(block.data(), block.size());
  // The record after the block: its name and password are the device's.
  pForgetRecordNames();
  applyDeviceRecord(record);
  return taken;
}

bool KVR_Brane3ANet::setSettingsBlock(const unsigned char* block) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  pTakeSettingsHeader(block);
  pSetSettingsSynchronized(true);
  return true;
}

// Firmware.

bool KVR_Brane3ANet::pCanUpdatefirmware() const {
  return const_cast<KVR_Brane3ANet*>(this)->pFirmware() >= UpdateFirmware;
}

bool KVR_Brane3ANet::updateFirmware(KVR_FirmwareChannel channel) {
  if (getLibraryFirmareVersion(channel) < UpdateFirmware) return KVR_FAIL(KVR_Error_FirmwareTooOld, "");
  return KVR_ZelNetFileFirmware::updateFirmware(channel);
}

bool KVR_Brane3ANet::needUpdatePeripheral(unsigned int) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

// DMX.

const KVR_DmxUniverseConfiguration* KVR_Brane3ANet::getUniverseConfiguration(unsigned int index) const {
  return index < UniverseCount ? &m_universeConfiguration : nullptr;
}

KVR_ZelCryptography* KVR_Brane3ANet::getDmxCipher() {
  return pFirmware() >= EccFirmware ? m_cipher.get() : nullptr;
}

KVR_DmxUniverse* KVR_Brane3ANet::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return nullptr;
  }
  const auto number = static_cast<uint16_t>(index);
  if (pFirmware() >= EccFirmware) {
    return new (std::nothrow) KVR_Brane3CryptDmxUniverse(number, this, &m_universeConfiguration, m_cipher.get());
  }
  return new (std::nothrow) KVR_Brane3A_DmxUniverse(number, this, &m_universeConfiguration);
}

bool KVR_Brane3ANet::initialize(bool full) {
  if (!KVR_ZelNetSSaDevice::initialize(full)) return false;
  if (!full) return true;
  // The mode of a running DMX session, so that DMX can go out at once.
  if (!pSetModeDuringOpen(HostDrivenMode)) return false;
  if (pFirmware() < EccFirmware) return true;
  return m_cipher->agree();
}

bool KVR_Brane3ANet::pSetDmxIoMode(int32_t mode) {
  const int32_t current = getDmxIoMode();
  if (mode == current) return true;
  // Older firmware only leaves host-driven operation for stand-alone
  // cleanly after a restart.
  if (current == HostDrivenMode && mode == StandAloneMode && pFirmware() < NetworkFirmware &&
      !KVR_ZelBus::isProbingOnThisThread()) {
    if (!restart(false, true)) return false;
  }
  return KVR_ZelNetSSaDevice::pSetDmxIoMode(mode);
}

KVR_FileManagerInterface* KVR_Brane3ANet::pCreateFileManager() {
  const uint16_t firmware = pFirmware();
  if (firmware >= NetworkFirmware) return new (std::nothrow) KVR_ZelFatFsFileManagerInterface(this);
  if (firmware >= EccFirmware) return new (std::nothrow) KVR_ZelNetOldFileManagerInterface(this);
  return new (std::nothrow) KVR_ZelNetOldFileManagerInterface(true, false, false, this);
}

bool KVR_Brane3ANet::eraseShow() {
  if (pFirmware() >= EccFirmware) return KVR_ZelNetSSaDevice::eraseShow();
  return eraseShow_BugOpCode();
}

// Ethernet and Internet.

bool KVR_Brane3ANet::getMac(std::vector<uint8_t>& mac) {
  KVR_SettingItem* item = getSettingItemByUID(SUID_Mac);
  if (!item) return KVR_FAIL(KVR_Error_NotSupported, "");
  mac = item->getValue().toByteArray();
  return true;
}

bool KVR_Brane3ANet::isDnsSupported() const {
  return const_cast<KVR_Brane3ANet*>(this)->pFirmware() >= NetworkFirmware;
}

bool KVR_Brane3ANet::canModifyIpConf(uint32_t adapter) {
  return pFirmware() > NetworkFirmware && adapter < getNetworkAdaptersCount();
}

bool KVR_Brane3ANet::getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                        uint32_t& dnsUsed) {
  if (pFirmware() >= NetworkFirmware) {
    return KVR_ZelEthernetInterface::getIpConfUsedField(adapter, enableUsed, dhcpUsed, gatewayUsed, dnsUsed);
  }
  enableUsed = false;
  dhcpUsed = false;
  gatewayUsed = false;
  dnsUsed = 0;
  return true;
}

bool KVR_Brane3ANet::getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                               KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                               std::list<KVR_HostAddress>& dns) {
  if (pFirmware() < NetworkFirmware) return KVR_FAIL(KVR_Error_NotSupported, "");
  return KVR_ZelEthernetInterface::getIpConf(adapter, enable, dhcp, address, mask, gateway, mac, dns);
}

bool KVR_Brane3ANet::pExchange(uint16_t opcode, uint8_t* reply, uint32_t replyLength) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  // Refused on the bus's receive thread, which would wait for its own
  // delivery of the reply.
  if (!pAskBusForDevice(false)) return false;
  KVR_TcpSocket* socket = lockTcpSocket();
  if (!socket) {
    unlockTcpSocket();
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  socket->setBlocking();
  socket->setTimeout(RequestTimeoutMs);
  const uint64_t stamp = newStamp();
  std::array<uint8_t, RequestSize> request{};
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), request.begin());
  for (size_t i = 0; i < 2; ++i) request[OpcodeOffset + i] = static_cast<uint8_t>(opcode >> (8 * i));
  for (size_t i = 0; i < 8; ++i) request[StampOffset + i] = static_cast<uint8_t>(stamp >> (8 * i));
  if (!socket->sendAll(request.data(), RequestSize)) {
    const KVR_ErrorCode error = getLastError();
    unlockTcpSocket();
    if (error == KVR_Error_DeviceDisconnected) close(KVR_DeviceState_Closed, KVR_Error_NoError);
    return KVR_FAIL(error, "");
  }
  if (!socket->receiveAll(reply, replyLength)) {
    pHandleCommunicationError(getLastError());
    const KVR_ErrorCode error = getLastError();
    unlockTcpSocket();
    return KVR_FAIL(error, "");
  }
  unlockTcpSocket();
  // The device echoes the stamp or the opcode; a reply with neither is not
  // this request's.
  if (readU64(reply + StampOffset) != stamp && readU16(reply + OpcodeOffset) != opcode) return false;
  const uint32_t status = readU32(reply + StatusOffset);
  if (status == 0) return true;
  // A status the library has no error for would read as success in the
  // error table: it becomes a communication error.
  const KVR_ErrorCode error =
      status <= HighestDeviceStatus ? static_cast<KVR_ErrorCode>(status) : KVR_Error_CommunicationError;
  return KVR_FAIL(error, "");
}

bool KVR_Brane3ANet::dnsDummyQuery() {
  if (!isDnsSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  std::array<uint8_t, DnsReplySize> reply{};
  return pExchange(OpDnsDummyQuery, reply.data(), DnsReplySize);
}

bool KVR_Brane3ANet::getCurrentIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                                      KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>&,
                                      std::list<KVR_HostAddress>& dns) {
  if (pFirmware() < NetworkFirmware) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (adapter >= getNetworkAdaptersCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  std::array<uint8_t, IpConfReplySize> reply{};
  if (!pExchange(OpCurrentIpConf, reply.data(), IpConfReplySize)) return false;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
    enable = m_settingsBlock[EthernetEnableOffset] != 0;
    dhcp = m_settingsBlock[DhcpOffset] != 0;
  }
  address = addressAt(reply.data() + ReplyDataOffset);
  mask = addressAt(reply.data() + ReplyDataOffset + 4);
  gateway = addressAt(reply.data() + ReplyDataOffset + 8);
  dns.push_back(addressAt(reply.data() + ReplyDataOffset + 12));
  return true;
}

bool KVR_Brane3ANet::getUpnpInformations(UpnpInformations* informations) {
  if (!isGetUpnpInformationsSupported()) return KVR_FAIL(KVR_Error_NotSupported, UpnpNotSupported);
  if (!informations) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  std::array<uint8_t, UpnpReplySize> reply{};
  if (!pExchange(OpUpnpInformations, reply.data(), UpnpReplySize)) return false;
  const uint8_t* data = reply.data();
  informations->flag = data[22];
  informations->state = data[23];
  informations->number1 = readU16(data + 24);
  informations->publicTcpPort = readU16(data + 26);
  informations->number3 = readU16(data + 28);
  informations->publicUdpPort = readU16(data + 30);
  informations->publicIpAddress = readU32(data + 34);
  informations->value8 = data[38];
  informations->value16 = readU16(data + 40);
  return true;
}

// Remote control.

std::vector<std::string> KVR_Brane3ANet::getSupportedProperties() {
  return std::vector<std::string>(std::begin(StateValueNames), std::end(StateValueNames));
}

std::vector<std::string> KVR_Brane3ANet::pGetSupportedEvent() {
  return std::vector<std::string>(std::begin(KeyNames), std::end(KeyNames));
}

std::set<KVR_RemoteControlInterface::EventType> KVR_Brane3ANet::pGetSupportedEventType(const std::string& event) {
  // The comparison is exact: "slider" is an ordinary event.
  if (event == "Slider") return {EventType1, EventType2, EventType3, EventType8};
  return {EventType1, EventType2, EventType3};
}

std::array<uint8_t, KVR_Brane3ANet::EventRequestSize> KVR_Brane3ANet::buildEventRequest(uint8_t code, uint8_t value,
                                                                                        uint16_t argument) {
  std::array<uint8_t, EventRequestSize> frame{};
  std::memcpy(frame.data(), FamilyMagic, FamilyWordSize);
  frame[8] = static_cast<uint8_t>(OpEvent & 0xFF);
  frame[9] = static_cast<uint8_t>(OpEvent >> 8);
  frame[10] = code;
  frame[11] = value;
  frame[12] = static_cast<uint8_t>(argument & 0xFF);
  frame[13] = static_cast<uint8_t>(argument >> 8);
  return frame;
}

bool KVR_Brane3ANet::sendEvent(const std::string& event, const EventType& type, bool flag) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!isRemoteControlStarted()) return KVR_FAIL(KVR_Error_UsageError, "");
  const std::map<std::string, int>* keys = getStateKeyIndexMap();
  const auto found = keys ? keys->find(event) : std::map<std::string, int>::const_iterator();
  if (!keys || found == keys->end()) {
    logErrorLine("[KVR_Brane3ANet::sendEvent] event: " + event + "is not supported");
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  const std::array<uint8_t, EventRequestSize> frame =
      buildEventRequest(static_cast<uint8_t>(found->second), static_cast<uint8_t>(type), flag ? 1 : 0);
  return sendRequest(frame.data(), EventRequestSize);
}

bool KVR_Brane3ANet::startRemoteControlling(RemoteControlProtocol protocol) {
  if (pFirmware() < RemoteControlFirmware) return KVR_FAIL(KVR_Error_FirmwareTooOld, "");
  m_statusValues.fill(0);
  for (auto& name : m_statusNames) name.fill(0);
  m_statusValid = false;
  return KVR_ZelNetRemoteControl::startRemoteControlling(protocol);
}

size_t KVR_Brane3ANet::statusMessageSize(uint16_t opcode) {
  const FormatLayout* format = formatOf(opcode);
  return format ? format->size : 0;
}

bool KVR_Brane3ANet::parseStatusMessage(const uint8_t* message, size_t size, StatusMessage& out) {
  if (!message || size < 10) return false;
  const uint16_t opcode = readU16(message + OpcodeOffset);
  const FormatLayout* format = formatOf(opcode);
  if (!format || size < format->size) return false;
  if (opcode == OpStatusVersioned && message[10] != StatusVersion) return false;
  out.format = static_cast<int>(format - formats().data());
  out.fields.clear();
  for (const FieldLayout& layout : format->fields) {
    StatusField field;
    field.property = layout.property;
    const uint8_t* at = message + layout.offset;
    if (layout.width > 2) {
      field.text = true;
      field.length = layout.width;
      std::copy(at, at + layout.width, field.bytes.begin());
    } else {
      field.value = layout.width == 2 ? readU16(at) : at[0];
    }
    out.fields.push_back(field);
  }
  return true;
}

bool KVR_Brane3ANet::onStatusMessage(const uint8_t* message, size_t size) {
  StatusMessage parsed;
  if (!parseStatusMessage(message, size, parsed)) return false;
  const bool all = isEmitAllRequested() || !m_statusValid.load();
  clearEmitAllRequest();
  bool changed = false;
  for (const StatusField& field : parsed.fields) {
    const char* name = StateValueNames[field.property];
    bool differs = all;
    if (field.text) {
      std::array<uint8_t, 12>& cached = m_statusNames[field.property];
      differs = differs || !std::equal(field.bytes.begin(), field.bytes.begin() + field.length, cached.begin());
      cached = field.bytes;
    } else {
      differs = differs || m_statusValues[field.property] != field.value;
      m_statusValues[field.property] = field.value;
    }
    if (!differs) continue;
    changed = true;
    if (field.text) {
      emitPropertyChange(name, latin1Text(field.bytes.data(), field.length));
    } else {
      emitPropertyChange(name, field.value);
    }
  }
  if (changed) emitPropertyChange(EndStatusMessage, 1);
  m_statusValid = true;
  return true;
}

bool KVR_Brane3ANet::pHandleModelFrame(uint16_t opcode, const unsigned char* header, KVR_TcpSocket* socket) {
  if (!header || !socket) return false;
  std::array<uint8_t, 66> message{};
  std::copy(header, header + HeaderReadSize, message.begin());
  if (opcode == OpStatusVersioned) {
    if (!socket->receiveAll(message.data() + HeaderReadSize, 1)) return false;
    const uint8_t version = message[HeaderReadSize];
    if (version != StatusVersion) {
      // The device speaks a status format this library does not know: the
      // remote control ends from the device's side.
      const KVR_ErrorCode error = version < StatusVersion ? KVR_Error_FirmwareTooOld : KVR_Error_SoftwareTooOld;
      KVR_SET_ERROR(error, "");
      stopRemoteControlling(error);
      return true;
    }
    const size_t rest = statusMessageSize(opcode) - HeaderReadSize - 1;
    if (!socket->receiveAll(message.data() + HeaderReadSize + 1, static_cast<unsigned int>(rest))) return false;
  } else {
    const size_t total = statusMessageSize(opcode);
    if (total == 0) return false;
    if (!socket->receiveAll(message.data() + HeaderReadSize, static_cast<unsigned int>(total - HeaderReadSize))) {
      return false;
    }
  }
  onStatusMessage(message.data(), statusMessageSize(opcode));
  return true;
}

// The universes.

KVR_Brane3ANet::KVR_Brane3A_DmxUniverse::KVR_Brane3A_DmxUniverse(uint16_t index, KVR_Brane3ANet* owner,
                                                                 const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Brane3ANet::KVR_Brane3DmxUniverse"),
      KVR_ZelNetDmxUniverse(index, owner, configuration),
      m_device(owner) {
  KVR_DmxUniverse::setIoMode(IoMode_Output);
}

KVR_Brane3ANet::KVR_Brane3A_DmxUniverse::~KVR_Brane3A_DmxUniverse() = default;

namespace {

template <class Base>
bool brane3ModeSupported(const Base& universe, KVR_Brane3ANet* device, KVR_DmxUniverse::KVR_IoMode mode) {
  switch (mode) {
    case KVR_DmxUniverse::IoMode_Input:
      return false;
    case KVR_DmxUniverse::IoMode_Rdm:
      return device->getDeviceFirmwareVersion() >= KVR_Brane3ANet::RdmFirmware &&
             universe.KVR_ZelNetDmxUniverse::isIoModeSupported(mode);
    default:
      return universe.KVR_ZelNetDmxUniverse::isIoModeSupported(mode);
  }
}

}  // namespace

bool KVR_Brane3ANet::KVR_Brane3A_DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  return brane3ModeSupported(*this, m_device, mode);
}

bool KVR_Brane3ANet::KVR_Brane3A_DmxUniverse::receiveDmx(KVR_DmxSecuredBuffer&) {
  return KVR_FAIL(KVR_Error_UsageError, "");
}

KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse::KVR_Brane3CryptDmxUniverse(
    uint16_t index, KVR_Brane3ANet* owner, const KVR_DmxUniverseConfiguration* configuration,
    KVR_ZelCryptography* cipher)
    : KVR_Object("KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse"),
      KVR_ZelNetCryptDmxUniverse(index, owner, configuration, cipher),
      m_device(owner) {}

KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse::~KVR_Brane3CryptDmxUniverse() = default;

bool KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  return brane3ModeSupported(*this, m_device, mode);
}

bool KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse::receiveDmx(KVR_DmxSecuredBuffer&) {
  return KVR_FAIL(KVR_Error_UsageError, "");
}
