#pragma once

#include <string>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_Object.h"

namespace kvr_production {

// The facet of a type the device offers: one it does not offer records 19,
// one it claims but cannot hand out records 54; null then.
template <class Facet>
Facet* offeredFacet(KVR_Device& device, KVR_InterfaceType type, const std::string& place) {
  if (!device.isInterfaceSupported(type)) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "[" + place + "] The device does not offer the facet");
    return nullptr;
  }
  Facet* facet = dynamic_cast<Facet*>(device.getInterface(type));
  if (!facet) KVR_SET_ERROR(KVR_Error_InternalError, "[" + place + "] The device claims a facet it does not have");
  return facet;
}

// The facet of a type, whether the device says it offers it or not: a
// missing one records 54; null then.
template <class Facet>
Facet* takenFacet(KVR_Device& device, KVR_InterfaceType type, const std::string& place) {
  Facet* facet = device.isInterfaceSupported(type) ? dynamic_cast<Facet*>(device.getInterface(type)) : nullptr;
  if (!facet) KVR_SET_ERROR(KVR_Error_InternalError, "[" + place + "] The device has no such facet");
  return facet;
}

// This producer registered for a facet's progress for the scope.
template <class Facet>
class ProgressRegistration {
 public:
  using Callback = typename Facet::CallBackOnProgress;
  ProgressRegistration(Facet& facet, Callback* callback) : m_facet(facet), m_callback(callback) {
    m_facet.addCallBackOnProgress(m_callback);
  }
  ~ProgressRegistration() { m_facet.removeCallBackOnProgress(m_callback); }
  ProgressRegistration(const ProgressRegistration&) = delete;
  ProgressRegistration& operator=(const ProgressRegistration&) = delete;

 private:
  Facet& m_facet;
  Callback* m_callback;
};

// Keeps the calling thread's last error across clean-up steps.
class ErrorKept {
 public:
  ErrorKept() : m_error(KVR_Object::getLastError()), m_text(KVR_Object::getLastErrorDescription()) {}
  ~ErrorKept() { KVR_Object::setErrorD(m_error, m_text, false, __FILE__, __LINE__); }
  ErrorKept(const ErrorKept&) = delete;
  ErrorKept& operator=(const ErrorKept&) = delete;

 private:
  KVR_ErrorCode m_error;
  std::string m_text;
};

}  // namespace kvr_production
