// The agents' wiring reads the quota warnings' stored holds: a dictionary of numbers, else
// nothing at all.
#include "app/AgentsWiring.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(AgentsWiringWarnedUntil, KeepsADictionaryOfNumbersAndSetsAsideAnyOther) {
  platform::PlistDict dict;
  dict["zeruzi.five.80"] = platform::PlistValue(1'700'000'000.5);
  dict["codex.week.pace"] = platform::PlistValue(std::int64_t{1'700'000'100});
  const auto warned = AgentsWiring::warnedUntil(platform::PlistValue(dict));
  ASSERT_TRUE(warned);
  EXPECT_EQ(*warned, (std::map<std::string, double>{{"codex.week.pace", 1'700'000'100.0}, {"zeruzi.five.80", 1'700'000'000.5}}));
  // One entry of another type: the whole record is set aside.
  dict["zeruzi.five.95"] = platform::PlistValue(std::string("soon"));
  EXPECT_FALSE(AgentsWiring::warnedUntil(platform::PlistValue(std::move(dict))));
}

TEST(AgentsWiringWarnedUntil, NoDictionaryHoldsNothing) {
  EXPECT_FALSE(AgentsWiring::warnedUntil(platform::PlistValue(std::string("x"))));
  const auto empty = AgentsWiring::warnedUntil(platform::PlistValue(platform::PlistDict{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace halvo
