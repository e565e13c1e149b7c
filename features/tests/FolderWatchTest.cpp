// The Downloads folder's own watch on a real folder: entries made, renamed and removed are
// the folder's events, and the folder going is its own; writes into a file already there
// are not (a growing download is the poll's to follow, not a read per chunk).
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "features/downloads/FolderWatch.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::downloads {
namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, HearsTheFoldersEntriesAndNotWritesIntoThem) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::testing::TempDir home;
  const fs::path folder = home / "Downloads";
  fs::create_directories(folder);
  std::vector<unsigned> heard;
  auto watch = inotifyFolderWatch(loop)(folder, [&](unsigned events) { heard.push_back(events); });
  ASSERT_TRUE(watch.has_value());
  // The kernel queues an event before the call that caused it returns, so one idle turn reads it.
  const auto after = [&](auto&& change) {
    heard.clear();
    change();
    loop.runUntilIdle();
    unsigned all = 0;
    for (unsigned e : heard) all |= e;
    return all;
  };

  EXPECT_EQ(after([&] { std::ofstream(folder / "film.mkv.part") << "first chunk"; }), FolderEvent::write) << "a new entry";
  EXPECT_EQ(after([&] {
              std::ofstream grow(folder / "film.mkv.part", std::ios::app);
              for (int i = 0; i < 8; ++i) grow << "another chunk" << std::flush;
            }),
            0u)
      << "chunks written into a file already there";
  EXPECT_EQ(after([&] { fs::permissions(folder / "film.mkv.part", fs::perms::owner_read); }), 0u) << "a file's mode";
  EXPECT_EQ(after([&] { fs::rename(folder / "film.mkv.part", folder / "film.mkv"); }), FolderEvent::write) << "a rename";
  EXPECT_EQ(after([&] { fs::remove(folder / "film.mkv"); }), FolderEvent::write) << "a removal";
  EXPECT_EQ(after([&] { fs::rename(folder, home / "Elsewhere"); }) & FolderEvent::rename, FolderEvent::rename)
      << "the folder moved";
}

}  // namespace
}  // namespace halvo::downloads
