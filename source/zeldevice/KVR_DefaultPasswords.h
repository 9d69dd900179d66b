#pragma once

#include <string>

// The factory passwords that the library writes to devices: build settings
// (cmake/KavroneBuildSettings.cmake), each checked for its form when the
// build is configured, with no value of the library's own. Without one,
// every operation that needs it fails with error 19 naming the setting,
// before it sends anything to the device. Never logged.
namespace KVR_DefaultPasswords {

enum Setting {
  WifiAccessPoint,  // KAVRONE_WIFI_DEFAULT_AP_PASSWORD, eight decimal digits
  Kelto8,           // KAVRONE_KELTO8_DEFAULT_PASSWORD, seven letters or digits
  Kelto9A,          // KAVRONE_KELTO9A_DEFAULT_PASSWORD, seven letters or digits
  Kelto10AWifi,     // KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD, eight lower-case letters, four digits
};

// The build setting's name.
const char* settingName(Setting setting);
// The value, or empty when the build set none; records nothing.
std::string value(Setting setting);
// The value into password and true; without one password is emptied, error
// 19 is recorded with a text naming the setting, and the answer is false.
bool require(Setting setting, std::string& password);
// Tests only: puts another value (empty: none) in place of the built one.
void replaceForTests(Setting setting, const std::string& password);

}  // namespace KVR_DefaultPasswords
