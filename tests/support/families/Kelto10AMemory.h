/*
 * Lets settings, show and Internet code of one family run against plain vectors instead of
 * hardware. A settings read goes from deviceBlock through the transport's updateParameters, which
 * takes the header, calls takeReadBlock and only then marks the settings synchronised. Show images
 * take a separate path through showMemory, and neither path touches the other's bytes. The UPnP
 * answer comes from public fields, so a test sets them before the code under test asks.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10A.h"
#include "runtime/KVR_Fail.h"
#include "support/families/MemoryZelTransport.h"

// The in-memory variant of the Kelto10A family: the settings block, the
// files and the restarts of MemoryZelTransport, a show memory of bytes that
// starts erased (no show), and the Internet facet, whose UPnP state the test
// sets. The device block carries the serial number, identity words and the
// name "Desk".
class Kelto10AMemory : public KVR_Kelto10A, public MemoryZelTransport, public KVR_ZelInternetInterface {
 public:
  static constexpr uint32_t Reserved1 = 0x11111111;
  static constexpr uint32_t Reserved2 = 0x22222222;

  explicit Kelto10AMemory(uint32_t serial)
      : KVR_Object("Kelto10AMemory"), KVR_CsaForCsaDevices(this), KVR_ZelRtc(this), KVR_ZelInternetInterface(this) {
    // Comes first because it replaces the whole block with zeros; words written earlier would be
    // lost. The serial fills bytes 0 to 3, lowest byte first, so the words at 4 and 8 leave it
    // intact.
    setDeviceBlock(serial, BlockSize);
    KVR_FamilyBlock::putU32(deviceBlock.data(), 4, Reserved1);
    KVR_FamilyBlock::putU32(deviceBlock.data(), 8, Reserved2);
    // Copies four letters without a terminator; the zeros already in the block end the name.
    std::memcpy(deviceBlock.data() + NameOffset, "Desk", 4);
  }
  ~Kelto10AMemory() override { clearSettingItems(); }

  KVR_DeviceTypeId getDeviceTypeId() const override { return 60; }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Internet || type == KVR_InterfaceType_FileManager ||
           KVR_ZelDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return files();
    // The object has several facet bases, so the cast names the one whose pointer is handed out.
    if (type == KVR_InterfaceType_Internet) return static_cast<KVR_InternetInterface*>(this);
    return KVR_ZelDevice::getInterface(type);
  }
  using KVR_Kelto10A::storeSettings;

  // The show memory.
  std::vector<unsigned char> showMemory = std::vector<unsigned char>(256, 0xFF);
  int showWrites = 0;
  // A fixed capacity, independent of showMemory, which starts at 256 bytes and later has the size
  // of the last image written.
  uint64_t readShowMemorySize() override { return 102400; }
  bool writeBinaryShow(const std::vector<unsigned char>& image) override {
    ++showWrites;
    showMemory = image;
    return true;
  }
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override {
    // The limit is the bytes held now, not the reported capacity: after a 100-byte image, offset
    // 96 with length 4 succeeds and length 5 fails, leaving the buffer untouched.
    if (offset + length > showMemory.size()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
    std::copy_n(showMemory.begin() + static_cast<long>(offset), length, buffer);
    return true;
  }
  bool readBinaryShow(std::vector<unsigned char>& image) override {
    image = showMemory;
    return true;
  }
  bool enterStandAloneMode() override { return true; }
  bool leaveStandAloneMode() override { return true; }
  bool isInStandAloneMode() override { return false; }

  // The clock itself is not kept here.
  bool getRtc(RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool setRtc(const RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  int getDstRuleLevel() override { return 1; }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;

  // The Internet facet; the UPnP state is the test's.
  bool getInternetStatus() override { return false; }
  KVR_HostAddress getInternetStatusAddress() override { return KVR_HostAddress::NoAddress(); }
  uint16_t getInternetStatusPort() override { return 0; }
  bool isUpnpIgdSupported() override { return true; }
  bool getUpnpInformations(UpnpInformations* informations) override {
    // Support is reported either way; until upnpKnown is set the query itself fails and the
    // caller's structure stays as it was.
    if (!upnpKnown) return KVR_FAIL(KVR_Error_NotSupported, "");
    *informations = upnp;
    return true;
  }
  bool upnpKnown = false;
  UpnpInformations upnp{};

  using KVR_Kelto10A::m_networkSettings;
  using KVR_Kelto10A::m_settingsBlock;

 protected:
  // Copies BlockSize bytes whatever the vector's size, so the block must hold at least that many.
  void takeReadBlock(const std::vector<uint8_t>& block) override {
    std::memcpy(m_settingsBlock.data(), block.data(), BlockSize);
  }
};
