// The stand-alone limit bases. The factories that give a model's limits
// from its device type id need every line's facts and live in
// zel/catalog.
#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SsaSpecification.h"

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
