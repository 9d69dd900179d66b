#include "kavrone/zel/common/KVR_FamilyConfFile.h"

#include "kavrone/core/KVR_Device.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ErrorKeeper.h"

namespace {

KVR_FileManagerInterface* fileManagerOf(KVR_Device& device) {
  return dynamic_cast<KVR_FileManagerInterface*>(device.getInterface(KVR_InterfaceType_FileManager));
}

}  // namespace

KVR_FamilyConfFile::KVR_FamilyConfFile(const uint8_t* defaults, uint32_t length)
    : m_defaults(defaults, defaults + length), m_contents(m_defaults), m_length(length) {}

void KVR_FamilyConfFile::ensureLoaded(KVR_Device& device) {
  if (m_loaded) return;
  // A missing or short file is not an error of the setting being read: the
  // device then runs with its defaults, and so does the family.
  KVR_ErrorKeeper keep;
  std::vector<uint8_t> file;
  KVR_FileManagerInterface* files = fileManagerOf(device);
  if (files && files->readFile(FileName, file, false) && file.size() >= m_length) {
    m_contents = std::move(file);
    m_default = false;
  } else {
    m_contents = m_defaults;
    m_default = true;
  }
  m_loaded = true;
  m_changed = false;
}

bool KVR_FamilyConfFile::write(KVR_Device& device) {
  KVR_FileManagerInterface* files = fileManagerOf(device);
  if (!files) return KVR_FAIL(KVR_Error_NotSupported, "The device keeps no files");
  if (!files->writeFile(FileName, m_contents)) return false;
  m_changed = false;
  m_default = false;
  return true;
}

void KVR_FamilyConfFile::useDefaults() {
  m_contents = m_defaults;
  m_loaded = true;
  m_default = true;
  m_changed = true;
}

void KVR_FamilyConfFile::invalidate() {
  m_loaded = false;
  m_changed = false;
}
