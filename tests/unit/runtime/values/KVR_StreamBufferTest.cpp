#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_StreamBuffer.h"

namespace {

std::string readAll(KVR_StreamBuffer& buffer) {
  std::istream stream(&buffer);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

TEST(KVR_StreamBufferTest, YieldsExactlyTheCallersBytes) {
  KVR_StreamBuffer none;
  std::istream noneStream(&none);
  EXPECT_EQ(noneStream.get(), std::char_traits<char>::eof());

  std::vector<uint8_t> empty;
  KVR_StreamBuffer fromEmpty(empty);
  EXPECT_EQ(readAll(fromEmpty), "");

  const std::vector<uint8_t> five = {'a', 0x00, 0xFF, 'd', 'e'};
  KVR_StreamBuffer fromVector(five);
  EXPECT_EQ(readAll(fromVector), std::string("a\0\xFF"
                                             "de",
                                             5));

  // A length below the block's size reads only that many bytes.
  KVR_StreamBuffer fromPointer(five.data(), 3);
  std::istream stream(&fromPointer);
  char bytes[8] = {};
  stream.read(bytes, sizeof(bytes));
  EXPECT_EQ(stream.gcount(), 3);
  EXPECT_TRUE(stream.eof());

  // Neither seeking nor writing.
  KVR_StreamBuffer fixed(five);
  std::iostream both(&fixed);
  both.seekg(1);
  EXPECT_TRUE(both.fail());
  both.clear();
  both.put('x');
  EXPECT_TRUE(both.bad());
}

}  // namespace
