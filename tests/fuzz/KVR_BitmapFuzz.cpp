// Loads BMP files made from the fuzzer's input: every size, count, offset
// and RLE8 code comes from the file and must be checked before it is used.
// A picture that loads is saved again at a palette and a packed depth.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "kavrone/zel/resources/KVR_Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  static const std::string path = "/tmp/kvr-bitmap-fuzz-" + std::to_string(getpid()) + ".bmp";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    return 0;
  }
  KVR_Bitmap picture;
  const auto small = [&picture] {
    return picture.getWidth() > 0 && picture.getHeight() > 0 &&
           picture.getWidth() * uint64_t(picture.getHeight()) <= 4096;
  };
  if (picture.Load(path.c_str()) && small()) {
    std::ostringstream out;
    picture.save(out, 8);
    picture.save(out, 16);
  }
  return 0;
}
