#pragma once

#include <span>

// One row of the Art-Net OEM code list: the code and its maker description.
struct KVR_ArtNetOemEntry {
  unsigned short code;
  const char* description;
};

// The rows of the OEM code list, in ascending code order.
std::span<const KVR_ArtNetOemEntry> KVR_ArtNetOemEntries();
