#pragma once

#include <cstring>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7C.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "runtime/KVR_Fail.h"
#include "support/families/Kelto7MemoryFacets.h"
#include "support/families/MemoryZelTransport.h"

// The Kelto7C in memory: the family on the in-memory transport with the
// settings-backed Ethernet facet, a clock without time of its own, and the
// sampled facet over the file manager.
class MemoryKelto7C final : public KVR_Kelto7C,
                            public MemoryZelTransport,
                            public Kelto7MemoryFacets,
                            public KVR_ZelEthernetInterface {
 public:
  explicit MemoryKelto7C(uint32_t serial)
      : KVR_Object("MemoryKelto7C"), KVR_ZelRtc(this), KVR_Kelto7C(this), KVR_ZelEthernetInterface(this) {
    setDeviceBlock(serial, BlockSize);
  }

  KVR_DeviceTypeId getDeviceTypeId() const override { return 42; }
  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_FileManager || KVR_ZelDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return files();
    return KVR_ZelDevice::getInterface(type);
  }

  // Clock: the date and time are the transport's, which this one lacks.
  bool getRtc(RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool setRtc(const RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  int getDstRuleLevel() override { return 1; }

  // Ethernet: the addresses in use are the transport's.
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_none; }
  const KVR_HostAddress& getNetworkMask() override { return m_none; }
  bool getMac(std::vector<uint8_t>&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool checkNetworkConnection(uint32_t) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool isDhcpReleaseSupported() override { return false; }
  bool getDiscoveryRecordFlag() override { return false; }

  const std::array<uint8_t, BlockSize>& block() const { return m_settingsBlock; }

 protected:
  void takeReadBlock(const std::vector<uint8_t>& read) override {
    std::memcpy(m_settingsBlock.data(), read.data(), BlockSize);
  }
  bool pIsOwnerConfigReady(bool) override { return true; }

 private:
  KVR_HostAddress m_none;
};
