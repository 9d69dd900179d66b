#include "kavrone/zel/usb/KVR_UsbTranfertOverZelNet.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/base/KVR_ZelNetTunnelSession.h"
#include "runtime/KVR_Fail.h"

namespace {

// Request layout.
constexpr uint32_t OpcodeOffset = 8;
constexpr uint32_t StampOffset = 10;
constexpr uint32_t RequestTypeOffset = 24;
constexpr uint32_t RequestOffset = 25;
constexpr uint32_t ValueOffset = 26;
constexpr uint32_t IndexOffset = 28;
constexpr uint32_t OutDataOffset = 30;
constexpr uint32_t LengthOffset = 286;
// Reply layout.
constexpr uint32_t StatusOffset = 18;
constexpr uint32_t InDataOffset = 22;
constexpr uint32_t CountOffset = 278;
constexpr uint32_t StampSize = 8;

void putLittleEndian(uint8_t* at, uint64_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLittleEndian(const uint8_t* at, uint32_t size) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

bool notSupported() {
  return KVR_FAIL(KVR_Error_NotSupported, "Only control transfers travel over the network");
}

// The session's communication lock for one exchange.
class TunnelLock {
 public:
  explicit TunnelLock(KVR_ZelNetTunnelSession* session) : m_session(session), m_socket(session->lockTcpSocket()) {}
  ~TunnelLock() { release(); }
  TunnelLock(const TunnelLock&) = delete;
  TunnelLock& operator=(const TunnelLock&) = delete;

  KVR_TcpSocket* socket() const { return m_socket; }
  void release() {
    if (m_held) m_session->unlockTcpSocket();
    m_held = false;
  }

 private:
  KVR_ZelNetTunnelSession* m_session;
  KVR_TcpSocket* m_socket;
  bool m_held = true;
};

}  // namespace

KVR_UsbTranfertOverZelNet::KVR_UsbTranfertOverZelNet(KVR_ZelNetTunnelSession* session)
    : KVR_Object("KVR_UsbTranfertOverZelNet"), m_session(session) {}

KVR_UsbTranfertOverZelNet::~KVR_UsbTranfertOverZelNet() = default;

bool KVR_UsbTranfertOverZelNet::isOpen() const {
  return m_session && m_session->isCommunicationOpen();
}

bool KVR_UsbTranfertOverZelNet::controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                                                uint8_t* data, uint32_t length, uint32_t* transferred,
                                                uint32_t timeoutMs) {
  if (transferred) *transferred = 0;
  // The length field and the data field hold one request's worth: a longer
  // transfer would be cut short on the way.
  if (length > MaxDataLength) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "At most " + std::to_string(MaxDataLength) +
                                               " bytes travel per tunnelled request, " + std::to_string(length) +
                                               " asked");
  }
  if (length > 0 && !data) return KVR_FAIL(KVR_Error_InvalidArgument, "No data buffer");
  if (!m_session) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const bool fromDevice = (requestType & 0x80) != 0;

  const uint64_t stamp = m_session->newStamp();
  const KVR_ZelNetTunnelSession::FamilyWord family = m_session->getFamilyWord();
  std::array<uint8_t, RequestSize> packet{};
  std::copy(family.begin(), family.end(), packet.begin());
  putLittleEndian(&packet[OpcodeOffset], Opcode, 2);
  putLittleEndian(&packet[StampOffset], stamp, StampSize);
  packet[RequestTypeOffset] = requestType;
  packet[RequestOffset] = request;
  putLittleEndian(&packet[ValueOffset], wValue, 2);
  putLittleEndian(&packet[IndexOffset], wIndex, 2);
  if (!fromDevice && length > 0) std::memcpy(&packet[OutDataOffset], data, length);
  putLittleEndian(&packet[LengthOffset], length, 2);

  std::array<uint8_t, ReplySize> reply{};
  {
    TunnelLock lock(m_session);
    KVR_TcpSocket* socket = lock.socket();
    if (!socket) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
    if (!socket->sendAll(packet.data(), RequestSize)) {
      m_session->pHandleCommunicationError(KVR_Object::getLastError());
      return false;
    }
    socket->setTimeout(timeoutMs);
    if (!socket->receiveAll(reply.data(), ReplySize)) {
      m_session->pHandleCommunicationError(KVR_Object::getLastError());
      return false;
    }
  }

  if (!std::equal(family.begin(), family.end(), reply.begin()) || getLittleEndian(&reply[OpcodeOffset], 2) != Opcode ||
      getLittleEndian(&reply[StampOffset], StampSize) != stamp) {
    return KVR_FAIL(KVR_Error_CommunicationError, "[KVR] An error occured during communication");
  }
  const auto status = static_cast<KVR_ErrorCode>(getLittleEndian(&reply[StatusOffset], 4));
  if (status != KVR_Error_NoError) return KVR_FAIL(status, "");
  const uint32_t count = reply[CountOffset];
  if (transferred) *transferred = count;
  if (fromDevice) {
    const uint32_t copied = std::min(count, length);
    if (copied > 0) std::memcpy(data, &reply[InDataOffset], copied);
  }
  return true;
}

bool KVR_UsbTranfertOverZelNet::alternateTransfer(uint8_t, uint8_t*, uint32_t, uint32_t*, uint32_t) {
  return notSupported();
}

bool KVR_UsbTranfertOverZelNet::bulkTransfer(uint8_t, uint8_t*, uint32_t, uint32_t*, uint32_t) {
  return notSupported();
}

bool KVR_UsbTranfertOverZelNet::isEndpointBusy(uint8_t) {
  return notSupported();
}

bool KVR_UsbTranfertOverZelNet::hasPendingTransfer(bool, bool) {
  return notSupported();
}

bool KVR_UsbTranfertOverZelNet::startAsynchronousTransfer(uint8_t, uint8_t*, uint32_t, uint32_t) {
  return notSupported();
}

bool KVR_UsbTranfertOverZelNet::abortTransfer(uint8_t) {
  return notSupported();
}
