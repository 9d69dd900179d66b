#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

// A network host: an IPv4 address and a port, held as the system's 16-byte
// IPv4 socket-address record so that sockets can hand it to the system as it
// is. Equality and ordering look at the address only (the port is ignored), so
// a map keyed by KVR_HostAddress holds one entry per host.
//
// A value without a lock: one thread at a time may change an object; copies
// are independent. The static resolvers may run on any thread.
class KVR_API KVR_HostAddress : public KVR_ApiObject {
 public:
  // Family values of the record (the system's own numbers).
  static constexpr uint16_t FamilyNone = 0;
  static constexpr uint16_t FamilyIpv4 = 2;
  static constexpr uint16_t FamilyIpv6 = 10;
  // Size of the socket-address record.
  static constexpr size_t SocketAddressSize = 16;

  // No address (family 0, not valid).
  KVR_HostAddress();
  // IPv4 a.b.c.d (a is the most significant byte), port 0.
  KVR_HostAddress(const unsigned char& a, const unsigned char& b, const unsigned char& c, const unsigned char& d);
  // IPv4 from a host-order value (its most significant byte is the first
  // number of the dotted text), port 0.
  explicit KVR_HostAddress(const unsigned int& ipv4);
  KVR_HostAddress(const KVR_HostAddress& other);
  KVR_HostAddress& operator=(const KVR_HostAddress& other);
  ~KVR_HostAddress() override;

  // Clear the record, then set an IPv4 address as the constructors do (the
  // port becomes 0).
  void assignFrom(const unsigned char& a, const unsigned char& b, const unsigned char& c, const unsigned char& d);
  void assignFrom(const unsigned int& ipv4);
  // Copies SocketAddressSize bytes of a system socket-address record as they
  // are (family, port and address in network order). Null gives no address.
  void assignFrom(const void* socketAddress);

  // The port field as it stands (network byte order when it came from the
  // socket layer); no byte-order conversion either way.
  unsigned short getPort() const;
  void setPort(unsigned short port);

  bool isIpv4() const;
  bool isIpv6() const;
  // Family IPv4 or IPv6.
  bool isValid() const;
  // IPv4 with 127 as its most significant byte.
  bool isLoopbackAddress() const;
  // The address as a host-order value (0 when not IPv4).
  unsigned int toIPv4Address() const;
  // Dotted-decimal text, followed by ":" and the port (read in network byte
  // order) when the port field is not zero; "Invalid Address" for family 0.
  std::string toString() const;

  // The record itself (SocketAddressSize bytes), for the socket layer.
  const void* getSocketAddress() const { return &m_record; }

  // Address-only comparisons. A pair that is not IPv4 on both sides gives
  // false for == and <, true for !=, and writes the error line "todo IPv6"
  // (for != only when this address is IPv6).
  bool operator==(const KVR_HostAddress& other) const;
  bool operator!=(const KVR_HostAddress& other) const;
  bool operator<(const KVR_HostAddress& other) const;

  // Shared constants, created on first use and kept until the library unloads.
  static const KVR_HostAddress& Ipv4BroadcastAddress();  // 255.255.255.255
  static const KVR_HostAddress& Ipv4BrodcastAddress();   // the same object
  static const KVR_HostAddress& Ipv4LoopBackAddress();   // 127.0.0.1
  static const KVR_HostAddress& NoAddress();             // family 0

  // The first IPv4 address of a name (dotted text or host name), port 0; an
  // invalid address on failure with the calling thread's last error set
  // (79 "EAI_NONAME" for a name that does not exist).
  static KVR_HostAddress getHostByName(const std::string& name);
  static KVR_HostAddress getHostByName(const KVR_WString& name);
  // Every IPv4 address of the name in the resolver's order; empty on failure.
  // Writes a start line and one line per address on the information stream.
  static std::list<KVR_HostAddress> getHostsByName(const std::string& name);

 private:
  // Layout of the system's IPv4 socket address.
  struct Record {
    uint16_t family;
    uint16_t port;
    uint32_t address;  // network byte order
    uint8_t zero[8];
  };
  static_assert(sizeof(Record) == SocketAddressSize, "socket-address record must be 16 bytes");

  void clear();
  void setIpv4(unsigned int hostOrder);

  Record m_record;
};
