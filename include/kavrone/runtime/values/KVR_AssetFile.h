#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Read-only access to a file the library ships or the host points to (the
// resource file, module firmware images). Belongs to one thread at a time.
// Destroying an open file closes it.
class KVR_API KVR_AssetFile : public KVR_Object {
 public:
  // A byte path is taken as the file system spells it (UTF-8 here).
  explicit KVR_AssetFile(const std::string& path);
  explicit KVR_AssetFile(const KVR_WString& path);
  KVR_AssetFile(const KVR_AssetFile&) = delete;
  KVR_AssetFile& operator=(const KVR_AssetFile&) = delete;
  ~KVR_AssetFile() override;

  // Opens the path for binary reading; false with the system error as last
  // error. Opening an open file reopens it from the start.
  bool open();
  // Harmless on a closed file.
  void close();
  // Size of the file at the path, open or not; 0 with the system error as
  // last error when its status cannot be read.
  uint32_t getSize() const;
  // Up to count bytes; fewer (maybe 0) with last error 23 at the end of the
  // file, the system error on another failure, 24 when the file is not open.
  size_t read(void* buffer, size_t count);
  // origin 0 from the start, 1 from the current position, 2 from the end.
  bool seek(int32_t offset, int origin);

 private:
  std::FILE* m_stream = nullptr;
  KVR_WString m_path;
  std::string m_nativePath;
};
