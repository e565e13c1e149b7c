/*
 * Checks the built-in changelog for its size, its strict newest-first order and the shape of each
 * entry, then ties its first entry to the version the program reports. Adding a release means a
 * new entry at the front, and the count and newest version and date below change with it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "desktop/ChangelogEntry.hpp"
#include "desktop/UpdateChecker.hpp"

using namespace halvo;

namespace {
// Splits a version into integers so vectors compare by number: 3.5.10 gives {3, 5, 10}, above {3,
// 5, 9}, while as text "3.5.10" sorts below "3.5.9". A part that does not start with a number
// makes stoi throw.
std::vector<int> parts(const std::string& v) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = v.find('.', start);
    // On the last part dot is npos; the huge length is cut at the string's end by substr.
    out.push_back(std::stoi(v.substr(start, dot - start)));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}
}  // namespace

TEST(Changelog, NewestFirstAndWellFormed) {
  const auto& all = ChangelogEntry::all();
  ASSERT_EQ(all.size(), 78u);
  EXPECT_EQ(all.front().version, "6.6.0");
  EXPECT_EQ(all.front().date, "Oct 22, 2026");
  EXPECT_EQ(all.back().version, "3.3.0");
  std::size_t longest = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& e = all[i];
    EXPECT_EQ(parts(e.version).size(), 3u) << e.version;
    if (i > 0) {
      // Strictly less, so a repeated version fails as well as a misplaced one.
      EXPECT_LT(parts(e.version), parts(all[i - 1].version)) << e.version;
    }
    EXPECT_GE(e.points.size(), 1u) << e.version;
    EXPECT_LE(e.points.size(), 10u) << e.version;
    for (const auto& p : e.points) EXPECT_TRUE(p.ends_with(".")) << e.version << ": " << p;
    longest = std::max(longest, e.points.size());
  }
  EXPECT_EQ(longest, 10u);
  auto find = [&](const std::string& v) { return *std::find_if(all.begin(), all.end(), [&](auto& e) { return e.version == v; }); };
  EXPECT_EQ(find("3.5.10").headline, find("3.5.9").headline);
  EXPECT_EQ(find("3.5.10").points.size(), 1u);
}

// What's new shows the program's version over the newest notes: they must be the same one.
TEST(Changelog, TheNewestEntryIsTheProgramsOwnVersion) {
  EXPECT_EQ(ChangelogEntry::all().front().version, UpdateChecker::currentVersion());
}
