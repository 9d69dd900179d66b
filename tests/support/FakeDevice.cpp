#include "support/FakeDevice.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

void FakeDevice::Gate::waitEntered() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_entered; });
}

void FakeDevice::Gate::open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  m_changed.notify_all();
}

void FakeDevice::Gate::pass() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_entered = true;
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return m_open; });
}

FakeDevice::FakeDevice(std::string uid, KVR_BusType bus, std::string connection)
    : KVR_Object("FakeDevice"), m_uid(std::move(uid)), m_bus(bus), m_connection(std::move(connection)) {}

FakeDevice::~FakeDevice() {
  if (m_deleted) *m_deleted = true;
}

bool FakeDevice::transfer() {
  CallGuard call(*this);
  if (Gate* gate = m_gate.load()) gate->pass();
  if (call.deviceGone()) return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  return true;
}

void FakeDevice::failTransportWith(KVR_ErrorCode error, int times) {
  KVR_MutexLocker locker(this);
  m_transportError = error;
  m_transportFailures = times;
}

void FakeDevice::setBusyInitialisation(bool succeeds, KVR_ErrorCode error, unsigned long long holder) {
  KVR_MutexLocker locker(this);
  m_busyInitialises = succeeds;
  m_busyError = error;
  m_holder = holder;
}

bool FakeDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  return m_facet && m_facet->getInterfaceType() == type;
}

KVR_Interface* FakeDevice::getInterface(KVR_InterfaceType type) {
  if (isInterfaceSupported(type)) return m_facet;
  return KVR_Device::getInterface(type);
}

bool FakeDevice::pOpenTransport(bool) {
  KVR_MutexLocker locker(this);
  ++m_transportOpens;
  if (m_transportError != 0 && m_transportFailures != 0) {
    if (m_transportFailures > 0) --m_transportFailures;
    setErrorD(m_transportError, "", true, __FILE__, __LINE__);
    return false;
  }
  m_transportOpen = true;
  return true;
}

void FakeDevice::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_MutexLocker locker(this);
  KVR_Device::setDeviceState(state, error);
  // Leaving the open states closes the transport, as a family does.
  if (state != KVR_DeviceState_Open && state != KVR_DeviceState_OpenPartial &&
      state != KVR_DeviceState_OpenNotInitialised) {
    m_transportOpen = false;
  }
}

bool FakeDevice::pInitializeBusyDevice(unsigned long long& applicationId) {
  KVR_MutexLocker locker(this);
  applicationId = m_holder;
  if (!m_busyInitialises) setErrorD(m_busyError, "", true, __FILE__, __LINE__);
  return m_busyInitialises;
}
