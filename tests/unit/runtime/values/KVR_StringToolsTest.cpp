#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_Endian.h"
#include "kavrone/runtime/values/KVR_StringTools.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(KVR_StringToolsTest, PercentEncoding) {
  EXPECT_EQ(UriEncode("a b-c"), "a%20b%2Dc");
  EXPECT_EQ(UriEncode(std::string("\x00\xFF~", 3)), "%00%FF%7E");

  struct Case {
    std::string in, out;
  };
  const Case decodes[] = {
      {"%4a%4A%zz%4", "JJ%zz%4"},
      {"ab%41", "abA"},  // three bytes remain at the very end
      {"ab%4", "ab%4"},  // two remain: copied
      {"a+b", "a+b"},    // "+" is not a blank
      {"%%41", "%A"},    // a failed "%" moves on by one byte
      {std::string("%00", 3), std::string(1, '\0')},
  };
  for (const Case& c : decodes) EXPECT_EQ(UriDecode(c.in), c.out) << c.in;

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(UriDecode(UriEncode(all)), all);
}

TEST(KVR_StringToolsTest, PrintableRendering) {
  const Bytes bytes = {0x41, 0x0D, 0x80, 0x00, 0x42, 0x7F};
  EXPECT_EQ(KVR_AsciiStringOf(bytes, false, true), "A#13#128");
  EXPECT_EQ(KVR_AsciiStringOf(bytes, true, true), "A\r#128");
  EXPECT_EQ(KVR_AsciiStringOf(bytes, false, false), "A#13#128#0B#127");
  EXPECT_EQ(KVR_AsciiStringOf(bytes, true, false), std::string("A\r#128\0B\x7F", 9));
  // The pointer form always stops at the first 0.
  EXPECT_EQ(KVR_AsciiStringOf(bytes.data(), bytes.size(), false), "A#13#128");
  EXPECT_EQ(KVR_AsciiStringOf(nullptr, 4, false), "");
}

TEST(KVR_StringToolsTest, Base64BothAlphabets) {
  struct Case {
    Bytes in;
    std::string standard, url;
  };
  const Case cases[] = {
      {{}, "", ""},
      {bytesOf("abc"), "YWJj", "YWJj"},
      {bytesOf("ab"), "YWI=", "YWI="},
      {bytesOf("a"), "YQ==", "YQ=="},
      {{0xFF, 0xE0}, "/+A=", "_-A="},
      {{0xFB, 0xFF, 0xBF}, "+/+/", "-_-_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVR_String_Base64Of(c.in.data(), c.in.size()), c.standard);
    EXPECT_EQ(KVR_String_Base64UrlOf(c.in.data(), c.in.size()), c.url);
    EXPECT_EQ(KVR_String_Base64_To(c.standard), c.in) << c.standard;
    EXPECT_EQ(KVR_String_Base64Url_To(c.url), c.in) << c.url;
  }

  // Every length and byte value survives the round trip.
  Bytes data;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(KVR_String_Base64_To(KVR_String_Base64Of(data.data(), data.size())), data);
    EXPECT_EQ(KVR_String_Base64Url_To(KVR_String_Base64UrlOf(data.data(), data.size())), data);
    data.push_back(static_cast<uint8_t>(i * 37 + 11));
  }
}

TEST(KVR_StringToolsTest, Base64DecodingStopsWhereTheInputEnds) {
  struct Case {
    std::string text;
    Bytes standard, url;
  };
  const Case cases[] = {
      {"YW I=", bytesOf("a"), bytesOf("a")},         // a blank ends the input after YW
      {"YWJjZA", bytesOf("abcd"), bytesOf("abcd")},  // no padding; ZA gives one byte
      {"YWJjZ", bytesOf("abc"), bytesOf("abc")},     // a lone leftover gives nothing
      {"YWI=YWJj", bytesOf("ab"), bytesOf("ab")},    // nothing after the first "="
      {"_-A=", {}, {0xFF, 0xE0}},                    // "-" and "_" end the standard input
      {"/+A=", {0xFF, 0xE0}, {}},                    // "+" and "/" end the URL-safe input
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVR_String_Base64_To(c.text), c.standard) << c.text;
    EXPECT_EQ(KVR_String_Base64Url_To(c.text), c.url) << c.text;
  }
}

TEST(KVR_StringToolsTest, Hexadecimal) {
  const Bytes bytes = {0x01, 0xAB};
  EXPECT_EQ(KVR_String_HexOf(bytes, ":"), "01:ab:");
  EXPECT_EQ(KVR_String_HexOf(bytes.data(), bytes.size(), ""), "01ab");
  EXPECT_EQ(KVR_String_HexOf(Bytes{}, ":"), "");

  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"0aFF", {0x0A, 0xFF}}, {"0aF", {0x0A}}, {"x1", {}}, {"a", {}}, {"", {}}, {"01:02", {0x01}}, {"0g12", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KVR_String_HexTo(c.text), c.bytes) << c.text;
}

TEST(KVR_StringToolsTest, FormatAndExtract) {
  EXPECT_EQ(KVR_String_format("%s=%d", "port", 6454), "port=6454");
  // Longer than the first buffer, and far longer.
  std::string longText(99, 'x');
  EXPECT_EQ(KVR_String_format("%s", longText.c_str()), longText);
  std::string huge(5000, 'y');
  EXPECT_EQ(KVR_String_format("[%s]", huge.c_str()), "[" + huge + "]");

  int a = 0, b = 0;
  EXPECT_EQ(KVR_String_Extract("12.34", "%d.%d", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_EQ(KVR_String_Extract("12-x", "%d-%d", &a, &b), 1);
  EXPECT_EQ(KVR_String_Extract("", "%d", &a), -1);
}

TEST(KVR_StringToolsTest, SplitAndSuffix) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string text;
    Pieces pieces;
  };
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {",", {""}}, {"", {}}, {"abc", {"abc"}}, {",a", {"", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(KVR_String_Split(c.text, ','), c.pieces) << c.text;

  EXPECT_TRUE(ends_with("firmware.bin", ".bin"));
  EXPECT_TRUE(ends_with("abc", ""));
  EXPECT_TRUE(ends_with("", ""));
  EXPECT_FALSE(ends_with("bin", ".bin"));
  EXPECT_FALSE(ends_with("firmware.bim", ".bin"));
}

TEST(KVR_EndianTest, BothOrdersAndUnknownOrder) {
  EXPECT_EQ(KVR_Endian_FirstByteOfUint16(0x1234, LittleEndian), 0x34);
  EXPECT_EQ(KVR_Endian_SecondByteOfUint16(0x1234, LittleEndian), 0x12);
  EXPECT_EQ(KVR_Endian_FirstByteOfUint16(0x1234, BigEndian), 0x12);
  EXPECT_EQ(KVR_Endian_SecondByteOfUint16(0x1234, BigEndian), 0x34);
  EXPECT_EQ(KVR_Endian_Uint16FromBytes(0x12, 0x34, LittleEndian), 0x3412);
  EXPECT_EQ(KVR_Endian_Uint16FromBytes(0x12, 0x34, BigEndian), 0x1234);
  EXPECT_EQ(KVR_Endian_Uint32FromBytes(0x01, 0x00, 0x00, 0x00, LittleEndian), 1u);
  EXPECT_EQ(KVR_Endian_Uint32FromBytes(0x01, 0x00, 0x00, 0x00, BigEndian), 16777216u);
  EXPECT_EQ(KVR_Endian_Uint32FromBytes(0x12, 0x34, 0x56, 0x78, LittleEndian), 0x78563412u);

  const Endianness other = static_cast<Endianness>(2);
  EXPECT_EQ(KVR_Endian_FirstByteOfUint16(0x1234, other), 0);
  EXPECT_EQ(KVR_Endian_SecondByteOfUint16(0x1234, other), 0);
  EXPECT_EQ(KVR_Endian_Uint16FromBytes(0x12, 0x34, other), 0);
  EXPECT_EQ(KVR_Endian_Uint32FromBytes(0x01, 0, 0, 0, other), 0u);
}

}  // namespace
