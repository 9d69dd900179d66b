#include "kavrone/runtime/values/KVR_HostAddress.h"

#include <cstring>

#include "runtime/values/KVR_HostAddressPlateform.h"

namespace {

// The record keeps the address and the port in network byte order; these
// read and write them byte by byte, whatever the machine's order.
uint32_t readBigEndian32(const void* field) {
  const auto* b = static_cast<const uint8_t*>(field);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

void writeBigEndian32(void* field, uint32_t value) {
  auto* b = static_cast<uint8_t*>(field);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}

// Records a failed look-up as the calling thread's last error.
void recordResolution(KVR_HostAddressPlateform::Resolution resolution, unsigned int systemError) {
  using R = KVR_HostAddressPlateform::Resolution;
  switch (resolution) {
    case R::Ok:
      return;
    case R::NoName:
      KVR_SET_ERROR(KVR_Error_HostNotResolved, "EAI_NONAME");
      return;
    case R::Service:
      KVR_SET_ERROR(KVR_Error_HostNotResolved, "EAI_SERVICE");
      return;
    case R::Family:
      KVR_SET_ERROR(KVR_Error_HostNotResolved, "EAI_FAMILY");
      return;
    case R::SocketType:
      KVR_SET_ERROR(KVR_Error_HostNotResolved, "EAI_SOCKTYPE");
      return;
    case R::TryAgain:
      KVR_SET_ERROR(KVR_Error_TryAgain, "");
      return;
    case R::Failure:
      KVR_SET_ERROR(KVR_Error_UnknownError, "");
      return;
    case R::Memory:
      KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
      return;
    case R::BadFlags:
      KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
      return;
    case R::System:
      KVR_Object::KVR_LoadSystemError(true, systemError);
      return;
    // A failure never leaves an unrelated older error behind.
    case R::Other:
      KVR_SET_ERROR(KVR_Error_UnknownError, "");
      return;
  }
}

}  // namespace

KVR_HostAddress::KVR_HostAddress() : KVR_Object("KVR_HostAddress") {
  clear();
}

KVR_HostAddress::KVR_HostAddress(const unsigned char& a, const unsigned char& b, const unsigned char& c,
                                 const unsigned char& d)
    : KVR_Object("KVR_HostAddress") {
  assignFrom(a, b, c, d);
}

KVR_HostAddress::KVR_HostAddress(const unsigned int& ipv4) : KVR_Object("KVR_HostAddress") {
  assignFrom(ipv4);
}

KVR_HostAddress::KVR_HostAddress(const KVR_HostAddress& other)
    : KVR_Object(other), KVR_ApiObject(other), m_record(other.m_record) {}

KVR_HostAddress& KVR_HostAddress::operator=(const KVR_HostAddress& other) {
  if (this != &other) {
    KVR_ApiObject::operator=(other);
    m_record = other.m_record;
  }
  return *this;
}

KVR_HostAddress::~KVR_HostAddress() = default;

void KVR_HostAddress::clear() {
  std::memset(&m_record, 0, sizeof m_record);
}

void KVR_HostAddress::setIpv4(unsigned int hostOrder) {
  clear();
  m_record.family = FamilyIpv4;
  writeBigEndian32(&m_record.address, hostOrder);
}

void KVR_HostAddress::assignFrom(const unsigned char& a, const unsigned char& b, const unsigned char& c,
                                 const unsigned char& d) {
  setIpv4((static_cast<unsigned int>(a) << 24) | (static_cast<unsigned int>(b) << 16) |
          (static_cast<unsigned int>(c) << 8) | static_cast<unsigned int>(d));
}

void KVR_HostAddress::assignFrom(const unsigned int& ipv4) {
  setIpv4(ipv4);
}

void KVR_HostAddress::assignFrom(const void* socketAddress) {
  if (!socketAddress) {
    clear();
    return;
  }
  std::memcpy(&m_record, socketAddress, sizeof m_record);
}

unsigned short KVR_HostAddress::getPort() const {
  return m_record.port;
}

void KVR_HostAddress::setPort(unsigned short port) {
  m_record.port = port;
}

bool KVR_HostAddress::isIpv4() const {
  return m_record.family == FamilyIpv4;
}

bool KVR_HostAddress::isIpv6() const {
  return m_record.family == FamilyIpv6;
}

bool KVR_HostAddress::isValid() const {
  return isIpv4() || isIpv6();
}

bool KVR_HostAddress::isLoopbackAddress() const {
  return isIpv4() && (toIPv4Address() >> 24) == 127;
}

unsigned int KVR_HostAddress::toIPv4Address() const {
  return isIpv4() ? readBigEndian32(&m_record.address) : 0;
}

std::string KVR_HostAddress::toString() const {
  if (m_record.family == FamilyNone) return "Invalid Address";
  KVR_HostAddressPlateform::Record record;
  std::memcpy(record.data(), &m_record, record.size());
  std::string text;
  unsigned int systemError = 0;
  if (!KVR_HostAddressPlateform::toText(record, text, systemError)) {
    logErrorLine("[KVR_HostAddress::toString] WSAAddressToString failed with windows error: " +
                 std::to_string(systemError));
    KVR_LoadSystemError(true, systemError);
    return "Invalid Address (error)";
  }
  return text;
}

bool KVR_HostAddress::operator==(const KVR_HostAddress& other) const {
  if (isIpv4() && other.isIpv4()) return toIPv4Address() == other.toIPv4Address();
  logErrorLine("todo IPv6");
  return false;
}

bool KVR_HostAddress::operator!=(const KVR_HostAddress& other) const {
  if (isIpv4() && other.isIpv4()) return toIPv4Address() != other.toIPv4Address();
  if (isIpv6()) logErrorLine("todo IPv6");
  return true;
}

bool KVR_HostAddress::operator<(const KVR_HostAddress& other) const {
  if (isIpv4() && other.isIpv4()) return toIPv4Address() < other.toIPv4Address();
  logErrorLine("todo IPv6");
  return false;
}

const KVR_HostAddress& KVR_HostAddress::Ipv4BroadcastAddress() {
  static const KVR_HostAddress* address = new KVR_HostAddress(255, 255, 255, 255);
  return *address;
}

const KVR_HostAddress& KVR_HostAddress::Ipv4BrodcastAddress() {
  return Ipv4BroadcastAddress();
}

const KVR_HostAddress& KVR_HostAddress::Ipv4LoopBackAddress() {
  static const KVR_HostAddress* address = new KVR_HostAddress(127, 0, 0, 1);
  return *address;
}

const KVR_HostAddress& KVR_HostAddress::NoAddress() {
  static const KVR_HostAddress* address = new KVR_HostAddress();
  return *address;
}

KVR_HostAddress KVR_HostAddress::getHostByName(const std::string& name) {
  std::vector<KVR_HostAddressPlateform::Record> records;
  unsigned int systemError = 0;
  KVR_HostAddressPlateform::Resolution resolution = KVR_HostAddressPlateform::resolve(name, records, systemError);
  KVR_HostAddress result;
  if (resolution != KVR_HostAddressPlateform::Resolution::Ok) {
    recordResolution(resolution, systemError);
  } else if (records.empty()) {
    KVR_SET_ERROR(KVR_Error_HostNotResolved, "EAI_NONAME");
  } else {
    result.assignFrom(records.front().data());
  }
  return result;
}

KVR_HostAddress KVR_HostAddress::getHostByName(const KVR_WString& name) {
  return getHostByName(name.toString());
}

std::list<KVR_HostAddress> KVR_HostAddress::getHostsByName(const std::string& name) {
  KVR_StaticInfoStream("KVR_HostAddress")
      << "[Info][KVR_HostAddress::getHostsByName] Start name resolution: " << name << std::endl;
  std::vector<KVR_HostAddressPlateform::Record> records;
  unsigned int systemError = 0;
  KVR_HostAddressPlateform::Resolution resolution = KVR_HostAddressPlateform::resolve(name, records, systemError);
  std::list<KVR_HostAddress> result;
  if (resolution != KVR_HostAddressPlateform::Resolution::Ok) {
    recordResolution(resolution, systemError);
    return result;
  }
  unsigned int index = 0;
  for (const auto& record : records) {
    KVR_HostAddress address;
    address.assignFrom(record.data());
    KVR_StaticInfoStream("KVR_HostAddress") << index++ << ") " << address.toString() << std::endl;
    result.push_back(address);
  }
  return result;
}
