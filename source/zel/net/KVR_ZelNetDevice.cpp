#include "kavrone/zel/net/KVR_ZelNetDevice.h"

#include <algorithm>
#include <string>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_InternetInterface.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h"
#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

constexpr uint32_t kStatusOffset = 18;
constexpr size_t kSettingsReplySize = 538;
constexpr size_t kSettingsDataOffset = 26;
constexpr size_t kShortReplySize = 22;
constexpr size_t kDmxInfoTcpReplySize = 38;
constexpr size_t kDmxInfoMaxReplySize = 44;
constexpr size_t kBackEndFrameSize = 14;
constexpr uint32_t kHighestCompatibility = 15;

// The firmware version of a record (decimal digits) as the device object
// keeps it: one digit a nibble.
uint16_t decimalToBcd(uint16_t value) {
  return static_cast<uint16_t>(((value / 100 % 10) << 8) | ((value / 10 % 10) << 4) | (value % 10));
}

void warn(const std::string& text) {
  KVR_Object::KVR_StaticWarningStream("KVR_ZelNetDevice") << text << "\n";
}

}  // namespace

// The communication mutex for one exchange; on leaving, the last error of
// the exchange outlives a close that unlockTcpSocket carries out.
class KVR_ZelNetTcpHold {
 public:
  explicit KVR_ZelNetTcpHold(KVR_ZelNetDevice& device) : m_device(device), m_socket(device.lockTcpSocket()) {}
  ~KVR_ZelNetTcpHold() {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_device.unlockTcpSocket();
    // A session reopened in place leaves 29: try again.
    const KVR_ErrorCode after = KVR_Object::getLastError();
    if (after != error && after != KVR_Error_TryAgain) KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  }
  KVR_ZelNetTcpHold(const KVR_ZelNetTcpHold&) = delete;
  KVR_ZelNetTcpHold& operator=(const KVR_ZelNetTcpHold&) = delete;
  KVR_TcpSocket* socket() const { return m_socket; }

  // Sends the request and reads the reply of exactly replyLength bytes into
  // a zeroed buffer; a failure is handed to the device's error handler.
  bool transact(const uint8_t* request, uint32_t requestLength, uint8_t* reply, uint32_t replyLength) {
    if (!m_socket) return KVR_FAIL(KVR_Error_InvalidSocket, "");
    if (!send(request, requestLength)) return false;
    std::fill(reply, reply + replyLength, 0);
    if (!m_socket->receiveAll(reply, replyLength)) return failed();
    return true;
  }
  bool send(const uint8_t* request, uint32_t requestLength) {
    if (!m_socket) return KVR_FAIL(KVR_Error_InvalidSocket, "");
    return m_socket->sendAll(request, requestLength) || failed();
  }

 private:
  bool failed() {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_device.pHandleCommunicationError(error);
    KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
    return false;
  }

  KVR_ZelNetDevice& m_device;
  KVR_TcpSocket* m_socket;
};

KVR_ZelNetDevice::KVR_ZelNetDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
    : KVR_Object("KVR_ZelNetDevice"),
      KVR_ZelEthernetInterface(this),
      m_deviceAddress(reference.address),
      m_tcpPort(reference.port),
      m_manual(true),
      m_reference(reference),
      m_bus(bus) {}

KVR_ZelNetDevice::KVR_ZelNetDevice(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                                   uint16_t tcpPort, KVR_ZelNetBus* bus)
    : KVR_Object("KVR_ZelNetDevice"),
      KVR_ZelEthernetInterface(this),
      m_deviceAddress(deviceAddress),
      m_networkMask(networkMask),
      m_tcpPort(tcpPort),
      m_manual(false),
      m_bus(bus) {}

KVR_ZelNetDevice::~KVR_ZelNetDevice() {
  pStopPollThread();
  delete m_tcpSocket.exchange(nullptr);
}

void KVR_ZelNetDevice::pAboutToBeDestroyed() {
  stopAliveJob();
  m_sendAlive = false;
  {
    // Ends a restart or presence wait.
    KVR_MutexLocker presence(m_presenceMutex);
    m_presenceCondition.wakeAll();
  }
  KVR_Device::pAboutToBeDestroyed();
}

std::string KVR_ZelNetDevice::getConnectionName() const {
  return "NET-" + getCurrentAddress().toString() + ":" + std::to_string(m_tcpPort);
}

bool KVR_ZelNetDevice::getMac(std::vector<uint8_t>& mac) {
  mac.clear();
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelNetDevice::checkNetworkConnection(uint32_t value) {
  return checkNetworkConnection(value, nullptr);
}

KVR_HostAddress KVR_ZelNetDevice::getCurrentAddress() const {
  KVR_MutexLocker locker(m_addressMutex);
  return m_deviceAddress;
}

void KVR_ZelNetDevice::setAddresses(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask) {
  if (!deviceAddress.isValid() || !networkMask.isValid()) return;
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  {
    KVR_MutexLocker addresses(m_addressMutex);
    if (deviceAddress == m_deviceAddress && networkMask == m_networkMask) return;
  }
  const bool wasOpen = isOpen();
  if (wasOpen) close(KVR_DeviceState_Closed, KVR_Error_NoError);
  {
    KVR_MutexLocker addresses(m_addressMutex);
    m_deviceAddress = deviceAddress;
    m_networkMask = networkMask;
  }
  pSettingsChanged();
  if (wasOpen) open(true);
}

void KVR_ZelNetDevice::pTakeRecord(const Record& record) {
  m_inUse = record[RecordField::Busy];
  m_recordFlag41 = record[RecordField::Flag41];
  m_compatibilityWord = readU32(record.data() + RecordField::Word42);
  // Other threads read the serial and the version without a lock (lookups,
  // the poll thread): a record that repeats them writes nothing.
  const uint32_t serial = readU32(record.data() + RecordField::Serial);
  if (serial != getSerialNumber()) pSetSerialNumber(serial);
  const uint32_t firmware = decimalToBcd(readU16(record.data() + RecordField::Firmware));
  if (firmware != getDeviceFirmwareVersion()) pSetDeviceFirmwareVersion(firmware);
}

bool KVR_ZelNetDevice::isSameDevice(int row, const Record& record) const {
  return row == getFamilyIndex() && readU32(record.data() + RecordField::Serial) == getSerialNumber() &&
         record[RecordField::Flag41] == m_recordFlag41.load();
}

KVR_Device* KVR_ZelNetDevice::enterBootloaderModeAndGetDevice(bool) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return nullptr;
}

void KVR_ZelNetDevice::onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress&) {
  if (!data || size < 10) return;
  if (data[8] == OpSubscribeUdpPort) {
    KVR_MutexLocker locker(m_noticeMutex);
    m_notice = true;
    m_noticeCondition.wakeAll();
    return;
  }
  if (data[8] != OpDmxInput || size < KVR_ZelNetDmxUniverse::FrameSize) return;
  // Asked of the ports the model has only, so that a datagram for another
  // port leaves no error behind; a port not made yet has no input mode.
  const uint16_t index = readU16(data + 12);
  if (index >= getUniversesCount()) return;
  if (auto* universe = dynamic_cast<KVR_ZelNetDmxUniverse*>(pGetExistingDmxUniverse(index))) {
    universe->onDmxInDatagram(data, size);
  }
}

bool KVR_ZelNetDevice::onDmxInputDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  // Held here, the mutex is taken again at once by the deliveries below.
  KVR_Mutex* mutex = static_cast<KVR_Mutex*>(this);
  if (!mutex->tryLock()) return false;
  struct Release {
    KVR_Mutex* mutex;
    ~Release() { mutex->unlock(); }
  } release{mutex};
  onDatagram(data, size, sender);
  return true;
}

const KVR_DmxUniverseConfiguration* KVR_ZelNetDevice::getUniverseConfiguration(unsigned int) const {
  return nullptr;
}

KVR_ZelCryptography* KVR_ZelNetDevice::getDmxCipher() {
  return nullptr;
}

KVR_DmxUniverse* KVR_ZelNetDevice::pCreateDmxUniverse(unsigned int index) {
  const KVR_DmxUniverseConfiguration* configuration = getUniverseConfiguration(index);
  if (!configuration || index > 0xFFFF) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return nullptr;
  }
  const auto number = static_cast<uint16_t>(index);
  if (KVR_ZelCryptography* cipher = getDmxCipher()) {
    return new KVR_ZelNetCryptDmxUniverse(number, this, configuration, cipher);
  }
  return new KVR_ZelNetDmxUniverse(number, this, configuration);
}

bool KVR_ZelNetDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_Ethernet) return true;
  if (type == KVR_InterfaceType_Internet) return dynamic_cast<const KVR_InternetInterface*>(this) != nullptr;
  if (type == KVR_InterfaceType_DmxIo) {
    return isOpen() && const_cast<KVR_ZelNetDevice*>(this)->getUniversesCount() > 0;
  }
  return KVR_ZelDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_ZelNetDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_DmxIo) return static_cast<KVR_DmxIoInterface*>(this);
  if (type == KVR_InterfaceType_Ethernet) return static_cast<KVR_EthernetInterface*>(this);
  if (type == KVR_InterfaceType_Internet) {
    if (auto* internet = dynamic_cast<KVR_InternetInterface*>(this)) return internet;
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return nullptr;
  }
  return KVR_ZelDevice::getInterface(type);
}

bool KVR_ZelNetDevice::sendUdp(const uint8_t* data, uint32_t length) {
  KVR_UdpSocket* socket = m_udpSocket.load();
  if (!socket) return KVR_FAIL(KVR_Error_InvalidSocket, "");
  const unsigned short port = m_manual ? m_tcpPort : KVR_ZelNetSettings::current().devicePort;
  return socket->sendTo(data, length, m_deviceAddress, port);
}

bool KVR_ZelNetDevice::pSubscribeUdpPort(uint64_t timeoutMs) {
  KVR_UdpSocket* socket = m_udpSocket.load();
  if (!socket) return KVR_FAIL(KVR_Error_InvalidSocket, "");
  const KVR_Clock& clock = KVR_Clock::current();
  KVR_MutexLocker locker(m_noticeMutex);
  m_notice = false;
  const uint64_t deadline = clock.getElapsedMilliSeconds() + timeoutMs;
  for (;;) {
    const SubscribeUdpPortRequest request(getFamilyIndex(), KVR_ZelNetBus::newStamp(), socket->getLocalPort());
    if (!sendUdp(request.data(), SubscribeUdpPortRequest::Size)) return false;
    const uint64_t now = clock.getElapsedMilliSeconds();
    if (now < deadline)
      clock.waitCondition(m_noticeCondition, m_noticeMutex, std::min(SubscribeWaitMs, deadline - now));
    if (m_notice) return true;
    if (clock.getElapsedMilliSeconds() >= deadline) return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
}

bool KVR_ZelNetDevice::pDmxInfo(uint16_t parameter, std::array<uint8_t, 22>& info, bool locked) {
  const char* where = locked ? "[KVR_ZelNetDevice::pGetDmxInfo]" : "[KVR_ZelNetDevice::getDmxInfo]";
  const uint32_t replySize = std::min<uint32_t>(getAliveRequestSize(), kDmxInfoMaxReplySize);
  const uint64_t stamp = KVR_ZelNetBus::newStamp();
  const DmxInfoRequest request(getFamilyIndex(), stamp, parameter);
  std::array<uint8_t, kDmxInfoMaxReplySize> reply{};
  {
    KVR_ZelNetTcpHold hold(*this);
    if (locked && hold.socket())
      hold.socket()->setTimeout(static_cast<unsigned int>(KVR_Clock::current().realMilliSeconds(DmxInfoTimeoutMs)));
    const bool sent = hold.send(request.data(), DmxInfoRequest::Size);
    // The device lock is not needed for the reply.
    if (!locked) unlock();
    if (!sent) return false;
    if (!hold.socket()->receiveAll(reply.data(), replySize)) {
      const KVR_ErrorCode error = getLastError();
      pHandleCommunicationError(error);
      return KVR_FAIL(error, "");
    }
  }
  if ((!locked && familyOfWord(reply.data()) != getFamilyIndex()) || readU16(reply.data() + 8) != OpDmxInfo ||
      readU64(reply.data() + 10) != stamp) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  const uint32_t status = readU32(reply.data() + kStatusOffset);
  if (status != 0) {
    warn(std::string(where) + " Device reply error: " + std::to_string(status));
    setErrorFromStatus(status);
    return false;
  }
  std::copy_n(reply.begin() + 22, info.size(), info.begin());
  return true;
}

bool KVR_ZelNetDevice::getDmxInfo(uint16_t parameter, std::array<uint8_t, 22>& info) {
  KVR_Device::CallGuard call(*this);
  if (!tryLock()) return KVR_FAIL(KVR_Error_TryAgain, "device is locked");
  if (!pAskBusForDevice(false)) {
    unlock();
    return false;
  }
  if (m_tcpBusy.load()) {
    unlock();
    return KVR_FAIL(KVR_Error_TryAgain, "device is already communicating in TCP");
  }
  // pDmxInfo lets go of the device lock once the request is sent.
  return pDmxInfo(parameter, info, false);
}

bool KVR_ZelNetDevice::pGetDmxInfo(uint16_t parameter, std::array<uint8_t, 22>& info) {
  if (!pAskBusForDevice(false)) return false;
  if (m_tcpBusy.load()) return KVR_FAIL(KVR_Error_TryAgain, "device is already communicating in TCP");
  return pDmxInfo(parameter, info, true);
}

bool KVR_ZelNetDevice::getDmxInfo(std::array<uint8_t, 16>& info) {
  KVR_Device::CallGuard call(*this);
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (m_tcpBusy.load()) return KVR_FAIL(KVR_Error_TryAgain, "device is already communicating in TCP");
  const uint64_t stamp = KVR_ZelNetBus::newStamp();
  const DmxInfoTcpRequest request(getFamilyIndex(), stamp);
  std::array<uint8_t, kDmxInfoTcpReplySize> reply{};
  {
    KVR_ZelNetTcpHold hold(*this);
    if (!hold.transact(request.data(), DmxInfoTcpRequest::Size, reply.data(), kDmxInfoTcpReplySize)) return false;
  }
  if (readU16(reply.data() + 8) != OpDmxInfoTcp || readU64(reply.data() + 10) != stamp) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  const uint32_t status = readU32(reply.data() + kStatusOffset);
  if (status != 0) {
    warn("[KVR_ZelNetDevice::getDmxInfo] Device reply error: " + std::to_string(status));
    setErrorFromStatus(status);
    return false;
  }
  std::copy_n(reply.begin() + 22, info.size(), info.begin());
  return true;
}

bool KVR_ZelNetDevice::sendRdmFrame(uint16_t universe, const std::vector<uint8_t>& data) {
  KVR_Device::CallGuard call(*this);
  // Sent whole or not at all: a frame cut into by another sender would
  // break the stream. Refused before the device lock, which a sender that
  // holds the session must not wait for.
  if (m_tcpBusy.load()) return KVR_FAIL(KVR_Error_TryAgain, "device is already communicating in TCP");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  if (m_tcpBusy.load()) return KVR_FAIL(KVR_Error_TryAgain, "device is already communicating in TCP");
  const DataChunkRequest request(getFamilyIndex(), KVR_ZelNetBus::newStamp(), universe, data);
  KVR_ZelNetTcpHold hold(*this);
  return hold.send(request.data(), DataChunkRequest::Size);
}

bool KVR_ZelNetDevice::readSettingsBlock(uint8_t* block, uint32_t length) {
  KVR_Device::CallGuard call(*this);
  if (!block && length) return KVR_FAIL(KVR_Error_UsageError, "");
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_ZelNetTcpHold hold(*this);
  std::array<uint8_t, kSettingsReplySize> reply{};
  for (uint32_t done = 0, index = 0; done < length; done += SettingsFrameData, ++index) {
    const uint64_t stamp = newStamp();
    const SettingsRequest request(getFamilyIndex(), stamp, static_cast<uint16_t>(index));
    if (!hold.transact(request.data(), SettingsRequest::Size, reply.data(), kSettingsReplySize)) return false;
    if (!isReplyTo(reply.data(), reply.size(), kSettingsReplySize, getFamilyIndex(), OpSettingsRead, 0, stamp)) {
      return KVR_FAIL(KVR_Error_CommunicationError, "");
    }
    const uint32_t status = readU32(reply.data() + kStatusOffset);
    if (status != 0) {
      setErrorFromStatus(status);
      return false;
    }
    std::copy_n(reply.begin() + kSettingsDataOffset, std::min(SettingsFrameData, length - done), block + done);
  }
  return true;
}

bool KVR_ZelNetDevice::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  KVR_Device::CallGuard call(*this);
  if (!block && length) return KVR_FAIL(KVR_Error_UsageError, "");
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_ZelNetTcpHold hold(*this);
  std::array<uint8_t, kShortReplySize> reply{};
  for (uint32_t done = 0, index = 0; done < length; done += SettingsFrameData, ++index) {
    const uint64_t stamp = newStamp();
    const uint32_t count = std::min(SettingsFrameData, length - done);
    SettingsWriteRequest request(getFamilyIndex(), stamp, static_cast<uint16_t>(index), static_cast<uint16_t>(count),
                                 block + done);
    const bool exchanged = hold.transact(request.data(), SettingsWriteRequest::Size, reply.data(), kShortReplySize);
    request.bytes.fill(0);  // the block may hold the device's passwords
    if (!exchanged) return false;
    if (!isReplyTo(reply.data(), reply.size(), kShortReplySize, getFamilyIndex(), OpSettingsWrite, 0, stamp)) {
      return KVR_FAIL(KVR_Error_CommunicationError, "");
    }
    // A refused write is no write: the caller keeps the settings marked as
    // changed, so that a later store sends them again.
    const uint32_t status = readU32(reply.data() + kStatusOffset);
    if (status != 0) {
      setErrorFromStatus(status);
      return false;
    }
  }
  return true;
}

bool KVR_ZelNetDevice::checkDeviceFirmwareCompatible(bool& compatible) {
  const uint32_t word = m_compatibilityWord.load();
  compatible = word >= 1 && word <= kHighestCompatibility;
  return true;
}

bool KVR_ZelNetDevice::pSendBackEndVersion() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!isBackEndVersionCheckSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  std::array<uint8_t, kBackEndFrameSize> frame{};
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, OpBackEndVersion);
  writeU32(frame.data() + 10, static_cast<uint32_t>(KVR_Kavrone::getBackEndVersionNumber()));
  std::array<uint8_t, kBackEndFrameSize> answer{};
  KVR_ZelNetTcpHold hold(*this);
  return hold.transact(frame.data(), kBackEndFrameSize, answer.data(), kBackEndFrameSize);
}

bool KVR_ZelNetDevice::pAskBusForDevice(bool allowBusThread) {
  if (!isOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_InvalidSocket, "");
  KVR_UdpSocket* udp = m_udpSocket.load();
  if (!udp || !udp->isOpen()) return KVR_FAIL(KVR_Error_InvalidSocket, "");
  return m_bus ? m_bus->checkThread(this, allowBusThread) : true;
}

bool KVR_ZelNetDevice::pIsCommunicationOpen() const {
  return m_sessionOpen.load();
}

bool KVR_ZelNetDevice::pOpenTransport(bool fullOpen) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!m_manual && !fullOpen) return true;
  if (!m_bus) return KVR_FAIL(KVR_Error_InternalError, "");
  if (!pOnPollThread()) pStopPollThread();
  pDropTcpSocket();
  KVR_TcpSocket* socket = nullptr;
  if (m_manual) {
    // Whatever name the reference holds: the devices know this user only.
    m_reference.port = m_tcpPort;
    m_reference.name = LoginUser;
    m_reference.password.fromUtf8String(getCredential());
    socket = m_bus->createDirectCommunication(m_reference, nullptr, nullptr);
    m_reference.password = KVR_WString();
  } else {
    if (m_inUse.load() == 1) {
      // The flag may be an old record's: the settings (with the record) are
      // read again before the device is refused.
      pInvalidateSettingsCache();
      (void)updateParameters(false);
      if (m_inUse.load() == 1) return KVR_FAIL(KVR_Error_DeviceUsedByAnotherProgram, "");
    }
    socket = m_bus->createReverseCommunication(getFamilyIndex(), m_deviceAddress);
  }
  if (!socket) return false;
  KVR_UdpSocket* udp = m_bus->getSocket();
  if (!udp) {
    const KVR_ErrorCode error = getLastError();
    socket->close();
    delete socket;
    return KVR_FAIL(error, "");
  }
  {
    KVR_MutexLocker communication(m_communicationMutex);
    m_tcpSocket = socket;
  }
  m_udpSocket = udp;
  m_closeAsked = false;
  m_aliveRepliesOwed = 0;
  m_sessionOpen = true;
  pStartPollThread();
  return true;
}

bool KVR_ZelNetDevice::initialize(bool full) {
  if (full && !startDmxSession()) return false;
  if (KVR_ZelDevice::initialize(full)) {
    if (full) enabledSendAlive(true);
    return true;
  }
  // A device told to need other firmware keeps its state and session.
  if (getDeviceState() != KVR_DeviceState_OpenNotInitialised) return false;
  const KVR_ErrorCode error = getLastError();
  close(KVR_DeviceState_Error, error);
  KVR_SET_ERROR(error, "");
  return false;
}

void KVR_ZelNetDevice::pDropTcpSocket() {
  m_sessionOpen = false;
  KVR_TcpSocket* socket = m_tcpSocket.load();
  if (!socket) return;
  // Ends an exchange blocked on it; the socket goes once that has let go.
  socket->close();
  {
    KVR_MutexLocker communication(m_communicationMutex);
    m_tcpSocket = nullptr;
  }
  delete socket;
}

void KVR_ZelNetDevice::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (state != KVR_DeviceState_NeedFirmwareUpgrade && state != KVR_DeviceState_NeedFirmwareDowngrade &&
      state != KVR_DeviceState_Open) {
    // A device with a stand-alone show is left in its show mode.
    const bool showDevice = isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone) ||
                            isInterfaceSupported(KVR_InterfaceType_DmxSampledStandAlone);
    if (state == KVR_DeviceState_Closed && getDeviceState() == KVR_DeviceState_Open && showDevice &&
        pIsCommunicationOpen() && !m_tcpBusy.load()) {
      pSetDmxIoMode(ShowMode);
    }
    if (isOpen() && pIsCommunicationOpen() && !m_tcpBusy.load()) sendCloseNotice();
    m_sessionOpen = false;
    pStopPollThread();
    pDropTcpSocket();
    enabledSendAlive(false);
  }
  KVR_Device::setDeviceState(state, error);
}

bool KVR_ZelNetDevice::sendCloseNotice() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  std::vector<uint8_t>& frame = getFrameBuffer();
  std::fill(frame.begin(), frame.end(), 0);
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, OpCloseNotice);
  KVR_ZelNetTcpHold hold(*this);
  return hold.send(frame.data(), static_cast<uint32_t>(frame.size()));
}

std::vector<uint8_t>& KVR_ZelNetDevice::getFrameBuffer() {
  if (m_frameBuffer.empty()) m_frameBuffer.assign(std::max<uint32_t>(getFrameSize(), HeaderSize), 0);
  return m_frameBuffer;
}

KVR_ZelNetTunnelSession::FamilyWord KVR_ZelNetDevice::getFamilyWord() const {
  FamilyWord word{};
  if (const uint8_t* bytes = familyWord(getFamilyIndex())) std::copy_n(bytes, word.size(), word.begin());
  return word;
}

uint64_t KVR_ZelNetDevice::newStamp() {
  KVR_MutexLocker locker(m_stampMutex);
  return m_stampClock.next();
}

KVR_TcpSocket* KVR_ZelNetDevice::getTcpSocketIfIdle() {
  // Tried, not waited for: under the mutex no exchange can be running, so
  // waiting for it would always end in the socket.
  if (!m_communicationMutex.tryLock()) return nullptr;
  KVR_TcpSocket* socket = m_tcpBusy.load() ? nullptr : m_tcpSocket.load();
  m_communicationMutex.unlock();
  return socket;
}

bool KVR_ZelNetDevice::receiveAndCheckReply(uint8_t* reply, const uint8_t* expected, uint32_t compareLength,
                                            uint32_t replyLength, bool releaseLock, uint32_t tries) {
  KVR_TcpSocket* socket = m_tcpSocket.load();
  if (!socket || !reply || (compareLength && !expected) || compareLength > replyLength) {
    if (releaseLock) unlockTcpSocket();
    return KVR_FAIL(socket ? KVR_Error_UsageError : KVR_Error_InternalError, "");
  }
  bool received = false;
  for (uint32_t attempt = 1;; ++attempt) {
    received = socket->receiveAll(reply, replyLength);
    if (received) break;
    const KVR_ErrorCode error = getLastError();
    const bool again = error == KVR_Error_Timeout || error == KVR_Error_TryAgain || error == KVR_Error_Interrupted;
    if (!again || attempt >= tries || isClosing()) break;
  }
  const KVR_ErrorCode error = getLastError();
  if (!received) pHandleCommunicationError(error);
  if (releaseLock) unlockTcpSocket();
  if (!received) return KVR_FAIL(error, "");
  if (!std::equal(expected, expected + compareLength, reply)) return KVR_FAIL(KVR_Error_CommunicationError, "");
  return true;
}

KVR_TcpSocket* KVR_ZelNetDevice::lockTcpSocket() {
  m_communicationMutex.lock();
  m_tcpBusy = true;
  KVR_TcpSocket* socket = m_tcpSocket.load();
  // An alive reply nobody waited for that came before this exchange is not
  // its reply.
  if (socket && m_aliveRepliesOwed.load() > 0) pDropWaitingAliveReplies(*socket);
  return socket;
}

void KVR_ZelNetDevice::unlockTcpSocket() {
  m_tcpBusy = false;
  m_communicationMutex.unlock();
  if (!m_closeAsked.exchange(false) || isClosing()) return;
  const KVR_ErrorCode error = m_closeError.load();
  // A device that closed the session is given it again once, in place.
  if (error == KVR_Error_PeerDisconnected) {
    // Another thread that met the same close is giving the session back
    // already: this one does not close what that one reopens.
    if (m_recovering.load()) return;
    if (pRecoverCommunication()) return;
  }
  close(KVR_DeviceState_ErrorDisconnected, error);
  KVR_SET_ERROR(error, "");
}

void KVR_ZelNetDevice::pHandleCommunicationError(KVR_ErrorCode error) {
  if (isClosing()) return;
  switch (error) {
    case KVR_Error_Timeout:
    case KVR_Error_DeviceDisconnected:
      m_closeError = KVR_Error_DeviceDisconnected;
      break;
    case KVR_Error_PeerDisconnected:
    case KVR_Error_ConnectionAborted:
      m_closeError = error;
      break;
    default:
      return;
  }
  m_closeAsked = true;
}
