#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class KVR_Device;

// File storage of a device: write, read and erase files, format the storage,
// and ask for its size and free space. Each kind of storage supplies the pure
// operations and reports progress through the emitters below, which every kind
// words the same way.
//
// Progress callbacks run on the thread that reads or writes, inside the
// kind's operation; a callback must not call back into the same file manager.
class KVR_API KVR_FileManagerInterface : public KVR_ApiObject, public KVR_Interface {
 public:
  // Which implementation this is.
  using Type = int32_t;
  enum : Type {
    // The device's own file system over USB vendor requests.
    Type_UsbVendorRequests = 0,
    // The file protocol of older network devices.
    Type_ZelNetFileProtocol = 1,
    // A FAT file system run on the host over the device's sectors.
    Type_FatFs = 2,
    Type_FatFsSecondary = 3,
  };

  class CallBackOnProgress : public KVR_Listener {
   public:
    ~CallBackOnProgress() override = default;
    virtual void onFileWritingProgress(KVR_Device* device, unsigned int done, unsigned int total,
                                       const KVR_WString& text) = 0;
    virtual void onFileReadingProgress(KVR_Device* device, unsigned int done, unsigned int total,
                                       const KVR_WString& text) = 0;
  };

  ~KVR_FileManagerInterface() override = default;

  std::string getInterfaceName() const override { return "File manager"; }
  // Writes size bytes read from data as the file name.
  virtual bool writeFile(const std::string& name, std::istream& data, unsigned long long size) = 0;
  // The block is read in place (not copied) and must stay valid during the
  // call; a null block with a non-zero size is refused with error 28.
  virtual bool writeFile(const std::string& name, const void* data, unsigned long long size);
  virtual bool writeFile(const std::string& name, const std::vector<unsigned char>& data);
  // Reads the whole file; with reportProgress the kind reports through
  // onFileReadingProgress.
  virtual bool readFile(const std::string& name, std::vector<unsigned char>& data, bool reportProgress) = 0;
  virtual bool formatMemory() = 0;
  // The storage size in bytes.
  virtual uint64_t getMemorySize() = 0;
  virtual bool eraseFile(const std::string& name) = 0;
  virtual bool canFormatMemory() const = 0;
  // Free bytes; *ok tells whether the number is valid.
  virtual uint64_t getFreeBytesCount(bool* ok) = 0;
  virtual bool isGetFreeBytesCountSupported() const = 0;

  Type type() const { return m_kind; }
  bool isBasedOnFatFs() const { return m_kind == Type_FatFs || m_kind == Type_FatFsSecondary; }
  bool isEraseFileSupported() const { return m_eraseSupported; }

  // A null callback is ignored. A callback may remove itself from inside its
  // own call.
  void addFileCallBackProgress(CallBackOnProgress* callback);
  void removeFileCallBackProgress(CallBackOnProgress* callback);

 protected:
  // Interface type 16 for kinds 0 and 1, 25 for the others.
  KVR_FileManagerInterface(bool eraseSupported, Type kind);

  // The order of one write: emitOpeningFile, emitBytesWritten after each
  // block with the bytes written so far and the file size, emitClosingFile.
  void emitOpeningFile(KVR_Device* device);
  // The text is the percentage as "%4.0f %%" when total is not 0, else done
  // followed by " bytes written" when done is not 0, else empty.
  void emitBytesWritten(KVR_Device* device, unsigned int done, unsigned int total);
  void emitClosingFile(KVR_Device* device);
  void emitWriteProgress(KVR_Device* device, unsigned int done, unsigned int total, const KVR_WString& text);
  void emitReadProgress(KVR_Device* device, unsigned int done, unsigned int total, const KVR_WString& text);

 private:
  Type m_kind;
  bool m_eraseSupported;
  KVR_ListenerManager<CallBackOnProgress> m_progressListeners;
};
