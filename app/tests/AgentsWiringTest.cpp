// The agents' wiring reads the quota warnings' stored holds: an entry of another type is
// dropped on its own, and a record that is no dictionary holds nothing.
#include "app/AgentsWiring.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(AgentsWiringWarnedUntil, KeepsTheNumbersAndDropsTheRest) {
  platform::PlistDict dict;
  dict["zeruzi.five.80"] = platform::PlistValue(1'700'000'000.5);
  dict["codex.week.pace"] = platform::PlistValue(std::int64_t{1'700'000'100});
  dict["zeruzi.five.95"] = platform::PlistValue(std::string("soon"));
  const auto warned = AgentsWiring::warnedUntil(platform::PlistValue(std::move(dict)));
  ASSERT_TRUE(warned);
  EXPECT_EQ(*warned, (std::map<std::string, double>{{"codex.week.pace", 1'700'000'100.0}, {"zeruzi.five.80", 1'700'000'000.5}}));
}

TEST(AgentsWiringWarnedUntil, NoDictionaryHoldsNothing) {
  EXPECT_FALSE(AgentsWiring::warnedUntil(platform::PlistValue(std::string("x"))));
  const auto empty = AgentsWiring::warnedUntil(platform::PlistValue(platform::PlistDict{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace halvo
