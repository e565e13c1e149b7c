/*
 * Drives FolderListing through a fake stat, a fake list function and a fake clock, to see when
 * kept names are served and when a folder is listed again. FakeFolders holds that world, and the
 * functions it hands out read it at call time, so an edit between two names() calls is what the
 * second call sees. Scans put beginScan and endScan around names() calls and then look at what is
 * still kept. The last test uses the real disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "features/agents/FolderListing.hpp"
#include "features/tests/AgentTestSupport.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// A folder world the test drives: stamps, kinds, listings and the clock.
struct FakeFolders {
  struct Entry {
    std::int64_t stamp = 1;
    platform::Clock::WallTime modified{};
    bool directory = true;
    bool listable = true;
    std::vector<std::string> names{"a.jsonl"};
  };
  std::map<std::string, Entry> entries;
  platform::Clock::WallTime now = platform::Clock::WallTime(1'700'000'000s);
  // Counts calls of the list function, failed ones included; fewer lists than names() calls means
  // kept names were served.
  int lists = 0;

  // The functions capture this, so the FakeFolders has to outlive the listing and must not be
  // moved.
  FolderListing make() {
    return FolderListing(
        [this](const std::string& p) -> std::optional<PathStat> {
          auto it = entries.find(p);
          if (it == entries.end()) return std::nullopt;
          return PathStat{it->second.modified, 0, it->second.directory, it->second.stamp};
        },
        [this](const std::string& p) -> std::optional<std::vector<std::string>> {
          ++lists;
          auto it = entries.find(p);
          if (it == entries.end() || !it->second.listable) return std::nullopt;
          return it->second.names;
        },
        [this] { return now; });
  }
  void add(const std::string& p, double modifiedSecondsAgo = 100) {
    // The age is taken from the fake clock as it stands now. A path not yet in the map gets an
    // entry with the defaults above.
    entries[p].modified = now - std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(modifiedSecondsAgo));
  }
};

TEST(FolderListingTest, WhenTheKeptNamesServe) {
  struct Case {
    const char* name;
    double modifiedAgo;  // before the first listing
    double later;        // seconds to the second call (negative: the clock went back)
    bool touched;        // the stamp moved between the calls
    int lists;           // listings made by both calls
  };
  // Names listed at 0 s still serve at 59.9 s but not at 60 s. A folder changed 1 s before its
  // listing is listed again although its stamp stands still; at 3 s it is not.
  const Case cases[] = {
      {"unchanged, 10 s later", 100, 10, false, 1},
      {"60 s later", 100, 60, false, 2},
      {"59.9 s later", 100, 59.9, false, 1},
      {"modified 1 s before the listing", 1, 10, false, 2},
      {"modified 3 s before the listing", 3, 10, false, 1},
      {"the stamp moved", 100, 1, true, 2},
      {"the clock went back", 100, -5, false, 2},
  };
  for (const auto& c : cases) {
    FakeFolders world;
    world.add("/p", c.modifiedAgo);
    auto listing = world.make();
    const auto first = listing.names("/p");
    world.now += std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(c.later));
    // The modified time stays as it was, so the stamp alone (1, then 2) causes the second listing.
    if (c.touched) world.entries["/p"].stamp = 2;
    const auto second = listing.names("/p");
    EXPECT_EQ(world.lists, c.lists) << c.name;
    EXPECT_EQ(first, second) << c.name;
    ASSERT_TRUE(second) << c.name;
  }
}

TEST(FolderListingTest, NoFolderOrAFailedListingGivesNoneAndForgets) {
  FakeFolders world;
  world.add("/p");
  world.add("/file");
  world.entries["/file"].directory = false;
  auto listing = world.make();
  // The folder has to be kept first, or the later checks that it was forgotten would prove
  // nothing.
  ASSERT_TRUE(listing.names("/p"));
  EXPECT_TRUE(listing.keeps("/p"));
  EXPECT_FALSE(listing.names("/file"));
  EXPECT_FALSE(listing.names("/missing"));

  world.entries["/p"].directory = false;  // replaced by a file
  EXPECT_FALSE(listing.names("/p"));
  EXPECT_FALSE(listing.keeps("/p"));

  world.entries["/p"].directory = true;
  ASSERT_TRUE(listing.names("/p"));
  // Without a new stamp the kept names would serve and the failing list function would not be
  // reached.
  world.entries["/p"].stamp = 9;
  world.entries["/p"].listable = false;
  EXPECT_FALSE(listing.names("/p"));
  EXPECT_FALSE(listing.keeps("/p")) << "a listing function that fails drops the entry";
}

TEST(FolderListingTest, AScanKeepsOnlyTheFoldersItAskedFor) {
  FakeFolders world;
  for (auto p : {"/a", "/b", "/c"}) world.add(p);
  auto listing = world.make();
  for (auto p : {"/a", "/b", "/c"}) (void)listing.names(p);
  listing.endScan();
  EXPECT_EQ(listing.keptCount(), 3u) << "no scan in progress: nothing is forgotten";

  listing.beginScan();
  (void)listing.names("/a");
  (void)listing.names("/b");
  listing.endScan();
  EXPECT_TRUE(listing.keeps("/a"));
  EXPECT_TRUE(listing.keeps("/b"));
  EXPECT_FALSE(listing.keeps("/c"));

  // This scan asks for neither /a nor /b, so its end drops them and the count goes from 2 to 0.
  listing.beginScan();
  (void)listing.names("/gone");  // asked, but no folder: still nothing kept for it
  listing.endScan();
  EXPECT_EQ(listing.keptCount(), 0u);
}

TEST(FolderListingTest, PathStatOfARealFolderAndFile) {
  halvo::testing::TempAgentHome home;
  const auto file = home.root / "f.txt";
  halvo::testing::writeText(file, "12345");
  const auto dir = PathStat::of(home.root.string());
  const auto f = PathStat::of(file.string());
  ASSERT_TRUE(dir && f);
  EXPECT_TRUE(dir->isDirectory);
  EXPECT_FALSE(f->isDirectory);
  EXPECT_EQ(f->size, 5);
  // On a real file the stamp is the modification time in nanoseconds.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(f->modified.time_since_epoch()).count(), f->stamp);
  EXPECT_FALSE(PathStat::of((home.root / "none").string()));
  FolderListing live;
  auto names = live.names(home.root.string());
  ASSERT_TRUE(names);
  EXPECT_NE(std::find(names->begin(), names->end(), "f.txt"), names->end());
}

}  // namespace
