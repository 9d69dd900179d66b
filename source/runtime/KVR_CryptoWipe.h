#pragma once

#include <cstddef>

// Overwrites secret material with zeros in a way the optimiser keeps, for key
// bytes and cipher states that must not outlive their use.
void KVR_SecureWipe(void* data, size_t length);
