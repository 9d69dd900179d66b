/*
 * Writes, reads and erases shows as files on a device that has a file manager. A write checks the
 * paths, locks the device, checks the show, optionally replaces the previous one while keeping its
 * "conf.ini", and then exports the files. A KVR_CsaShow is first converted to a KVR_SsaShow and
 * takes the same route. The export goes through WriterFileManagerDevice, which prefixes the
 * directory, passes the data to the file manager and reports progress to the listeners. The check
 * has to come before the erase, because the erase cannot be undone.
 */
#include "kavrone/shows/KVR_SSAForFileManagerDevices.h"

#include <memory>
#include <new>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_StandAlonePaths.h"

namespace {

constexpr const char* ConfigurationFile = "conf.ini";
// pReplace takes these three codes to mean that there is no "conf.ini" to keep. FatPathNotFound
// also tells pEraseDirectory to create the directory.
constexpr KVR_ErrorCode NoSuchFile = 33;
constexpr KVR_ErrorCode FatFileNotFound = 126;
constexpr KVR_ErrorCode FatPathNotFound = 127;
// Frequency given to a converted show. checkShow refuses the result unless getSupportedFrequencies
// contains this value.
constexpr unsigned ConvertedFrequency = 25;

// The directory and every custom file name of the show must be safe.
bool pathsAreSafe(const KVR_Show& show, const std::string& directory) {
  if (!KVR_StandAlone_isSafeHostPath(directory, "show directory")) return false;
  for (const auto& [name, file] : show.getCustomFiles()) {
    if (!KVR_StandAlone_isSafeHostPath(name, "custom file name")) return false;
  }
  return true;
}

}  // namespace

KVR_SSAForFileManagerDevices::KVR_SSAForFileManagerDevices(KVR_Device* device)
    : KVR_Object("KVR_SSAForFileManagerDevices"), m_device(device) {}

KVR_SSAForFileManagerDevices::~KVR_SSAForFileManagerDevices() = default;

// Sends a text with progress 0 of 0, for steps that have no measurable length.
void KVR_SSAForFileManagerDevices::pReport(const char* text) {
  pCallProgressListeners1(m_device, 0, 0, KVR_WString(text));
}

// Gives 0 when there is no device or no file manager.
uint64_t KVR_SSAForFileManagerDevices::readShowMemorySize() {
  KVR_FileManagerInterface* files = m_device ? m_device->fileManagerInterface() : nullptr;
  return files ? files->getMemorySize() : 0;
}

bool KVR_SSAForFileManagerDevices::readProjectFile(const std::string& fileName, std::vector<unsigned char>& content,
                                                   const std::string& directory) {
  // The two parts are checked separately because the leading slash test looks at the first
  // character: in the joined path, a slash opening fileName would no longer be first.
  if (!KVR_StandAlone_isSafeHostPath(directory, "show directory") ||
      !KVR_StandAlone_isSafeHostPath(fileName, "project file name")) {
    return false;
  }
  KVR_FileManagerInterface* files = m_device ? m_device->fileManagerInterface() : nullptr;
  if (!files) return false;
  return files->readFile(directory + "\\" + fileName, content, true);
}

// Removes the directory with everything in it; a directory that is not there
// is created (empty) instead.
bool KVR_SSAForFileManagerDevices::pEraseDirectory(const std::string& directory) {
  KVR_FileManagerInterface* files = m_device ? m_device->fileManagerInterface() : nullptr;
  if (!files || !files->isBasedOnFatFs()) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  auto* fat = dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(files);
  if (!fat) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  // The shell does not mount by itself: a show erased first thing after the
  // device opened would find no volume.
  if (!fat->mount()) return false;
  if (fat->rmdir(directory, true)) return true;
  // The error must be read before another call can replace it. Any code but the missing path is a
  // real failure and ends the erase.
  if (getLastError() == FatPathNotFound) return fat->mkdir(directory);
  return false;
}

bool KVR_SSAForFileManagerDevices::eraseShow() {
  // pEraseDirectory takes no lock itself, so its callers hold the device for the whole operation.
  KVR_MutexLocker locker(m_device);
  return pEraseDirectory(DefaultProjectDirectory());
}

// Replaces the show in directory by nothing but its "conf.ini": the file is
// read, the directory erased and the file written back. A missing file is no
// configuration to keep; so is a failed read without an error when
// noErrorIsMissing (the computed-show write, whose error lines are worded
// apart). logPrefix opens the error lines.
bool KVR_SSAForFileManagerDevices::pReplace(const std::string& directory, const char* logPrefix,
                                            bool noErrorIsMissing) {
  KVR_FileManagerInterface* files = m_device ? m_device->fileManagerInterface() : nullptr;
  if (!files) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  const std::string path = directory + "\\" + ConfigurationFile;
  pReport("Saving previous configuration file");
  std::vector<unsigned char> configuration;
  // The content is held in memory across the erase. An unreadable file that is not simply missing
  // stops the replacement here, with the previous show still in place.
  bool keep = files->readFile(path, configuration, true);
  if (!keep) {
    KVR_ErrorCode error = getLastError();
    bool missing = error == NoSuchFile || error == FatFileNotFound || error == FatPathNotFound ||
                   (noErrorIsMissing && error == KVR_Error_NoError);
    if (!missing) return false;
    // A missing file is an accepted outcome, so its error is cleared and does not remain as the
    // last error after a successful write.
    setErrorD(KVR_Error_NoError, "", true, __FILE__, __LINE__);
  }
  pReport("Erasing Previous Show ");
  if (!pEraseDirectory(directory)) {
    logErrorLine(std::string(logPrefix) +
                 (noErrorIsMissing ? "Unable to erase previous show" : " unable to erase previous show "));
    return false;
  }
  if (keep) {
    pReport("Restoring previous configuration file");
    // After the erase the vector holds the configuration that was read, so it is written back
    // before the show's own files.
    if (!files->writeFile(path, configuration)) {
      logErrorLine(std::string(logPrefix) + (noErrorIsMissing ? "Unable to restore previous conf.ini"
                                                              : " unable to restore previous conf.ini "));
      return false;
    }
  }
  return true;
}

bool KVR_SSAForFileManagerDevices::writeSsaShow(KVR_SsaShow& show, const std::string& directory,
                                                bool erasePreviousShow) {
  // Paths are checked before the lock is taken and before the device is touched.
  if (!pathsAreSafe(show, directory)) return false;
  KVR_MutexLocker locker(m_device);
  // The show is checked before the previous one goes, so a refused show
  // leaves the device as it was.
  if (!checkShow(show)) return false;
  // Without erasePreviousShow the directory is not cleared first. The final false makes a failed
  // "conf.ini" read that left no error code stop the write instead of passing as a missing file.
  if (erasePreviousShow && !pReplace(directory, "[KVR_SSAForFileManagerDevices::writeSsaShow]", false)) return false;
  return writeSsaShowFiles(&show, directory);
}

// The show is converted in memory first, and the limits are tested on the converted show rather
// than on the one passed in.
bool KVR_SSAForFileManagerDevices::writeShow(KVR_CsaShow& show, const std::string& directory, bool erasePreviousShow) {
  if (!pathsAreSafe(show, directory)) return false;
  KVR_MutexLocker locker(m_device);
  std::unique_ptr<KVR_SceneIndex> scheme(createSceneIndex());
  if (!scheme) return false;
  std::unique_ptr<KVR_SsaShow> converted(new (std::nothrow) KVR_SsaShow(show, *scheme, ConvertedFrequency));
  // The scheme serves the conversion alone; checkShow creates its own.
  scheme.reset();
  if (!converted) {
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  // From here each step depends on written instead of returning early, because an early return
  // would skip the clean-up of the converted show at the end.
  bool written = checkShow(*converted);
  if (written && erasePreviousShow) {
    written = pReplace(directory, "[KVR_SSAForFileManagerDevices::writeShow]", true);
  }
  if (written) written = writeSsaShowFiles(converted.get(), directory);
  converted->deleteAndCleanContents();
  return written;
}

bool KVR_SSAForFileManagerDevices::writeSsaShowFiles(KVR_SsaShow* show, const std::string& directory) {
  if (!show) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "no show");
  }
  // The writer lives on the stack, so each return below also takes it off the file manager's
  // callback list.
  WriterFileManagerDevice writer(this, m_device);
  writer.setDirectory(directory);
  pReport("Start to export Show");
  // The check is repeated for callers that come here directly and not through writeSsaShow or
  // writeShow.
  if (!checkShow(*show)) return false;
  const uint32_t extra = getExtraRootFilesProgress();
  // The extra root files are part of the total, so both writing phases report against one maximum.
  unsigned max = show->writeShowMaxProgress(this) + extra;
  unsigned progress = 0;
  if (!show->writeShow(writer, this, progress, max)) return false;
  // With an empty directory the writer uses bare names, which puts the extra files in the root and
  // not beside the show.
  writer.setDirectory("");
  if (!writeExtraRootFiles(writer, progress, max)) return false;
  pCallProgressListeners1(m_device, extra, extra, KVR_WString("DONE"));
  return true;
}

KVR_SSAForFileManagerDevices::WriterFileManagerDevice::WriterFileManagerDevice(KVR_SSAForFileManagerDevices* owner,
                                                                               KVR_Device* device)
    : m_owner(owner), m_device(device) {
  // Registers for the progress of single files. The destructor has to undo this, or the file
  // manager would keep a pointer to a destroyed writer.
  if (KVR_FileManagerInterface* files = pFileManager()) files->addFileCallBackProgress(this);
}

KVR_SSAForFileManagerDevices::WriterFileManagerDevice::~WriterFileManagerDevice() {
  if (KVR_FileManagerInterface* files = pFileManager()) files->removeFileCallBackProgress(this);
}

// The interface is looked up again on each use and not stored. Null means no device, no file
// manager support or an interface of another type.
KVR_FileManagerInterface* KVR_SSAForFileManagerDevices::WriterFileManagerDevice::pFileManager() const {
  if (!m_device || !m_device->isInterfaceSupported(KVR_InterfaceType_FileManager)) return nullptr;
  return dynamic_cast<KVR_FileManagerInterface*>(m_device->getInterface(KVR_InterfaceType_FileManager));
}

bool KVR_SSAForFileManagerDevices::WriterFileManagerDevice::writeFile(const std::string& name, std::istream* stream,
                                                                      uint64_t size) {
  KVR_FileManagerInterface* files = pFileManager();
  if (!files) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  if (!stream) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "no data for " + name);
  }
  // Directory "SHOW" and name "a.bin" give "SHOW\a.bin"; an empty directory gives "a.bin", without
  // a leading backslash.
  const std::string path = m_directory.empty() ? name : m_directory + "\\" + name;
  return files->writeFile(path, *stream, size);
}

// Progress of the whole show goes to the owner's listeners under this writer's device.
void KVR_SSAForFileManagerDevices::WriterFileManagerDevice::emitWritingProgress(unsigned done, unsigned total,
                                                                                const KVR_WString& text) {
  m_owner->pCallProgressListeners1(m_device, done, total, text);
}

// Called by the file manager for the file being written. It is passed on as file progress, apart
// from the show progress above, and the device argument is not used.
void KVR_SSAForFileManagerDevices::WriterFileManagerDevice::onFileWritingProgress(KVR_Device*, unsigned int done,
                                                                                  unsigned int total,
                                                                                  const KVR_WString& text) {
  emitFileWritingProgress(done, total, text);
}
