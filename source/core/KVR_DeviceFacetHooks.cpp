#include "core/KVR_DeviceFacetHooks.h"

#include <atomic>

namespace {

std::atomic<const KVR_DeviceFacetHooks::DmxIo*> g_dmxIo{nullptr};
std::atomic<KVR_DeviceFacetHooks::FileManagerDeleter> g_fileManagerDeleter{nullptr};

}  // namespace

namespace KVR_DeviceFacetHooks {

void installDmxIo(const DmxIo* hooks) {
  g_dmxIo.store(hooks);
}

KVR_DmxIoInterface* dmxIoOf(KVR_Device& device) {
  const DmxIo* hooks = g_dmxIo.load();
  return hooks ? hooks->facetOf(device) : nullptr;
}

const DmxIo& dmxIo() {
  return *g_dmxIo.load();
}

void installFileManagerDeleter(FileManagerDeleter deleter) {
  g_fileManagerDeleter.store(deleter);
}

void deleteFileManager(KVR_FileManagerInterface* manager) {
  if (!manager) return;
  if (FileManagerDeleter deleter = g_fileManagerDeleter.load()) deleter(manager);
}

}  // namespace KVR_DeviceFacetHooks
