#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "kavrone/runtime/values/KVR_StringOf.h"
#include "kavrone/runtime/values/KVR_WString.h"

namespace {

TEST(KVR_WStringTest, BytePerCharacterRoundTrip) {
  KVR_WString text(std::string("\x41\xE9\xFF"));
  EXPECT_EQ(text, std::u16string(u"\u0041\u00E9\u00FF"));
  EXPECT_EQ(text.toString(), "\x41\xE9\xFF");
  EXPECT_EQ(KVR_WString(u"\u20AC").toString(), "?");
  EXPECT_EQ(text.getClassName(), "KVR_WString");
}

TEST(KVR_WStringTest, Utf8Conversions) {
  KVR_WString text;
  ASSERT_TRUE(text.fromUtf8String("\x43\x61\x66\xC3\xA9"));
  EXPECT_EQ(text, std::u16string(u"Caf\u00E9"));
  EXPECT_EQ(text.toUtf8String(), "\x43\x61\x66\xC3\xA9");

  ASSERT_TRUE(text.fromUtf8String(""));
  EXPECT_TRUE(text.empty());

  // A character outside the BMP is a surrogate pair and one 4-byte sequence.
  ASSERT_TRUE(text.fromUtf8String("\xF0\x9F\x92\xA1"));
  EXPECT_EQ(text.size(), 2u);
  EXPECT_EQ(text.toUtf8String(), "\xF0\x9F\x92\xA1");

  struct Case {
    const char* bytes;
    std::u16string expected;
  };
  const Case invalid[] = {
      {"a\xC3", u"a\uFFFD"},          // truncated at the end
      {"\xC3(", u"\uFFFD("},          // broken by an ASCII byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong lead is refused
      {"\xED\xA0\x80", u"\uFFFD"},    // encoded surrogate
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& c : invalid) {
    ASSERT_TRUE(text.fromUtf8String(c.bytes));
    EXPECT_EQ(text, c.expected) << c.bytes;
  }
  EXPECT_EQ(KVR_WString(std::u16string(1, u'\xD800')).toUtf8String(), "\xEF\xBF\xBD");
}

TEST(KVR_WStringTest, Latin1Conversions) {
  KVR_WString text;
  ASSERT_TRUE(text.fromLatin1String("\xE9t\xE9"));
  EXPECT_EQ(text, std::u16string(u"\u00E9t\u00E9"));
  EXPECT_EQ(text.toLatin1String(), "\xE9t\xE9");
  EXPECT_EQ(KVR_WString(u"\u0100").toLatin1String(), "?");
}

TEST(KVR_WStringTest, SubstringConstructor) {
  std::u16string five = u"abcde";
  EXPECT_EQ(KVR_WString(five, 3, 100), std::u16string(u"de"));
  EXPECT_TRUE(KVR_WString(five, 5, 1).empty());
  try {
    KVR_WString(five, 6, 1);
    FAIL() << "expected out_of_range";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid string position");
  }
}

TEST(KVR_WStringTest, FormatGrowsPastItsFirstBuffer) {
  EXPECT_EQ(KVR_WString::format(L"%d-%ls", 42, L"x"), std::u16string(u"42-x"));
  std::wstring longText(5000, L'z');
  KVR_WString formatted = KVR_WString::format(L"%ls!", longText.c_str());
  EXPECT_EQ(formatted.size(), 5001u);
  EXPECT_EQ(formatted.back(), u'!');
  EXPECT_EQ(KVR_WString::format(L"%ls", std::wstring(99, L'a').c_str()).size(), 99u);
  EXPECT_EQ(KVR_WString::format(L"%ls", std::wstring(100, L'a').c_str()).size(), 100u);
  EXPECT_EQ(KVR_WString::format(L"\u00E9%lc", L'\u20AC'), std::u16string(u"\u00E9\u20AC"));
}

TEST(KVR_WStringTest, NumberTexts) {
  EXPECT_EQ(KVR_StringOf(0.1), "0.1");
  EXPECT_EQ(KVR_StringOf(1234567.0), "1.23457e+06");
  EXPECT_EQ(KVR_StringOf(12.5), "12.5");
  EXPECT_EQ(KVR_StringOf('A'), "A");
  EXPECT_EQ(KVR_StringOf(292, std::hex), "124");
  EXPECT_EQ(KVR_StringOf(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(KVR_StringOf(-7), "-7");

  KVR_WString target(std::string("abc"));
  KVR_WString::fromNumber(INT_MIN, target);
  EXPECT_EQ(target, std::u16string(u"-2147483648"));
  KVR_WString::fromNumber(4294967295U, target);
  EXPECT_EQ(target, std::u16string(u"4294967295"));
  KVR_WString::fromNumber(0, target);
  EXPECT_EQ(target, std::u16string(u"0"));
  EXPECT_EQ(KVR_WString::WStringOf(-12), std::u16string(u"-12"));
}

}  // namespace
