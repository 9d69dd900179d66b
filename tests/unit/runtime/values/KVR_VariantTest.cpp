#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_Variant.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(KVR_VariantTest, RangeCheckedIntegerConversions) {
  struct Case {
    KVR_Variant value;
    bool intOk;
    int asInt;
    bool uintOk;
    unsigned int asUint;
  };
  const Case cases[] = {
      {KVR_Variant(5u), true, 5, true, 5u},
      {KVR_Variant(3000000000u), false, 0, true, 3000000000u},
      {KVR_Variant(2147483647u), true, INT_MAX, true, 2147483647u},
      {KVR_Variant(2147483648u), false, 0, true, 2147483648u},
      {KVR_Variant(-5), true, -5, true, 4294967291u},  // an int is taken as its 32-bit pattern
      {KVR_Variant(-1), true, -1, true, UINT_MAX},
      {KVR_Variant(true), true, 1, true, 1u},
      {KVR_Variant(static_cast<unsigned char>(200)), true, 200, true, 200u},
      {KVR_Variant(static_cast<unsigned short>(65535)), true, 65535, true, 65535u},
      {KVR_Variant(4294967295ULL), false, 0, true, UINT_MAX},
      // The whole 64-bit value is checked, not its low 32 bits.
      {KVR_Variant((1ULL << 32) + 5), false, 0, false, 0u},
      {KVR_Variant(1.5), false, 0, false, 0u},  // nothing converts a double to a number
      {KVR_Variant(std::string("12")), false, 0, false, 0u},
      {KVR_Variant(), false, 0, false, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString() + " of type " + std::to_string(c.value.getInternalType()));
    bool ok = !c.intOk;
    EXPECT_EQ(c.value.toInt(&ok), c.asInt);
    EXPECT_EQ(ok, c.intOk);
    ok = !c.uintOk;
    EXPECT_EQ(c.value.toUint32(&ok), c.asUint);
    EXPECT_EQ(ok, c.uintOk);
  }
  // A refused number still comes as a variant of the target type, holding 0.
  bool ok = true;
  KVR_Variant refused = KVR_Variant(3000000000u).toVariant(KVR_Variant::IntType, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(refused.getInternalType(), KVR_Variant::IntType);
  EXPECT_EQ(refused.toInt(), 0);
  // The success flag is optional.
  EXPECT_EQ(KVR_Variant(7u).toInt(), 7);
}

TEST(KVR_VariantTest, TextForms) {
  struct Case {
    KVR_Variant value;
    std::string text;
  };
  const Case cases[] = {
      {KVR_Variant(true), "true"},
      {KVR_Variant(false), "false"},
      {KVR_Variant(-42), "-42"},
      {KVR_Variant(4000000000u), "4000000000"},
      {KVR_Variant(static_cast<unsigned char>(65)), "A"},
      {KVR_Variant(static_cast<unsigned short>(513)), "513"},
      {KVR_Variant((1ULL << 32) + 5), "4294967301"},
      {KVR_Variant(0.1), "0.1"},
      {KVR_Variant(1234567.0), "1.23457e+06"},
      {KVR_Variant("plain"), "plain"},
      {KVR_Variant(KVR_DayMonth{24, 12}), "24/12"},
      {KVR_Variant(KVR_DoWoM{1, 2, 3}), "Monday/2 week /3"},
      {KVR_Variant(KVR_DoWoM{0, 5, 10}), "Sunday/5 week /10"},
      {KVR_Variant(KVR_DoWoM{9, 1, 1}), "9/1 week /1"},
      {KVR_Variant(Bytes{0x0A, 0xFF}), "0aff"},
      {KVR_Variant(KVR_HostAddress(192, 168, 1, 10)), "192.168.1.10"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(c.value.toString(&ok), c.text);
    EXPECT_TRUE(ok) << c.text;
    ok = false;
    EXPECT_EQ(c.value.toWString(&ok), KVR_WString(c.text)) << c.text;
    EXPECT_TRUE(ok) << c.text;
  }
  KVR_Variant wide = KVR_Variant(7).toVariant(KVR_Variant::WStringType);
  EXPECT_EQ(wide.getInternalType(), KVR_Variant::WStringType);
  EXPECT_EQ(wide.toWString(), KVR_WString("7"));
  // A wide string keeps its characters (its narrow text cannot); a byte
  // string widens byte by byte.
  EXPECT_EQ(KVR_Variant(KVR_WString(u"a\u20ACb")).toString(), "a?b");
  EXPECT_EQ(KVR_Variant(KVR_WString(u"\u20AC")).toWString(), KVR_WString(u"\u20AC"));
  EXPECT_EQ(KVR_Variant(std::string("\xE9")).toWString(), KVR_WString(u"\u00E9"));
}

TEST(KVR_VariantTest, ConversionsOutsideTheMatrixFail) {
  struct Case {
    KVR_Variant value;
    KVR_Variant::VariantType target;
  };
  const Case cases[] = {
      {KVR_Variant(1), KVR_Variant::BoolType},
      {KVR_Variant(1u), KVR_Variant::DoubleType},
      {KVR_Variant(1), KVR_Variant::UInt64Type},
      {KVR_Variant("1"), KVR_Variant::ByteArrayType},
      {KVR_Variant(KVR_WString("1")), KVR_Variant::IntType},
      {KVR_Variant(Bytes{1}), KVR_Variant::UInt32Type},
      {KVR_Variant(KVR_DayMonth{1, 2}), KVR_Variant::DoWoMType},
      {KVR_Variant(5), KVR_Variant::NamedVariantType},
      {KVR_Variant(5), KVR_Variant::HostAddressType},
      {KVR_Variant(), KVR_Variant::StringType},
  };
  for (const Case& c : cases) {
    bool ok = true;
    KVR_Variant result = c.value.toVariant(c.target, &ok);
    EXPECT_FALSE(ok) << c.value.getInternalType() << " -> " << c.target;
    EXPECT_FALSE(result.isValid()) << c.value.getInternalType() << " -> " << c.target;
  }
  bool ok = true;
  EXPECT_EQ(KVR_Variant(5).to_KVR_DayMonth(&ok), KVR_DayMonth{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(KVR_Variant(5).to_KVR_DoFoM(&ok), KVR_DoWoM{});
  EXPECT_FALSE(ok);
  EXPECT_TRUE(KVR_Variant(5).toByteArray(&ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(KVR_Variant(5).to_KVR_HostAddress(&ok).isValid());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(KVR_Variant(5).to_KVR_StringVariant(&ok).isValid());
  EXPECT_FALSE(ok);
  EXPECT_EQ(KVR_Variant(5).toDouble(&ok), 0.0);
  EXPECT_FALSE(ok);
}

TEST(KVR_VariantTest, HostAddressConvertsToItsNumberOnlyWhenIpv4) {
  KVR_HostAddress address(10, 0, 0, 1);
  KVR_Variant variant(address);
  bool ok = false;
  EXPECT_EQ(variant.toUint32(&ok), 0x0A000001u);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(variant.to_KVR_HostAddress(&ok) == address);
  EXPECT_TRUE(ok);

  KVR_Variant none{KVR_HostAddress()};
  EXPECT_EQ(none.toUint32(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(none.toString(), "Invalid Address");
}

TEST(KVR_VariantTest, EqualityComparesTypeThenValue) {
  EXPECT_TRUE(KVR_Variant() == KVR_Variant());
  EXPECT_FALSE(KVR_Variant() != KVR_Variant());
  EXPECT_FALSE(KVR_Variant() == KVR_Variant(0));
  EXPECT_TRUE(KVR_Variant() != KVR_Variant(0));
  EXPECT_FALSE(KVR_Variant(5) == KVR_Variant(5u));
  EXPECT_TRUE(KVR_Variant(5) != KVR_Variant(5u));

  struct Case {
    KVR_Variant a, b;
    bool equal;
  };
  const Case cases[] = {
      {KVR_Variant(5), KVR_Variant(5), true},
      {KVR_Variant(5), KVR_Variant(6), false},
      {KVR_Variant(1ULL << 40), KVR_Variant(1ULL << 40 | 1), false},
      {KVR_Variant(2.5), KVR_Variant(2.5), true},
      {KVR_Variant(std::nan("")), KVR_Variant(std::nan("")), false},
      {KVR_Variant("ab"), KVR_Variant(std::string("ab")), true},
      {KVR_Variant("ab"), KVR_Variant("abc"), false},
      {KVR_Variant(Bytes{1, 2}), KVR_Variant(Bytes{1, 2}), true},
      {KVR_Variant(Bytes{1, 2}), KVR_Variant(Bytes{1}), false},
      {KVR_Variant(KVR_DayMonth{1, 2}), KVR_Variant(KVR_DayMonth{1, 3}), false},
      {KVR_Variant(KVR_DoWoM{1, 2, 3}), KVR_Variant(KVR_DoWoM{1, 2, 3}), true},
      {KVR_Variant(KVR_WString(u"\u20AC")), KVR_Variant(KVR_WString(u"?")), false},
      // Addresses compare without their ports.
      {KVR_Variant(KVR_HostAddress(1, 2, 3, 4)), KVR_Variant(KVR_HostAddress(1, 2, 3, 4)), true},
      {KVR_Variant(KVR_NamedVariant(KVR_WString("a"), 1)), KVR_Variant(KVR_NamedVariant(KVR_WString("a"), 1)), true},
      {KVR_Variant(KVR_NamedVariant(KVR_WString("a"), 1)), KVR_Variant(KVR_NamedVariant(KVR_WString("b"), 1)), false},
      {KVR_Variant(KVR_NamedVariant(KVR_WString("a"), 1)), KVR_Variant(KVR_NamedVariant(KVR_WString("a"), 1u)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.toString() << " / " << c.b.toString();
    EXPECT_EQ(c.a != c.b, !c.equal) << c.a.toString() << " / " << c.b.toString();
  }
  KVR_HostAddress withPort(1, 2, 3, 4);
  withPort.setPort(80);
  EXPECT_TRUE(KVR_Variant(withPort) == KVR_Variant(KVR_HostAddress(1, 2, 3, 4)));
}

TEST(KVR_VariantTest, NamedVariantConvertsAsItsValue) {
  KVR_NamedVariant paris(KVR_WString("Paris"), KVR_Variant(3));
  EXPECT_EQ(paris.getName(), KVR_WString("Paris"));
  EXPECT_EQ(paris.getClassName(), "KVR_NamedVariant");

  KVR_Variant choice(paris);
  EXPECT_EQ(choice.getInternalType(), KVR_Variant::NamedVariantType);
  bool ok = false;
  EXPECT_EQ(choice.toInt(&ok), 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(choice.toString(), "3");
  EXPECT_EQ(choice.toUint32(), 3u);

  KVR_Variant copy = choice.toVariant(KVR_Variant::NamedVariantType, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(copy == choice);
  KVR_NamedVariant back = choice.to_KVR_StringVariant(&ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(back == paris);
  EXPECT_EQ(back.getName(), KVR_WString("Paris"));

  // A named variant whose value does not convert fails like its value.
  KVR_Variant named(KVR_NamedVariant(KVR_WString("x"), KVR_Variant(1.5)));
  EXPECT_EQ(named.toInt(&ok), 0);
  EXPECT_FALSE(ok);

  // Assigning a named variant to a variant takes it as a type-10 value.
  KVR_Variant target(9);
  target = paris;
  EXPECT_EQ(target.getInternalType(), KVR_Variant::NamedVariantType);
  EXPECT_TRUE(target == choice);

  KVR_NamedVariant assigned;
  EXPECT_FALSE(assigned.isValid());
  assigned = paris;
  EXPECT_TRUE(assigned == paris);
  EXPECT_FALSE(assigned != paris);
}

TEST(KVR_VariantTest, CopiesOwnTheirValues) {
  KVR_Variant original(std::string("first"));
  KVR_Variant copy(original);
  original = KVR_Variant(Bytes{1, 2, 3});
  EXPECT_EQ(copy.toString(), "first");
  EXPECT_EQ(original.toByteArray(), (Bytes{1, 2, 3}));
  EXPECT_EQ(original.getClassName(), "KVR_Variant");

  original = original;  // self-assignment keeps the value
  EXPECT_EQ(original.toByteArray(), (Bytes{1, 2, 3}));

  // A variant can take a value that lives inside itself.
  KVR_Variant nested(KVR_NamedVariant(KVR_WString("n"), KVR_Variant("inner")));
  const KVR_NamedVariant* inner = *static_cast<const KVR_NamedVariant* const*>(nested.getStoredData());
  nested = *static_cast<const KVR_Variant*>(inner);
  EXPECT_EQ(nested.getInternalType(), KVR_Variant::StringType);
  EXPECT_EQ(nested.toString(), "inner");

  // Built from a slot laid out as getStoredData exposes it.
  KVR_Variant number(0x1234u);
  KVR_Variant fromSlot(KVR_Variant::UInt32Type, number.getStoredData());
  EXPECT_TRUE(fromSlot == number);
  KVR_Variant text("slot");
  KVR_Variant textFromSlot(KVR_Variant::StringType, text.getStoredData());
  EXPECT_EQ(textFromSlot.toString(), "slot");
  EXPECT_NE(*static_cast<const void* const*>(textFromSlot.getStoredData()),
            *static_cast<const void* const*>(text.getStoredData()));
}

TEST(KVR_VariantTest, ManagersComeBackAfterTheLastVariantDies) {
  // Each scope may be the registry's last user; the next variant rebuilds it.
  for (int round = 0; round < 3; ++round) {
    KVR_Variant value(static_cast<unsigned char>(65 + round));
    EXPECT_EQ(value.toString(), std::string(1, static_cast<char>(65 + round)));
    KVR_Variant fromSlot(KVR_Variant::UCharType, value.getStoredData());
    EXPECT_TRUE(fromSlot == value);
  }
  // A type without a manager class stays invalid.
  const unsigned char slot[8] = {1};
  KVR_Variant unknown(static_cast<KVR_Variant::VariantType>(42), slot);
  EXPECT_FALSE(unknown.isValid());
}

TEST(KVR_VariantTest, RegistrySurvivesThreadsComingAndGoing) {
  // Each thread's variants may be the registry's only users at any moment, so
  // managers are created and deleted under the threads' feet.
  auto work = [](int seed) {
    for (int i = 0; i < 2000; ++i) {
      KVR_Variant number(static_cast<unsigned short>(seed + i));
      KVR_Variant named(KVR_NamedVariant(KVR_WString("n"), number));
      if (named.toUint32() != static_cast<unsigned short>(seed + i)) return false;
      if (KVR_Variant(Bytes{1, 2}).toString() != "0102") return false;
    }
    return true;
  };
  std::vector<std::thread> threads;
  bool results[4] = {};
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = work(t * 1000); });
  for (std::thread& thread : threads) thread.join();
  for (bool result : results) EXPECT_TRUE(result);
}

}  // namespace
