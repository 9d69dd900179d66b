#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/zel/models/brane5/KVR_Brane5A.h"
#include "support/families/MemoryZelTransport.h"

// The Brane5A family on the in-memory transport: the settings block and the
// files of MemoryZelTransport, a show memory of its own (erased at start)
// that the computed show part reads and writes by byte address, and a clock
// that is always ready.
class MemoryBrane5A : public KVR_Brane5A, public MemoryZelTransport {
 public:
  static constexpr uint32_t ShowMemoryBytes = 376832;

  explicit MemoryBrane5A(uint32_t serial) : KVR_Object("MemoryBrane5A"), KVR_CsaForCsaDevices(this), KVR_ZelRtc(this) {
    setDeviceBlock(serial, BlockSize);
  }

  // The show memory and the whole-image writes it took.
  std::vector<uint8_t> showMemory = std::vector<uint8_t>(ShowMemoryBytes, 0xFF);
  int showWrites = 0;
  bool internetSupported = false;

  KVR_DeviceTypeId getDeviceTypeId() const override { return 58; }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return files();
    return KVR_ZelDevice::getInterface(type);
  }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    if (type == KVR_InterfaceType_Internet) return internetSupported;
    return KVR_ZelDevice::isInterfaceSupported(type);
  }

  // Computed show transfers.
  bool writeBinaryShow(const std::vector<unsigned char>& image) override {
    if (image.size() > showMemory.size()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
    std::copy(image.begin(), image.end(), showMemory.begin());
    ++showWrites;
    return true;
  }
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override {
    if (offset + length > showMemory.size()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
    std::memcpy(buffer, showMemory.data() + offset, length);
    return true;
  }
  bool readBinaryShow(std::vector<unsigned char>& image) override {
    const uint32_t size = KVR_FamilyBlock::getU32(showMemory.data(), 4);
    if (showMemory[0] != 3 || size > showMemory.size()) return KVR_FAIL(KVR_Error_NotSupported, "");
    image.assign(showMemory.begin(), showMemory.begin() + size);
    return true;
  }
  uint64_t readShowMemorySize() override { return showMemory.size(); }
  bool enterStandAloneMode() override { return true; }
  bool leaveStandAloneMode() override { return true; }
  bool isInStandAloneMode() override { return false; }

  // Clock.
  bool getRtc(RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool setRtc(const RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  int getDstRuleLevel() override { return 1; }

  // DMX: no universes of its own.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 0; }
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;

  using KVR_Brane5A::m_settingsBlock;
  using KVR_ZelDevice::pSetSettingsSynchronized;

 protected:
  void takeReadBlock(const std::vector<uint8_t>& read) override {
    std::memcpy(m_settingsBlock.data(), read.data(), BlockSize);
  }
  bool pIsOwnerConfigReady(bool) override { return true; }
};

// The in-memory variant with the Internet facet, whose items the family's
// tree adds while the device offers the facet (internetSupported).
class MemoryBrane5AInternet : public MemoryBrane5A, public KVR_ZelInternetInterface {
 public:
  explicit MemoryBrane5AInternet(uint32_t serial)
      : KVR_Object("MemoryBrane5AInternet"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        MemoryBrane5A(serial),
        KVR_ZelInternetInterface(this) {}

  bool getInternetStatus() override { return false; }
  KVR_HostAddress getInternetStatusAddress() override { return KVR_HostAddress::NoAddress(); }
  uint16_t getInternetStatusPort() override { return 0; }
  bool isUpnpIgdSupported() override { return false; }
  bool isGetUpnpInformationsSupported() override { return false; }
};
