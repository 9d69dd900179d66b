#include "zel/net/KVR_ZelNetEccAesCryptography.h"

#include <array>
#include <cstring>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

KVR_ZelNetEccAesCryptography::KVR_ZelNetEccAesCryptography(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetEccAesCryptography"), m_device(device) {}

KVR_ZelNetEccAesCryptography::~KVR_ZelNetEccAesCryptography() = default;

bool KVR_ZelNetEccAesCryptography::pTransact(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                             size_t replyLength, bool handleFailure) {
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_TcpSocket* socket = m_device->lockTcpSocket();
  bool done = false;
  KVR_ErrorCode error = KVR_Error_InvalidSocket;
  if (socket) {
    done = socket->sendAll(request, static_cast<unsigned int>(requestLength)) &&
           socket->receiveAll(reply, static_cast<unsigned int>(replyLength));
    if (!done) error = KVR_Object::getLastError();
  }
  // A close the handler decides happens once the socket is let go.
  if (!done && handleFailure) m_device->pHandleCommunicationError(error);
  m_device->unlockTcpSocket();
  if (!done) KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  return done;
}

bool KVR_ZelNetEccAesCryptography::parsePublicKeyReply(const uint8_t* data, size_t length, int row, uint64_t stamp,
                                                       uint8_t* key64) {
  if (!isReplyTo(data, length, PublicKeyReplySize, row, OpHostPublicKey, 0, stamp)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  std::memcpy(key64, data + 22, 64);
  return true;
}

bool KVR_ZelNetEccAesCryptography::parseStateReply(const uint8_t* data, size_t length, int row, uint64_t stamp,
                                                   int& state) {
  if (!isReplyTo(data, length, StateReplySize, row, OpCryptoState, 0, stamp)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  const int32_t value = static_cast<int32_t>(readU32(data + 18));
  state = value >= 0 && value <= 4 ? value : -1;
  return true;
}

bool KVR_ZelNetEccAesCryptography::parseConfirmReply(const uint8_t* data, size_t length, int row, uint64_t stamp,
                                                     uint32_t& status) {
  if (!isReplyTo(data, length, StateReplySize, row, OpCryptoActivate, 0, stamp)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  status = readU32(data + 18);
  return true;
}

bool KVR_ZelNetEccAesCryptography::exchangePublicKeys(const unsigned char* hostPublicKey,
                                                      unsigned char* devicePublicKey) {
  if (!hostPublicKey || !devicePublicKey) return KVR_FAIL(KVR_Error_UsageError, "");
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  const HostPublicKeyRequest request(row, stamp, hostPublicKey);
  std::array<uint8_t, PublicKeyReplySize> reply{};
  if (!pTransact(request.data(), HostPublicKeyRequest::Size, reply.data(), reply.size(), true)) return false;
  return parsePublicKeyReply(reply.data(), reply.size(), row, stamp, devicePublicKey);
}

int KVR_ZelNetEccAesCryptography::getDeviceCryptoState() {
  if (!m_device) return -1;
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  const CryptoStateRequest request(row, stamp);
  std::array<uint8_t, StateReplySize> reply{};
  int state = -1;
  if (!pTransact(request.data(), CryptoStateRequest::Size, reply.data(), reply.size(), false)) return -1;
  if (!parseStateReply(reply.data(), reply.size(), row, stamp, state)) return -1;
  return state;
}

bool KVR_ZelNetEccAesCryptography::confirmDeviceKey() {
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  const CryptoActivateRequest request(row, stamp);
  std::array<uint8_t, StateReplySize> reply{};
  uint32_t status = 0;
  if (!pTransact(request.data(), CryptoActivateRequest::Size, reply.data(), reply.size(), false)) return false;
  if (!parseConfirmReply(reply.data(), reply.size(), row, stamp, status)) return false;
  if (status == 0) return true;
  KVR_ZelNetDevice::setErrorFromStatus(status);
  return false;
}
