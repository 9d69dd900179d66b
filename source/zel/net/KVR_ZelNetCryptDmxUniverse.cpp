#include "kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h"

#include <algorithm>

#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint8_t kFrameValue = 100;

}  // namespace

KVR_ZelNetCryptDmxUniverse::KVR_ZelNetCryptDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                                                       const KVR_DmxUniverseConfiguration* configuration,
                                                       KVR_ZelCryptography* cipher)
    : KVR_Object("KVR_ZelNetCryptDmxUniverse"),
      KVR_ZelNetDmxUniverse(universeNumber, owner, configuration),
      m_cipher(cipher) {}

KVR_ZelNetCryptDmxUniverse::KVR_ZelNetCryptDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                                                       const KVR_DmxUniverseConfiguration& configuration,
                                                       KVR_ZelCryptography* cipher)
    : KVR_Object("KVR_ZelNetCryptDmxUniverse"),
      KVR_ZelNetDmxUniverse(universeNumber, owner, configuration),
      m_cipher(cipher) {}

KVR_ZelNetCryptDmxUniverse::~KVR_ZelNetCryptDmxUniverse() = default;

bool KVR_ZelNetCryptDmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  std::array<uint8_t, CryptDmxFrame::MaxSlots> slots{};
  const unsigned int size = frame.getSize();
  const unsigned int taken = std::min<unsigned int>(std::min(size, count), CryptDmxFrame::MaxSlots);
  frame.copyTo(slots.data(), taken);
  KVR_ZelNetDevice* owner = getOwner();
  // Enciphered here rather than by the datagram's builder, so that a frame
  // the cipher refuses never leaves with its slots in clear.
  CryptDmxFrame datagram(owner->getFamilyIndex(), owner->newStamp(), static_cast<uint16_t>(getUniverseNumber()),
                         kFrameValue, m_sequence, 0, slots.data(), size, taken, nullptr);
  const bool enciphered =
      m_cipher ? m_cipher->process(datagram.data() + CryptDmxFrame::CipheredOffset,
                                   static_cast<unsigned int>(CryptDmxFrame::Size - CryptDmxFrame::CipheredOffset))
               : KVR_FAIL(KVR_Error_InternalError, "no cipher");
  if (!enciphered) {
    ++m_droppedFramesCount;
    return false;
  }
  m_frame = datagram.bytes;
  if (pSendDatagram(m_frame.data(), static_cast<uint32_t>(m_frame.size()))) return true;
  pHandleSendFailure();
  return false;
}

bool KVR_ZelNetCryptDmxUniverse::pBeforeDirectionChange(KVR_IoMode requested, KVR_IoMode current) {
  const bool towardsInput = requested == IoMode_Input || requested == IoMode_EventInput;
  if (!towardsInput || current == IoMode_Input || current == IoMode_EventInput) return true;
  if (getOwner()->pSubscribeUdpPort(SubscribeTimeoutMs)) return true;
  // The subscription's error (34 when unconfirmed) stays the last error.
  logErrorLine("[KVR_ZelNetCryptDmxUniverse::setIoMode] pSubscribeUdpPort failed");
  return false;
}

bool KVR_ZelNetCryptDmxUniverse::pResetFramesStatistics() {
  KVR_DmxUniverse::pResetFramesStatistics();
  KVR_ZelNetDevice* owner = getOwner();
  if (!owner) return false;
  std::array<uint8_t, 22> info{};
  if (!owner->pGetDmxInfo(static_cast<uint16_t>(getUniverseNumber()), info)) return false;
  m_lostBaseline = readU32(info.data() + InfoLostOffset);
  m_receivedBaseline = readU64(info.data() + InfoReceivedOffset);
  return true;
}

bool KVR_ZelNetCryptDmxUniverse::resetFramesStatistics() {
  KVR_ZelNetDevice* owner = getOwner();
  if (!owner) return KVR_FAIL(KVR_Error_InternalError, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(owner));
  return pResetFramesStatistics();
}

bool KVR_ZelNetCryptDmxUniverse::getFramesStatistics(unsigned long long& frames, unsigned long long& dropped,
                                                     float& ratio) {
  KVR_ZelNetDevice* owner = getOwner();
  if (!owner) return KVR_FAIL(KVR_Error_InternalError, "");
  const unsigned long long f1 = getFramesCount();
  std::array<uint8_t, 22> info{};
  if (!owner->getDmxInfo(static_cast<uint16_t>(getUniverseNumber()), info)) return false;
  unsigned long long lostNow = KVR_DmxUniverse::getDroppedFramesCount();
  const unsigned long long f2 = getFramesCount();
  // Halved before adding, so the mean cannot overflow.
  const unsigned long long sent = f1 / 2 + f2 / 2 + (f1 % 2 + f2 % 2) / 2;
  const uint64_t received = readU64(info.data() + InfoReceivedOffset);
  const uint64_t baseline = m_receivedBaseline.load();
  if (received < baseline || received - baseline > f2) {
    // The device restarted its counter: count from here on.
    m_receivedBaseline = received;
  } else {
    const uint64_t delta = received - baseline;
    if (sent > delta) lostNow += sent - delta;
  }
  lostNow += static_cast<uint32_t>(readU32(info.data() + InfoLostOffset) - m_lostBaseline);
  frames = sent;
  dropped = lostNow;
  ratio = pGetFrameRatio(frames, dropped);
  return true;
}

float KVR_ZelNetCryptDmxUniverse::pGetFrameRatio(unsigned long long frames, unsigned long long dropped) {
  const KVR_IoMode mode = getIoMode();
  float divisor = 0.0f;
  if (mode == IoMode_Input || mode == IoMode_EventInput) {
    divisor = static_cast<float>(frames) + static_cast<float>(dropped);
  } else if (mode == IoMode_Output) {
    divisor = static_cast<float>(frames);
  }
  return divisor == 0.0f ? 0.0f : static_cast<float>(dropped) / divisor;
}
