#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <string>

class KVR_UdpSocket;

// One SNTP exchange with a time server the caller names.
class KVR_API KVR_NtpClient : public KVR_ApiObject {
 public:
  // The server's transmit time as seconds since 1970-01-01 UTC. Only a reply
  // from the server's address and port 123, in server mode, that echoes the
  // request's random transmit stamp is taken; it must come within 1 s. On
  // failure seconds is left unchanged: KVR_Error_NetworkUnreachable when the
  // name does not resolve, KVR_Error_CommunicationError for a short reply or
  // one without a time (kiss-o'-death, unsynchronised server, zero transmit
  // stamp), KVR_Error_Timeout when no reply came.
  static bool getNtpTime(unsigned long long& seconds, const std::string& server);

 private:
  KVR_NtpClient();
  ~KVR_NtpClient() override;
  KVR_NtpClient(const KVR_NtpClient&) = delete;
  KVR_NtpClient& operator=(const KVR_NtpClient&) = delete;

  friend class KVR_NtpExchange;
  bool open();
  bool query(unsigned long long& seconds, const std::string& server, unsigned short port, unsigned int waitMs);

  unsigned int m_localPort = 0;
  KVR_UdpSocket* m_socket = nullptr;
};
