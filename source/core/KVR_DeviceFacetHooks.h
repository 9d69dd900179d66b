#pragma once

#include "runtime/KVR_Seam.h"

class KVR_Device;
class KVR_DmxIoInterface;
class KVR_FileManagerInterface;

// What a device's state changes ask of facets that live in later modules, so
// the core never names them: the DMX module installs the input/output-mode
// hooks in KVR_Seam<const DmxIo> and the facet module the file-manager
// deleter in KVR_Seam<const FileManager> when the library loads (not owned,
// they live as long as the process). A device without such a facet never
// reaches them.
namespace KVR_DeviceFacetHooks {

// The DMX input/output facet across a disconnection: its universes' modes are
// saved and marked not set when the device drops, and given back when it is
// open again.
struct DmxIo {
  // The device's DMX input/output facet, or null (no error left behind).
  KVR_DmxIoInterface* (*facetOf)(KVR_Device& device);
  void (*saveIoModes)(KVR_DmxIoInterface& facet);
  void (*restoreIoModes)(KVR_DmxIoInterface& facet);
  void (*invalidateIoModes)(KVR_DmxIoInterface& facet);
};

// Deletes a file manager a device created (pCreateFileManager).
struct FileManager {
  void (*deleteManager)(KVR_FileManagerInterface* manager);
};

// The device's DMX input/output facet, or null when it has none or no DMX
// module installed its hooks.
inline KVR_DmxIoInterface* dmxIoOf(KVR_Device& device) {
  const DmxIo* hooks = KVR_Seam<const DmxIo>::installed();
  return hooks ? hooks->facetOf(device) : nullptr;
}
// The installed hooks; only called with a facet dmxIoOf gave.
inline const DmxIo& dmxIo() {
  return *KVR_Seam<const DmxIo>::installed();
}

// Null is ignored. A file manager only exists when the facet module that
// installs the deleter is part of the library.
inline void deleteFileManager(KVR_FileManagerInterface* manager) {
  if (!manager) return;
  if (const FileManager* hooks = KVR_Seam<const FileManager>::installed()) hooks->deleteManager(manager);
}

}  // namespace KVR_DeviceFacetHooks
