#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FakeSectorDevice.h"

// A sector device over an image file (pread/pwrite). With a sector count the
// file is created or resized to it; without, its size decides.
class FileSectorDevice : public FakeSectorDevice {
 public:
  explicit FileSectorDevice(const std::string& path, uint32_t sectors = 0)
      : FakeSectorDevice(sectors ? sectors : sizeOf(path)), m_fd(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    if (m_fd >= 0 && sectors) {
      if (::ftruncate(m_fd, off_t(sectors) * SectorBytes) != 0) closeFile();
    }
  }
  ~FileSectorDevice() override { closeFile(); }

  bool isOpen() const { return m_fd >= 0; }

 protected:
  bool rawRead(uint32_t sector, uint8_t* out) override { return rawReadRun(sector, 1, out); }
  bool rawWrite(uint32_t sector, const uint8_t* in) override { return rawWriteRun(sector, 1, in); }
  bool rawReadRun(uint32_t sector, uint32_t count, uint8_t* out) override {
    return transfer(sector, count,
                    [&](size_t at, size_t n, off_t offset) { return ::pread(m_fd, out + at, n, offset); });
  }
  bool rawWriteRun(uint32_t sector, uint32_t count, const uint8_t* in) override {
    return transfer(sector, count,
                    [&](size_t at, size_t n, off_t offset) { return ::pwrite(m_fd, in + at, n, offset); });
  }

 private:
  static uint32_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint32_t(st.st_size / SectorBytes) : 0;
  }
  // Moves the sectors of a run with one system call, more only when the
  // kernel moves less than asked.
  template <typename Call>
  bool transfer(uint32_t sector, uint32_t count, Call call) {
    if (m_fd < 0) return false;
    const size_t total = size_t(count) * SectorBytes;
    for (size_t at = 0; at < total;) {
      ssize_t n = call(at, total - at, off_t(sector) * SectorBytes + off_t(at));
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }
  void closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  int m_fd;
};
