# The build settings the library's code reads: the factory passwords, the
# Brane1 lock code and the resource files' MAC key. Each is checked for its
# form here and written into one generated header,
# <build>/generated/KVR_BuildSettings.h (from cmake/KVR_BuildSettings.h.in),
# which holds a macro only for a setting that has a value. The header is
# never installed, and only the modules that link kavrone_build_settings
# see it, so the values stay off every compile command line.

# The key of the resource files' integrity MAC (zel/resources): not a secret,
# the same in every copy of the library. Empty: every resource file is refused.
set(KAVRONE_RESOURCE_HMAC_KEY "" CACHE STRING "Resource file MAC key, 128 hexadecimal digits (64 bytes)")
if(NOT KAVRONE_RESOURCE_HMAC_KEY STREQUAL "" AND NOT KAVRONE_RESOURCE_HMAC_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "KAVRONE_RESOURCE_HMAC_KEY must be hexadecimal")
endif()
string(LENGTH "${KAVRONE_RESOURCE_HMAC_KEY}" KAVRONE_RESOURCE_HMAC_KEY_LENGTH)
if(NOT KAVRONE_RESOURCE_HMAC_KEY_LENGTH EQUAL 0 AND NOT KAVRONE_RESOURCE_HMAC_KEY_LENGTH EQUAL 128)
  message(FATAL_ERROR "KAVRONE_RESOURCE_HMAC_KEY must be 128 hexadecimal digits")
endif()

# Factory passwords the library writes to devices (zeldevice/
# KVR_DefaultPasswords.cpp): build settings with no value of the library's
# own, each checked for its form when set; never logged. Without one the
# library builds and works, and every operation that would write that
# password fails with error 19 naming the setting:
# - KAVRONE_WIFI_DEFAULT_AP_PASSWORD: the generic password of the default
#   access point of a device's Wi-Fi module (KVR_WifiInterface::
#   getDefaultPassword, AP_setDefaultConfiguration, restoreDefaultWifiSettings,
#   the producers' Wi-Fi step); eight decimal digits.
# - KAVRONE_KELTO8_DEFAULT_PASSWORD, KAVRONE_KELTO9A_DEFAULT_PASSWORD: the
#   password of the default settings block the Kelto8 models and the Kelto9A
#   restore; seven letters or digits each.
# - KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD: the Kelto10A's own access-point
#   password from serial number 179001 on; eight lower-case letters then four
#   digits.
set(KAVRONE_WIFI_DEFAULT_AP_PASSWORD "" CACHE STRING
    "Generic default password (eight decimal digits) of the Wi-Fi module's default access point")
set(KAVRONE_KELTO8_DEFAULT_PASSWORD "" CACHE STRING "Password (7 letters or digits) of the Kelto8 default block")
set(KAVRONE_KELTO9A_DEFAULT_PASSWORD "" CACHE STRING "Password (7 letters or digits) of the Kelto9A default block")
set(KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD "" CACHE STRING
    "Kelto10A default Wi-Fi password (eight lower-case letters, four digits)")
set(KAVRONE_PASSWORD_FORM_KAVRONE_WIFI_DEFAULT_AP_PASSWORD "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$"
    "eight decimal digits")
set(KAVRONE_PASSWORD_FORM_KAVRONE_KELTO8_DEFAULT_PASSWORD
    "^[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$" "seven letters or digits")
set(KAVRONE_PASSWORD_FORM_KAVRONE_KELTO9A_DEFAULT_PASSWORD ${KAVRONE_PASSWORD_FORM_KAVRONE_KELTO8_DEFAULT_PASSWORD})
set(KAVRONE_PASSWORD_FORM_KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD
    "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][0-9][0-9][0-9][0-9]$" "eight lower-case letters then four digits")
foreach(setting KAVRONE_WIFI_DEFAULT_AP_PASSWORD KAVRONE_KELTO8_DEFAULT_PASSWORD KAVRONE_KELTO9A_DEFAULT_PASSWORD
                KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD)
  if(NOT ${setting} STREQUAL "")
    list(GET KAVRONE_PASSWORD_FORM_${setting} 0 form)
    list(GET KAVRONE_PASSWORD_FORM_${setting} 1 description)
    if(NOT ${setting} MATCHES "${form}")
      message(FATAL_ERROR "${setting} must be ${description}")
    endif()
  endif()
endforeach()

# The default lock code of the Brane1 devices. It always has a value; its
# form is checked when KVR_Brane1.cpp is compiled.
set(KAVRONE_BRANE1_DEFAULT_LOCK_CODE "1234" CACHE STRING "Default lock code (four decimal digits) of the Brane1 devices; the lock itself stays off")

# One line of the header per setting: a #define with the value as a string
# literal, or a comment when the setting is empty. (Not #cmakedefine: it
# would leave out a value CMake reads as false, such as "00000000".) The
# checked forms hold no quote or backslash; the lock code is escaped, so that
# a bad one reaches its compile-time check rather than breaking the header.
foreach(setting KAVRONE_RESOURCE_HMAC_KEY KAVRONE_WIFI_DEFAULT_AP_PASSWORD KAVRONE_KELTO8_DEFAULT_PASSWORD
                KAVRONE_KELTO9A_DEFAULT_PASSWORD KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD)
  if(${setting} STREQUAL "")
    set(KAVRONE_SETTING_LINE_${setting} "// ${setting} is not set.")
  else()
    set(KAVRONE_SETTING_LINE_${setting} "#define ${setting} \"${${setting}}\"")
  endif()
endforeach()
string(REPLACE "\\" "\\\\" KAVRONE_BRANE1_DEFAULT_LOCK_CODE_LITERAL "${KAVRONE_BRANE1_DEFAULT_LOCK_CODE}")
string(REPLACE "\"" "\\\"" KAVRONE_BRANE1_DEFAULT_LOCK_CODE_LITERAL "${KAVRONE_BRANE1_DEFAULT_LOCK_CODE_LITERAL}")

# Rewritten only when its text changes, so a new configure rebuilds nothing.
set(KAVRONE_BUILD_SETTINGS_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/KVR_BuildSettings.h.in ${KAVRONE_BUILD_SETTINGS_DIR}/KVR_BuildSettings.h
               @ONLY)

# The generated folder, for the modules that read a setting (linked PRIVATE).
add_library(kavrone_build_settings INTERFACE)
target_include_directories(kavrone_build_settings INTERFACE $<BUILD_INTERFACE:${KAVRONE_BUILD_SETTINGS_DIR}>)
