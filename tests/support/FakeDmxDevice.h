#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "support/FakeDevice.h"
#include "support/LoopbackDmxUniverse.h"

// A device with DMX ports whose universes are loopback universes, one per
// configuration given.
class FakeDmxDevice : public FakeDevice, public KVR_DmxIoInterface {
 public:
  FakeDmxDevice(std::string uid, std::vector<KVR_DmxUniverseConfiguration> ports)
      : KVR_Object("FakeDmxDevice"), FakeDevice(std::move(uid)), m_ports(std::move(ports)) {}

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_DmxIo || FakeDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_DmxIo) return static_cast<KVR_DmxIoInterface*>(this);
    return FakeDevice::getInterface(type);
  }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    ++created;
    return new LoopbackDmxUniverse(m_ports.at(index), this, static_cast<uint16_t>(index));
  }
  unsigned int getUniversesCount() override { return static_cast<unsigned int>(m_ports.size()); }
  bool setDmxIoMode() override { return true; }
  bool applyDmxTunings() override {
    setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
    return false;
  }

  LoopbackDmxUniverse* universe(unsigned int index) { return static_cast<LoopbackDmxUniverse*>(getDmxUniverse(index)); }

  // The device-class side, for the tests.
  using KVR_DmxIoInterface::emitConfigurationChanged;
  using KVR_DmxIoInterface::invalidateIoModes;
  using KVR_DmxIoInterface::pGetExistingDmxUniverse;
  using KVR_DmxIoInterface::restoreIoModes;
  using KVR_DmxIoInterface::saveIoModes;

  std::atomic<int> created{0};

 private:
  std::vector<KVR_DmxUniverseConfiguration> m_ports;
};
