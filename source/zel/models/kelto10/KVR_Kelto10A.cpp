#include "kavrone/zel/models/kelto10/KVR_Kelto10A.h"

#include <algorithm>
#include <cstring>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Fail.h"

namespace {

using block = KVR_FamilyBlock;

constexpr uint32_t TimingRecordSize = 8;
const char* const NameHint = "The name of this device can be changed on its page of the maker's web site";
const char* const Peripherals[] = {"ESP82xx"};

}  // namespace

KVR_Kelto10A::KVR_Kelto10A() = default;
KVR_Kelto10A::~KVR_Kelto10A() = default;

std::array<uint8_t, KVR_Kelto10A::BlockSize> KVR_Kelto10A::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> bytes{};
  // The header's serial number and reserved words are replaced by the
  // device's when the block is written.
  const uint8_t header[12] = {0xCA, 0xDE, 0xFE, 0xCA, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  std::memcpy(bytes.data(), header, sizeof header);
  block::putText(bytes.data(), KVR_ZelDevice::NameOffset, KVR_ZelDevice::RecordLength, DefaultName);
  const uint8_t switchDates[4] = {31, 3, 27, 10};
  std::memcpy(bytes.data() + Clock.summer, switchDates, sizeof switchDates);
  for (uint32_t universe = 0; universe < TimingUniverses; ++universe) {
    const uint16_t timings[4] = {100, 18, 2, 1};
    for (uint32_t i = 0; i < 4; ++i) {
      block::putU16(bytes.data(), TimingsOffset + TimingRecordSize * universe + 2 * i, timings[i]);
    }
  }
  const uint8_t field60[4] = {0x35, 0x21, 0x01, 0x35};
  std::memcpy(bytes.data() + 60, field60, sizeof field60);
  block::putU32(bytes.data(), Clock.timeZone, static_cast<uint32_t>(-300));
  block::putDouble(bytes.data(), Clock.latitude, 40.75);
  block::putDouble(bytes.data(), Clock.longitude, -73.95);
  bytes[92] = 1;
  bytes[Clock.ntpEnable] = 1;
  block::putText(bytes.data(), Clock.ntpServer, KVR_FamilyBlock::NtpServerWidth, DefaultNtpServer);
  bytes[127] = 3;
  bytes[128] = 1;
  bytes[195] = 0x7E;
  bytes[196] = 0x09;
  bytes[199] = 1;
  return bytes;
}

bool KVR_Kelto10A::getUniverseConfiguration(uint32_t index, KVR_DmxUniverseConfiguration& configuration) const {
  const uint64_t before = static_cast<uint64_t>(ChannelsPerUniverse) * index;
  configuration.channelsCount =
      TotalChannels <= before ? 0
                              : static_cast<unsigned>(std::min<uint64_t>(ChannelsPerUniverse, TotalChannels - before));
  configuration.input = true;
  configuration.output = true;
  configuration.rdm = true;
  return true;
}

void KVR_Kelto10A::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName().toUtf8String());
  } else if (id == SUID_StartingScene) {
    value = getStartSceneVariant(getStartScene());
  } else if (block::getClockSetting(m_settingsBlock.data(), Clock, id, value)) {
  } else if (KVR_FamilyNetworkSettings::isIpSetting(id)) {
    if (auto* wifi = dynamic_cast<KVR_WifiEsp82xx*>(this)) {
      m_networkSettings.pGetIpSettingValue(*wifi, m_settingsBlock.data(), id, value);
    }
  } else if (KVR_FamilyNetworkSettings::isInternetSetting(id)) {
    if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
      m_networkSettings.pGetWifiSettingValue(*internet, m_settingsBlock.data(), id, value);
    }
  }
}

bool KVR_Kelto10A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
  } else if (id == SUID_StartingScene) {
    setStartScene(static_cast<uint16_t>(value.toInt()));
  } else if (id == 10) {
    m_settingsBlock[Id10Offset] = static_cast<uint8_t>(value.toInt());
  } else if (block::setClockSetting(m_settingsBlock.data(), Clock, id, value)) {
  } else if (KVR_FamilyNetworkSettings::isIpSetting(id)) {
    if (auto* wifi = dynamic_cast<KVR_WifiEsp82xx*>(this)) {
      m_networkSettings.pSetIpSettingValue(*wifi, m_settingsBlock.data(), id, value);
    }
  } else if (KVR_FamilyNetworkSettings::isInternetSetting(id)) {
    if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
      m_networkSettings.pSetWifiSettingValue(*internet, m_settingsBlock.data(), id, value);
    }
  }
  pSettingsChanged();
  return true;
}

bool KVR_Kelto10A::storeSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (getShowVersionIntoDevice() != NoShowVersion) {
    // Read the stored show's starting scene first when none is held yet, so
    // that a scene never read is not written back as unknown.
    getStartScene();
    if (!writeStartSceneIfChanged()) return false;
  }
  return pStoreSettingsBlock(m_settingsBlock.data(), BlockSize, noRestart);
}

bool KVR_Kelto10A::reloadSettings() {
  if (!updateStartSceneSettingItem()) return false;
  m_networkSettings.requestItemRefresh();
  return KVR_ZelDevice::reloadSettings();
}

bool KVR_Kelto10A::restoreDefaultSettings(bool noRestart) {
  m_networkSettings.requestItemRefresh();
  return pRestoreDefaultSettingsBlock(defaultSettingsBlock().data(), BlockSize, m_settingsBlock.data(), noRestart);
}

bool KVR_Kelto10A::applyConfigurationBlock(const std::vector<unsigned char>& received) {
  if (!pAcceptConfigurationBlock(received, m_settingsBlock.data(), BlockSize)) return false;
  m_networkSettings.requestItemRefresh();
  return true;
}

bool KVR_Kelto10A::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  if (index >= TimingUniverses) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  for (uint32_t i = 0; i < 4; ++i) {
    block::putU16(m_settingsBlock.data(), TimingsOffset + TimingRecordSize * index + 2 * i, timings[i]);
  }
  pSettingsChanged();
  return true;
}

void KVR_Kelto10A::pClearSecrets(std::vector<unsigned char>& handedOver) {
  KVR_ZelDevice::pClearSecrets(handedOver);
  m_networkSettings.clearPasswords(handedOver.data(), handedOver.size());
}

std::string KVR_Kelto10A::getPeripheralName(unsigned int index) {
  return block::peripheralName(Peripherals, 1, index);
}

void KVR_Kelto10A::createSettingItems() {
  auto* name = new KVR_SettingItem(SUID_Name, this, "Miscellaneous", "Name", "", KVR_Variant::StringType);
  name->setEnabled(false);
  name->setHint(NameHint);
  addSettingItem(name);
  addStartSceneSettingItem(*this, this);
  KVR_ZelRtc::appendSettingItems(this, this);
  if (isInterfaceSupported(KVR_InterfaceType_Internet)) {
    if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
      internet->addSettingItems(true, true, true, true, true);
    }
  }
  if (auto* wifi = dynamic_cast<KVR_WifiEsp82xx*>(this)) wifi->addEthernetSettingItems(this, this);
  m_networkSettings.requestItemRefresh();
}
