#pragma once

class KVR_Device;
class KVR_DmxIoInterface;
class KVR_FileManagerInterface;

// What a device's state changes ask of facets that live in later modules, so
// the core never names them: the DMX module installs the input/output-mode
// hooks and the facet module the file-manager deleter when the library
// loads. A device without such a facet never reaches them.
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
// Installs the hooks (not owned, live as long as the process).
void installDmxIo(const DmxIo* hooks);
// The device's DMX input/output facet, or null when it has none or no DMX
// module installed its hooks.
KVR_DmxIoInterface* dmxIoOf(KVR_Device& device);
// The installed hooks; only called with a facet dmxIoOf gave.
const DmxIo& dmxIo();

// Deletes a file manager a device created (pCreateFileManager).
using FileManagerDeleter = void (*)(KVR_FileManagerInterface* manager);
void installFileManagerDeleter(FileManagerDeleter deleter);
// Null is ignored. A file manager only exists when the facet module that
// installs the deleter is part of the library.
void deleteFileManager(KVR_FileManagerInterface* manager);

}  // namespace KVR_DeviceFacetHooks
