#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "desktop/SharedHelpers.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using namespace std::chrono_literals;

TEST(SharedHelpers, RelativeTimes) {
  const auto now = platform::Clock::WallTime(1'800'000'000s);
  EXPECT_EQ(relativeAgo(now - 59s, now), "now");
  EXPECT_EQ(relativeAgo(now + 59s, now), "now");
  EXPECT_EQ(relativeAgo(now - 61s, now), "1 min. ago");
  EXPECT_EQ(relativeAgo(now + 2h, now), "in 2 hr.");
  EXPECT_EQ(relativeAgo(now - 72h, now), "3 days ago");
}

TEST(SharedHelpers, HoverHapticsAreSpacedAndSwitchable) {
  auto defaults = platform::UserDefaults::inMemory();
  platform::ManualClock clock;
  int ticks = 0;
  HoverHaptics haptics(*defaults, clock, [&] { ++ticks; });
  EXPECT_TRUE(haptics.play());
  clock.advance(30ms);
  EXPECT_FALSE(haptics.play());
  clock.advance(70ms);
  EXPECT_TRUE(haptics.play());
  EXPECT_EQ(ticks, 2);
  defaults->set("hoverHaptics", "loud");
  clock.advance(1s);
  EXPECT_TRUE(haptics.play());
  defaults->set("hoverHaptics", false);
  clock.advance(1s);
  EXPECT_FALSE(haptics.play());
  EXPECT_EQ(ticks, 3);
}

TEST(SharedHelpers, HexAndPng) {
  EXPECT_EQ(lenientDataFromHex("<de ad\nbe ef>"), (platform::Bytes{0xde, 0xad, 0xbe, 0xef}));
  EXPECT_EQ(lenientDataFromHex("abcdef1"), (platform::Bytes{0xab, 0xcd, 0xef}));
  EXPECT_EQ(lenientDataFromHex("a"), std::nullopt);
  EXPECT_EQ(lenientDataFromHex("<>"), std::nullopt);
  const platform::Bytes pixel = {255, 0, 0, 255, 0, 0, 255, 128};
  auto png = pngData(2, 1, platform::view(pixel));
  ASSERT_TRUE(png);
  EXPECT_EQ((platform::Bytes(png->begin(), png->begin() + 4)), (platform::Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(pngData(3, 1, platform::view(pixel)), std::nullopt);
}

TEST(SharedHelpers, FoldersAreMadeOnFirstUse) {
  const auto root = std::filesystem::temp_directory_path() / ("halvo-helpers-" + std::to_string(::getpid()));
  platform::Paths paths(root);
  const auto approvals = approvalsFolder(paths);
  EXPECT_EQ(approvals.filename(), "approvals");
  EXPECT_TRUE(std::filesystem::is_directory(approvals));
  EXPECT_EQ(shelfDropsFolder(paths).parent_path(), appSupportFolder(paths));
  std::filesystem::remove_all(root);
}
