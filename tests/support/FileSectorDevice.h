#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "TestSectorDevice.h"

// A sector device over an image file (pread/pwrite). With a sector count the
// file is created or resized to it; without, its size decides.
class FileSectorDevice : public TestSectorDevice {
 public:
  explicit FileSectorDevice(const std::string& path, uint32_t sectors = 0)
      : TestSectorDevice(sectors ? sectors : sizeOf(path)), m_fd(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    if (m_fd >= 0 && sectors) {
      if (::ftruncate(m_fd, off_t(sectors) * SectorBytes) != 0) closeFile();
    }
  }
  ~FileSectorDevice() override { closeFile(); }

  bool isOpen() const { return m_fd >= 0; }

 protected:
  bool rawRead(uint32_t sector, uint8_t* out) override {
    return m_fd >= 0 && ::pread(m_fd, out, SectorBytes, off_t(sector) * SectorBytes) == ssize_t(SectorBytes);
  }
  bool rawWrite(uint32_t sector, const uint8_t* in) override {
    return m_fd >= 0 && ::pwrite(m_fd, in, SectorBytes, off_t(sector) * SectorBytes) == ssize_t(SectorBytes);
  }

 private:
  static uint32_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint32_t(st.st_size / SectorBytes) : 0;
  }
  void closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  int m_fd;
};
