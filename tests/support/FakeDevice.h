#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "kavrone/core/KVR_Device.h"

// A device without hardware: its transport opens or fails as the test says,
// and it may carry facets the test hands it.
class FakeDevice : public KVR_Device {
 public:
  // Holds a transfer inside until the test opens it.
  class Gate {
   public:
    // Returns once a transfer is inside.
    void waitEntered();
    void open();
    // Called by the transfer.
    void pass();

   private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
  };

  explicit FakeDevice(std::string uid, KVR_BusType bus = KVR_BusType_ZelUsb, std::string connection = "USB");
  ~FakeDevice() override;

  // The next transport opens fail with this error (0: they succeed).
  void failTransportWith(KVR_ErrorCode error, int times = -1);
  // What pInitializeBusyDevice answers, and the holder id it reports.
  void setBusyInitialisation(bool succeeds, KVR_ErrorCode error, unsigned long long holder);
  // A facet answered for its type.
  void addFacet(KVR_Interface* facet) { m_facet = facet; }

  // A transfer over the transport, run as a family runs one: without the
  // device mutex. It stops at the gate when one is set, and fails with
  // KVR_Error_DeviceDisconnected when the device left its bus meanwhile.
  bool transfer();
  void setTransferGate(Gate* gate) { m_gate = gate; }
  // Set true when the device is deleted.
  void setDeletionFlag(std::atomic<bool>* flag) { m_deleted = flag; }

  int transportOpens() const { return m_transportOpens.load(); }
  bool transportOpen() const { return m_transportOpen.load(); }

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  KVR_DeviceTypeId getDeviceTypeId() const override { return 21; }
  KVR_BusType getOwnerBusType() const override { return m_bus; }
  bool pOpenTransport(bool fullOpen) override;
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  bool pIsCommunicationOpen() const override { return m_transportOpen.load(); }
  bool pInitializeBusyDevice(unsigned long long& applicationId) override;
  std::string getConnectionName() const override { return m_connection; }
  std::string pGetUID() const override { return m_uid; }

 private:
  std::string m_uid;
  KVR_BusType m_bus;
  std::string m_connection;
  KVR_ErrorCode m_transportError = 0;
  int m_transportFailures = 0;
  bool m_busyInitialises = false;
  KVR_ErrorCode m_busyError = 19;
  unsigned long long m_holder = 0;
  KVR_Interface* m_facet = nullptr;
  std::atomic<int> m_transportOpens{0};
  std::atomic<bool> m_transportOpen{false};
  std::atomic<Gate*> m_gate{nullptr};
  std::atomic<bool>* m_deleted = nullptr;
};
