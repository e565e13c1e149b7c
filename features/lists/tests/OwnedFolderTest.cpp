// The owned folder: writes that are whole or nothing, a quit's partial files cleared, the
// files no row names offered back newest first, deletes of every file it is given, and
// files held while the list file is unreadable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "features/lists/OwnedFolder.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

struct FolderFixture : ::testing::Test {
  platform::testing::TempDir dir;
  std::vector<std::string> lines;
  OwnedFolder folder{dir / "ShelfDrops", "shelf", "file", "the shelf",
                     [this](const std::string& l) { lines.push_back(l); }};

  std::filesystem::path written(const std::string& name) {
    const std::string data = name;
    auto made = folder.write(platform::ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), name);
    EXPECT_TRUE(made) << name;
    return made ? *made : std::filesystem::path{};
  }
  std::filesystem::path byHand(const std::string& name) {
    std::filesystem::create_directories(folder.url);
    std::ofstream(folder.url / name) << name;
    return folder.url / name;
  }
  std::vector<std::string> visible() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder.url))
      if (!e.path().filename().string().starts_with('.')) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(QuotedNamesSummary, NamesThreeThenCountsTheRest) {
  EXPECT_EQ(quotedNamesSummary({}), "");
  EXPECT_EQ(quotedNamesSummary({"a.png"}), "\u2039a.png\u203a");
  EXPECT_EQ(quotedNamesSummary({"a", "b", "c", "d", "e"}),
            "\u2039a\u203a, \u2039b\u203a, \u2039c\u203a and 2 more");
  EXPECT_EQ(quotedNamesSummary({"x\u203ay"}), "\u2039x>y\u203a");
}

TEST_F(FolderFixture, AWriteIsWholeUnderAFreeNameOrNothing) {
  const auto a = written("a.png");
  EXPECT_EQ(a, folder.url / "a.png");
  const std::string again = "other";
  auto taken = folder.write(platform::ByteView(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()),
                            "a.png");
  EXPECT_FALSE(taken) << "a taken name is never replaced";
  std::ifstream in(a);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "a.png");
  for (const auto& e : std::filesystem::directory_iterator(folder.url))
    EXPECT_FALSE(e.path().filename().string().ends_with(".partial")) << "no partial file stays";
}

// Whatever lies in the folder under a given name is deleted for good, whoever put it there;
// a name already gone is no failure.
TEST_F(FolderFixture, EveryGivenFileIsDeletedWhoeverPutItThere) {
  const auto ours = written("Image.png");
  const auto mine = byHand("Notes.txt");
  const auto replaced = written("swap.png");
  std::filesystem::remove(replaced);
  byHand("swap.png");
  std::filesystem::create_directories(folder.url / "Pages");
  std::ofstream(folder.url / "Pages" / "one.txt") << "one";
  const auto kept = written("kept.png");
  folder.deleteFiles({ours, mine, replaced, folder.url / "Pages", folder.url / "gone.png"});
  EXPECT_EQ(visible(), (std::vector<std::string>{"kept.png"}));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(dir / "share")) << "nothing goes to a Trash";
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(FolderFixture, AFileThatCannotBeDeletedStaysAndSaysItComesBack) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes anything";
  const auto a = written("a.png"), b = written("b.png"), c = written("c.png");
  ::chmod(folder.url.c_str(), 0555);
  folder.deleteFiles({a});
  folder.deleteFiles({b, c});
  ::chmod(folder.url.c_str(), 0755);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Halvo shelf: could not delete 1 file from ShelfDrops (\u2039a.png\u203a): "));
  EXPECT_TRUE(lines[0].ends_with("; it stays and comes back to the shelf at the next launch"));
  EXPECT_TRUE(lines[1].starts_with("Halvo shelf: could not delete 2 files from ShelfDrops"));
  EXPECT_TRUE(lines[1].ends_with("; they stay and come back to the shelf at the next launch"));
  EXPECT_TRUE(std::filesystem::exists(a) && std::filesystem::exists(b) && std::filesystem::exists(c));
}

TEST_F(FolderFixture, LaunchClearsPartialsAndOffersBackUnlistedFilesNewestFirst) {
  for (const char* p : {".1.partial", ".2.partial"}) byHand(p);
  const auto old = byHand("old.png"), b = byHand("b.png"), a = byHand("a.png");
  byHand("listed.png");
  byHand(".hidden");
  const auto t = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(old, t - std::chrono::hours(2));
  std::filesystem::last_write_time(a, t);
  std::filesystem::last_write_time(b, t);
  folder.clearPartials();
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo shelf: cleared 2 files a quit left half written in ShelfDrops"}));
  EXPECT_EQ(folder.unlistedFiles({"listed.png"}), (std::vector<std::filesystem::path>{a, b, old}))
      << "newest first, equal dates by name; hidden files never come back";
  OwnedFolder absent = folder;
  absent.url = dir / "none";
  EXPECT_TRUE(absent.unlistedFiles({}).empty());
}

TEST_F(FolderFixture, HeldFilesWaitWhileTheListIsUnreadableAndUnedited) {
  std::ofstream(dir / "shelf.json") << "broken";
  StoredList list(dir / "shelf.json", "shelf", "file", "the shelf", [] {
    return std::optional<platform::Result<std::string, RowProblem>>(std::string("[]"));
  }, {}, [](const std::string&) {});
  (void)list.load([](const nlohmann::json&, std::size_t) { return std::nullopt; });
  const auto a = written("a.png");
  HeldFiles held;
  held.release({a}, folder, list);
  held.release({a}, folder, list);
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_EQ(held.files, (std::vector<std::filesystem::path>{a}));
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo shelf: kept 1 file on disk (\u2039a.png\u203a) until the shelf is "
                                             "next edited, while shelf.json stays as it is"}));
  list.changed(false);
  const auto b = written("b.png");
  held.release({b}, folder, list);
  EXPECT_FALSE(std::filesystem::exists(b)) << "once edited, released files go at once";
}

}  // namespace
}  // namespace halvo
