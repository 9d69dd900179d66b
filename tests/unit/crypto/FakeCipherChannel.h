#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "CryptoTestSupport.h"
#include "P256Reference.h"
#include "kavrone/runtime/KVR_Object.h"
#include "support/ManualClock.h"

// A scripted device behind an ECDH channel cipher: it answers the crypto
// states of a script (then stays at the last one), holds a static and a
// session key pair, and counts what the cipher asks. The cipher's pauses
// move the manual clock instead of sleeping.
template <class Cipher>
class FakeCipherChannel : public Cipher {
 public:
  explicit FakeCipherChannel(ManualClock& clock) : KVR_Object("FakeCipherChannel"), m_clock(clock) {
    staticScalar = crypto_test::randomBytes(32, 11);
    sessionScalar = crypto_test::randomBytes(32, 12);
    staticCompressed = compressedOf(m_curve->multiply(staticScalar));
    devicePublic = toDevicePoint(m_curve->multiply(sessionScalar));
  }

  bool exchangePublicKeys(const unsigned char* hostPublicKey, unsigned char* devicePublicKey) override {
    ++exchanges;
    hostPublic.assign(hostPublicKey, hostPublicKey + 64);
    if (!exchangeSucceeds) {
      KVR_SET_ERROR(34, "");
      return false;
    }
    std::memcpy(devicePublicKey, devicePublic.data(), 64);
    return true;
  }
  int getDeviceCryptoState() override {
    ++stateReads;
    if (states.size() > 1) {
      int state = states.front();
      states.pop_front();
      return state;
    }
    return states.empty() ? 4 : states.front();
  }
  bool confirmDeviceKey() override {
    ++confirms;
    return true;
  }
  const unsigned char* getDeviceStaticPublicKey() override { return staticCompressed.data(); }

  // The session key the device derives from the host's public key.
  std::vector<uint8_t> expectedSessionKey() const {
    std::vector<uint8_t> host = fromDevicePoint(hostPublic.data());
    std::vector<uint8_t> session = m_curve->multiply(sessionScalar, host);
    std::vector<uint8_t> fixed = m_curve->multiply(staticScalar, host);
    std::vector<uint8_t> key(32);
    for (int i = 0; i < 32; ++i) key[i] = session[31 - i] ^ fixed[31 - i];
    return key;
  }

  void advance(uint64_t milliseconds) { m_clock.advanceMilliSeconds(milliseconds); }
  uint64_t nowMs() const { return m_clock.getElapsedMilliSeconds(); }
  int sleeps() const { return m_clock.sleeps(); }

  std::deque<int> states;
  bool exchangeSucceeds = true;
  int exchanges = 0, stateReads = 0, confirms = 0;
  std::vector<uint8_t> staticScalar, sessionScalar, staticCompressed, devicePublic, hostPublic;

 private:
  ManualClock& m_clock;
  // Shared, so a test can copy the cipher with its device.
  std::shared_ptr<const P256Reference> m_curve = std::make_shared<P256Reference>();
};
