#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/brane3/KVR_Brane3A.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "runtime/KVR_Fail.h"
#include "support/families/MemoryZelTransport.h"

// The family with the Ethernet and Internet facets of the maker's variants
// and the operations outside the settings answered as not offered, so that a
// test variant only adds its transport. A read block becomes the mirror and
// the header as the variants take it.
class Brane3ATestFamily : public KVR_Brane3A, public KVR_ZelEthernetInterface, public KVR_ZelInternetInterface {
 public:
  bool setSettingsBlock(const unsigned char* received) override {
    std::memcpy(m_settingsBlock.data(), received, BlockSize);
    pTakeSettingsHeader(received);
    pSetSettingsSynchronized(true);
    return true;
  }
  const std::array<uint8_t, BlockSize>& mirror() const { return m_settingsBlock; }

  // Clock.
  bool getRtc(RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool setRtc(const RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }

  // Stand-alone shows.
  uint64_t readShowMemorySize() override { return 0; }
  bool writeShow(KVR_CsaShow&, const std::string&, bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  using KVR_DmxSampledStandAloneInterface::writeShow;
  bool readProjectFile(const std::string&, std::vector<unsigned char>&, const std::string&) override {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  bool eraseShow() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool enterStandAloneMode() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool leaveStandAloneMode() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool isInStandAloneMode() override { return false; }
  bool writeSsaShow(KVR_SsaShow&, const std::string&, bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }

  // Network.
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_address; }
  const KVR_HostAddress& getNetworkMask() override { return m_address; }
  bool getMac(std::vector<uint8_t>& mac) override {
    mac.assign(m_settingsBlock.begin() + 118, m_settingsBlock.begin() + 124);
    return true;
  }
  bool checkNetworkConnection(uint32_t) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool isDhcpReleaseSupported() override { return false; }
  bool getDiscoveryRecordFlag() override { return false; }
  bool getInternetStatus() override { return false; }
  KVR_HostAddress getInternetStatusAddress() override { return KVR_HostAddress(); }
  uint16_t getInternetStatusPort() override { return 0; }
  // The router's mapping as the device reports it, when upnpAnswers.
  bool getUpnpInformations(UpnpInformations* informations) override {
    if (!upnpAnswers) return KVR_FAIL(KVR_Error_NotSupported, "");
    *informations = upnp;
    return true;
  }
  bool upnpAnswers = false;
  UpnpInformations upnp{};

 protected:
  Brane3ATestFamily() : KVR_ZelEthernetInterface(this), KVR_ZelInternetInterface(this) {}
  bool pIsOwnerConfigReady(bool) override { return true; }

 private:
  KVR_HostAddress m_address;
};

// The in-memory variant: the device's block and files in memory, the
// firmware version and bus type the test sets.
class MemoryBrane3A : public Brane3ATestFamily, public MemoryZelTransport {
 public:
  MemoryBrane3A(uint16_t firmware, uint32_t serial = 650123, KVR_BusType bus = KVR_BusType_ZelUsb)
      : KVR_Object("MemoryBrane3A"), KVR_ZelRtc(this) {
    firmwareVersion = firmware;
    busType = bus;
    setDeviceBlock(serial, BlockSize);
    KVR_FamilyBlock::putU32(deviceBlock.data(), 4, 0x11111111);
    std::memcpy(deviceBlock.data() + NameOffset, "Stage", 5);
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 60; }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return files();
    return KVR_ZelDevice::getInterface(type);
  }
  // A device that takes a shorter block keeps the rest of its own.
  bool writeSettingsBlock(const uint8_t* written, uint32_t length) override {
    const std::vector<uint8_t> kept = deviceBlock;
    if (!MemoryZelTransport::writeSettingsBlock(written, length)) return false;
    if (kept.size() > length) deviceBlock.insert(deviceBlock.end(), kept.begin() + length, kept.end());
    return true;
  }
  using MemoryZelTransport::writeSettingsBlock;

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 0; }
  bool setDmxIoMode() override { return true; }
  using KVR_ZelDevice::setDmxIoMode;

 protected:
  void takeReadBlock(const std::vector<uint8_t>& read) override { setSettingsBlock(read.data()); }
};
