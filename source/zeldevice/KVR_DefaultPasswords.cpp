#include "zeldevice/KVR_DefaultPasswords.h"

#include <mutex>

#include "KVR_BuildSettings.h"
#include "runtime/KVR_Fail.h"

// The generated header defines each macro only when the builder set the value.
#ifndef KAVRONE_WIFI_DEFAULT_AP_PASSWORD
#define KAVRONE_WIFI_DEFAULT_AP_PASSWORD ""
#endif
#ifndef KAVRONE_KELTO8_DEFAULT_PASSWORD
#define KAVRONE_KELTO8_DEFAULT_PASSWORD ""
#endif
#ifndef KAVRONE_KELTO9A_DEFAULT_PASSWORD
#define KAVRONE_KELTO9A_DEFAULT_PASSWORD ""
#endif
#ifndef KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD
#define KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD ""
#endif

namespace {

constexpr int SettingCount = KVR_DefaultPasswords::Kelto10AWifi + 1;

const char* const Names[SettingCount] = {"KAVRONE_WIFI_DEFAULT_AP_PASSWORD", "KAVRONE_KELTO8_DEFAULT_PASSWORD",
                                         "KAVRONE_KELTO9A_DEFAULT_PASSWORD", "KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD"};

struct Values {
  std::mutex mutex;
  std::string values[SettingCount] = {KAVRONE_WIFI_DEFAULT_AP_PASSWORD, KAVRONE_KELTO8_DEFAULT_PASSWORD,
                                      KAVRONE_KELTO9A_DEFAULT_PASSWORD, KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD};
};

// Never destroyed: a device may restore its defaults while the process exits.
Values& current() {
  static Values* values = new Values;
  return *values;
}

// Checked as a number: a caller may cast any value to a setting.
bool known(KVR_DefaultPasswords::Setting setting) {
  const int number = static_cast<int>(setting);
  return number >= 0 && number < static_cast<int>(SettingCount);
}

}  // namespace

const char* KVR_DefaultPasswords::settingName(Setting setting) {
  return known(setting) ? Names[setting] : "";
}

std::string KVR_DefaultPasswords::value(Setting setting) {
  if (!known(setting)) return std::string();
  Values& values = current();
  std::lock_guard<std::mutex> lock(values.mutex);
  return values.values[setting];
}

bool KVR_DefaultPasswords::require(Setting setting, std::string& password) {
  password = value(setting);
  if (!password.empty()) return true;
  return KVR_FAIL(KVR_Error_NotSupported, std::string("[KVR_DefaultPasswords] ") + settingName(setting) +
                                              " was not set when the library was built");
}

void KVR_DefaultPasswords::replaceForTests(Setting setting, const std::string& password) {
  if (!known(setting)) return;
  Values& values = current();
  std::lock_guard<std::mutex> lock(values.mutex);
  values.values[setting] = password;
}
