#pragma once

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"

// The files of a device's storage, shared by the file managers of one device.
struct RecordedStorage {
  std::map<std::string, std::vector<unsigned char>> files;
  // "write NAME", "read NAME", "erase NAME", "format", in order.
  std::vector<std::string> operations;
  // Names whose write or read fails with error 33 (no such file) or 34
  // (communication error) as the test says.
  std::map<std::string, KVR_ErrorCode> failing;
  uint64_t memorySize = 1 << 20;
};

// A file manager over a RecordedStorage: it stores and reads files in memory,
// reports the progress of each write as a device's file manager does, and
// fails where the test says.
class RecordingFileManager : public KVR_FileManagerInterface {
 public:
  RecordingFileManager(RecordedStorage& storage, KVR_Device* device, Type kind = Type_UsbVendorRequests)
      : KVR_Object("RecordingFileManager"),
        KVR_FileManagerInterface(true, kind),
        m_storage(storage),
        m_device(device) {}

  using KVR_FileManagerInterface::writeFile;
  bool writeFile(const std::string& name, std::istream& data, unsigned long long size) override {
    m_storage.operations.push_back("write " + name);
    if (refused(name)) return false;
    emitOpeningFile(m_device);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    if (size != 0 && bytes.size() > size) bytes.resize(size);
    emitBytesWritten(m_device, static_cast<unsigned>(bytes.size()), static_cast<unsigned>(size));
    emitClosingFile(m_device);
    m_storage.files[name] = bytes;
    return true;
  }
  bool readFile(const std::string& name, std::vector<unsigned char>& data, bool reportProgress) override {
    m_storage.operations.push_back("read " + name);
    if (refused(name)) return false;
    auto found = m_storage.files.find(name);
    if (found == m_storage.files.end()) {
      KVR_SET_ERROR(33, "");
      return false;
    }
    data = found->second;
    if (reportProgress) {
      emitReadProgress(m_device, static_cast<unsigned>(data.size()), static_cast<unsigned>(data.size()), KVR_WString());
    }
    return true;
  }
  bool formatMemory() override {
    m_storage.operations.push_back("format");
    m_storage.files.clear();
    return true;
  }
  uint64_t getMemorySize() override { return m_storage.memorySize; }
  bool eraseFile(const std::string& name) override {
    m_storage.operations.push_back("erase " + name);
    if (m_storage.files.erase(name) == 0) {
      KVR_SET_ERROR(33, "");
      return false;
    }
    return true;
  }
  bool canFormatMemory() const override { return true; }
  uint64_t getFreeBytesCount(bool* ok) override {
    uint64_t used = 0;
    for (const auto& [name, bytes] : m_storage.files) used += bytes.size();
    if (ok) *ok = true;
    return used >= m_storage.memorySize ? 0 : m_storage.memorySize - used;
  }
  bool isGetFreeBytesCountSupported() const override { return true; }

 private:
  bool refused(const std::string& name) {
    auto failure = m_storage.failing.find(name);
    if (failure == m_storage.failing.end()) return false;
    KVR_SET_ERROR(failure->second, "");
    return true;
  }

  RecordedStorage& m_storage;
  KVR_Device* m_device;
};
