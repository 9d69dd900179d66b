#include "kavrone/zel/common/KVR_ZelNetFileModel.h"

#include <algorithm>
#include <new>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_NetModel.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

KVR_ZelNetFileModel::KVR_ZelNetFileModel(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                                         KVR_ZelNetBus* bus)
    : KVR_Object("KVR_ZelNetFileModel"),
      KVR_ZelNetSSaDevice(deviceAddress, networkMask, DefaultSessionPort, bus) {}

KVR_ZelNetFileModel::~KVR_ZelNetFileModel() = default;

bool KVR_ZelNetFileModel::pSendWholeFrame(uint16_t opcode, int32_t mode) {
  std::vector<uint8_t>& frame = getFrameBuffer();
  std::fill(frame.begin(), frame.end(), 0);
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, opcode);
  if (mode >= 0) writeU16(frame.data() + ModeOffset, static_cast<uint16_t>(mode));
  KVR_TcpSocket* socket = lockTcpSocket();
  KVR_ErrorCode error = KVR_Error_NoError;
  if (!socket) {
    error = KVR_Error_InvalidSocket;
  } else if (!socket->sendAll(frame.data(), static_cast<unsigned int>(frame.size()))) {
    error = getLastError();
    pHandleCommunicationError(error);
  }
  // A close the failure asked for is carried out here.
  unlockTcpSocket();
  if (error != KVR_Error_NoError) return KVR_FAIL(error, "");
  return true;
}

bool KVR_ZelNetFileModel::sendAlive() {
  KVR_Device::CallGuard call(*this);
  if (!tryLock()) return KVR_FAIL(KVR_Error_TryAgain, "device is locked");
  bool sent = pCheckCommunication() && pSendWholeFrame(OpProbe, -1);
  const KVR_ErrorCode error = getLastError();
  unlock();
  if (!sent) return KVR_FAIL(error, "");
  return true;
}

bool KVR_ZelNetFileModel::pCheckCommunication() {
  // Not the open state: the mode of a full open goes out before it is Open.
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_ZelNetBus* bus = getNetBus();
  return !bus || bus->checkThread(this, false);
}

bool KVR_ZelNetFileModel::pSetDmxIoMode(int32_t mode) {
  if (!pCheckCommunication()) return false;
  if (!pSendWholeFrame(OpSetMode, mode)) return false;
  return KVR_ZelDevice::pSetDmxIoMode(mode);
}

bool KVR_ZelNetFileModel::initialize(bool full) {
  if (!KVR_ZelNetSSaDevice::initialize(full)) return false;
  if (!full || (pLoadDmxKey() && setDmxIoMode())) return true;
  // As the base does with a failed initialisation: the session goes.
  const KVR_ErrorCode error = getLastError();
  close(KVR_DeviceState_Error, error);
  KVR_SET_ERROR(error, "");
  return false;
}

KVR_FileManagerInterface* KVR_ZelNetFileModel::pCreateFileManager() {
  return new (std::nothrow) KVR_ZelNetOldFileManagerInterface(true, false, false, this);
}

bool KVR_ZelNetFileModel::isInterfaceSupported(KVR_InterfaceType type) const {
  return KVR_NetFacetLookup<KVR_ZelNetFileModel, KVR_ZelNetSSaDevice>::supported(*this, Facets, type);
}

KVR_Interface* KVR_ZelNetFileModel::getInterface(KVR_InterfaceType type) {
  return KVR_NetFacetLookup<KVR_ZelNetFileModel, KVR_ZelNetSSaDevice>::get(*this, Facets, type);
}

bool KVR_ZelNetFileModel::readHardwareUid(uint8_t*) {
  return pRefuse();
}

bool KVR_ZelNetFileModel::updateFirmware(KVR_FirmwareChannel) {
  logErrorLine("[" + getClassName() + "::updateFirmware] Zel net devices don't support firmware updating");
  return pRefuse();
}

bool KVR_ZelNetFileModel::canModifyIpConf(uint32_t) {
  return false;
}

bool KVR_ZelNetFileModel::getIpConfUsedField(uint32_t, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                             uint32_t& dnsUsed) {
  enableUsed = dhcpUsed = gatewayUsed = false;
  dnsUsed = 0;
  return true;
}

bool KVR_ZelNetFileModel::setIpConf(uint32_t, bool, bool, const KVR_HostAddress&, const KVR_HostAddress&,
                                    const KVR_HostAddress&, const std::vector<uint8_t>&,
                                    const std::list<KVR_HostAddress>&) {
  return pRefuse();
}

bool KVR_ZelNetFileModel::getIpConf(uint32_t, bool&, bool&, KVR_HostAddress&, KVR_HostAddress&, KVR_HostAddress&,
                                    std::vector<uint8_t>&, std::list<KVR_HostAddress>&) {
  return pRefuse();
}

bool KVR_ZelNetFileModel::pRefuse() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

void KVR_ZelNetFileModel::pCopyRecordIdentity(const Record& record) {
  uint8_t header[SettingsHeaderSize] = {};
  std::copy_n(record.data() + RecordField::Serial, 4, header + SerialOffset);
  std::copy_n(record.data() + RecordField::BesideSerial, 4, header + ReservedOffset);
  std::copy_n(record.data() + RecordField::Name, RecordField::NameSize, header + NameOffset);
  std::copy_n(record.data() + RecordField::Password, RecordField::PasswordSize, header + PasswordOffset);
  pTakeSettingsHeader(header);
  // The header holds the password record.
  KVR_SecureWipe(header, sizeof header);
  const uint16_t decimal = readU16(record.data() + RecordField::Firmware);
  pSetDeviceFirmwareVersion(
      static_cast<uint16_t>(((decimal / 100 % 10) << 8) | ((decimal / 10 % 10) << 4) | (decimal % 10)));
  pSetMemorySize(uint64_t(readU32(record.data() + RecordField::Storage)) * 1024);
}
