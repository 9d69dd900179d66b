#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/artnet/KVR_VirtualArtNetInterface.h"

namespace {

// The facet with every node operation answering a neutral value; only the
// new-port listener list is under test here.
class BareVirtualFacet : public KVR_VirtualArtNetInterface {
 public:
  void announce(KVR_Device* device, unsigned int index, uint16_t address) { emitNewPort(device, index, address); }

  bool setInput(uint32_t) override { return false; }
  uint16_t getOem() override { return 0; }
  std::string getOemName() override { return ""; }
  std::string getEstaName() override { return ""; }
  std::string getShortName() override { return ""; }
  bool setShortName(const std::string&) override { return false; }
  std::string getLongName() override { return ""; }
  bool setLongName(const std::string&) override { return false; }
  std::string getNodeReport() override { return ""; }
  bool setAddress(uint8_t, uint8_t, const uint8_t[4], const uint8_t[4]) override { return false; }
  bool setAddressNodeConfig(uint8_t) override { return false; }
  const uint8_t* getDeviceInfo() override { return nullptr; }
  unsigned int getPortCount() override { return 0; }
  uint8_t getNetSwitch() override { return 0; }
  uint8_t getSubSwitch() override { return 0; }
  uint8_t getPortInAddress(unsigned int) override { return 0; }
  uint8_t getPortOutAddress(unsigned int) override { return 0; }
  uint16_t getCommonPortAddress() override { return 0; }
  uint16_t getCompletPortInAddress(unsigned int) override { return 0; }
  uint16_t getCompletPortOutAddress(unsigned int) override { return 0; }
  PortType getPortType(unsigned int) override { return Dmx512; }
  bool canOuputDataFromArtNet(unsigned int) override { return false; }
  bool canInputDataOntoArtNet(unsigned int) override { return false; }
  int getArtNetProtocol() override { return 2; }
  StyleCode getStyleCode() override { return StNode; }
  void addConfigurationChangedListener(ConfigurationChangedListener*) override {}
  void removeConfigurationChangedListener(ConfigurationChangedListener*) override {}
  bool isCrappyArtNetDevice() override { return false; }
  uint16_t getUdpPort() override { return 6454; }
  void setPerformPeriodicPool(bool) override {}
  bool getPerformPeriodicPool() override { return false; }
  void setBrodcastSending(bool) override {}
  bool getBrodcastSending() override { return false; }

  void setReplyToPool(bool) override {}
  bool isReplyingToPool() override { return false; }
  void setOemCode(uint16_t) override {}
  void setEstaName(const std::string&) override {}
  void setStyle(StyleCode) override {}
  void setArtNetProtocol(uint32_t) override {}
  unsigned int addNewPort(uint32_t, bool, uint16_t, bool, uint16_t) override { return 0; }
  void removePort(unsigned int) override {}
  void setPortAddress(unsigned int, uint32_t, bool, uint16_t, bool, uint16_t) override {}
  void setAutomaticPortCreation(bool) override {}
  bool getAutomaticPortCreation() override { return true; }
  KVR_DmxMerger<KVR_HostAddress>* getMerger(unsigned int) override { return nullptr; }
  void setMerger(unsigned int, KVR_DmxMerger<KVR_HostAddress>*) override {}
};

struct Announcement {
  std::string listener;
  KVR_Device* device;
  unsigned int index;
  uint16_t address;
  bool operator==(const Announcement&) const = default;
};

class RecordingListener : public KVR_VirtualArtNetInterface::NewPortListener {
 public:
  RecordingListener(std::string name, std::vector<Announcement>& log) : m_name(std::move(name)), m_log(log) {}
  void onNewPort(KVR_Device* device, unsigned int index, uint16_t address) override {
    m_log.push_back({m_name, device, index, address});
    if (removeSelfFrom) removeSelfFrom->removeNewPortListener(this);
  }
  KVR_VirtualArtNetInterface* removeSelfFrom = nullptr;

 private:
  std::string m_name;
  std::vector<Announcement>& m_log;
};

}  // namespace

TEST(VirtualArtNetInterfaceTest, NewPortReachesEachListenerInOrder) {
  BareVirtualFacet facet;
  std::vector<Announcement> log;
  RecordingListener first("first", log), once("once", log), last("last", log);
  KVR_Device* const device = reinterpret_cast<KVR_Device*>(0x1000);

  facet.addNewPortListener(&first);
  facet.addNewPortListener(nullptr);  // ignored: emitting must not reach it
  facet.addNewPortListener(&once);
  facet.addNewPortListener(&last);
  once.removeSelfFrom = &facet;

  facet.announce(device, 0, 0x0012);
  facet.announce(device, 1, 0x0123);
  facet.removeNewPortListener(&first);
  facet.removeNewPortListener(nullptr);
  facet.announce(device, 2, 0x7FFF);

  const std::vector<Announcement> expected = {
      {"first", device, 0, 0x0012}, {"once", device, 0, 0x0012}, {"last", device, 0, 0x0012},
      {"first", device, 1, 0x0123}, {"last", device, 1, 0x0123}, {"last", device, 2, 0x7FFF},
  };
  EXPECT_EQ(log, expected);
}

TEST(VirtualArtNetInterfaceTest, TypedGetterClassIsTheFacet) {
  static_assert(std::is_same_v<KVR_InterfaceClass<KVR_InterfaceType_VirtualArtNet>::Type, KVR_VirtualArtNetInterface>);
  BareVirtualFacet facet;
  KVR_ArtNetInterface* artNet = &facet;
  EXPECT_EQ(dynamic_cast<KVR_VirtualArtNetInterface*>(artNet), &facet);
}
