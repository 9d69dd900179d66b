#pragma once

#include <map>

#include "support/SettingsFakes.h"
#include "support/shows/RecordingFileManager.h"

// One of the maker's devices for show tests: its settings are kept in a map
// (MapSettingChanger, items made by the test's builder), its files in memory
// (a RecordingFileManager for interface type 16, and a new one over the same
// storage at every full open), and it answers with any facet the test hands
// it, by type.
class ShowTestDevice : public FakeSettingsZelDevice {
 public:
  explicit ShowTestDevice(KVR_DeviceTypeId type = 18);

  // Answered for its interface type from then on; the test keeps it alive.
  void addFacet(KVR_Interface* facet);

  using FakeSettingsZelDevice::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  KVR_FileManagerInterface* pCreateFileManager() override;

  RecordedStorage storage;
  RecordingFileManager files;

 private:
  std::map<KVR_InterfaceType, KVR_Interface*> m_facets;
};
