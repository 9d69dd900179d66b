#pragma once

#include "kavrone/runtime/KVR_Error.h"

// The error store of this platform: translates errno values, and the
// resolver's getaddrinfo codes, into library codes.
//
// errno -> library code
//   0 -> 0              ENOENT, ENOTDIR -> 33    EACCES -> 10       EPERM -> 31
//   EBADF -> 40         ENODEV, ENXIO -> 14      ETIME -> 17        ECANCELED -> 46
//   EIO -> 46           EFAULT -> 47             EINPROGRESS -> 57  EINTR -> 30
//   EINVAL -> 28        EAGAIN (EWOULDBLOCK) -> 6 ENOTSOCK -> 3     EADDRINUSE -> 32
//   EADDRNOTAVAIL -> 154 ENETUNREACH, ENETDOWN, EHOSTUNREACH -> 38
//   ECONNABORTED -> 52  ECONNRESET -> 13         ENOBUFS -> 39      EISCONN -> 3
//   ESHUTDOWN -> 55     ETIMEDOUT -> 6           ECONNREFUSED -> 5  EHOSTDOWN -> 59
//   ENOMEM -> 11        EPIPE -> 7               ENOPROTOOPT -> 121 ENOSPC -> 149
//   EEXIST -> 130       EBUSY -> 16              EMFILE, ENFILE -> 53
//   any other -> 1
//
// getaddrinfo code -> library code
//   EAI_NONAME, EAI_NODATA, EAI_FAIL -> 79   EAI_AGAIN -> 29   EAI_MEMORY -> 11
//   EAI_FAMILY, EAI_SOCKTYPE, EAI_BADFLAGS, EAI_SERVICE -> 28
//   EAI_SYSTEM -> the errno translation      any other -> 1
class KVR_Win32Error : public KVR_Error {
 public:
  KVR_Win32Error();

  std::string getSystemErrorText(uint32_t osCode) override;
  void loadSystemError(bool logging, uint32_t osCode) override;

  static KVR_ErrorCode translate(uint32_t osCode);
  static KVR_ErrorCode translateResolverError(int resolverCode);
};
