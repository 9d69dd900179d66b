#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Operating-system half of KVR_HostAddress: the name resolver and the
// address-to-text conversion. A platform whose resolver needs its socket
// layer started does that here, so host addresses never reach the sockets.
class KVR_HostAddressPlateform {
 public:
  using Record = std::array<uint8_t, 16>;

  // Outcome of a look-up, in the resolver's own classes.
  enum class Resolution {
    Ok,
    NoName,      // the name has no IPv4 address (or does not exist)
    Service,     // service not known
    Family,      // address family not supported
    SocketType,  // socket type not supported
    TryAgain,    // temporary failure of the name server
    Failure,     // non-recoverable failure
    Memory,      // out of memory
    BadFlags,    // invalid look-up flags
    System,      // system error, its number in systemError
    Other,
  };

  // Asks the resolver for the IPv4 addresses of name (only IPv4: an answer of
  // another family could not be held in the record). Appends the system's
  // socket-address records, port 0, in the resolver's order.
  static Resolution resolve(const std::string& name, std::vector<Record>& records, unsigned int& systemError);

  // The text of a record: dotted address, then ":" and the port when the
  // port is not zero. False with systemError set when the family cannot be
  // converted.
  static bool toText(const Record& record, std::string& text, unsigned int& systemError);
};
