/*
 * Keeps a process-wide cache of open HTTP connections, one for each host and port, and supplies
 * the server address and user agent they are used with. getConnection() looks a connection up
 * under the shared lock and, when there is none, creates, opens and stores it under the exclusive
 * lock. The manager owns the connections and deletes them in its destructor. The user agent has a
 * mutex of its own, apart from the lock on the cache.
 */
#include "kavrone/net/KVR_HttpConnectionManger.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "net/KVR_HttpConnection.h"
#include "net/KVR_NetworkEnvironment.h"

namespace {

// The maker's server when no environment variable names another.
const char* const kBuiltInServerHost = "kvr.brevandolegroup.com";

// The mutex serialises the creation of the instance; the atomic pointer lets later calls read it
// without locking.
std::mutex g_creation;
std::atomic<KVR_HttpConnectionManger*> g_instance{nullptr};

}  // namespace

KVR_HttpConnectionManger& KVR_HttpConnectionManger::getInstance() {
  KVR_HttpConnectionManger* instance = g_instance.load();
  if (!instance) {
    std::lock_guard<std::mutex> lock(g_creation);
    // Read again under the lock, since another thread may have created the instance after the
    // first read; otherwise there could be two.
    instance = g_instance.load();
    if (!instance) {
      instance = new KVR_HttpConnectionManger;
      g_instance = instance;
    }
  }
  return *instance;
}

KVR_HttpConnectionManger::KVR_HttpConnectionManger()
    : KVR_Object("KVR_HttpConnectionManger"),
      m_userAgent("KVR/" + KVR_NetworkEnvironment::current().libraryVersionName()) {}

// Pointers handed out by getConnection() end with the manager, so none may be used after this.
KVR_HttpConnectionManger::~KVR_HttpConnectionManger() {
  KVR_RWLLocker locker(this, 1);
  for (auto& entry : m_connections) delete entry.second;
  m_connections.clear();
}

// The connection returned stays the manager's and must not be deleted by the caller.
// withDefaultHeaders matters only to the call that creates the connection: a cached one comes back
// with the headers it has.
KVR_HttpConnection* KVR_HttpConnectionManger::getConnection(const KVR_WString& host, unsigned short port,
                                                            bool withDefaultHeaders) {
  KVR_NetworkEnvironment& environment = KVR_NetworkEnvironment::current();
  // Only an offline profile needs to know where the host is.
  if (environment.isInInternetOfflineMode()) {
    // This runs before the cache lookup on each call, so in offline mode even a cached connection
    // is refused once no network reaches its host.
    KVR_HostAddress address = KVR_HostAddress::getHostByName(host);
    if (environment.networksManager().getReachableNetworks(address).empty()) {
      KVR_SET_ERROR(KVR_Error_NetworkUnreachable,
                    "KVR is in Internet offline mode. Only local network communication are allowed.");
      return nullptr;
    }
  }
  std::pair<KVR_WString, uint32_t> key(host, port);
  {
    // The shared lock lets lookups run side by side. The block ends it before the exclusive lock
    // is asked for, as a thread that kept it would wait for itself.
    KVR_RWLLocker locker(this, 0);
    auto found = m_connections.find(key);
    if (found != m_connections.end()) return found->second;
  }
  KVR_RWLLocker locker(this, 1);
  // Another thread may have stored the same key between the two locks. Without this second lookup
  // its entry would be overwritten, and that connection would never be deleted.
  auto found = m_connections.find(key);
  if (found != m_connections.end()) return found->second;
  auto* connection = new (std::nothrow) KVR_HttpConnection(host, port);
  if (!connection) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  // Only an open connection enters the cache; a failed one is deleted, so the next call starts
  // over. Opening happens under the exclusive lock, so other lookups wait for it.
  if (!connection->open()) {
    delete connection;
    return nullptr;
  }
  if (withDefaultHeaders) {
    // Copies the agent of this moment: a later setUserAgent() on the manager does not change
    // connections already cached.
    connection->setUserAgent(getUserAgent());
    connection->setHeader(KVR_WString("Cache-Control"), KVR_WString("no-cache"));
  }
  m_connections[key] = connection;
  return connection;
}

KVR_WString KVR_HttpConnectionManger::getServerDomain() {
  const char* value = std::getenv("BREVANDOLE_GROUP_DOMAIN");
  KVR_WString host;
  host.fromUtf8String(value ? value : kBuiltInServerHost);
  return host;
}

// Anything but plain digits up to 65535 falls back to 443: "8080" gives 8, 80, 808, 8080, while
// "80a" gives 443.
unsigned short KVR_HttpConnectionManger::getServerPort() {
  const char* value = std::getenv("BREVANDOLE_GROUP_PORT");
  if (!value || !*value) return 443;
  unsigned long port = 0;
  for (const char* c = value; *c; ++c) {
    if (*c < '0' || *c > '9') return 443;
    port = port * 10 + static_cast<unsigned long>(*c - '0');
    // Tested after each digit, so port never passes 655359 and cannot overflow however long the
    // text is. With "65536" the last step makes 6553 * 10 + 6, which is over the limit, so 443 is
    // returned.
    if (port > 65535) return 443;
  }
  return static_cast<unsigned short>(port);
}

KVR_WString KVR_HttpConnectionManger::getUserAgent() {
  KVR_MutexLocker locker(m_userAgentMutex);
  return m_userAgent;
}

void KVR_HttpConnectionManger::setUserAgent(const KVR_WString& userAgent) {
  KVR_MutexLocker locker(m_userAgentMutex);
  m_userAgent = userAgent;
}
