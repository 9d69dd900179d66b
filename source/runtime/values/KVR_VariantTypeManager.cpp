#include "runtime/values/KVR_VariantTypeManager.h"

#include <new>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_StringOf.h"
#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/values/KVR_VariantManagers.h"

namespace {

// A named variant converts as its value does; to its own type it is copied.
class KVR_NamedVariantTypeManager : public KVR_VariantPointedTypeManager<KVR_NamedVariant> {
 public:
  KVR_NamedVariantTypeManager()
      : KVR_Object("KVR_NamedVariantTypeManager"),
        KVR_VariantPointedTypeManager<KVR_NamedVariant>(KVR_Variant::NamedVariantType) {}

  KVR_Variant convert(KVR_Variant::VariantType target, const KVR_Variant& source, bool* ok) const override {
    if (target == KVR_Variant::NamedVariantType) {
      KVR_SetVariantOk(ok, true);
      return source;
    }
    const KVR_NamedVariant* named = KVR_PointedValue<KVR_NamedVariant>(source.getStoredData());
    if (!named) {
      KVR_SetVariantOk(ok, false);
      return KVR_Variant();
    }
    return named->toVariant(target, ok);
  }
};

using ManagerMap = std::map<KVR_Variant::VariantType, KVR_VariantTypeManager*>;

// Never destroyed, so variants that outlive the static objects at exit can
// still release the registry.
KVR_Mutex& registryMutex() {
  static KVR_Mutex* mutex = new KVR_Mutex(KVR_Mutex::Mode0);
  return *mutex;
}

// Built with the library's static objects.
[[maybe_unused]] KVR_Mutex& g_registryMutexAtLoad = registryMutex();

// Guarded by the registry mutex.
ManagerMap* g_managers = nullptr;
uint64_t g_users = 0;

const char* const kWeekdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

KVR_VariantTypeManager::KVR_VariantTypeManager(KVR_Variant::VariantType type)
    : KVR_Object("KVR_VariantTypeManager"), m_type(type) {}

KVR_VariantTypeManager::~KVR_VariantTypeManager() = default;

KVR_Variant::VariantType KVR_VariantTypeManager::getType() const {
  return m_type;
}

void KVR_VariantTypeManager::registerConverter(KVR_Variant::VariantType target, Converter converter) {
  m_converters[target] = converter;
}

KVR_Variant KVR_VariantTypeManager::convert(KVR_Variant::VariantType target, const KVR_Variant& source,
                                            bool* ok) const {
  if (target == m_type) {
    KVR_SetVariantOk(ok, true);
    return source;
  }
  auto found = m_converters.find(target);
  if (found != m_converters.end() && found->second) return found->second(source, ok);
  KVR_SetVariantOk(ok, false);
  return KVR_Variant();
}

bool KVR_VariantTypeManager::notEquals(const void* first, const void* second) const {
  return !equals(first, second);
}

void KVR_VariantRegistry::acquire() {
  KVR_MutexLocker locker(registryMutex());
  if (g_users == 0 && !g_managers) g_managers = new (std::nothrow) ManagerMap;
  ++g_users;
}

void KVR_VariantRegistry::release() {
  ManagerMap* dropped = nullptr;
  {
    KVR_MutexLocker locker(registryMutex());
    if (g_users > 0 && --g_users == 0) {
      dropped = g_managers;
      g_managers = nullptr;
    }
  }
  if (!dropped) return;
  for (auto& entry : *dropped) delete entry.second;
  delete dropped;
}

KVR_VariantTypeManager* KVR_VariantRegistry::registerType(KVR_Variant::VariantType type) {
  KVR_MutexLocker locker(registryMutex());
  if (!g_managers) g_managers = new (std::nothrow) ManagerMap;
  if (!g_managers) return nullptr;
  auto found = g_managers->find(type);
  if (found != g_managers->end()) return found->second;
  KVR_VariantTypeManager* manager = nullptr;
  try {
    manager = KVR_CreateVariantTypeManager(type);
    if (manager) (*g_managers)[type] = manager;
  } catch (const std::bad_alloc&) {
    delete manager;
    manager = nullptr;
  }
  return manager;
}

KVR_VariantTypeManager* KVR_VariantRegistry::find(KVR_Variant::VariantType type) {
  KVR_MutexLocker locker(registryMutex());
  if (!g_managers) return nullptr;
  auto found = g_managers->find(type);
  return found == g_managers->end() ? nullptr : found->second;
}

KVR_VariantTypeManager* KVR_CreateVariantTypeManager(KVR_Variant::VariantType type) {
  switch (type) {
    case KVR_Variant::BoolType:
      return new KVR_VariantBasicTypeManager<bool>(type);
    case KVR_Variant::IntType:
      return new KVR_VariantBasicTypeManager<int>(type);
    case KVR_Variant::DoubleType:
      return new KVR_VariantPointedTypeManager<double>(type);
    case KVR_Variant::UInt32Type:
      return new KVR_VariantBasicTypeManager<unsigned int>(type);
    case KVR_Variant::UCharType:
      return new KVR_VariantBasicTypeManager<unsigned char>(type);
    case KVR_Variant::UShortType:
      return new KVR_VariantBasicTypeManager<unsigned short>(type);
    case KVR_Variant::UInt64Type:
      return new KVR_VariantBasicTypeManager<unsigned long long>(type);
    case KVR_Variant::StringType:
      return new KVR_VariantPointedTypeManager<std::string>(type);
    case KVR_Variant::DayMonthType:
      return new KVR_VariantPointedTypeManager<KVR_DayMonth>(type);
    case KVR_Variant::DoWoMType:
      return new KVR_VariantPointedTypeManager<KVR_DoWoM>(type);
    case KVR_Variant::NamedVariantType:
      return new KVR_NamedVariantTypeManager;
    case KVR_Variant::ByteArrayType:
      return new KVR_VariantPointedTypeManager<std::vector<uint8_t>>(type);
    case KVR_Variant::WStringType:
      return new KVR_VariantPointedTypeManager<KVR_WString>(type);
    case KVR_Variant::HostAddressType:
      return KVR_CreateHostAddressVariantManager();
    default:
      return nullptr;
  }
}

std::string KVR_VariantTextOf(bool value) {
  return value ? "true" : "false";
}
std::string KVR_VariantTextOf(int value) {
  return KVR_StringOf<int>(value);
}
std::string KVR_VariantTextOf(unsigned int value) {
  return KVR_StringOf<unsigned int>(value);
}
std::string KVR_VariantTextOf(unsigned char value) {
  return KVR_StringOf<char>(static_cast<char>(value));
}
std::string KVR_VariantTextOf(unsigned short value) {
  return KVR_StringOf<unsigned short>(value);
}
std::string KVR_VariantTextOf(unsigned long long value) {
  return KVR_StringOf<unsigned long long>(value);
}
std::string KVR_VariantTextOf(double value) {
  return KVR_StringOf<double>(value);
}
std::string KVR_VariantTextOf(const std::string& value) {
  return value;
}

std::string KVR_VariantTextOf(const KVR_DayMonth& value) {
  return KVR_StringOf(value.day) + "/" + KVR_StringOf(value.month);
}

std::string KVR_VariantTextOf(const KVR_DoWoM& value) {
  // A day outside the week has no name: its number stands in its place.
  std::string day = value.dayOfWeek < 7 ? kWeekdayNames[value.dayOfWeek] : KVR_StringOf<unsigned>(value.dayOfWeek);
  return day + "/" + KVR_StringOf<unsigned>(value.week) + " week /" + KVR_StringOf<unsigned>(value.month);
}

std::string KVR_VariantTextOf(const std::vector<uint8_t>& value) {
  return KVR_String_HexOf(value, "");
}
std::string KVR_VariantTextOf(const KVR_WString& value) {
  return value.toString();
}
