/*
 * Builds islands on hand-driven frame drivers and checks that a housing width that isn't finite is
 * refused and logged, and that running one island's driver leaves the other's model still.
 */
#include "kit/ShellIsland.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

TEST(ShellIslandTest, InfiniteHousingWidthDrawsNothingUntilASurfaceComes) {
  // The log collector exists before the island, because the refusal is written during
  // construction.
  platform::testing::LogLines log;
  ShellIsland island(std::make_unique<ManualFrameDriver>(), false, std::numeric_limits<double>::infinity(), 32);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Halvo island: refused a housing width of inf (not finite); "
                                                "drawing nothing until a surface is presented"});
  EXPECT_EQ(island.model()->widthSpring().value(), 0);
  EXPECT_TRUE(island.model()->frame.peek().isEmpty);
  EXPECT_EQ(island.model()->housing.peek().radius, 10);
}

TEST(ShellIslandTest, EachIslandRunsOnItsOwnLoop) {
  auto a = std::make_unique<ManualFrameDriver>();
  auto b = std::make_unique<ManualFrameDriver>();
  // The plain pointers are taken before ownership moves into the islands, and they are valid for
  // as long as those live.
  auto* da = a.get();
  auto* db = b.get();
  ShellIsland one(std::move(a), false, 200, 32);
  ShellIsland two(std::move(b), false, 200, 32);
  one.model()->present(400, 100, 20);
  two.model()->present(400, 100, 20);
  da->stop();
  db->run(1.0 / 60, 3);
  EXPECT_GT(two.model()->widthSpring().value(), 186);
  EXPECT_EQ(one.model()->widthSpring().value(), 186);
  EXPECT_TRUE(db->running);
}

}  // namespace
}  // namespace halvo
