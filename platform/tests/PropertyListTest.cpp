#include <gtest/gtest.h>

#include <cmath>

#include "platform/PropertyList.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {
Clock::WallTime at(long long ns) { return Clock::WallTime(std::chrono::nanoseconds(ns)); }
}  // namespace

TEST(PropertyList, JsonRoundTripKeepsEveryKind) {
  const PlistDict nested{{"k", PlistValue(PlistArray{1, 2.5, "x"})}};
  const std::vector<PlistValue> cases{
      true,
      false,
      0,
      std::int64_t{-9'000'000'000'000'000'000},
      1.0,  // must stay a double, not become the integer 1
      -0.25,
      HUGE_VAL,
      -HUGE_VAL,
      "",
      "text with \"quotes\" and ünïcode",
      Bytes{},
      Bytes{0x00, 0xff, 0x10},
      at(1'767'225'600'123'456'789),  // 2026-01-01T00:00:00.123456789Z
      at(-1'500'000'000),             // before the epoch
      PlistArray{},
      PlistDict{},
      PlistValue(nested),
      PlistDict{{"$data", "not data, just a key"}},  // looks like a tag
      PlistDict{{"$dict", PlistDict{}}},
      PlistDict{{"$other", 1}},
      PlistDict{{"$data", 1}, {"b", 2}},
  };
  for (const auto& value : cases) {
    SCOPED_TRACE(value.debugDescription());
    auto back = plistFromJsonText(toJsonText(value));
    ASSERT_TRUE(back.has_value()) << sentence(back.error());
    EXPECT_EQ(back->kind(), value.kind());
    EXPECT_EQ(*back, value);
  }
}

TEST(PropertyList, NanSurvivesAndEqualsItself) {
  const PlistValue nan(PlistArray{std::nan("")});
  auto back = plistFromJsonText(toJsonText(nan));
  ASSERT_TRUE(back && back->isArray());
  EXPECT_TRUE(std::isnan(*back->asArray()->at(0).asDouble()));
  EXPECT_EQ(*back, nan);  // or every re-read would look like a change
}

TEST(PropertyList, RejectsWhatIsNoPropertyListAndSaysWhy) {
  const struct {
    const char* text;
    PlistReadError error;
  } cases[] = {
      {"{", PlistReadError::notJson},
      {"{\"a\": null}", PlistReadError::nullValue},
      {"{\"$data\": \"abc\"}", PlistReadError::dataTagWithoutHex},  // odd hex
      {"{\"$date\": \"yesterday\"}", PlistReadError::dateTagWithoutDate},
      {"{\"$date\": \"2026-01-01T00:00:00\"}", PlistReadError::dateTagWithoutDate},  // no zone
      {"{\"$double\": \"huge\"}", PlistReadError::doubleTagWithoutName},
      {"{\"$dict\": 3}", PlistReadError::dictTagWithoutObject},
  };
  for (const auto& c : cases) {
    auto read = plistFromJsonText(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text << ": " << sentence(read.error());
  }
  const auto deep = plistFromJsonText(std::string(300, '[') + std::string(300, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), PlistReadError::tooDeep);
  EXPECT_EQ(sentence(PlistReadError::nullValue), "null is not a property-list value");
}

TEST(PropertyList, PlainJsonReadsAsTheNaturalKinds) {
  auto v = plistFromJsonText(R"({"b": true, "i": 3, "d": 3.0, "s": "3", "a": [1]})");
  ASSERT_TRUE(v && v->isDictionary());
  const auto& d = *v->asDictionary();
  EXPECT_TRUE(d.at("b").isBool());
  EXPECT_EQ(d.at("i").asInteger(), 3);
  EXPECT_EQ(d.at("d").asDouble(), 3.0);
  EXPECT_FALSE(d.at("d").asInteger());
  EXPECT_EQ(*d.at("s").asString(), "3");
  EXPECT_TRUE(d.at("a").isArray());
}

TEST(PropertyList, EqualityIsKindStrict) {
  EXPECT_NE(PlistValue(1), PlistValue(1.0));
  EXPECT_NE(PlistValue(true), PlistValue(1));
  EXPECT_NE(PlistValue("1"), PlistValue(1));
  EXPECT_EQ(PlistValue(PlistArray{1, "a"}), PlistValue(PlistArray{1, "a"}));
  EXPECT_TRUE(PlistValue("literal").isString());  // not taken for a bool
  EXPECT_EQ(PlistValue(2).asNumber(), 2.0);
}

TEST(PropertyList, DebugDescriptionQuotesTexts) {
  EXPECT_EQ(PlistValue("glass!").debugDescription(), "\"glass!\"");
  EXPECT_EQ(PlistValue(PlistDict{{"a", PlistArray{1, true}}, {"b", Bytes{0xab}}}).debugDescription(),
            "{a: [1, true], b: <ab>}");
}

TEST(PropertyList, IsoDates) {
  EXPECT_EQ(isoDate(at(1'767'225'600'000'000'000)), "2026-01-01T00:00:00.000000000Z");
  EXPECT_EQ(parseIsoDate("2026-01-01T00:00:00Z"), at(1'767'225'600'000'000'000));
  EXPECT_EQ(parseIsoDate("2026-01-01T00:00:00.5Z"), at(1'767'225'600'500'000'000));
  EXPECT_FALSE(parseIsoDate("2026-13-01T00:00:00Z"));
  EXPECT_FALSE(parseIsoDate("2026-01-01T00:00:00.Z"));
}
