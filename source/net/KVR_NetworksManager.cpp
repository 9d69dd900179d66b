#include "kavrone/net/KVR_NetworksManager.h"

#include <algorithm>
#include <memory>

#include "kavrone/net/KVR_HttpConnectionManger.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "net/KVR_HttpConnection.h"
#include "net/KVR_NetworkEnvironment.h"
#include "net/KVR_NetworksPlateform.h"
#include "runtime/KVR_Fail.h"

namespace {

// "a.b.c.d" at the start of text (leading blanks skipped, anything may
// follow), each number 0..255.
bool parseDottedAddress(const std::string& text, unsigned int& address) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    size_t digits = 0;
    unsigned int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned int>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    address = (address << 8) | value;
  }
  return true;
}

// Up to six hexadecimal digits after leading blanks.
bool parseVersion(const std::string& text, uint32_t& version) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  size_t digits = 0;
  version = 0;
  while (at < text.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(text[at]))) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    version = version * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++at;
    ++digits;
  }
  return digits > 0;
}

// The adapters the system lists; null (error 11) when memory ran out. failed
// tells a listing the system refused (its error recorded) from a machine
// without adapters: both give an empty vector.
std::vector<KVR_Network>* readNetworks(bool& failed) {
  failed = false;
  std::vector<KVR_NetworkAdapterInfo> adapters;
  unsigned int systemError = 0;
  KVR_NetworksPlateform::Listing listing = KVR_NetworksPlateform::current().listAdapters(adapters, systemError);
  if (listing == KVR_NetworksPlateform::Listing::OutOfMemory) {
    KVR_Object::KVR_StaticErrorStream("KVR_Network") << "Error allocating memory needed to call GetAdaptersinfo"
                                                     << std::endl;
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  auto* networks = new std::vector<KVR_Network>;
  if (listing == KVR_NetworksPlateform::Listing::Failed) {
    KVR_Object::KVR_StaticWarningStream("KVR_Network")
        << "[KVR_Network::getLocalNetworks] GetAdaptersInfo failed with error: " << systemError << std::endl;
    KVR_Object::KVR_LoadSystemError(true, systemError);
    failed = true;
    return networks;
  }
  for (const KVR_NetworkAdapterInfo& adapter : adapters) {
    if (adapter.kind == KVR_NetworkAdapterInfo::Kind::Skipped) continue;
    if (adapter.kind == KVR_NetworkAdapterInfo::Kind::Unknown) {
      KVR_Object::KVR_StaticWarningStream("KVR_Network")
          << "[KVR_Network::getLocalNetworks]Unknown type " << adapter.systemType << std::endl;
      continue;
    }
    // An adapter without an address yet is not a network.
    if (adapter.address == 0) continue;
    networks->emplace_back(adapter.name, KVR_HostAddress(adapter.address), KVR_HostAddress(adapter.mask), adapter.mac);
  }
  return networks;
}

}  // namespace

KVR_NetworksManager::KVR_NetworksManager() : KVR_Object("KVR_NetworksManager") {
  KVR_Socket::init();
  KVR_RWLLocker locker(&m_listLock, 1);
  pRefresh();
}

KVR_NetworksManager::~KVR_NetworksManager() {
  KVR_Socket::finalize();
}

std::vector<KVR_Network>* KVR_NetworksManager::getLocalNetworks() {
  bool failed = false;
  return readNetworks(failed);
}

// A listing that failed leaves both lists as they are, like one that ran
// out of memory.
void KVR_NetworksManager::pRefresh() {
  bool failed = false;
  std::unique_ptr<std::vector<KVR_Network>> read(readNetworks(failed));
  if (!read || failed) return;
  for (Known& known : m_known) known.gone = true;
  for (const KVR_Network& network : *read) {
    auto match = std::find_if(m_known.begin(), m_known.end(), [&](const Known& k) { return k.network == network; });
    if (match != m_known.end()) {
      match->gone = false;
      if (std::find(m_used.begin(), m_used.end(), &match->network) == m_used.end()) {
        // Back at its place in the known order among the networks in use.
        auto before = m_used.begin();
        for (const Known& k : m_known) {
          if (&k == &*match) break;
          if (before != m_used.end() && *before == &k.network) ++before;
        }
        m_used.insert(before, &match->network);
      }
    } else {
      m_known.push_back(Known{network, false});
      m_used.push_back(&m_known.back().network);
    }
  }
  m_used.remove_if([this](const KVR_Network* used) {
    return std::any_of(m_known.begin(), m_known.end(), [&](const Known& k) { return &k.network == used && k.gone; });
  });
}

std::list<const KVR_Network*> KVR_NetworksManager::getUsedNetworks(bool refresh) {
  if (!refresh) return getUsedNetworks();
  KVR_RWLLocker locker(&m_listLock, 1);
  pRefresh();
  return m_used;
}

std::list<const KVR_Network*> KVR_NetworksManager::getUsedNetworks() const {
  KVR_RWLLocker locker(&m_listLock, 0);
  return m_used;
}

size_t KVR_NetworksManager::getUsedBroadcastAddresses(uint32_t* addresses, size_t capacity) const {
  KVR_RWLLocker locker(&m_listLock, 0);
  size_t count = 0;
  for (const KVR_Network* network : m_used) {
    if (!network->getAddress().isIpv4()) continue;
    if (count < capacity) addresses[count] = KVR_UdpSocket::directedBroadcastAddress(*network);
    ++count;
  }
  return count;
}

std::list<const KVR_Network*> KVR_NetworksManager::getReachableNetworks(const KVR_HostAddress& host) const {
  std::list<const KVR_Network*> reachable;
  KVR_RWLLocker locker(&m_listLock, 0);
  for (const KVR_Network* network : m_used) {
    if (network->isReachable(host)) reachable.push_back(network);
  }
  return reachable;
}

bool KVR_NetworksManager::haveReachableNetworks(const KVR_HostAddress& host) const {
  return !getReachableNetworks(host).empty();
}

bool KVR_NetworksManager::isMineIpAddress(const KVR_HostAddress& address) const {
  if (!address.isIpv4()) return false;
  KVR_RWLLocker locker(&m_listLock, 0);
  return std::any_of(m_used.begin(), m_used.end(),
                     [&](const KVR_Network* network) { return network->getAddress() == address; });
}

KVR_HostAddress KVR_NetworksManager::getNetworkMaskForAddress(const KVR_HostAddress& host) const {
  std::list<const KVR_Network*> reachable = getReachableNetworks(host);
  if (reachable.size() > 1) {
    KVR_StaticWarningStream("KVR_NetworksManager")
        << "[getNetworkMaskForAddress]Many networks can reach " << host.toString() << std::endl;
  }
  if (!reachable.empty()) return reachable.front()->getNetworkMask();
  if (host.isIpv4()) {
    unsigned int first = host.toIPv4Address() >> 24;
    if (first == 2 || first == 10) return KVR_HostAddress(static_cast<unsigned char>(first), 255, 255, 255);
  }
  KVR_StaticErrorStream("KVR_NetworksManager") << "Device with host address " << host.toString()
                                               << " is not reacheable with current network adapter" << std::endl;
  return KVR_HostAddress();
}

bool KVR_NetworksManager::isLanAvailable() const {
  bool alive = false;
  unsigned int systemError = 0;
  if (KVR_NetworksPlateform::current().isNetworkAlive(alive, systemError) != KVR_NetworksPlateform::Listing::Ok) {
    KVR_Object::KVR_LoadSystemError(true, systemError);
    return m_lanAvailable.load();
  }
  m_lanAvailable = alive;
  return alive;
}

bool KVR_NetworksManager::isWanAvailable() const {
  return isLanAvailable();
}

void KVR_NetworksManager::setPublicAddressEchoHost(const KVR_WString& host) {
  KVR_RWLLocker locker(&m_listLock, 1);
  m_echoHost = host;
}

KVR_WString KVR_NetworksManager::getPublicAddressEchoHost() const {
  KVR_RWLLocker locker(&m_listLock, 0);
  return m_echoHost;
}

KVR_HostAddress KVR_NetworksManager::getInternetVisibleAddress() {
  KVR_WString host = getPublicAddressEchoHost();
  if (host.empty()) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "no public-address service is set");
    return KVR_HostAddress();
  }
  KVR_HttpConnection* connection = KVR_HttpConnectionManger::getInstance().getConnection(host, 80, true);
  if (!connection) return KVR_HostAddress();
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setPath(KVR_WString("/plain"));
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  if (!result || result->getStatusCode() != 200) return KVR_HostAddress();
  unsigned int address = 0;
  if (parseDottedAddress(result->getRawContent(), address)) return KVR_HostAddress(address);
  KVR_SET_ERROR(KVR_Error_ServerCommunicationError, "Reply cannot be parsed:" + result->content().toLatin1String());
  return KVR_HostAddress();
}

bool KVR_NetworksManager::isKvrBrevandolegroupComReachable(bool force) {
  {
    KVR_RWLLocker locker(&m_cacheLock, 0);
    if (!force && m_probed) return m_reachable;
  }
  KVR_RWLLocker locker(&m_cacheLock, 1);
  if (!force && m_probed) return m_reachable;
  if (!isWanAvailable()) {
    KVR_StaticWarningStream("KVR_NetworksManager")
        << "[KVR_NetworksManager::isKvrBrevandolegroupComReachable] no Wan connection, so "
           "_isKvrBrevandoleGroupComReachable fo false"
        << std::endl;
    m_reachable = false;
  } else {
    m_reachable = pProbe();
    if (!m_reachable) {
      KVR_StaticWarningStream("KVR_NetworksManager")
          << "[KVR_Network::isKvrBrevandoleGroupComReachable]Unable to open connection with "
          << KVR_HttpConnectionManger::getServerDomain().toUtf8String()
          << ", BrevandoleGroup will be set as unreachable" << std::endl;
    }
  }
  m_probed = true;
  return m_reachable;
}

bool KVR_NetworksManager::pProbe() {
  KVR_HttpConnection* connection = KVR_HttpConnectionManger::getInstance().getConnection(
      KVR_HttpConnectionManger::getServerDomain(), KVR_HttpConnectionManger::getServerPort(), true);
  if (!connection) return false;
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setTimeout(5000);
  request->setPath(KVR_WString("."));
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  if (!result || result->getStatusCode() != 200) return false;
  const std::string greeting = "HELLO KVR\n";
  const std::string& body = result->getRawContent();
  if (body.compare(0, greeting.size(), greeting) != 0) {
    return KVR_FAIL(KVR_Error_NoRouteToHost, "");
  }
  KVR_WString rest(body.substr(greeting.size()));
  KVR_StaticInfoStream("KVR_NetworksManager") << "tamsel minimum version is " << rest.toLatin1String() << std::endl;
  uint32_t minimum = 0;
  if (!parseVersion(body.substr(greeting.size()), minimum)) {
    return KVR_FAIL(KVR_Error_ServerCommunicationError, "");
  }
  // The minimum version itself is compatible.
  if (KVR_NetworkEnvironment::current().libraryVersion() >= minimum) return true;
  return KVR_FAIL(KVR_Error_SoftwareTooOld, "");
}

bool KVR_NetworksManager::checkFirewallRules(unsigned int, KVR_Socket::Protocol, KVR_WString&) {
  return true;
}
