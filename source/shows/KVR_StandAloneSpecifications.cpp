// The stand-alone limit bases and the factories that give a model's
// limits from its device type id.
#include "kavrone/shows/KVR_CsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"

namespace {

template <class Model>
KVR_CsaSpecification* computed() {
  return new (std::nothrow) KVR_CsaSpecificationTemplate<Model>;
}

template <class Model>
KVR_SsaSpecification* sampled() {
  return new (std::nothrow) KVR_SsaSpecificationTemplate<Model>;
}

}  // namespace

KVR_CsaSpecification::~KVR_CsaSpecification() = default;

uint32_t KVR_CsaSpecification::getMaxTime() const {
  switch (getShowFormatVersion()) {
    case 2:
      return 65535 * 40;
    case 3:
      return 0xFFFFFF;
  }
  return 0;
}

KVR_SsaSpecification::~KVR_SsaSpecification() = default;

uint32_t KVR_SsaSpecification::getExtraShowFilesProgress(const KVR_SsaShow*) const {
  return 0;
}

bool KVR_SsaSpecification::writeExtraShowFiles(const KVR_SsaShow*, KVR_Writer&, uint32_t&, uint32_t) const {
  return true;
}

uint32_t KVR_SsaSpecification::getExtraRootFilesProgress() const {
  return 0;
}

bool KVR_SsaSpecification::writeExtraRootFiles(KVR_Writer&, uint32_t&, uint32_t) const {
  return true;
}

KVR_SsaSpecification* KVR_GetSampledStandAloneSpecificationsForDevice(KVR_DeviceTypeId id) {
  switch (id) {
    case 12:
      return sampled<KVR_Kelto7A>();
    case 14:
      return sampled<KVR_Kelto7B>();
    case 29:
      return sampled<KVR_Brane1A1K>();
    case 31:
      return sampled<KVR_Brane1A>();
    case 33:
      return sampled<KVR_Brane1B>();
    case 41:
      return sampled<KVR_Brane3A>();
  }
  return nullptr;
}

KVR_CsaSpecification* KVR_GetComputedStandAloneSpecificationsForDevice(KVR_DeviceTypeId id) {
  switch (id) {
    case 18:
      return computed<KVR_Kelto8A>();
    case 21:
      return computed<KVR_Kelto9A>();
    case 23:
      return computed<KVR_Kelto9B>();
    case 35:
      return computed<KVR_Brane2A>();
    case 37:
      return computed<KVR_Brane2B>();
    case 39:
      return computed<KVR_Brane2C>();
    case 45:
      return computed<KVR_Pomel1ATransition>();
    case 49:
      return computed<KVR_Brane4A>();
    case 55:
      return computed<KVR_Brane5A>();
  }
  return KVR_GetSampledStandAloneSpecificationsForDevice(id);
}
