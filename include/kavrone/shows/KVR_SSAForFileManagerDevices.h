#pragma once

#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_Writer.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class KVR_Device;

// The sampled stand-alone interface of devices that keep their show as files
// reached through the device's file manager: the show's file set goes into
// the show directory ("Show1" by default), replacing the previous show while
// the device's "conf.ini" of that directory is kept. A computed show is
// converted to a sampled show of 25 frames per second first.
//
// A write holds the device's mutex from start to end; progress listeners run
// on the writing thread meanwhile.
class KVR_API KVR_SSAForFileManagerDevices : public virtual KVR_DmxSampledStandAloneInterface {
 public:
  // The sink through which the show writes its files into the device's file
  // manager, under a directory prefix (empty: the storage root). It listens
  // to the file manager's writing progress while it lives.
  class WriterFileManagerDevice : public KVR_Writer, public KVR_FileManagerInterface::CallBackOnProgress {
   public:
    WriterFileManagerDevice(KVR_SSAForFileManagerDevices* owner, KVR_Device* device);
    ~WriterFileManagerDevice() override;
    WriterFileManagerDevice(const WriterFileManagerDevice&) = delete;
    WriterFileManagerDevice& operator=(const WriterFileManagerDevice&) = delete;

    using KVR_Writer::writeFile;
    bool writeFile(const std::string& name, std::istream* stream, uint64_t size) override;
    void emitWritingProgress(unsigned done, unsigned total, const KVR_WString& text) override;
    void onFileWritingProgress(KVR_Device* device, unsigned int done, unsigned int total,
                               const KVR_WString& text) override;
    void onFileReadingProgress(KVR_Device*, unsigned int, unsigned int, const KVR_WString&) override {}

    void setDirectory(const std::string& directory) { m_directory = directory; }
    const std::string& directory() const { return m_directory; }

   private:
    KVR_FileManagerInterface* pFileManager() const;

    KVR_SSAForFileManagerDevices* m_owner;
    KVR_Device* m_device;
    std::string m_directory;
  };

  // device owns this object.
  explicit KVR_SSAForFileManagerDevices(KVR_Device* device);
  ~KVR_SSAForFileManagerDevices() override;

  // The file manager's memory size; 0 without one.
  uint64_t readShowMemorySize() override;
  bool writeShow(KVR_CsaShow& show, const std::string& directory, bool erasePreviousShow) override;
  bool writeSsaShow(KVR_SsaShow& show, const std::string& directory, bool erasePreviousShow) override;
  // directory + "\" + fileName through the file manager.
  bool readProjectFile(const std::string& fileName, std::vector<unsigned char>& content,
                       const std::string& directory) override;
  // Removes the show directory "Show1" with everything in it (creates it
  // when it is missing); error 19 without a FAT-backed file manager.
  bool eraseShow() override;
  // Checks the show, then writes its file set into directory.
  virtual bool writeSsaShowFiles(KVR_SsaShow* show, const std::string& directory);

  using KVR_DmxSampledStandAloneInterface::writeShow;

 protected:
  KVR_Device* pDevice() const { return m_device; }

 private:
  friend class WriterFileManagerDevice;
  bool pReplace(const std::string& directory, const char* logPrefix, bool noErrorIsMissing);
  bool pEraseDirectory(const std::string& directory);
  void pReport(const char* text);

  KVR_Device* m_device;
};
