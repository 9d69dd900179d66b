#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Error.h"
#include "kavrone/runtime/KVR_ErrorCode.h"

namespace {

struct NamedCode {
  std::string name;
  KVR_ErrorCode code;
};

const std::vector<NamedCode>& namedCodes() {
#define KVR_TEST_NAMED_CODE(name, code) NamedCode{#name, code},
  static const std::vector<NamedCode> codes{KVR_ERROR_CODES(KVR_TEST_NAMED_CODE)};
#undef KVR_TEST_NAMED_CODE
  return codes;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(KVR_ErrorCodeNames, OneNamePerCodeInCodeOrder) {
  const auto& codes = namedCodes();
  ASSERT_EQ(codes.size(), static_cast<size_t>(KVR_ErrorCodeCount));
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i].code, static_cast<KVR_ErrorCode>(i)) << codes[i].name;
}

// The names follow the texts' families: a name that slid onto the wrong code
// lands in another family and is caught here.
TEST(KVR_ErrorCodeNames, NamesFollowTheTextFamilies) {
  struct Family {
    const char* textPrefix;
    const char* namePrefix;
  };
  const Family families[] = {
      {"[fatFS]", "Fat"},
      {"[IAP]", "Iap"},
      {"[ISSP]", "Issp"},
      {"[DALI]", "Dali"},
      {"[KVR] Reserved error code", "Reserved"},
  };
  for (const auto& named : namedCodes()) {
    const std::string text = KVR_Error::getErrorDescription(named.code);
    for (const auto& family : families) {
      EXPECT_EQ(startsWith(text, family.textPrefix), startsWith(named.name, family.namePrefix))
          << named.code << " " << named.name << ": " << text;
    }
    if (startsWith(named.name, "Reserved")) {
      EXPECT_EQ(named.name, "Reserved" + std::to_string(named.code));
    }
  }
}

TEST(KVR_ErrorCodeNames, NamesKeptFromEarlierReleases) {
  EXPECT_EQ(KVR_Error_Timeout, 6);
  EXPECT_EQ(KVR_Error_KvrTimeout, 17);
  EXPECT_EQ(KVR_Error_NotSupported, 19);
  EXPECT_EQ(KVR_Error_UsageError, 24);
  EXPECT_EQ(KVR_Error_WrongThread, 63);
  EXPECT_EQ(KVR_Error_HostNotResolved, 79);
  EXPECT_EQ(KVR_Error_NotSet, -1);
  EXPECT_EQ(KVR_LastSystemError, 4294967295u);
}

}  // namespace
