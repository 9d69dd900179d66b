#include "support/DefaultPasswords.h"

#include "kavrone/runtime/KVR_Object.h"

namespace testpasswords {

const char* valueOf(KVR_DefaultPasswords::Setting setting) {
  switch (setting) {
    case KVR_DefaultPasswords::WifiAccessPoint:
      return WifiAccessPoint;
    case KVR_DefaultPasswords::Kelto8:
      return Kelto8;
    case KVR_DefaultPasswords::Kelto9A:
      return Kelto9A;
    case KVR_DefaultPasswords::Kelto10AWifi:
      return Kelto10AWifi;
  }
  return "";
}

namespace {

// The names a builder reads in the build's settings.
const char* nameOf(KVR_DefaultPasswords::Setting setting) {
  switch (setting) {
    case KVR_DefaultPasswords::WifiAccessPoint:
      return "KAVRONE_WIFI_DEFAULT_AP_PASSWORD";
    case KVR_DefaultPasswords::Kelto8:
      return "KAVRONE_KELTO8_DEFAULT_PASSWORD";
    case KVR_DefaultPasswords::Kelto9A:
      return "KAVRONE_KELTO9A_DEFAULT_PASSWORD";
    case KVR_DefaultPasswords::Kelto10AWifi:
      return "KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD";
  }
  return "?";
}

}  // namespace

::testing::AssertionResult failedForMissing(KVR_DefaultPasswords::Setting setting) {
  const std::string text = KVR_Object::getLastErrorDescription();
  if (KVR_Object::getLastError() != KVR_Error_NotSupported) {
    return ::testing::AssertionFailure() << "last error " << KVR_Object::getLastError() << ": " << text;
  }
  if (text.find(nameOf(setting)) == std::string::npos) {
    return ::testing::AssertionFailure() << "the error does not name " << nameOf(setting) << ": " << text;
  }
  return ::testing::AssertionSuccess();
}

namespace {

const bool g_passwordsSet = [] {
  for (auto setting : {KVR_DefaultPasswords::WifiAccessPoint, KVR_DefaultPasswords::Kelto8,
                       KVR_DefaultPasswords::Kelto9A, KVR_DefaultPasswords::Kelto10AWifi}) {
    KVR_DefaultPasswords::replaceForTests(setting, valueOf(setting));
  }
  return true;
}();

}  // namespace

}  // namespace testpasswords
