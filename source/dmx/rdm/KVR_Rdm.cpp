#include "kavrone/dmx/rdm/KVR_Rdm.h"

#include <algorithm>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint64_t kManufacturerId = 0x5A45;
constexpr uint64_t kBroadcastUid = 0xFFFFFFFFFFFFULL;
// A destination whose device part is all ones addresses every responder of
// the manufacturer in the upper 16 bits.
constexpr uint64_t kAllDevices = 0xFFFFFFFFULL;
// At most 7 bytes 0xFE come before the separator of a discovery response,
// then 16 bytes: the UID and its checksum, each byte sent as two.
constexpr size_t kMaxPreamble = 7;
constexpr uint8_t kPreambleByte = 0xFE;
constexpr uint8_t kSeparator = 0xAA;
constexpr size_t kEncodedUidBytes = 16;
// Follow-up requests one exchange may take: ACK_OVERFLOW chunks, and
// ACK_TIMER rounds with their waits, so a responder cannot hold the caller
// without end.
constexpr unsigned int kMaxOverflowChunks = 64;
constexpr unsigned int kMaxTimerRounds = 8;
constexpr unsigned long long kMaxTimerWaitMs = 10000;
// The wait for the transport to be ready, the window in which a request is
// sent again while unanswered (also each attempt's wait for its reply), and
// the pause before sending it again.
constexpr unsigned long long kReadyWaitMs = 1000;
constexpr unsigned long long kReplyWaitMs = 1000;
constexpr unsigned long long kRetryPauseMs = 100;

void writeUid(std::vector<uint8_t>& frame, size_t offset, uint64_t uid) {
  for (int i = 0; i < 6; ++i) frame[offset + i] = static_cast<uint8_t>(uid >> (8 * (5 - i)));
}

uint64_t readUid(const uint8_t* bytes) {
  return KVR_Uint64FromBytes(0, 0, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

}  // namespace

uint64_t KVR_Uint64FromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                             uint8_t b7) {
  const uint8_t bytes[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

// What the requester takes from an accepted reply.
struct KVR_Rdm::ReplyFields {
  uint8_t responseType = 0;
  RdmCommandClass commandClass = 0;
  RdmPid pid = 0;
  std::vector<uint8_t> data;
};

KVR_Rdm::KVR_Rdm() : KVR_Object("KVR_Rdm") {}

KVR_Rdm::~KVR_Rdm() {
  rdmClearFixtureStack();
}

uint32_t KVR_Rdm::getRdmDeviceId() {
  setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return 0;
}

bool KVR_Rdm::sendRdmFrame(const std::vector<uint8_t>&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Rdm::waitRdmTransportReady() {
  KVR_MutexLocker locker(m_readyMutex);
  bool timedOut = false;
  while (!m_transportReady && !timedOut) {
    timedOut = !KVR_Clock::current().waitCondition(m_readyCondition, m_readyMutex, kReadyWaitMs);
  }
  if (m_transportReady) return true;
  setErrorD(KVR_Error_KvrTimeout, "", true, __FILE__, __LINE__);
  m_transportReady = true;
  return true;
}

void KVR_Rdm::pClearTransportReady() {
  KVR_MutexLocker locker(m_readyMutex);
  m_transportReady = false;
}

uint64_t KVR_Rdm::getControllerUid() {
  return (kManufacturerId << 32) | getRdmDeviceId();
}

bool KVR_Rdm::pFillRequest(RdmMessage& message, uint64_t destination, RdmCommandClass commandClass, RdmPid pid,
                           const std::vector<uint8_t>& data) {
  if (data.size() > MaxParameterDataLength) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  message.startCode = 0xCC;
  message.subStartCode = 0x01;
  message.parameterDataLength = static_cast<uint8_t>(data.size());
  message.messageLength = static_cast<uint8_t>(24 + data.size());
  message.destinationUid = destination;
  message.sourceUid = getControllerUid();
  {
    KVR_MutexLocker locker(m_framesMutex);
    m_transactionCounter = m_transactionCounter == 255 ? 0 : m_transactionCounter + 1;
    message.transactionNumber = static_cast<uint8_t>(m_transactionCounter);
  }
  message.portId = 1;
  message.messageCount = 0;
  message.subDevice = 0;
  message.commandClass = commandClass;
  message.parameterId = pid;
  std::copy(data.begin(), data.end(), message.parameterData);
  message.state = 1;
  return true;
}

bool KVR_Rdm::pEncode(RdmMessage& message, std::vector<uint8_t>& frame) {
  if (message.state != 1) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  const size_t length = message.messageLength;
  frame.assign(length + 2, 0);
  frame[0] = message.startCode;
  frame[1] = message.subStartCode;
  frame[2] = message.messageLength;
  writeUid(frame, 3, message.destinationUid);
  writeUid(frame, 9, message.sourceUid);
  frame[15] = message.transactionNumber;
  frame[16] = message.portId;
  frame[17] = message.messageCount;
  frame[18] = 0;
  frame[19] = message.subDevice;
  frame[20] = message.commandClass;
  frame[21] = static_cast<uint8_t>(message.parameterId >> 8);
  frame[22] = static_cast<uint8_t>(message.parameterId);
  frame[23] = message.parameterDataLength;
  std::copy(message.parameterData, message.parameterData + message.parameterDataLength, frame.begin() + 24);
  uint16_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + frame[i]);
  frame[length] = static_cast<uint8_t>(sum >> 8);
  frame[length + 1] = static_cast<uint8_t>(sum);
  message.state = 2;
  KVR_MutexLocker locker(m_framesMutex);
  m_lastFrameSent = frame;
  return true;
}

bool KVR_Rdm::pWaitForReply(unsigned long long milliseconds) {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  bool woken = true;
  while (m_replyState == Waiting && woken) {
    uint64_t used = clock.getElapsedMilliSeconds() - start;
    if (used >= milliseconds) break;
    woken = clock.waitCondition(m_replyCondition, m_replyMutex, milliseconds - used);
  }
  return m_replyState != Waiting;
}

bool KVR_Rdm::pExchange(uint64_t uid, RdmCommandClass commandClass, RdmPid pid, const std::vector<uint8_t>& data,
                        ReplyFields& reply) {
  KVR_MutexLocker locker(m_replyMutex);
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  const unsigned long long window = kReplyWaitMs;
  unsigned int attempts = 0;
  for (;;) {
    uint64_t t0 = clock.getElapsedMilliSeconds() - start;
    m_replyState = Waiting;
    RdmMessage message;
    std::vector<uint8_t> frame;
    if (!pFillRequest(message, uid, commandClass, pid, data) || !pEncode(message, frame)) return false;
    if (attempts > 0) clock.sleepMilliSeconds(kRetryPauseMs);
    pExpectAnswerTo(message);
    if (sendRdmFrame(frame)) {
      ++attempts;
    } else if (getLastError() != KVR_Error_KvrTimeout) {
      pExpectNothing();
      return false;
    }
    // A frame whose write timed out may still have gone out: its answer is
    // waited for like any other, without counting the attempt.
    pWaitForReply(window);
    RdmReplyState state = m_replyState;
    bool unanswered = state == Waiting || state == NoReply || state == TransportError;
    if (!unanswered || t0 >= window) break;
  }
  pExpectNothing();
  switch (m_replyState) {
    case Waiting:
      return KVR_FAIL(KVR_Error_KvrTimeout, "Communcation Layer timeout");
    case NoReply:
      return KVR_FAIL(KVR_Error_KvrTimeout, "Rdm no reply");
    case BadFrame:
    case NotForUs:
      return KVR_FAIL(KVR_Error_CommunicationError, "");
    case TransportError:
      return KVR_FAIL(KVR_Error_CommunicationError, "Rdm transport failure");
    case Reply:
      break;
    default:
      return KVR_FAIL(KVR_Error_CommunicationError, "Rdm discovery response to a request");
  }
  // The reply is read under the mutex, so a late frame cannot replace it.
  reply.responseType = m_replyBuffer[16];
  reply.commandClass = m_replyBuffer[20];
  reply.pid = static_cast<RdmPid>((m_replyBuffer[21] << 8) | m_replyBuffer[22]);
  reply.data.assign(m_replyBuffer + 24, m_replyBuffer + 24 + m_replyBuffer[23]);
  if (reply.responseType != RESPONSE_TYPE_NACK_REASON) m_replyState = Waiting;
  return true;
}

void KVR_Rdm::pExpectAnswerTo(const RdmMessage& message) {
  m_expected.active = true;
  m_expected.uniqueBranch = message.commandClass == DISCOVERY_COMMAND && message.parameterId == DISC_UNIQUE_BRANCH;
  m_expected.transactionNumber = message.transactionNumber;
  m_expected.uid = message.destinationUid;
  m_expected.responseClass = static_cast<uint8_t>(message.commandClass + 1);
  m_expected.pid = message.parameterId;
}

void KVR_Rdm::pExpectNothing() {
  m_expected = Expected();
}

bool KVR_Rdm::pAnswersRequest(const std::vector<uint8_t>& bytes) const {
  if (!m_expected.active || m_expected.uniqueBranch) return false;
  if (bytes[15] != m_expected.transactionNumber) return false;
  const uint64_t source = readUid(bytes.data() + 9);
  const uint64_t asked = m_expected.uid;
  bool fromAsked = source == asked || asked == kBroadcastUid ||
                   ((asked & kAllDevices) == kAllDevices && (source >> 32) == (asked >> 32));
  if (!fromAsked) return false;
  const RdmCommandClass commandClass = bytes[20];
  const RdmPid pid = static_cast<RdmPid>((bytes[21] << 8) | bytes[22]);
  // A queued message comes back under its own parameter id and as the
  // response to the GET or the SET that queued it.
  if (m_expected.pid == QUEUED_MESSAGE && m_expected.responseClass == GET_COMMAND_RESPONSE) {
    return commandClass == GET_COMMAND_RESPONSE || commandClass == SET_COMMAND_RESPONSE;
  }
  return commandClass == m_expected.responseClass && pid == m_expected.pid;
}

bool KVR_Rdm::rdmSendAndReceive(uint64_t uid, RdmCommandClass commandClass, RdmPid pid,
                                const std::vector<uint8_t>& data, RdmCommandClass& replyCommandClass, RdmPid& replyPid,
                                std::vector<uint8_t>& replyData) {
  if (data.size() > MaxParameterDataLength) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  RdmCommandClass requestClass = commandClass;
  RdmPid requestPid = pid;
  unsigned int overflowChunks = 0;
  unsigned int timerRounds = 0;
  for (;;) {
    ReplyFields reply;
    if (!pExchange(uid, requestClass, requestPid, data, reply)) return false;
    if (reply.responseType == RESPONSE_TYPE_ACK_TIMER) {
      if (++timerRounds > kMaxTimerRounds) {
        return KVR_FAIL(KVR_Error_KvrTimeout, "Rdm response timer expired too often");
      }
      unsigned long long estimate = reply.data.size() >= 2 ? (reply.data[0] << 8) | reply.data[1] : 0;
      KVR_Clock::current().sleepMilliSeconds(std::min(estimate * 100, kMaxTimerWaitMs));
      requestClass = GET_COMMAND;
      requestPid = QUEUED_MESSAGE;
      continue;
    }
    replyCommandClass = reply.commandClass;
    replyPid = reply.pid;
    replyData.insert(replyData.end(), reply.data.begin(), reply.data.end());
    if (reply.responseType == RESPONSE_TYPE_ACK_OVERFLOW) {
      if (++overflowChunks >= kMaxOverflowChunks) {
        return KVR_FAIL(KVR_Error_CommunicationError, "Rdm reply overflows too often");
      }
      continue;
    }
    if (reply.responseType == RESPONSE_TYPE_NACK_REASON) {
      return KVR_FAIL(KVR_Error_RdmErrorReply, "");
    }
    return true;
  }
}

std::vector<uint8_t> KVR_Rdm::getLastFrameSent() {
  KVR_MutexLocker locker(m_framesMutex);
  return m_lastFrameSent;
}

std::vector<uint8_t> KVR_Rdm::getLastFrameReceived() {
  KVR_MutexLocker locker(m_framesMutex);
  return m_lastFrameReceived;
}

void KVR_Rdm::pSetLastFrameReceived(const std::vector<uint8_t>* bytes) {
  KVR_MutexLocker locker(m_framesMutex);
  if (bytes) {
    m_lastFrameReceived = *bytes;
  } else {
    m_lastFrameReceived.clear();
  }
}

std::string KVR_Rdm::getCommandClassName(RdmCommandClass commandClass) {
  auto entry = ccMap.find(commandClass);
  return entry != ccMap.end() ? entry->second : "Unknown Command Class";
}

std::string KVR_Rdm::getParameterName(RdmPid pid) {
  auto entry = parameterMap.find(pid);
  return entry != parameterMap.end() ? entry->second.name : "Unknown PID";
}

void KVR_Rdm::rdmReceive(uint16_t status, std::vector<uint8_t> bytes) {
  if (status == 0) {
    if (bytes.empty()) return;
    if (bytes[0] == 0xCC) {
      if (bytes.size() < 3) return;
      const uint64_t controllerUid = getControllerUid();
      KVR_MutexLocker locker(m_replyMutex);
      pAcceptFrame(bytes, controllerUid);
    } else {
      KVR_MutexLocker locker(m_replyMutex);
      pAcceptDiscoveryResponse(bytes);
    }
    return;
  }
  if (status == 1) {
    KVR_MutexLocker locker(m_readyMutex);
    m_transportReady = true;
    m_readyCondition.wakeAll();
    return;
  }
  {
    KVR_MutexLocker locker(m_replyMutex);
    m_replyState = status == 2 ? NoReply : TransportError;
    m_replyCondition.wakeOne();
  }
  pSetLastFrameReceived(nullptr);
}

void KVR_Rdm::pAcceptFrame(const std::vector<uint8_t>& bytes, uint64_t controllerUid) {
  // Well formed: exactly L + 2 bytes, room for the fixed fields, a parameter
  // data length that fills the rest, and the checksum of bytes 0 to L-1.
  const size_t length = bytes[2];
  bool wellFormed = length >= 24 && bytes.size() == length + 2 && bytes[23] == length - 24;
  if (wellFormed) {
    uint16_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    wellFormed = sum == ((bytes[length] << 8) | bytes[length + 1]);
  }
  bool forUs = wellFormed && readUid(bytes.data() + 3) == controllerUid;
  // A late answer to an attempt given up on, or an answer from another
  // responder or to another request: as if nothing came.
  if (forUs && !pAnswersRequest(bytes)) return;
  m_replyLength = static_cast<uint32_t>(bytes.size());
  if (!wellFormed) {
    m_replyState = BadFrame;
  } else if (!forUs) {
    m_replyState = NotForUs;
  } else {
    std::copy(bytes.begin(), bytes.end(), m_replyBuffer);
    m_replyState = Reply;
  }
  pSetLastFrameReceived(m_replyState == Reply ? &bytes : nullptr);
  m_replyCondition.wakeOne();
}

void KVR_Rdm::pAcceptDiscoveryResponse(const std::vector<uint8_t>& bytes) {
  // Zero to seven preamble bytes, the separator, then the encoded UID and
  // checksum; what follows them is not read.
  size_t separator = 0;
  while (separator < kMaxPreamble && separator < bytes.size() && bytes[separator] == kPreambleByte) ++separator;
  const size_t uid = separator + 1;
  bool accepted = bytes.size() >= uid + kEncodedUidBytes && bytes[separator] == kSeparator;
  if (accepted) {
    uint16_t sum = 0;
    for (size_t i = uid; i < uid + 12; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    accepted = sum == (((bytes[uid + 12] & bytes[uid + 13]) << 8) | (bytes[uid + 14] & bytes[uid + 15]));
  }
  m_replyLength = static_cast<uint32_t>(bytes.size());
  if (accepted) {
    for (size_t i = 0; i < 6; ++i) m_replyBuffer[i] = bytes[uid + 2 * i] & bytes[uid + 1 + 2 * i];
    m_replyState = DiscoveryReply;
  } else {
    m_replyState = DiscoveryCollision;
  }
  m_replyCondition.wakeOne();
}
