#include <ostream>

#include "kavrone/dmx/dali/KVR_Dali.h"
#include "kavrone/dmx/dali/KVR_DaliFixture.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"

namespace {

constexpr uint16_t kTerminate = 0xA100;
constexpr uint16_t kDtr0 = 0xA300;
constexpr uint16_t kInitialise = 0xA500;
constexpr uint16_t kRandomise = 0xA700;
constexpr uint16_t kCompare = 0xA900;
constexpr uint16_t kWithdraw = 0xAB00;
constexpr uint16_t kSearchAddrH = 0xB100;
constexpr uint16_t kSearchAddrM = 0xB300;
constexpr uint16_t kSearchAddrL = 0xB500;
constexpr uint16_t kProgramShortAddress = 0xB700;
constexpr uint16_t kVerifyShortAddress = 0xB900;
constexpr uint32_t kSearchTop = 1u << 24;
constexpr uint8_t kBroadcastByte = 0xFE;

uint64_t nowMs() {
  return KVR_Clock::current().getElapsedMilliSeconds();
}

}  // namespace

uint8_t KVR_Dali::pLowestFreeShortAddress(uint8_t from) {
  for (uint8_t candidate = from; candidate < 64; ++candidate) {
    bool used = false;
    for (KVR_DaliFixture* fixture : m_fixtures) used = used || fixture->getShortAddress() == candidate;
    if (!used) return candidate;
  }
  return 64;
}

void KVR_Dali::pSearchAddress(uint16_t opcode, uint32_t shift) {
  uint8_t wanted = static_cast<uint8_t>(m_probe >> shift);
  if (wanted == static_cast<uint8_t>(m_lastSearchAddress >> shift)) return;
  sendSpecialCommand(opcode, wanted, m_reply);
  m_lastSearchAddress = (m_lastSearchAddress & ~(0xFFu << shift)) | (static_cast<uint32_t>(wanted) << shift);
}

bool KVR_Dali::pSearchLowest() {
  for (;;) {
    m_probe = (m_low + m_high) / 2;
    pSearchAddress(kSearchAddrL, 0);
    pSearchAddress(kSearchAddrM, 8);
    pSearchAddress(kSearchAddrH, 16);
    sendSpecialCommand(kCompare, 0, m_reply);
    bool yes = m_reply == 0xFF;
    if (m_low == m_high) {
      if (yes) m_foundAddress = m_low;
      return yes;
    }
    if (yes) {
      m_high = m_probe;
    } else {
      m_low = m_probe + 1;
    }
  }
}

bool KVR_Dali::discoverFixtures(bool full) {
  bool result = false;
  bool programmed = false;
  uint64_t start = nowMs();
  auto expired = [&start]() { return nowMs() - start >= DiscoveryTimeoutMs; };

  // Steps 0 to 7: wake the gear, and in the full form take every short
  // address and group away. A lapse of the time-out skips to the end.
  bool late = false;
  if (full && sendAddressedCommand(kBroadcastByte, 32, m_reply)) pDeleteFixtures();
  sendSpecialCommand(kTerminate, 0, m_reply);
  late = expired();
  if (!late) {
    sendSpecialCommand(kInitialise, 0x00, m_reply);
    start = nowMs();
  }
  if (!late && full) {
    // DTR0 and the SET SHORT ADDRESS that reads it go out back to back.
    KVR_MutexLocker locker(getSequenceMutex());
    sendSpecialCommand(kDtr0, 0xFF, m_reply);
    late = expired();
    // Once the gear lost their short addresses no listed fixture is where the
    // list says, even when the reset before did not get through.
    if (!late && sendAddressedCommand(kBroadcastByte, 128, m_reply)) pDeleteFixtures();
  } else if (!late) {
    // Gear that keeps its short address stays listed; only its presence is
    // refreshed, and only gear without an address is searched for.
    for (KVR_DaliFixture* fixture : m_fixtures) {
      sendCommand(0, fixture->getShortAddress(), 145, m_reply);
      fixture->setFixtureIsConnected(m_reply == 0xFF);
    }
    sendSpecialCommand(kTerminate, 0, m_reply);
    sendSpecialCommand(kInitialise, 0xFF, m_reply);
  }
  for (uint8_t g = 0; full && g < 16 && !late; ++g) {
    late = expired();
    if (!late) sendAddressedCommand(kBroadcastByte, static_cast<uint8_t>(112 + g), m_reply);
  }
  late = late || expired();

  if (!late) {
    m_high = kSearchTop;
    m_low = 0;
    m_probe = 0;
    m_foundAddress = 0;
    // A kept fixture's address is never given again; that holds for the full
    // form too, whose list stays when its commands did not get through.
    m_nextShortAddress = pLowestFreeShortAddress(0);
    m_lastSearchAddress = 0xFFFFFF;
    sendSpecialCommand(kRandomise, 0, m_reply);
    late = expired();
  }

  while (!late) {
    if (!pSearchLowest()) {
      if (full && !programmed) {
        setErrorD(KVR_Error_DaliCommunicationError, "", true, __FILE__, __LINE__);
      } else {
        // A library writes only to the host's log streams, never to stdout.
        getClassInfoStream() << "Discovery is done perfectly \n" << std::flush;
        result = true;
      }
      break;
    }
    if (expired()) break;
    if (m_nextShortAddress >= 64) break;
    uint8_t data = static_cast<uint8_t>((m_nextShortAddress << 1) | 1);
    sendSpecialCommand(kProgramShortAddress, data, m_reply);
    if (expired()) break;
    sendSpecialCommand(kVerifyShortAddress, data, m_reply);
    if (m_reply != 0xFF || expired()) break;
    sendSpecialCommand(kWithdraw, 0, m_reply);
    programmed = true;
    if (expired()) break;
    sendCommand(0, m_nextShortAddress, 153, m_reply);
    m_deviceType = m_reply;
    sendCommand(0, m_nextShortAddress, 151, m_reply);
    m_versionNumber = m_reply;
    pAddFixture(m_nextShortAddress, m_foundAddress, 0, m_deviceType, m_versionNumber);
    m_nextShortAddress = pLowestFreeShortAddress(static_cast<uint8_t>(m_nextShortAddress + 1));
    m_high = kSearchTop;
    m_low = 0;
    m_probe = 0;
    m_foundAddress = 0;
    late = expired();
  }
  sendSpecialCommand(kTerminate, 0, m_reply);
  return result;
}
