// The factories that give a model's stand-alone limits from its device
// type id alone (declared with the limit bases, KVR_CsaSpecification.h and
// KVR_SsaSpecification.h): the limit templates of the model classes, which
// read the models' facts rows, so they are built here, above every line.
#include "kavrone/shows/KVR_CsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/zel/models/brane1/KVR_Brane1A.h"
#include "kavrone/zel/models/brane1/KVR_Brane1B.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "kavrone/zel/models/brane2/KVR_Brane2B.h"
#include "kavrone/zel/models/brane2/KVR_Brane2C.h"
#include "kavrone/zel/models/brane3/KVR_Brane3A.h"
#include "kavrone/zel/models/brane4/KVR_Brane4A.h"
#include "kavrone/zel/models/brane5/KVR_Brane5A.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"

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
