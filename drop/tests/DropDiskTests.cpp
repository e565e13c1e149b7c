/*
 * Exercises the disk helpers against a real file system: cleaning names, finding free ones,
 * measuring space, writing the quarantine attribute and moving files to a Trash. The name-cleaning
 * test is pure string work, while the others share a fixture that gives each test its own
 * temporary folder. Within those tests the order of steps matters, since files made by earlier
 * lines decide what later calls return.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drop/disk/DropDisk.hpp"
#include "platform/Trash.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

TEST(DropDisk, SafeFileNames) {
  struct Row {
    std::string in, out;
  };
  // Separators turn into underscores, invisible and control characters vanish, and dots or spaces
  // at the ends are trimmed; if nothing is left the name is "file". The last row keeps its
  // extension: 251 + 4 bytes make 255.
  std::vector<Row> rows = {
      {"a/b:c", "a_b_c"},
      {"x/\u065Fy", "x_y"},  // a separator under a combining mark is still a separator
      {"report\u2215" "2024.pdf", "report_2024.pdf"},
      {"invoice\uFF0Epdf", "invoice_pdf"},
      {"..hidden", "hidden"},
      {" report.pdf. ", "report.pdf"},
      {"....", "file"},
      {"   ", "file"},
      {"", "file"},
      {".", "file"},
      {"..", "file"},
      {"a\u200Db", "ab"},
      {"a\u202Eb", "ab"},
      {"a\u00ADb", "ab"},
      {"a\tb c", "ab c"},
      {std::string("a\0b", 3), "ab"},
      {"e\u0301te", "\u00E9te"},  // composed
      {"caf\xE9.txt", "caf\uFFFD.txt"},  // not UTF-8: repaired, never passed through
      {std::string(300, 'x') + ".pdf", std::string(251, 'x') + ".pdf"},
  };
  for (const Row& row : rows) EXPECT_EQ(PosixDropDisk::safeFileName(row.in), row.out) << row.in;
  std::string twoByte;
  for (int i = 0; i < 200; ++i) twoByte += "\u00E9";
  std::string fitted = PosixDropDisk::safeFileName(twoByte);
  // 400 bytes of two-byte letters are cut to 127 whole ones; a 255th byte would be half a letter.
  EXPECT_EQ(fitted.size(), 254u);
  std::string longExtension = "name." + std::string(17, 'e');
  std::string cut = PosixDropDisk::fitFileName(std::string(250, 'n') + "." + std::string(17, 'e'));
  EXPECT_EQ(cut.size(), 255u);
  // An extension this long is not preserved: the 268 bytes are simply cut at the end, leaving all
  // 250 n's, the dot and four e's.
  EXPECT_EQ(cut.substr(0, 250), std::string(250, 'n'));
}

class DropDiskFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char templ[] = "/tmp/halvo-disk-XXXXXX";
    folder_ = mkdtemp(templ);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // The temporary stream closes at the end of the statement, so the file is on disk when this
  // returns.
  void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
  fs::path folder_;
};

TEST_F(DropDiskFolder, FreeNames) {
  EXPECT_EQ(PosixDropDisk{}.uniqueURL(folder_, "photo.jpg"), folder_ / "photo.jpg");
  // uniqueURL only proposes a name, so each answer has to be created before the next number comes
  // up.
  touch("photo.jpg");
  EXPECT_EQ(PosixDropDisk{}.uniqueURL(folder_, "photo.jpg"), folder_ / "photo 2.jpg");
  touch("photo 2.jpg");
  EXPECT_EQ(PosixDropDisk{}.uniqueURL(folder_, "photo.jpg"), folder_ / "photo 3.jpg");
  touch("notes");
  EXPECT_EQ(PosixDropDisk{}.uniqueURL(folder_, "notes"), folder_ / "notes 2");
  touch("archive.tar.gz");
  // The number goes before the last extension only.
  EXPECT_EQ(PosixDropDisk{}.uniqueURL(folder_, "archive.tar.gz"), folder_ / "archive.tar 2.gz");
  // A name that fills 255 bytes: every numbered form fits back to it, so the last resort.
  std::string full = std::string(251, 'f') + ".jpg";
  // Adding " 2" would make 257 bytes, and shortening the stem to fit drops it again.
  touch(full);
  fs::path last = PosixDropDisk{}.uniqueURL(folder_, full);
  EXPECT_LE(last.filename().string().size(), 255u);
  // The last resort starts with 36 characters and a space, at index 36.
  EXPECT_EQ(last.filename().string().substr(36, 1), " ");
  std::ofstream(last) << "fits";
  EXPECT_TRUE(fs::exists(last));
}

TEST_F(DropDiskFolder, FreeSpaceOfTheNearestExistingFolder) {
  auto space = PosixDropDisk{}.freeSpace(folder_ / "not" / "yet");
  ASSERT_TRUE(space);
  EXPECT_GT(space->freeBytes, 0);
  EXPECT_FALSE(space->name.empty());
  EXPECT_EQ(PosixDropDisk{}.freeSpace(folder_)->name, space->name);
}

TEST_F(DropDiskFolder, QuarantineValueAndAttribute) {
  // 1,700,000,000 is 6553f100 in hex; the extra 900 ms show that the time is cut to whole seconds,
  // not rounded up to 6553f101.
  auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) + std::chrono::milliseconds(900);
  EXPECT_EQ(DropQuarantine::value("Halvo", at, "ID"), "0083;6553f100;Halvo;ID");
  touch("saved.bin");
  fs::path saved = folder_ / "saved.bin";
  auto failed = DropQuarantine::apply(saved, "Halvo", at);
  if (failed && failed->find("Operation not supported") != std::string::npos) GTEST_SKIP() << "no user attributes on /tmp";
  ASSERT_FALSE(failed) << *failed;
  auto first = DropQuarantine::read(saved);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("0083;6553f100;Halvo;"));
  // The fixed part, "0083;6553f100;Halvo;", is 20 characters and the event id 36.
  EXPECT_EQ(first->size(), 20u + 36u);
  ASSERT_FALSE(DropQuarantine::apply(saved, "Halvo", at));
  EXPECT_NE(*DropQuarantine::read(saved), *first);  // a new event id each time
  // A link: Linux refuses user attributes on it, and the target stays unmarked.
  touch("target.bin");
  fs::create_symlink(folder_ / "target.bin", folder_ / "link");
  auto onLink = DropQuarantine::apply(folder_ / "link", "Halvo", at);
  ASSERT_TRUE(onLink);
  EXPECT_TRUE(onLink->starts_with("setxattr failed ("));
  EXPECT_FALSE(DropQuarantine::read(folder_ / "target.bin"));
  // A missing file reads as no value, just like an unmarked one.
  EXPECT_FALSE(DropQuarantine::read(folder_ / "none"));
}

TEST_F(DropDiskFolder, TrashKeepsWhereTheFileCameFrom) {
  touch("gone.txt");
  touch("other");
  // A data folder inside the fixture's keeps the user's own Trash out of it, and TearDown clears
  // it.
  fs::path data = folder_ / "data";
  auto now = std::chrono::system_clock::now();
  auto first = platform::moveToTrash(folder_ / "gone.txt", data, now);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, data / "Trash/files/gone.txt");
  EXPECT_FALSE(fs::exists(folder_ / "gone.txt"));
  std::ifstream info(data / "Trash/info/gone.txt.trashinfo");
  std::string text((std::istreambuf_iterator<char>(info)), {});
  EXPECT_NE(text.find("[Trash Info]\nPath=" + (folder_ / "gone.txt").string() + "\nDeletionDate="), std::string::npos);
  touch("gone.txt");
  auto second = platform::moveToTrash(folder_ / "gone.txt", data, now);
  ASSERT_TRUE(second);
  // On a clash the number follows the whole name, unlike uniqueURL's "photo 2.jpg".
  EXPECT_EQ(*second, data / "Trash/files/gone.txt.2");
  EXPECT_EQ(platform::moveToTrash(folder_ / "missing", data, now).error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace halvo
