// The pause and fold step files: written with sorted keys, read with every check, and
// never touched when they do not read.
#include <gtest/gtest.h>

#include <fstream>

#include "vault/sync/SyncStepFiles.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

using namespace halvo;
namespace fs = std::filesystem;

namespace {

struct SyncStepFilesTest : ::testing::Test {
  PosixSyncLogDisk disk;
  fs::path folder = halvo::testing::freshFolder() / "state";
  SyncFoldRecord fold{1, "e01", Bytes(16, 1), Bytes(16, 2), 3, Bytes(16, 9), std::nullopt, 5};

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
  auto merged = fold;
  merged.mergedInto = fold.accountVaultId;
  ASSERT_TRUE(merged.write(disk, folder));
  EXPECT_TRUE(SyncFoldRecord::read(disk, path).record->isMerged());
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
  auto all = SyncFoldRecord::readAll(disk, folder);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_LT(all[0].first, all[1].first);
}
