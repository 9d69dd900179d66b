#pragma once

// Records a name-resolver failure (a getaddrinfo result code) as the calling
// thread's last error, translated to a library code.
void KVR_LoadResolverError(int resolverCode);
