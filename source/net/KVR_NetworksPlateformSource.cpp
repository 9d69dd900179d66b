#include "net/KVR_NetworksPlateform.h"
#include "runtime/KVR_Seam.h"

void KVR_NetworksPlateform::install(KVR_NetworksPlateform* source) {
  KVR_Seam<KVR_NetworksPlateform>::install(source);
}

KVR_NetworksPlateform& KVR_NetworksPlateform::current() {
  KVR_NetworksPlateform* source = KVR_Seam<KVR_NetworksPlateform>::installed();
  return source ? *source : system();
}
