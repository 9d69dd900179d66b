#pragma once

// Marks the classes and functions a host may call. The library is built with
// hidden visibility, so only what carries this mark leaves the shared
// library; everything else stays internal.
#define KVR_API __attribute__((visibility("default")))
