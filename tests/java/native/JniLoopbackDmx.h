#pragma once

// A device without hardware whose DMX facet has universes of 512 slots: in
// the loop-back form every frame a universe sends comes back into its own
// input (stored, and told to the DMX-in callbacks on the sending thread); in
// the null form the transport copies the frame into its packet and drops
// it. Sends go through the universe's own send steps: the device must be
// open and the universe in the Output mode. Shared by the Java tests and the
// Java benchmark.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/dmx/KVR_DmxUniverseConfiguration.h"

class JniLoopbackUniverse : public KVR_DmxUniverse {
 public:
  JniLoopbackUniverse(KVR_Device* owner, uint16_t number, bool loopBack)
      : KVR_Object("JniLoopbackUniverse"),
        KVR_DmxUniverse(KVR_DmxUniverseConfiguration(512, true, true, false), owner, number, false),
        m_loopBack(loopBack) {}
  int getPortGender() override { return 1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  // The frames the transport was handed.
  int framesWritten() const { return m_written.load(); }
  // A frame that came in from the line.
  void deliver(const unsigned char* bytes, unsigned int count) { pFrameReceived(bytes, count); }

 protected:
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override {
    ++m_written;
    frame.copyTo(m_packet, count);
    if (m_loopBack) pFrameReceived(m_packet, count);
    return true;
  }
  // The loop-back line is wired out to in: what comes back is kept and told
  // in every mode.
  KVR_DmxInAction pDmxInAction(KVR_IoMode) const override { return KVR_DmxInAction::StoreAndCall; }

 private:
  bool m_loopBack;
  std::atomic<int> m_written{0};
  unsigned char m_packet[512] = {};
};

class JniLoopbackDmxIo : public KVR_DmxIoInterface {
 public:
  JniLoopbackDmxIo(KVR_Device* device, unsigned int count, bool loopBack)
      : m_device(device), m_count(count), m_loopBack(loopBack) {}
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    return new JniLoopbackUniverse(m_device, static_cast<uint16_t>(index), m_loopBack);
  }
  unsigned int getUniversesCount() override { return m_count; }
  bool setDmxIoMode() override { return true; }
  bool applyDmxTunings() override { return true; }

 private:
  KVR_Device* m_device;
  unsigned int m_count;
  bool m_loopBack;
};

class JniLoopbackDmxDevice : public KVR_Device {
 public:
  JniLoopbackDmxDevice(unsigned int universes, bool loopBack)
      : KVR_Object("JniLoopbackDmxDevice"), m_dmxIo(this, universes, loopBack) {}
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_DmxIo || KVR_Device::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_DmxIo) return &m_dmxIo;
    return KVR_Device::getInterface(type);
  }
  using KVR_Device::getInterface;
  KVR_DeviceTypeId getDeviceTypeId() const override { return 0; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return isOpen(); }
  std::string getConnectionName() const override { return "LOOPBACK"; }
  std::string pGetUID() const override { return "LOOPBACK:DMX"; }
  JniLoopbackDmxIo& dmxIo() { return m_dmxIo; }

 private:
  JniLoopbackDmxIo m_dmxIo;
};
