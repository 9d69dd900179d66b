#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <map>
#include <utility>

class KVR_HttpConnection;

// The process-wide cache of open HTTP connections, one per host and port
// (secure exactly when the port is 443), with the library's user agent and
// the maker's server settings. Created on first use, never destroyed. The
// read-write lock guards the cache; any thread may use it.
class KVR_API KVR_HttpConnectionManger : public KVR_Object, public KVR_ReadWriteLock {
 public:
  static KVR_HttpConnectionManger& getInstance();

  // The cached connection for host and port, opened on first use; the
  // manager keeps it. With withDefaultHeaders a new connection carries the
  // user agent and "Cache-Control: no-cache". Null when the host profile is
  // offline and no local network reaches host (error 38), or on failure.
  KVR_HttpConnection* getConnection(const KVR_WString& host, unsigned short port, bool withDefaultHeaders);

  // BREVANDOLE_GROUP_DOMAIN when set (even empty), else the built-in host.
  static KVR_WString getServerDomain();
  // BREVANDOLE_GROUP_PORT when set to a decimal number 0..65535, else 443.
  static unsigned short getServerPort();

  KVR_WString getUserAgent();
  void setUserAgent(const KVR_WString& userAgent);

 private:
  KVR_HttpConnectionManger();
  ~KVR_HttpConnectionManger() override;

  std::map<std::pair<KVR_WString, uint32_t>, KVR_HttpConnection*> m_connections;
  KVR_Mutex m_userAgentMutex;
  KVR_WString m_userAgent;
};
