// The pause and fold step files: written with sorted keys, read with every check, and
// never touched when they do not read.
#include <gtest/gtest.h>

#include <fstream>

#include "vault/sync/SyncStepFiles.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

using namespace halvo;
namespace fs = std::filesystem;

namespace {

// Checks two record types on a real disk, and then the helper that removes their files. A record
// is written, read back and compared; damaged copies are then put under the expected name and must
// come back as unreadable, a separate answer from none. The removal test swaps the disk for one
// that forwards to the real one but can fail the unlink or the flush, so each way a removal can
// end is reached. The fixture supplies the disk, the folder and one sound fold record that the
// tests copy and alter.
struct SyncStepFilesTest : ::testing::Test {
  PosixSyncLogDisk disk;
  fs::path folder = halvo::testing::freshFolder() / "state";
  SyncFoldRecord fold{1, "e01", Bytes(16, 1), Bytes(16, 2), 3, Bytes(16, 9), std::nullopt, 5};

  // Bypasses the records' own write, so a test can place content they might refuse. The folder is
  // created first because ofstream makes no directories, and the temporary stream closes at the
  // end of its statement, so the next read sees the whole text.
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << text;
  }
};

}  // namespace

TEST_F(SyncStepFilesTest, ThePauseRecordAndItsChecks) {
  SyncPauseRecord pause{1, "e01", Bytes(16, 7), Bytes(16, 8), 1234};
  EXPECT_EQ(SyncPauseRecord::read(disk, folder, pause.vaultId).kind, SyncFileRead<SyncPauseRecord>::Case::none);
  ASSERT_TRUE(pause.write(disk, folder));
  EXPECT_EQ(pause.encoded().substr(0, 12), R"({"account":")");
  auto read = SyncPauseRecord::read(disk, folder, pause.vaultId);
  ASSERT_EQ(read.kind, SyncFileRead<SyncPauseRecord>::Case::found);
  EXPECT_EQ(*read.record, pause);
  auto name = SyncPauseRecord::fileName(pause.vaultId);
  // Each copy breaks one thing: a first field of 2, an empty account, and an id that no longer
  // matches the file name, which stays the one built from pause.vaultId.
  for (const auto& bad : {SyncPauseRecord{2, "e01", Bytes(16, 7), Bytes(16, 8), 1}, SyncPauseRecord{1, "", Bytes(16, 7), Bytes(16, 8), 1},
                          SyncPauseRecord{1, "e01", Bytes(16, 6), Bytes(16, 8), 1}}) {
    put(name, bad.encoded());
    EXPECT_EQ(SyncPauseRecord::read(disk, folder, pause.vaultId).kind, SyncFileRead<SyncPauseRecord>::Case::unreadable);
    EXPECT_TRUE(fs::exists(folder / name));  // left where it is
  }
}

TEST_F(SyncStepFilesTest, TheFoldRecordAndItsChecks) {
  ASSERT_TRUE(fold.write(disk, folder));
  auto path = folder / SyncFoldRecord::fileName(fold.localVaultId);
  auto read = SyncFoldRecord::read(disk, path);
  ASSERT_EQ(read.kind, SyncFileRead<SyncFoldRecord>::Case::found);
  EXPECT_FALSE(read.record->isMerged());
  EXPECT_EQ(fold.encoded().find("mergedInto"), std::string::npos);
  // The file name comes from localVaultId, which the copy keeps, so this write replaces the first
  // file and the same path then reads as merged.
  auto merged = fold;
  merged.mergedInto = fold.accountVaultId;
  ASSERT_TRUE(merged.write(disk, folder));
  EXPECT_TRUE(SyncFoldRecord::read(disk, path).record->isMerged());
  // One broken rule per copy: an epoch of zero, both vault ids equal, and a merge target of
  // sixteen 3s that matches no id in the record.
  auto zeroEpoch = fold, sameVault = fold, third = fold;
  zeroEpoch.localEpoch = 0;
  sameVault.accountVaultId = fold.localVaultId;
  third.mergedInto = Bytes(16, 3);
  for (const auto& bad : {zeroEpoch, sameVault, third}) {
    put(path.filename().string(), bad.encoded());
    EXPECT_EQ(SyncFoldRecord::read(disk, path).kind, SyncFileRead<SyncFoldRecord>::Case::unreadable);
  }
  put(SyncFoldRecord::fileName(Bytes(16, 4)), fold.encoded());  // copied under another name
  EXPECT_EQ(SyncFoldRecord::read(disk, folder / SyncFoldRecord::fileName(Bytes(16, 4))).kind,
            SyncFileRead<SyncFoldRecord>::Case::unreadable);
  put("other.json", "{}");
  put("sync-fold-x.txt", "{}");
  // Two of the four files count, and both are unreadable by now, so readAll reports damaged
  // records instead of dropping them. The other two miss either the name prefix or the .json
  // ending.
  auto all = SyncFoldRecord::readAll(disk, folder);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_LT(all[0].first, all[1].first);
}

namespace {

// The real disk, with the unlink or the folder flush made to fail and every flush counted.
class RecordRemovalDisk final : public SyncLogDisk {
 public:
  bool unlinkFails = false, folderSyncFails = false;
  int folderSyncs = 0;
  int createExclusive(const fs::path& p) override { return real.createExclusive(p); }
  int openRead(const fs::path& p) override { return real.openRead(p); }
  int openFolder(const fs::path& p) override { return real.openFolder(p); }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return real.write(fd, b, n); }
  std::int64_t read(int fd, std::uint8_t* b, std::size_t n) override { return real.read(fd, b, n); }
  // Failures are negative errno values, as the disk interface returns them; the removal result
  // carries the positive EIO.
  int sync(int fd) override {
    ++folderSyncs;
    return folderSyncFails ? -EIO : real.sync(fd);
  }
  int close(int fd) override { return real.close(fd); }
  int rename(const fs::path& a, const fs::path& b) override { return real.rename(a, b); }
  int unlink(const fs::path& p) override { return unlinkFails ? -EPERM : real.unlink(p); }
  int makeFolder(const fs::path& p) override { return real.makeFolder(p); }
  int removeTree(const fs::path& p) override { return real.removeTree(p); }
  bool exists(const fs::path& p) override { return real.exists(p); }
  std::vector<std::string> list(const fs::path& f) override { return real.list(f); }

 private:
  PosixSyncLogDisk real;
};

}  // namespace

TEST_F(SyncStepFilesTest, ARecordFileIsRemovedDurablyOrSaysWhyNot) {
  using C = SyncRecordRemoval::Case;
  RecordRemovalDisk faulty;
  const fs::path file = folder / "sync-paused-00.json";
  // Nothing there: removed, and nothing flushed.
  EXPECT_EQ(removeRecordFile(faulty, file).kind, C::removed);
  EXPECT_EQ(faulty.folderSyncs, 0);

  put("sync-paused-00.json", "{}");
  faulty.unlinkFails = true;
  // A failed unlink changed nothing in the folder, so no flush follows.
  EXPECT_EQ(removeRecordFile(faulty, file).kind, C::stayed);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(faulty.folderSyncs, 0);

  faulty.unlinkFails = false;
  faulty.folderSyncFails = true;
  // The unlink worked but its flush did not: the file is gone from view, yet the removal might not
  // survive a crash, hence a result of its own.
  const SyncRecordRemoval unflushed = removeRecordFile(faulty, file);
  EXPECT_EQ(unflushed.kind, C::folderSyncFailed);
  ASSERT_TRUE(unflushed.error);
  EXPECT_EQ(unflushed.error->code, EIO);
  EXPECT_FALSE(fs::exists(file));

  put("sync-paused-00.json", "{}");
  faulty.folderSyncFails = false;
  // The failed flush above was counted too, so the counter restarts before exactly one is
  // expected.
  faulty.folderSyncs = 0;
  EXPECT_EQ(removeRecordFile(faulty, file), SyncRecordRemoval{});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(faulty.folderSyncs, 1);
}
