/*
 * Pins the texts made from Art-Net constants: formatted port addresses and the names of port
 * types, styles and OEM codes. Values without a name give an empty string, and the OEM lookup must
 * give the same answer from eight threads at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kavrone/artnet/KVR_ArtNetTypesAndConstants.h"

using T = KVR_ArtNetTypesAndConstants;

TEST(KVR_ArtNetTypesAndConstantsTest, FormatsPortAddressAsNetSubnetUniverse) {
  // The two low hex digits are printed singly and the rest as one number: 0x01A5 gives 1, a, 5.
  // The top bit is not masked off, so 0xFFFF starts with ff.
  const struct {
    unsigned short address;
    const char* text;
  } cases[] = {{0, "0-0-0"}, {0x0123, "1-2-3"}, {0x01A5, "1-a-5"}, {0x7FFF, "7f-f-f"}, {0xFFFF, "ff-f-f"}};
  for (const auto& c : cases) EXPECT_EQ(T::FormatPortAddress(c.address), c.text) << c.address;
}

TEST(KVR_ArtNetTypesAndConstantsTest, NamesPortTypesAndStylesWithinTheirRanges) {
  EXPECT_EQ(T::PortTypeName(T::Dmx512), "Dmx512");
  EXPECT_EQ(T::PortTypeName(T::Adb), "Adb ");
  EXPECT_EQ(T::PortTypeName(T::ArtNet), "ArtNet");
  EXPECT_EQ(T::PortTypeName(static_cast<T::PortType>(6)), "");
  // A negative value would pass a check of the upper bound alone.
  EXPECT_EQ(T::PortTypeName(static_cast<T::PortType>(-1)), "");
  EXPECT_EQ(T::StyleName(T::StNode), "Node");
  EXPECT_EQ(T::StyleName(T::StController), "Controller (ligting console)");
  EXPECT_EQ(T::StyleName(T::StVisual), "Visualiser");
  EXPECT_EQ(T::StyleName(static_cast<T::StyleCode>(7)), "");
  EXPECT_EQ(T::StyleName(static_cast<T::StyleCode>(-1)), "");
}

TEST(KVR_ArtNetTypesAndConstantsTest, OemLookupIsStableAcrossThreadsAndAddsNothing) {
  const std::string known = T::OemName(0x0000);
  EXPECT_EQ(known, "Artistic Licence Engineering Ltd: Dmx-Hub");
  EXPECT_EQ(T::OemName(0x00FF), "Artistic Licence Engineering Ltd: OemUnknown");
  EXPECT_EQ(T::OemName(0xFFFF), "Artistic Licence Engineering Ltd: OemGlobal");
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  // Each thread writes its own element of a vector that is not resized meanwhile, so no lock is
  // needed; the joins come before the reads.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = T::OemName(0x0000); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, known);
  EXPECT_EQ(T::OemName(0x7A5C), "");
  // Asked again because the first miss must not change the answer to the second.
  EXPECT_EQ(T::OemName(0x7A5C), "");
}
