// The file-icon cache: one read per path however many ask, views rebuilt when an icon
// lands, the cache emptied whole by the 65th icon, and the desktop theme's lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include "notch/faces/FileIcons.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "platform/FileIconTheme.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace fs = std::filesystem;

std::shared_ptr<const ImageBitmap> fileIconsSolid(std::uint32_t argb, int side = 8) {
  auto b = std::make_shared<ImageBitmap>();
  b->width = b->height = side;
  b->pixels.assign(static_cast<std::size_t>(side * side), argb);
  return b;
}

struct FileIconsFixture {
  ui::test::ManualExecutor queue, main;
  std::vector<std::string> reads;
  std::set<std::string> missing;
  FileIcons icons{[this](const std::string& path) -> std::shared_ptr<const ImageBitmap> {
                    reads.push_back(path);
                    return missing.contains(path) ? nullptr : fileIconsSolid(0xFFFF0000);
                  },
                  queue, main};
  void land() {
    queue.runAll();
    main.runAll();
  }
};

TEST(FileIcons, ManyAsksOfOnePathReadItOnceAndEveryViewShowsTheIcon) {
  FileIconsFixture f;
  // Two icons of one file side by side.
  ui::test::Harness h(HStack(0, {View(FileIcon{"/f/a.txt", 20, &f.icons}), View(FileIcon{"/f/a.txt", 20, &f.icons})}),
                  {40, 20});
  h.settle();
  EXPECT_TRUE(f.icons.isReading("/f/a.txt"));
  EXPECT_LT(h.pixel(10, 10).r, 0.99) << "the placeholder is not the icon";
  f.land();
  h.settle();
  EXPECT_EQ(f.reads, std::vector<std::string>{"/f/a.txt"});
  EXPECT_FALSE(f.icons.isReading("/f/a.txt"));
  for (double x : {10.0, 30.0}) {
    const auto c = h.pixel(x, 10);
    EXPECT_GT(c.r, 0.95) << x;
    EXPECT_LT(c.g, 0.05) << x;
  }
}

TEST(FileIcons, AFileWithNoIconKeepsThePlaceholderAndIsReadAgainWhenAskedAgain) {
  FileIconsFixture f;
  f.missing.insert("/gone");
  EXPECT_EQ(f.icons.icon(std::string("/gone")), nullptr);
  f.land();
  EXPECT_EQ(f.icons.count(), 0u);
  EXPECT_EQ(f.icons.icon(std::string("/gone")), nullptr);
  f.land();
  EXPECT_EQ(f.reads.size(), 2u);
}

TEST(FileIcons, NoFileSchedulesNothing) {
  FileIconsFixture f;
  EXPECT_EQ(f.icons.icon(std::nullopt), nullptr);
  EXPECT_EQ(f.icons.icon(std::string()), nullptr);
  EXPECT_TRUE(f.queue.empty());
  ui::test::Harness h(View(FileIcon{std::nullopt, 20, &f.icons}), {20, 20});
  h.settle();
  EXPECT_TRUE(f.queue.empty());
}

TEST(FileIcons, The65thIconEmptiesTheCacheLeavingOnlyItself) {
  FileIconsFixture f;
  auto path = [](int i) { return "/f/" + std::to_string(i); };
  for (int i = 0; i < 64; ++i) f.icons.icon(path(i));
  f.land();
  ASSERT_EQ(f.icons.count(), 64u);
  ASSERT_NE(f.icons.icon(path(0)), nullptr);
  f.icons.icon(path(64));
  f.land();
  EXPECT_EQ(f.icons.count(), 1u);
  EXPECT_NE(f.icons.kept(path(64)), nullptr);
  for (int i : {0, 1, 63}) EXPECT_EQ(f.icons.kept(path(i)), nullptr) << i;
  // The emptied paths read again only when asked, and land beside the newcomer.
  const auto readsBefore = f.reads.size();
  f.land();
  EXPECT_EQ(f.reads.size(), readsBefore);
  EXPECT_EQ(f.icons.icon(path(0)), nullptr);
  f.land();
  EXPECT_EQ(f.reads.size(), readsBefore + 1);
  EXPECT_EQ(f.icons.count(), 2u);
}

TEST(FileIcons, AReadThatLandsAfterTheCacheIsGoneIsDropped) {
  ui::test::ManualExecutor queue, main;
  {
    FileIcons icons([](const std::string&) { return fileIconsSolid(0xFF00FF00); }, queue, main);
    icons.icon(std::string("/f/x"));
  }
  queue.runAll();
  EXPECT_NO_FATAL_FAILURE(main.runAll());
}

TEST(FileIcons, AnIconLandsOnlyOnTheMainLoopsThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is a debug build's";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::RunLoop loop;
  platform::RunLoop::setMain(&loop);
  FileIconsFixture f;
  f.icons.icon(std::string("/f/a"));
  f.queue.runAll();
  EXPECT_DEATH(
      {
        std::thread off([&] { f.main.runAll(); });
        off.join();
      },
      "off the main loop's thread");
  // On the loop's own thread it lands.
  f.main.runAll();
  EXPECT_NE(f.icons.kept("/f/a"), nullptr);
  platform::RunLoop::setMain(nullptr);
#endif
}

// A small theme folder: the nearest size wins, an inherited theme fills in, names in order.
TEST(FileIcons, ThemeLookupTakesTheNearestSizeAndFollowsInheritance) {
  const fs::path base = fs::temp_directory_path() / ("halvo-icons-" + std::to_string(::getpid()));
  fs::remove_all(base);
  auto write = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  };
  write(base / "Mine/index.theme",
        "[Icon Theme]\nName=Mine\nInherits=Base\nDirectories=16x16/mimetypes,48x48/mimetypes\n\n"
        "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
  write(base / "Base/index.theme", "[Icon Theme]\nName=Base\nDirectories=scalable/mimetypes\n\n"
                                   "[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  write(base / "Mine/16x16/mimetypes/text-plain.png", "x");
  write(base / "Mine/48x48/mimetypes/text-plain.png", "x");
  write(base / "Base/scalable/mimetypes/text-x-generic.svg", "x");
  const platform::IconTheme theme("Mine", {base.string()});
  EXPECT_EQ(theme.lookup({"text-plain"}, 40), (base / "Mine/48x48/mimetypes/text-plain.png").string());
  EXPECT_EQ(theme.lookup({"text-plain"}, 18), (base / "Mine/16x16/mimetypes/text-plain.png").string());
  EXPECT_EQ(theme.lookup({"text-x-special", "text-x-generic"}, 64),
            (base / "Base/scalable/mimetypes/text-x-generic.svg").string());
  // Names that would leave the theme folder are never looked up.
  EXPECT_EQ(theme.lookup({"../Base/scalable/mimetypes/text-x-generic"}, 64), std::nullopt);
  EXPECT_EQ(theme.lookup({"nothing-here"}, 64), std::nullopt);
  fs::remove_all(base);
}

// The desktop's own theme gives a text file an icon of the asked size.
TEST(FileIcons, TheDesktopThemeGivesATextFileItsIcon) {
  const fs::path file = fs::temp_directory_path() / ("halvo-icon-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << "hello\n";
  EXPECT_FALSE(platform::fileIconNames(file.string()).empty());
  auto icon = readDesktopFileIcon(file.string(), FileIcons::kPixels);
  fs::remove(file);
  ASSERT_NE(icon, nullptr) << "no icon theme on this machine has a text icon";
  EXPECT_EQ(icon->width, FileIcons::kPixels);
  EXPECT_EQ(readDesktopFileIcon(file.string(), FileIcons::kPixels), nullptr) << "a file that is gone has no icon";
}

// An icon for a name alone: the type its extension gives (nothing is read from the disk),
// plain data when it gives none; the cache keys the type, not the name.
TEST(FileIcons, AFileNameGivesTheIconOfItsTypeWithoutAFile) {
  struct Case {
    const char* name;
    const char* key;
    const char* icon;  // one of the names the type offers
  };
  const Case cases[] = {
      {"quarterly plan.PDF", "file.pdf", "application-pdf"},
      {"beach.jpg", "file.jpg", "image-jpeg"},
      {"notes.txt", "file.txt", "text-plain"},
      {"archive.tar.gz", "file.gz", "application-gzip"},
      {"README", "file", "application-octet-stream"},
      {".profile", "file", "application-octet-stream"},
      {"odd.", "file", "application-octet-stream"},
      {"a/b/../c.txt", "file.txt", "text-plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileIcons::typeKey(c.name), c.key);
    const auto names = platform::fileTypeIconNames(FileIcons::typeKey(c.name));
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(c.icon)), names.end()) << names.size() << " names";
  }
  // Nothing by that name need exist: the theme still has an icon for the type.
  EXPECT_FALSE(fs::exists("file.txt"));
  auto icon = readDesktopFileTypeIcon("file.txt", FileIcons::kPixels);
  ASSERT_NE(icon, nullptr) << "no icon theme on this machine has a text icon";
  EXPECT_EQ(icon->width, FileIcons::kPixels);
}

}  // namespace
}  // namespace halvo
