#include "kavrone/runtime/values/KVR_AssetFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

KVR_AssetFile::KVR_AssetFile(const std::string& path) : KVR_Object("KVR_AssetFile"), m_nativePath(path) {
  m_path.fromUtf8String(path);
}

KVR_AssetFile::KVR_AssetFile(const KVR_WString& path)
    : KVR_Object("KVR_AssetFile"), m_path(path), m_nativePath(path.toUtf8String()) {}

KVR_AssetFile::~KVR_AssetFile() {
  close();
}

bool KVR_AssetFile::open() {
  close();
  errno = 0;
  m_stream = std::fopen(m_nativePath.c_str(), "rb");
  if (!m_stream) {
    KVR_LoadSystemError(true, KVR_LastSystemError);
    return false;
  }
  return true;
}

void KVR_AssetFile::close() {
  if (!m_stream) return;
  std::fclose(m_stream);
  m_stream = nullptr;
}

uint32_t KVR_AssetFile::getSize() const {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(m_nativePath), error);
  if (error) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error.value()));
    return 0;
  }
  return static_cast<uint32_t>(size);
}

size_t KVR_AssetFile::read(void* buffer, size_t count) {
  if (!m_stream) {
    setErrorD(KVR_Error_UsageError, "", true, __FILE__, __LINE__);
    return 0;
  }
  if (count == 0) return 0;
  if (!buffer) {
    setErrorD(KVR_Error_InvalidArgument, "", true, __FILE__, __LINE__);
    return 0;
  }
  size_t got = std::fread(buffer, 1, count, m_stream);
  if (got == count) return got;
  if (std::feof(m_stream)) {
    setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
  } else {
    KVR_LoadSystemError(true, KVR_LastSystemError);
  }
  return got;
}

bool KVR_AssetFile::seek(int32_t offset, int origin) {
  if (!m_stream) return false;
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return false;
  }
  return std::fseek(m_stream, offset, whence) == 0;
}
