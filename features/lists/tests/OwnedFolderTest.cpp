// The owned folder: writes that are whole or nothing, a quit's partial files cleared, the
// files no row names offered back newest first, deletes of what it wrote (anything else
// goes to the Trash), and files held while the list file is unreadable.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
                     [this](const std::string& l) { lines.push_back(l); }, dir / "share", {}};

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
  EXPECT_TRUE(folder.wrote(a));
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

TEST_F(FolderFixture, OnlyWhatItWroteIsDeletedAnythingElseGoesToTheTrash) {
  const auto ours = written("Image.png");
  const auto mine = byHand("Notes.txt");
  // A file the folder wrote, later replaced by hand under the same name, is the user's.
  const auto replaced = written("swap.png");
  std::filesystem::remove(replaced);
  byHand("swap.png");
  folder.deleteFiles({ours, mine, replaced, folder.url / "gone.png"});
  EXPECT_TRUE(visible().empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "share" / "Trash" / "files" / "Notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "share" / "Trash" / "files" / "swap.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "share" / "Trash" / "files" / "Image.png"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Halvo shelf: moved 2 files from ShelfDrops to the Trash (\u2039Notes.txt\u203a, \u2039swap.png\u203a): the "
            "shelf did not write them");
}

// A file system that hands a freed inode to the next new file: every file is inode 7 of one
// device. `coarse` also gives every file one change time (a clock of whole ticks, for files
// made in one tick); `unmarked` keeps no extended attributes.
struct ReusedInodes {
  const char* what;
  bool coarse;
  bool unmarked;
};

struct FolderOnReusedInodes : FolderFixture, ::testing::WithParamInterface<ReusedInodes> {
  void SetUp() override {
    folder.look = [how = GetParam()](const std::filesystem::path& f) {
      auto file = lookAtFile(f);
      if (!file) return file;
      file->device = 1;
      file->inode = 7;
      if (how.coarse) file->changedNs = 1;
      if (how.unmarked) file->mark.clear();
      return file;
    };
  }
  bool inTrash(const std::string& name) const { return std::filesystem::exists(dir / "share" / "Trash" / "files" / name); }
};

TEST_P(FolderOnReusedInodes, AFileReplacedUnderANameItWroteGoesToTheTrash) {
  // Same name, same size, and on this file system the same inode.
  const auto replaced = written("swap.png");
  std::filesystem::remove(replaced);
  byHand("swap.png");
  EXPECT_FALSE(folder.wrote(replaced));
  // A tool's file the folder took on, then replaced the same way.
  const auto made = byHand("made.zip");
  folder.adopt(made);
  ASSERT_TRUE(folder.wrote(made));
  std::filesystem::remove(made);
  byHand("made.zip");
  const auto ours = written("ours.png");
  folder.deleteFiles({replaced, made, ours});
  EXPECT_TRUE(visible().empty());
  EXPECT_TRUE(inTrash("swap.png"));
  EXPECT_TRUE(inTrash("made.zip"));
  EXPECT_FALSE(inTrash("ours.png")) << "what it wrote, untouched, is deleted";
}

INSTANTIATE_TEST_SUITE_P(Disks, FolderOnReusedInodes,
                         ::testing::Values(ReusedInodes{"Marked", false, false}, ReusedInodes{"MarkedCoarseClock", true, false},
                                           ReusedInodes{"NoAttributes", false, true}),
                         [](const auto& row) { return std::string(row.param.what); });

TEST_F(FolderFixture, ALedgerOfInodesAloneStillLoadsAndItsFilesGoToTheTrash) {
  // What an earlier launch wrote: a name and an inode, nothing to tell a reused inode by.
  const auto old = byHand("old.png");
  struct stat st {};
  ASSERT_EQ(::lstat(old.c_str(), &st), 0);
  std::ofstream(folder.url / OwnedFolder::kLedgerName)
      << "{\"old.png\":" << st.st_ino << ",\"kept.png\":" << st.st_ino << "}";
  EXPECT_FALSE(folder.wrote(old));
  const auto ours = written("ours.png");
  EXPECT_TRUE(folder.wrote(ours)) << "a ledger of the old kind takes new entries";
  folder.deleteFiles({old, ours});
  EXPECT_TRUE(visible().empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "share" / "Trash" / "files" / "old.png")) << "trashed, never deleted";
  EXPECT_FALSE(std::filesystem::exists(dir / "share" / "Trash" / "files" / "ours.png"));
  std::ifstream in(folder.url / OwnedFolder::kLedgerName);
  const auto ledger = nlohmann::json::parse(in);
  EXPECT_EQ(ledger.value("kept.png", nlohmann::json()), nlohmann::json(st.st_ino))
      << "an old entry stays as an older launch reads it";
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
  EXPECT_TRUE(folder.wrote(a)) << "what stays is still the folder's own";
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
