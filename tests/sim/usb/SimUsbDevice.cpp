#include "sim/usb/SimUsbDevice.h"

SimFault SimFault::request(uint8_t request) {
  SimFault fault;
  fault.target = Target::Request;
  fault.number = request;
  return fault;
}

SimFault SimFault::requestIn(uint8_t request) {
  SimFault fault = SimFault::request(request);
  fault.direction = 1;
  return fault;
}

SimFault SimFault::requestOut(uint8_t request) {
  SimFault fault = SimFault::request(request);
  fault.direction = 0;
  return fault;
}

SimFault SimFault::endpoint(uint8_t endpoint) {
  SimFault fault;
  fault.target = Target::Endpoint;
  fault.number = endpoint;
  return fault;
}

SimFault SimFault::opening() {
  SimFault fault;
  fault.target = Target::Open;
  fault.action = Action::BusyOpen;
  fault.code = KVR_Error_DeviceUsedByAnotherProgram;
  return fault;
}

SimFault& SimFault::stall(KVR_ErrorCode deviceError) {
  action = Action::Stall;
  code = deviceError;
  return *this;
}

SimFault& SimFault::timeout() {
  action = Action::Timeout;
  return *this;
}

SimFault& SimFault::shortAnswer(uint32_t bytes) {
  action = Action::Short;
  value = bytes;
  return *this;
}

SimFault& SimFault::disconnect() {
  action = Action::Disconnect;
  return *this;
}

SimFault& SimFault::busy(KVR_ErrorCode busyCode) {
  action = Action::BusyOpen;
  code = busyCode;
  return *this;
}

SimFault& SimFault::hold() {
  action = Action::Hold;
  return *this;
}

SimFault& SimFault::latency(uint32_t ms) {
  action = Action::Latency;
  value = ms;
  return *this;
}

SimFault& SimFault::times(int n) {
  remaining = n;
  return *this;
}

SimFault& SimFault::always() {
  remaining = -1;
  return *this;
}

bool SimFault::appliesTo(Target wanted, int wantedNumber, bool in) const {
  if (remaining == 0 || target != wanted) return false;
  if (target == Target::Open) return true;
  if (number != wantedNumber) return false;
  return direction < 0 || direction == (in ? 1 : 0);
}

SimUsbDevice::SimUsbDevice(uint16_t vendorId, uint16_t productId, uint16_t deviceRelease, std::string product,
                           std::string serial, std::shared_ptr<SimFirmware> firmware)
    : m_vendorId(vendorId),
      m_productId(productId),
      m_applicationProductId(productId),
      m_deviceRelease(deviceRelease),
      m_product(std::move(product)),
      m_serial(std::move(serial)),
      m_firmware(firmware),
      m_application(std::move(firmware)) {}

void SimUsbDevice::setBootloader(std::shared_ptr<SimFirmware> firmware, uint16_t productId) {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  m_bootloader = std::move(firmware);
  m_bootloaderProductId = productId;
}

void SimUsbDevice::addFault(const SimFault& fault) {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  m_faults.push_back(fault);
}

void SimUsbDevice::clearFaults() {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  m_faults.clear();
}

void SimUsbDevice::setReenumeration(const SimReenumeration& plan) {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  m_reenumeration = plan;
}

uint16_t SimUsbDevice::vendorId() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_vendorId;
}

uint16_t SimUsbDevice::productId() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_productId;
}

uint16_t SimUsbDevice::deviceRelease() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_deviceRelease;
}

std::string SimUsbDevice::serial() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_serial;
}

std::string SimUsbDevice::path() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_present ? m_path : std::string();
}

bool SimUsbDevice::isPresent() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_present;
}

bool SimUsbDevice::isInBootloader() const {
  std::lock_guard<std::recursive_mutex> locker(m_mutex);
  return m_inBootloader;
}

std::optional<SimFault> SimUsbDevice::takeFault(SimFault::Target target, int number, bool in, uint32_t* latencyMs) {
  std::optional<SimFault> chosen;
  for (SimFault& fault : m_faults) {
    if (!fault.appliesTo(target, number, in)) continue;
    if (fault.action == SimFault::Action::Latency) {
      *latencyMs += fault.value;
    } else if (chosen) {
      continue;
    } else {
      chosen = fault;
    }
    if (fault.remaining > 0) --fault.remaining;
  }
  return chosen;
}
