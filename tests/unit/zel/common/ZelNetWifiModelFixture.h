#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "sim/models/kelto10/SimZelNetKelto10A.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

// A model whose settings record a test can read.
template <class Model>
class InspectableNetModel : public Model {
 public:
  template <class... Args>
  __attribute__((noinline)) explicit InspectableNetModel(Args&&... args)
      : KVR_Object(Model::TypeId == 57 ? "KVR_Kelto10A" : "KVR_Brane5ANet"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        KVR_WifiInterface(this),
        Model(std::forward<Args>(args)...) {}
  const uint8_t* record() const { return this->m_settingsBlock.data(); }
  uint16_t recordU16(size_t offset) const { return KVR_ZelNetConstant::readU16(record() + offset); }
};

// A simulated Kelto10A or Brane5A (Sim) with the test model key registered
// under the model's holder, and the network model (Model) on the bus, made
// from a manual reference to the simulator's session or from its discovery
// record. The bus frees the model; the model goes before the simulator.
template <class NetModel, class Sim>
class ZelNetWifiModelFixture : public ZelNetDeviceFixture {
 protected:
  using C = KVR_ZelNetConstant;
  using Dir = SimZelNetLog::Direction;
  using Model = InspectableNetModel<NetModel>;

  ZelNetWifiModelFixture(uint8_t host, uint16_t firmware, uint32_t serial)
      : sim(std::make_unique<Sim>(host, firmware, serial)) {
    m_settings.devicePort = sim->device.port();
    EXPECT_TRUE(sim->registerTestKeys(Model::KeyHolder));
  }
  ~ZelNetWifiModelFixture() override {
    bus->clearDevices();
    bus.reset();
  }

  Model* manualModel() {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim->device.address());
    reference.port = sim->device.sessionPort();
    reference.name = "admin";
    model = new Model(reference, bus.get(), sim->device.record());
    model->setCredential(sim->options.password);
    EXPECT_TRUE(bus->listDevice(model));
    return model;
  }
  Model* discoveredModel() {
    model = new Model(KVR_HostAddress(sim->device.address()), KVR_HostAddress(255, 0, 0, 0), bus.get(),
                      sim->device.record());
    EXPECT_TRUE(bus->listDevice(model));
    return model;
  }

  // The session frames to the device in order, by opcode.
  std::vector<uint16_t> sessionOpcodes() {
    std::vector<uint16_t> opcodes;
    for (const SimZelNetLog::Entry& entry : sim->device.log().entries()) {
      if (entry.tcp() && entry.direction == Dir::ToDevice) opcodes.push_back(static_cast<uint16_t>(entry.opcode()));
    }
    return opcodes;
  }
  std::vector<std::vector<uint8_t>> sessionFrames(uint16_t opcode) {
    std::vector<std::vector<uint8_t>> frames;
    for (const SimZelNetLog::Entry& entry : sim->device.log().entries()) {
      if (entry.tcp() && entry.direction == Dir::ToDevice && entry.opcode() == opcode) frames.push_back(entry.bytes);
    }
    return frames;
  }
  // The LAN and remote-access items over the record, at the family's
  // offsets: the remote password's length and field, the remote-access
  // flags and the stored public UDP port.
  struct Offsets {
    uint32_t remoteLength;
    uint32_t remotePassword;
    uint32_t remoteFlags;
    uint32_t publicUdpPort;
  };
  void checkInternetItems(const Offsets& at) {
    struct Case {
      std::string password;
      size_t stored;
    };
    const std::string forty(40, 'p');
    const std::string thirtyOne(31, 'q');
    for (const Case& c : {Case{forty, 32}, Case{thirtyOne + "\xC3\xA9", 31}, Case{"abc", 3}}) {
      SCOPED_TRACE(c.password);
      KVR_WString text;
      text.fromUtf8String(c.password);
      model->setSettingValue(SUID_RemotePassword, KVR_Variant(text));
      EXPECT_EQ(model->record()[at.remoteLength], c.stored);
      for (size_t i = 0; i < KVR_FamilyNetworkSettings::PasswordWidth; ++i) {
        EXPECT_EQ(model->record()[at.remotePassword + i], i < c.stored ? static_cast<uint8_t>(c.password[i]) : 0) << i;
      }
      KVR_Variant back;
      model->getSettingValue(SUID_RemotePassword, back);
      EXPECT_EQ(back.toWString().toUtf8String(), c.password.substr(0, c.stored));
    }
    // With UPnP off the public UDP port is the stored one, whatever the TCP
    // port holds.
    model->setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(false));
    model->setSettingValue(SUID_PublicUdpPort, KVR_Variant(static_cast<uint32_t>(0x12345)));
    model->setSettingValue(SUID_PublicTcpPort, KVR_Variant(static_cast<uint32_t>(7000)));
    EXPECT_EQ(model->recordU16(at.publicUdpPort), 0x2345);
    EXPECT_EQ(model->record()[at.remoteFlags] & 2, 0);
    KVR_Variant port;
    model->getSettingValue(SUID_PublicUdpPort, port);
    EXPECT_EQ(port.toUint32(), 0x2345u);
    // Id 27 leaves the caller's variant alone.
    KVR_Variant untouched(static_cast<uint32_t>(99));
    model->getSettingValue(27, untouched);
    EXPECT_EQ(untouched.toUint32(), 99u);
  }
  // After a LAN or remote-access store the cache reads the device again;
  // after an IP item store it does not.
  void checkCacheInvalidation() {
    EXPECT_TRUE(model->loadSettingsCache(false)) << KVR_Object::getLastError();
    const size_t reads = sessionFrames(C::OpSettingsRead).size();
    EXPECT_TRUE(model->loadSettingsCache(false));
    EXPECT_EQ(sessionFrames(C::OpSettingsRead).size(), reads);
    model->setSettingValue(SUID_EthernetEnabled, KVR_Variant(true));
    EXPECT_TRUE(model->loadSettingsCache(false)) << KVR_Object::getLastError();
    EXPECT_EQ(sessionFrames(C::OpSettingsRead).size(), reads);
    model->setSettingValue(SUID_LanUsageEnabled, KVR_Variant(true));
    EXPECT_TRUE(model->loadSettingsCache(false)) << KVR_Object::getLastError();
    EXPECT_EQ(sessionFrames(C::OpSettingsRead).size(), reads + 1);
  }
  static void clearError() { KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__); }

  std::unique_ptr<Sim> sim;
  Model* model = nullptr;
};
