#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "runtime/values/KVR_VariantManagers.h"

namespace {

// Host addresses convert to their text and, when IPv4, to their host-order
// number.
class KVR_HostAddressVariantManager : public KVR_VariantPointedTypeManager<KVR_HostAddress> {
 public:
  KVR_HostAddressVariantManager()
      : KVR_Object("KVR_HostAddressVariantManager"),
        KVR_VariantPointedTypeManager<KVR_HostAddress>(KVR_Variant::HostAddressType) {
    registerConverter(KVR_Variant::UInt32Type, &toUint32);
  }

 private:
  static KVR_Variant toUint32(const KVR_Variant& source, bool* ok) {
    const KVR_HostAddress* address = KVR_PointedValue<KVR_HostAddress>(source.getStoredData());
    bool ipv4 = address && address->isIpv4();
    KVR_SetVariantOk(ok, ipv4);
    return KVR_Variant(ipv4 ? address->toIPv4Address() : 0U);
  }
};

}  // namespace

KVR_VariantTypeManager* KVR_CreateHostAddressVariantManager() {
  return new KVR_HostAddressVariantManager;
}

std::string KVR_VariantTextOf(const KVR_HostAddress& value) {
  return value.toString();
}

KVR_HostAddress KVR_Variant::to_KVR_HostAddress(bool* ok) const {
  if (isValid() && getInternalType() == HostAddressType) {
    KVR_SetVariantOk(ok, true);
    return *KVR_PointedValue<KVR_HostAddress>(getStoredData());
  }
  bool converted = false;
  KVR_Variant result = toVariant(HostAddressType, &converted);
  if (converted && result.isValid() && result.getInternalType() == HostAddressType) {
    KVR_SetVariantOk(ok, true);
    return *KVR_PointedValue<KVR_HostAddress>(result.getStoredData());
  }
  KVR_SetVariantOk(ok, false);
  return KVR_HostAddress();
}
