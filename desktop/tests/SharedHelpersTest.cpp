#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <filesystem>

#include "desktop/SharedHelpers.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using namespace std::chrono_literals;

// The user's locale says the unit, short; the largest whole unit between the two times is
// the one said.
TEST(SharedHelpers, RelativeTimes) {
  const auto now = platform::Clock::WallTime(1'800'000'000s);
  const struct {
    const char* locale;
    platform::Clock::Duration offset;
    const char* text;
  } cases[] = {
      {"en_US", -59s, "now"},
      {"en_US", 59s, "now"},
      {"en_US", -61s, "1 min. ago"},
      {"en_US", 2h, "in 2 hr."},
      {"en_US", -72h, "3 days ago"},
      {"en_US", -(72h + 23h), "3 days ago"},
      {"en_US", -10 * 24h, "1 wk. ago"},
      {"de_DE", -59s, "now"},
      {"de_DE", -61s, "vor 1 Min."},
      {"de_DE", 2h, "in 2 Std."},
      {"fr_FR", -72h, "il y a 3\u00A0j"},  // a no-break space
  };
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale before = icu::Locale::getDefault();
  for (const auto& c : cases) {
    icu::Locale::setDefault(icu::Locale(c.locale), status);
    EXPECT_EQ(relativeAgo(now + c.offset, now), c.text) << c.locale << " " << c.offset.count();
  }
  icu::Locale::setDefault(before, status);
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
