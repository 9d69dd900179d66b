#include "KVR_Win32Error.h"

#include <netdb.h>
#include <string.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "runtime/KVR_MasterObject.h"
#include "runtime/KVR_SystemError.h"

KVR_Win32Error::KVR_Win32Error() : KVR_Object("KVR_Win32Error") {}

std::string KVR_Win32Error::getSystemErrorText(uint32_t osCode) {
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(static_cast<int>(osCode), buffer, sizeof buffer);
  return (text && *text) ? std::string(text) : std::string("FormatMessage failed");
}

void KVR_Win32Error::loadSystemError(bool, uint32_t osCode) {
  if (osCode == 4294967295U) osCode = static_cast<uint32_t>(errno);
  // Composed on the stack: threads that poll record a time-out at every
  // wait, and an idle library allocates nothing.
  char message[32];
  int length = std::snprintf(message, sizeof message, "System Error: %d", static_cast<int32_t>(osCode));
  setErrorText(translate(osCode), std::string_view(message, length > 0 ? static_cast<size_t>(length) : 0));
}

KVR_ErrorCode KVR_Win32Error::translate(uint32_t osCode) {
  switch (static_cast<int>(osCode)) {
    case 0:
      return 0;
    case ENOENT:
    case ENOTDIR:
      return 33;
    case EACCES:
      return 10;
    case EPERM:
      return 31;
    case EBADF:
      return 40;
    case ENODEV:
    case ENXIO:
      return 14;
    case ETIME:
      return 17;
    case ECANCELED:
    case EIO:
      return 46;
    case EFAULT:
      return 47;
    case EINPROGRESS:
      return 57;
    case EINTR:
      return 30;
    case EINVAL:
      return 28;
    case EAGAIN:
      return 6;
    case ENOTSOCK:
    case EISCONN:
      return 3;
    case EADDRINUSE:
      return 32;
    case EADDRNOTAVAIL:
      return 154;
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH:
      return 38;
    case ECONNABORTED:
      return 52;
    case ECONNRESET:
      return 13;
    case ENOBUFS:
      return 39;
    case ESHUTDOWN:
      return 55;
    case ETIMEDOUT:
      return 6;
    case ECONNREFUSED:
      return 5;
    case EHOSTDOWN:
      return 59;
    case ENOMEM:
      return 11;
    case EMFILE:
    case ENFILE:
      return 53;
    case EPIPE:
      return 7;
    case ENOPROTOOPT:
      return 121;
    case ENOSPC:
      return 149;
    case EEXIST:
      return 130;
    case EBUSY:
      return 16;
    default:
      return 1;
  }
}

KVR_ErrorCode KVR_Win32Error::translateResolverError(int resolverCode) {
  switch (resolverCode) {
    case 0:
      return 0;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAIL:
      return 79;
    case EAI_AGAIN:
      return 29;
    case EAI_MEMORY:
      return 11;
    case EAI_FAMILY:
    case EAI_SOCKTYPE:
    case EAI_BADFLAGS:
    case EAI_SERVICE:
      return 28;
    case EAI_SYSTEM:
      return translate(static_cast<uint32_t>(errno));
    default:
      return 1;
  }
}

KVR_Error* KVR_CreateSystemErrorStore() {
  return new KVR_Win32Error;
}

void KVR_LoadResolverError(int resolverCode) {
  if (KVR_Error* store = KVR_MasterObject::errorStore()) {
    store->setError(KVR_Win32Error::translateResolverError(resolverCode),
                    std::string("Resolver Error: ") + gai_strerror(resolverCode), true, "");
  }
}
