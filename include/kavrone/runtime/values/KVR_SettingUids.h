#pragma once

#include <cstdint>

// The setting ids shared by every family of the maker's devices. An id below
// 28 means the same setting wherever it occurs; each family numbers its own
// settings from SUID_FirstFamilyId up.
enum KVR_SettingUid : uint32_t {
  SUID_Name = 0,
  SUID_Password = 1,
  SUID_TimeZone = 2,
  SUID_Latitude = 3,
  SUID_Longitude = 4,
  SUID_SimpleSummerDST = 5,
  SUID_SimpleWinterDST = 6,
  SUID_Ntp = 7,
  SUID_NtpEnable = 8,
  SUID_StartingScene = 9,
  SUID_EthernetEnabled = 11,
  SUID_Dhcp = 12,
  SUID_Address = 13,
  SUID_Mask = 14,
  SUID_Gateway = 15,
  SUID_Mac = 16,
  SUID_InternetEnabled = 17,
  SUID_LanUsageEnabled = 18,
  SUID_SoftwarePassword = 19,
  SUID_Port = 20,
  SUID_RemotePassword = 21,
  SUID_PublicTcpPort = 22,
  SUID_PublicUdpPort = 23,
  SUID_UpnpIgdEnabled = 24,
  SUID_DnsServer = 27,
  SUID_FirstFamilyId = 28,
};
