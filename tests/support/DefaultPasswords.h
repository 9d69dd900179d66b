#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zeldevice/KVR_DefaultPasswords.h"

// Every test process gets the factory passwords below in place of the
// build's (which may set none): the tests' own values, never a device's.
namespace testpasswords {

constexpr const char* WifiAccessPoint = "31415926";
constexpr const char* Kelto8 = "Test8Pw";
constexpr const char* Kelto9A = "Test9Ap";
constexpr const char* Kelto10AWifi = "testpass2718";

// The test's value of a setting.
const char* valueOf(KVR_DefaultPasswords::Setting setting);

// The last error is 19 and its text names the setting.
::testing::AssertionResult failedForMissing(KVR_DefaultPasswords::Setting setting);

// For its scope, the library has no value for the setting, as in a build
// that did not set it.
class Missing {
 public:
  explicit Missing(KVR_DefaultPasswords::Setting setting) : m_setting(setting) {
    KVR_DefaultPasswords::replaceForTests(setting, "");
  }
  ~Missing() { KVR_DefaultPasswords::replaceForTests(m_setting, valueOf(m_setting)); }
  Missing(const Missing&) = delete;
  Missing& operator=(const Missing&) = delete;

 private:
  KVR_DefaultPasswords::Setting m_setting;
};

}  // namespace testpasswords
