#include "kavrone/zel/models/tov1/KVR_Tov1.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

const KVR_Clock& libraryClock() {
  return KVR_Clock::current();
}

void pause(uint64_t ms) {
  libraryClock().sleepMilliSeconds(ms);
}

unsigned int realMs(uint64_t ms) {
  return static_cast<unsigned int>(std::min<uint64_t>(libraryClock().realMilliSeconds(ms), 0xFFFFFFFFu));
}

uint64_t nowMs() {
  return libraryClock().getElapsedMicroSeconds() / 1000;
}

using C = KVR_ZelNetConstant;

// The family word and a 16-bit opcode at the start of a zeroed frame.
void startFrame(std::vector<uint8_t>& frame, uint16_t opcode) {
  std::fill(frame.begin(), frame.end(), 0);
  std::copy_n(C::familyWord(KVR_Tov1::FamilyRow), 8, frame.begin());
  C::writeU16(frame.data() + 8, opcode);
}

bool isRetryable(KVR_ErrorCode error) {
  return error == KVR_Error_Timeout || error == KVR_Error_TryAgain || error == KVR_Error_Interrupted;
}

// The record's text up to its first zero, at most 10 bytes.
std::string recordText(const uint8_t* record) {
  const uint8_t* end = std::find(record, record + KVR_ZelDevice::RecordLength, 0);
  return std::string(reinterpret_cast<const char*>(record), static_cast<size_t>(end - record));
}

}  // namespace

KVR_Tov1::KVR_Tov1(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                   const Record& record)
    : KVR_Object("KVR_Tov1"),
      KVR_NetModel(deviceAddress, networkMask, KVR_ZelNetConstant::DefaultSessionPort, bus),
      KVR_CsaForCsaDevices(this) {
  updateFromDeviceRecord(record);
  m_cacheValid = false;
}

KVR_Tov1::~KVR_Tov1() {
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
  m_cache.fill(0);
  m_recordNames.fill(0);
}

KVR_ZelNetDevice* KVR_Tov1::createFromDiscovery(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                                KVR_ZelNetBus* bus) {
  return new KVR_Tov1(entry.address, mask, bus, entry.record);
}

namespace {
// Only discovery builds a Tov1: it has no manual reference.
const bool g_registered =
    (KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Tov1, &KVR_Tov1::createFromDiscovery, nullptr), true);
}  // namespace

// Device.

bool KVR_Tov1::readHardwareUid(uint8_t*) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Tov1::updateFirmware(KVR_FirmwareChannel) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

unsigned long long KVR_Tov1::pGetLibraryFirmareDate(KVR_FirmwareChannel) const {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

// Record and liveness.

void KVR_Tov1::applyDeviceRecord(const Record& record) {
  // The base keeps the serial number the record gives; the Tov1's counts
  // from 3604480.
  Record adjusted = record;
  writeU32(adjusted.data() + RecordField::Serial, readU32(record.data() + RecordField::Serial) + SerialBase);
  pTakeRecord(adjusted);
  m_showMemorySize = uint64_t(readU32(record.data() + RecordField::Storage)) * ShowPageSize;
  std::array<uint8_t, 20> names{};
  std::copy_n(record.begin() + RecordField::Name, names.size(), names.begin());
  if (!m_recordNamesTaken || names != m_recordNames) {
    m_recordNames = names;
    m_recordNamesTaken = true;
    KVR_ZelDevice::setName(recordText(names.data()));
    KVR_ZelDevice::setPassword(recordText(names.data() + PasswordOffset));
  }
  names.fill(0);
  adjusted.fill(0);
}

bool KVR_Tov1::isSameDevice(int row, const Record& record) const {
  return row == FamilyRow && readU32(record.data() + RecordField::Serial) + SerialBase == getSerialNumber() &&
         record[RecordField::Flag41] == getRecordFlag41();
}

bool KVR_Tov1::sendAlive() {
  KVR_Device::CallGuard call(*this);
  // The alive job must not wait for the device: a close waits for the job.
  if (!tryLock()) return KVR_FAIL(KVR_Error_TryAgain, "device is locked");
  bool sent = pAskBusForDevice(false);
  if (sent) {
    std::vector<uint8_t>& frame = getFrameBuffer();
    startFrame(frame, OpAlive);
    KVR_TcpSocket* socket = pLockSocket(ExchangeTimeoutMs);
    sent = socket && pSendOnLocked(socket, frame.data(), FrameSize);
    if (sent) unlockTcpSocket();
  }
  const KVR_ErrorCode error = getLastError();
  unlock();
  return sent || KVR_FAIL(error, "");
}

KVR_TcpSocket* KVR_Tov1::pLockSocket(uint64_t timeoutMs) {
  KVR_TcpSocket* socket = lockTcpSocket();
  if (!socket) {
    unlockTcpSocket();
    KVR_SET_ERROR(KVR_Error_InvalidSocket, "");
    return nullptr;
  }
  socket->setBlocking();
  socket->setTimeout(realMs(timeoutMs));
  return socket;
}

bool KVR_Tov1::pSendOnLocked(KVR_TcpSocket* socket, const uint8_t* data, uint32_t length) {
  if (socket->sendAll(data, length)) return true;
  const KVR_ErrorCode error = getLastError();
  pHandleCommunicationError(error);
  unlockTcpSocket();
  return KVR_FAIL(error, "");
}

// Open.

bool KVR_Tov1::pOpenTransport(bool fullOpen) {
  if (!fullOpen) return KVR_ZelNetDevice::pOpenTransport(fullOpen);
  pause(OpenPauseMs);
  KVR_ZelNetBus* bus = getNetBus();
  const std::vector<unsigned short>& ports = KVR_ZelNetSettings::current().serverPorts;
  // The device connects back to the protocol's first port only.
  if (!bus || ports.empty() || bus->getTcpServerPort() != ports.front()) {
    return KVR_FAIL(KVR_Error_NotSupported, "the host TCP server is not on its first port");
  }
  const bool opened = KVR_ZelNetDevice::pOpenTransport(fullOpen);
  pause(OpenPauseMs);
  return opened;
}

bool KVR_Tov1::initialize(bool full) {
  if (full) pause(OpenPauseMs);
  if (!KVR_ZelNetDevice::initialize(full)) return false;
  if (!full) return true;
  pause(OpenPauseMs);
  if (pSendHostDmxMode()) return true;
  const KVR_ErrorCode error = getLastError();
  close(KVR_DeviceState_Error, error);
  return KVR_FAIL(error, "");
}

bool KVR_Tov1::pSendHostDmxMode() {
  std::vector<uint8_t> request(ModeFrameSize, 0);
  startFrame(request, OpSetMode);
  writeU16(request.data() + DataOffset, static_cast<uint16_t>(HostDmxMode));
  KVR_TcpSocket* socket = pLockSocket(ExchangeTimeoutMs);
  if (!socket || !pSendOnLocked(socket, request.data(), ModeFrameSize)) return false;
  std::vector<uint8_t> echo(ModeFrameSize, 0);
  if (!receiveAndCheckReply(echo.data(), request.data(), ModeFrameSize, ModeFrameSize, true, 3)) return false;
  return KVR_ZelDevice::pSetDmxIoMode(HostDmxMode);
}

bool KVR_Tov1::updateParameters(bool full) {
  return !full || loadSettingsCache(true);
}

// DMX.

KVR_DmxUniverse* KVR_Tov1::pCreateDmxUniverse(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return nullptr;
  }
  return new (std::nothrow) KVR_Tov1DmxUniverse(this, &m_universeConfiguration);
}

KVR_Tov1::KVR_Tov1DmxUniverse::KVR_Tov1DmxUniverse(KVR_Tov1* owner, const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Tov1Net::KVR_Tov1DmxUniverse"), KVR_DmxUniverse(configuration, owner, 0, false), m_owner(owner) {}

KVR_Tov1::KVR_Tov1DmxUniverse::~KVR_Tov1DmxUniverse() = default;

bool KVR_Tov1::KVR_Tov1DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Input || mode == IoMode_EventInput) return false;
  return KVR_DmxUniverse::isIoModeSupported(mode);
}

bool KVR_Tov1::KVR_Tov1DmxUniverse::receiveDmx(KVR_DmxSecuredBuffer&) {
  return KVR_FAIL(KVR_Error_UsageError, "the universe is output only");
}

bool KVR_Tov1::KVR_Tov1DmxUniverse::pCanCarryDmx() {
  return m_owner->pAskBusForDevice(false);
}

bool KVR_Tov1::KVR_Tov1DmxUniverse::pCheckSendPath() {
  if (m_owner->getDmxIoMode() != HostDmxMode) return KVR_FAIL(KVR_Error_UsageError, "not in DMX mode 2");
  if (getIoMode() != IoMode_Output) return KVR_FAIL(KVR_Error_UsageError, "not in Output");
  return true;
}

bool KVR_Tov1::KVR_Tov1DmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer& buffer, unsigned int count) {
  m_frame.fill(0);
  std::copy_n(C::familyWord(FamilyRow), 8, m_frame.begin());
  C::writeU16(m_frame.data() + 8, OpDmx);
  C::writeU16(m_frame.data() + 10, m_sequence);
  if (++m_sequence == 0) m_sequence = 1;
  count = std::min(count, MaxSlots);
  C::writeU16(m_frame.data() + 12, static_cast<uint16_t>(count));
  buffer.copyTo(m_frame.data() + SlotsOffset, count);
  if (m_owner->sendUdp(m_frame.data(), DatagramSize)) return true;
  const KVR_ErrorCode error = getLastError();
  pCloseOwnerWhenUnreachable(KVR_Error_NoError);
  // Logged, unlike the other network universes' failures.
  KVR_SET_ERROR(error, "");
  return false;
}

// Settings block.

bool KVR_Tov1::pSpacingElapsed() const {
  return !m_exchanged.load() || nowMs() - m_lastExchangeUs.load() >= ExchangeSpacingMs;
}

void KVR_Tov1::pResetSpacing() {
  m_lastExchangeUs = nowMs();
  m_exchanged = true;
}

bool KVR_Tov1::pReadSettingsBlockOnce(uint8_t* block, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (length > BlockSize) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  // The device refuses closer exchanges; said without a log line.
  if (!pSpacingElapsed()) {
    setErrorD(KVR_Error_TryAgain, "", false, __FILE__, __LINE__);
    return false;
  }
  std::vector<uint8_t>& frame = getFrameBuffer();
  startFrame(frame, OpBlockRead);
  std::vector<uint8_t> reply(FrameSize, 0);
  KVR_TcpSocket* socket = pLockSocket(ExchangeTimeoutMs);
  if (!socket || !pSendOnLocked(socket, frame.data(), FrameSize)) return false;
  const bool received = socket->receiveAll(reply.data(), FrameSize);
  const KVR_ErrorCode error = getLastError();
  if (!received) pHandleCommunicationError(error);
  unlockTcpSocket();
  if (!received) return KVR_FAIL(error, "");
  const bool good =
      std::equal(frame.begin(), frame.begin() + 8, reply.begin()) && readU16(reply.data() + 8) == OpBlockReply;
  if (good) {
    std::copy_n(reply.begin() + DataOffset, length, block);
    pResetSpacing();
  }
  std::fill(reply.begin(), reply.end(), 0);
  return good || KVR_FAIL(KVR_Error_CommunicationError, "");
}

bool KVR_Tov1::readSettingsBlock(uint8_t* block, uint32_t length) {
  if (!block) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  for (uint32_t attempt = 1;; ++attempt) {
    if (pReadSettingsBlockOnce(block, length)) return true;
    const KVR_ErrorCode error = getLastError();
    pause(ReadRetryPauseMs);
    if (error != KVR_Error_Timeout || attempt >= ReadTries) return KVR_FAIL(error, "");
  }
}

bool KVR_Tov1::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  if (!block || length > FrameSize - DataOffset) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  std::vector<uint8_t>& frame = getFrameBuffer();
  startFrame(frame, OpBlockWrite);
  std::copy_n(block, length, frame.begin() + DataOffset);
  KVR_TcpSocket* socket = pLockSocket(ExchangeTimeoutMs);
  const bool sent = socket && pSendOnLocked(socket, frame.data(), FrameSize);
  if (sent) unlockTcpSocket();
  // The frame holds the password record.
  std::fill(frame.begin(), frame.end(), 0);
  return sent;
}

void KVR_Tov1::setName(std::string name) {
  KVR_ZelDevice::setName(std::move(name));
  m_cacheValid = false;
}

void KVR_Tov1::setPassword(std::string password) {
  KVR_ZelDevice::setPassword(std::move(password));
  m_cacheValid = false;
}

bool KVR_Tov1::loadSettingsCache(bool force) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (m_cacheValid.load() || !force) return true;
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  std::array<uint8_t, BlockSize> block{};
  if (!readSettingsBlock(block.data(), BlockSize)) return false;
  if (SerialBase + readU16(block.data() + SerialOffset) != getSerialNumber()) {
    block.fill(0);
    return KVR_FAIL(KVR_Error_CommunicationError, "the settings block is another device's");
  }
  m_cache = block;
  KVR_ZelDevice::setPassword(recordText(block.data() + PasswordOffset));
  block.fill(0);
  m_cacheValid = true;
  return true;
}

std::string KVR_Tov1::getPassword() {
  if (!loadSettingsCache(true)) return std::string();
  return KVR_ZelDevice::getPassword();
}

bool KVR_Tov1::storeSettings(bool) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  std::array<uint8_t, BlockSize> block{};
  if (!readSettingsBlock(block.data(), BlockSize)) return false;
  std::array<uint8_t, SettingsHeaderSize> header{};
  pPutSettingsHeader(header.data());
  std::copy_n(header.begin() + KVR_ZelDevice::NameOffset, RecordLength, block.begin() + NameOffset);
  std::copy_n(header.begin() + KVR_ZelDevice::PasswordOffset, RecordLength, block.begin() + PasswordOffset);
  header.fill(0);
  const bool written = writeSettingsBlock(block.data(), BlockSize);
  block.fill(0);
  return written;
}

bool KVR_Tov1::restoreDefaultSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

void KVR_Tov1::pClearSecrets(std::vector<unsigned char>& block) {
  for (size_t i = PasswordOffset; i < PasswordOffset + RecordLength && i < block.size(); ++i) block[i] = 0;
}

void KVR_Tov1::createSettingItems() {
  addSettingItem(new KVR_SettingItem(SUID_Name, this, "Miscellaneous", "Name", "", KVR_Variant::StringType));
  addSettingItem(new KVR_SettingItem(SUID_Password, this, "Miscellaneous", "Password", "", KVR_Variant::StringType));
}

void KVR_Tov1::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName());
  } else if (id == SUID_Password) {
    value = KVR_Variant(getPassword());
  }
}

bool KVR_Tov1::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
  } else if (id == SUID_Password) {
    setPassword(value.toString());
  }
  m_cacheValid = false;
  return true;
}

// Clock.

bool KVR_Tov1::getRtc(RtcData& out) {
  std::array<uint8_t, BlockSize> block{};
  if (!readSettingsBlock(block.data(), BlockSize)) return false;
  out.second = readU16(block.data() + SecondOffset);
  out.minute = readU16(block.data() + MinuteOffset);
  out.hour = readU16(block.data() + HourOffset);
  out.day = readU16(block.data() + DayOffset);
  out.month = readU16(block.data() + MonthOffset);
  out.year = readU16(block.data() + YearOffset) + 2000;
  out.dayOfWeek = readU16(block.data() + DayOfWeekOffset);
  out.dayOfYear = 0;
  block.fill(0);
  return true;
}

bool KVR_Tov1::setRtc(const RtcData& date) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  std::array<uint8_t, BlockSize> block{};
  if (m_cacheValid.load()) {
    block = m_cache;
  } else if (!readSettingsBlock(block.data(), BlockSize)) {
    return false;
  }
  writeU16(block.data() + SecondOffset, static_cast<uint16_t>(date.second));
  writeU16(block.data() + MinuteOffset, static_cast<uint16_t>(date.minute));
  writeU16(block.data() + HourOffset, static_cast<uint16_t>(date.hour));
  writeU16(block.data() + DayOffset, static_cast<uint16_t>(date.day));
  writeU16(block.data() + MonthOffset, static_cast<uint16_t>(date.month));
  writeU16(block.data() + YearOffset, static_cast<uint16_t>(date.year - 2000));
  writeU16(block.data() + DayOfWeekOffset, static_cast<uint16_t>(date.dayOfWeek));
  const bool written = writeSettingsBlock(block.data(), BlockSize);
  block.fill(0);
  return written;
}

bool KVR_Tov1::getSunriseSunsetParam(int&, double&, double&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::setSunriseSunsetParam(const int&, const double&, const double&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::isWeekdayDstRule() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::getSimpleDstRule(uint8_t&, uint8_t&, uint8_t&, uint8_t&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::getFullDstRule(FullDstParamStruct&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::setSimpleDstRule(const uint8_t&, const uint8_t&, const uint8_t&, const uint8_t&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::setFullDstRule(const FullDstParamStruct&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::setNtp(bool, const std::string&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}
bool KVR_Tov1::getNtp(bool&, std::string&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

// Ethernet.

KVR_HostAddress KVR_Tov1::addressFromBlock(const uint8_t* words) {
  const uint16_t high = readU16(words);
  const uint16_t low = readU16(words + 2);
  return KVR_HostAddress(static_cast<unsigned char>(high >> 8), static_cast<unsigned char>(high & 0xFF),
                         static_cast<unsigned char>(low >> 8), static_cast<unsigned char>(low & 0xFF));
}

void KVR_Tov1::addressToBlock(const KVR_HostAddress& address, uint8_t* words) {
  const unsigned int value = address.toIPv4Address();
  writeU16(words, static_cast<uint16_t>(value >> 16));
  writeU16(words + 2, static_cast<uint16_t>(value & 0xFFFF));
}

bool KVR_Tov1::checkNetworkConnection(uint32_t) {
  return checkNetworkConnection(static_cast<uint64_t*>(nullptr));
}

bool KVR_Tov1::checkNetworkConnection(uint64_t* elapsedMs) {
  std::array<uint8_t, BlockSize> block{};
  for (uint32_t attempt = 1;; ++attempt) {
    const uint64_t start = nowMs();
    const bool good = pReadSettingsBlockOnce(block.data(), BlockSize);
    if (elapsedMs) *elapsedMs = nowMs() - start;
    block.fill(0);
    if (good) return true;
    if (getLastError() != KVR_Error_TryAgain || attempt >= ReadTries) return false;
    // A refusal for the spacing is tried again once the spacing has passed.
    const uint64_t since = nowMs() - m_lastExchangeUs.load();
    if (since < ExchangeSpacingMs) pause(ExchangeSpacingMs - since);
  }
}

bool KVR_Tov1::releaseDhcp() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Tov1::canModifyIpConf(uint32_t adapter) {
  if (adapter >= getNetworkAdaptersCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return isOpen();
}

bool KVR_Tov1::getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                  uint32_t& dnsUsed) {
  if (adapter >= getNetworkAdaptersCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  enableUsed = false;
  dhcpUsed = false;
  gatewayUsed = true;
  dnsUsed = 0;
  return true;
}

bool KVR_Tov1::getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                         KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) {
  if (adapter >= getNetworkAdaptersCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!loadSettingsCache(true)) return false;
  enable = true;
  dhcp = true;
  address = addressFromBlock(m_cache.data() + AddressOffset);
  mask = addressFromBlock(m_cache.data() + MaskOffset);
  gateway = addressFromBlock(m_cache.data() + GatewayOffset);
  mac.clear();
  dns.clear();
  return true;
}

bool KVR_Tov1::setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address,
                         const KVR_HostAddress& mask, const KVR_HostAddress& gateway, const std::vector<uint8_t>&,
                         const std::list<KVR_HostAddress>&) {
  if (adapter >= getNetworkAdaptersCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!enable || dhcp || !address.isIpv4() || !mask.isIpv4() || !gateway.isIpv4()) {
      return KVR_FAIL(KVR_Error_NotSupported, "a fixed IPv4 configuration only");
    }
    std::array<uint8_t, BlockSize> block{};
    if (!readSettingsBlock(block.data(), BlockSize)) return false;
    addressToBlock(address, block.data() + AddressOffset);
    addressToBlock(mask, block.data() + MaskOffset);
    addressToBlock(gateway, block.data() + GatewayOffset);
    const bool written = writeSettingsBlock(block.data(), BlockSize);
    block.fill(0);
    if (!written) return false;
    pause(IpConfPauseMs);
    close(KVR_DeviceState_Closed, KVR_Error_NoError);
    pause(IpConfPauseMs);
  }
  // The device answers discovery from its new address; the bus's receive
  // thread then applies its record, which marks it seen, and moves the
  // device object there. It is opened once both happened, so that the
  // session goes to the new address.
  pClearSeen();
  KVR_ZelNetBus* bus = getNetBus();
  // The move is the host's own: the bus takes it without proof.
  if (bus) bus->expectAddressChange(this, address);
  const unsigned int moved = address.toIPv4Address();
  for (uint32_t round = 0; bus && round < RediscoveryRounds; ++round) {
    bus->sendDiscoveryBroadcast();
    for (int check = 0; check < 3; ++check) {
      if (pIsSeen() && getCurrentAddress().toIPv4Address() == moved) return open(true);
      if (check < 2) pWaitForRecord(RediscoveryStepMs);
    }
  }
  return KVR_FAIL(KVR_Error_CommunicationError, "the device did not answer at its new address");
}

// Show storage.

bool KVR_Tov1::pExchangeShowFrame(KVR_TcpSocket* socket, std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  if (!socket->sendAll(frame.data(), FrameSize)) {
    pHandleCommunicationError(getLastError());
    return false;
  }
  std::fill(reply.begin(), reply.end(), 0);
  if (!socket->receiveAll(reply.data(), FrameSize)) {
    pHandleCommunicationError(getLastError());
    return false;
  }
  if (!std::equal(frame.begin(), frame.begin() + 8, reply.begin()) || reply[8] != OpShowReply) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  return true;
}

bool KVR_Tov1::writeBinaryShow(const std::vector<unsigned char>& image) {
  if (m_showMemorySize.load() == 0) return false;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  const size_t blocks = image.size() / ShowBlockSize + 1;
  if (blocks > 0xFFFF) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_TcpSocket* socket = pLockSocket(ShowWriteTimeoutMs);
  if (!socket) return false;
  std::vector<uint8_t>& frame = getFrameBuffer();
  std::fill(frame.begin(), frame.end(), 0);
  std::copy_n(C::familyWord(FamilyRow), 8, frame.begin());
  frame[8] = OpShowWrite;
  writeU16(frame.data() + 10, static_cast<uint16_t>(blocks));
  std::array<uint8_t, 10> expected{};
  std::copy_n(frame.begin(), 8, expected.begin());
  expected[8] = OpShowReply;
  std::vector<uint8_t> reply(FrameSize, 0);
  for (size_t k = 0; k < blocks; ++k) {
    frame[9] = static_cast<uint8_t>(k);
    expected[9] = static_cast<uint8_t>(k);
    std::fill(frame.begin() + ShowDataOffset, frame.begin() + ShowDataOffset + ShowBlockSize, 0);
    const size_t from = k * ShowBlockSize;
    const size_t count = std::min<size_t>(ShowBlockSize, image.size() - from);
    std::copy_n(image.begin() + static_cast<long>(from), count, frame.begin() + ShowDataOffset);
    bool acknowledged = false;
    for (uint32_t left = ShowWriteAttempts; left > 0 && !acknowledged; --left) {
      if (!pSendOnLocked(socket, frame.data(), FrameSize)) return false;
      // A late acknowledgement is waited for again; the block is repeated
      // before the device counts as gone.
      bool received = false;
      for (uint32_t read = 0; read < ShowAckReads && !received; ++read) {
        received = socket->receiveAll(reply.data(), FrameSize);
        if (!received && (!isRetryable(getLastError()) || isClosing())) break;
      }
      acknowledged = received && std::equal(expected.begin(), expected.end(), reply.begin());
      if (acknowledged) break;
      const KVR_ErrorCode error = received ? KVR_Error_CommunicationError : getLastError();
      if (!received && (!isRetryable(error) || left == 1)) pHandleCommunicationError(error);
      KVR_SET_ERROR(error, "");
      logErrorLine("[KVR_Tov1::writeBinaryShow] receive ack failed");
      if (!isRetryable(error)) {
        logErrorLine("[KVR_Tov1::writeBinaryShow] another error: " + std::to_string(error) +
                     ", will not try again, writing aborted");
        unlockTcpSocket();
        return KVR_FAIL(error, "");
      }
      logErrorLine("[KVR_Tov1::writeBinaryShow] it's timeout will tray again:" + std::to_string(left));
    }
    if (!acknowledged) {
      const KVR_ErrorCode error = getLastError();
      unlockTcpSocket();
      return KVR_FAIL(error, "");
    }
  }
  unlockTcpSocket();
  return true;
}

bool KVR_Tov1::readBinaryShowPart(uint64_t, uint8_t*, uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Tov1::readBinaryShow(std::vector<unsigned char>& out) {
  const uint64_t memory = m_showMemorySize.load();
  if (memory == 0) return false;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  // No image of this memory needs more blocks.
  const uint64_t maxBlocks = std::min<uint64_t>(memory / ShowBlockSize + 1,
                                                KVR_StandAloneModel<KVR_Tov1>::csa.showMemorySize / ShowBlockSize + 1);
  KVR_TcpSocket* socket = pLockSocket(ShowReadTimeoutMs);
  if (!socket) return false;
  std::vector<uint8_t>& frame = getFrameBuffer();
  std::fill(frame.begin(), frame.end(), 0);
  std::copy_n(C::familyWord(FamilyRow), 8, frame.begin());
  frame[8] = OpShowRead;
  std::vector<uint8_t> reply(FrameSize, 0);
  std::vector<unsigned char> image;
  bool good = pExchangeShowFrame(socket, frame, reply);
  const uint16_t blocks = readU16(reply.data() + 10);
  if (good && (blocks == 0 || blocks > maxBlocks))
    good = KVR_FAIL(KVR_Error_CommunicationError, "too many show blocks");
  if (good) image.insert(image.end(), reply.begin() + ShowDataOffset, reply.begin() + ShowDataOffset + ShowBlockSize);
  for (uint16_t k = 1; good && k < blocks; ++k) {
    frame[9] = static_cast<uint8_t>(k);
    good = pExchangeShowFrame(socket, frame, reply);
    const uint16_t length = readU16(reply.data() + 10);
    if (good && length > FrameSize - ShowDataOffset) good = KVR_FAIL(KVR_Error_CommunicationError, "");
    if (good) image.insert(image.end(), reply.begin() + ShowDataOffset, reply.begin() + ShowDataOffset + length);
  }
  const KVR_ErrorCode error = getLastError();
  unlockTcpSocket();
  if (!good) return KVR_FAIL(error, "");
  out.insert(out.end(), image.begin(), image.end());
  return true;
}
