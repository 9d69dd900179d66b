#pragma once

#include <cstdint>

#include "crypto/KVR_Ecc.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_CryptoWipe.h"

// The P-256 key agreement and the readiness check shared by the two ECDH
// channel ciphers. Cipher supplies the transport and model operations
// (getDeviceCryptoState, exchangePublicKeys, confirmDeviceKey,
// getDeviceStaticPublicKey).
namespace KVR_ZelEccAgreement {

// The device's crypto states that the library acts upon.
enum DeviceState : int {
  StateUnknown = -1,   // the device cannot report progress
  StateBusy = 0,       // agreement in progress; a new one must wait
  StateWaiting = 1,    // agreement in progress
  StateBusyAgain = 2,  // as 0
  StateToConfirm = 3,  // the device holds a new key that the host confirms
  StateInUse = 4,      // the device uses the session key
};

enum class Readiness { Ready, InProgress, Stalled };

// A device that has not confirmed within this time after an agreement is
// enciphered for anyway with the agreed key.
constexpr uint64_t kConfirmWindowMicroSeconds = 60'000'000;
// Pause between two readiness checks.
constexpr unsigned int kCheckPauseMilliSeconds = 100;

inline uint64_t nowMicroSeconds() {
  return KVR_Clock::current().getElapsedMicroSeconds();
}

inline void pauseBetweenChecks() {
  KVR_Clock::current().sleepMilliSeconds(kCheckPauseMilliSeconds);
}

// session = x(device key * own private) XOR x(model's static key * own
// private). False with error 54 when a key is not a point of the curve.
bool deriveSessionKey(const uint8_t devicePublicKey[64], const uint8_t* staticCompressedKey,
                      const uint8_t privateKey[32], uint8_t sessionKey[32]);

// Runs the agreement up to the session key. False when the device cannot
// take one (state -1: no error; 0 or 2: error 29), when no key pair can be
// made (54), when the exchange fails (the transport's error) or when a
// device key is not a point of the curve (54).
template <class Cipher>
bool agree(Cipher& cipher, uint8_t sessionKey[32]) {
  int state = cipher.getDeviceCryptoState();
  if (state == StateUnknown) return false;
  if (state == StateBusy || state == StateBusyAgain) {
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    return false;
  }
  uint8_t ownPublic[KVR_Ecc::PublicKeySize];
  uint8_t ownPrivate[KVR_Ecc::PrivateKeySize];
  uint8_t devicePublic[KVR_Ecc::PublicKeySize] = {};
  bool agreed = false;
  if (!KVR_Ecc::makeKey(ownPublic, ownPrivate)) {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
  } else if (cipher.exchangePublicKeys(ownPublic, devicePublic)) {
    agreed = deriveSessionKey(devicePublic, cipher.getDeviceStaticPublicKey(), ownPrivate, sessionKey);
  }
  KVR_SecureWipe(ownPrivate, sizeof(ownPrivate));
  return agreed;
}

// One readiness pass: a cached state 4 is ready without a request; otherwise
// the state is read and cached, a state 3 is confirmed and read again. A
// device still in progress, or stalled, counts as ready once the confirm
// window after startMicroSeconds has passed.
template <class Cipher>
Readiness check(Cipher& cipher, int& cachedState, uint64_t startMicroSeconds) {
  if (cachedState == StateInUse) return Readiness::Ready;
  cachedState = cipher.getDeviceCryptoState();
  Readiness readiness = Readiness::Stalled;
  switch (cachedState) {
    case StateInUse:
      return Readiness::Ready;
    case StateToConfirm:
      cipher.confirmDeviceKey();
      cachedState = cipher.getDeviceCryptoState();
      readiness = cachedState == StateInUse ? Readiness::Ready : Readiness::InProgress;
      break;
    case StateBusy:
    case StateWaiting:
    case StateBusyAgain:
      readiness = Readiness::InProgress;
      break;
    default:
      break;
  }
  if (readiness != Readiness::Ready && nowMicroSeconds() - startMicroSeconds > kConfirmWindowMicroSeconds)
    return Readiness::Ready;
  return readiness;
}

}  // namespace KVR_ZelEccAgreement
