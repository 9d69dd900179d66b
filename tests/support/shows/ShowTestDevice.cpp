/*
 * Routes a test device's interface queries: facets added by the test first, then the in-memory
 * file manager, then the base class.
 */
#include "support/shows/ShowTestDevice.h"

ShowTestDevice::ShowTestDevice(KVR_DeviceTypeId type)
    : KVR_Object("ShowTestDevice"), FakeSettingsZelDevice(type), files(storage, this) {}

void ShowTestDevice::addFacet(KVR_Interface* facet) {
  // A second facet of the same type replaces the first.
  m_facets[facet->getInterfaceType()] = facet;
}

bool ShowTestDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  return type == KVR_InterfaceType_FileManager || m_facets.count(type) > 0 ||
         FakeSettingsZelDevice::isInterfaceSupported(type);
}

KVR_Interface* ShowTestDevice::getInterface(KVR_InterfaceType type) {
  auto found = m_facets.find(type);
  if (found != m_facets.end()) return found->second;
  if (type == KVR_InterfaceType_FileManager) return &files;
  return FakeSettingsZelDevice::getInterface(type);
}

KVR_FileManagerInterface* ShowTestDevice::pCreateFileManager() {
  // Works on the same storage as files, so each sees what the other wrote.
  return new RecordingFileManager(storage, this);
}
