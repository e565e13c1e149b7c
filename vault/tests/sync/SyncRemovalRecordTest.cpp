/*
 * Exercises the removal record both as a value and as a file on disk. A record is made from a
 * vault binding and a failure, encoded, saved under a name derived from the vault id, then read
 * back alone or with the folder's other records. The tests pin three rules: the local ids are
 * stored only when a local vault id is given, a record already on disk is never overwritten by a
 * later save, and reading refuses a record whose ids, version or file name do not fit together.
 * Files that must look wrong are written directly, past save.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

struct SyncRemovalRecordTest : ::testing::Test {
  PosixSyncLogDisk disk;
  fs::path folder = halvo::testing::freshFolder() / "state";
  VaultBinding binding;
  SyncRemovalRecordTest() {
    binding.account = "a@example.com";
    binding.vaultId = Bytes(16, 0xa1);
    binding.deviceId = Bytes(16, 0xd1);
    binding.epoch = 3;
  }
  // Only the action varies between tests; the fixed texts contain neither "local" nor "action", so
  // searching the encoded record for those words finds keys and not values.
  SyncFailure failure(std::optional<SyncAction> action) {
    SyncFailure f;
    f.row = 40;
    f.sentence = "This Mac was removed.";
    f.action = action;
    f.what = "device removed";
    f.why = "signed removal";
    f.tail = ", cleared";
    f.serverCode = SyncServerErrorCode::device_removed;
    return f;
  }
  void writeFile(const std::string& name, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << text;
  }
};

// The local vault id decides: given, it and the local device id (if any) are kept; absent,
// neither is.
TEST_F(SyncRemovalRecordTest, TheLocalVaultIdDecidesWhetherTheLocalIdsAreKept) {
  struct Case {
    const char* name;
    std::optional<Bytes> localVault, localDevice;
    bool kept;
  };
  const std::vector<Case> cases{
      {"none", std::nullopt, std::nullopt, false},
      {"both", Bytes(16, 0x11), Bytes(16, 0x12), true},
      {"a lone device id", std::nullopt, Bytes(16, 0x12), false},
      // Kept, and read back as it was written, so its clearing can end.
      {"a lone vault id", Bytes(16, 0x11), std::nullopt, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // All four cases share one vault id and so one file name. As save keeps a record that is
    // already there, without this the second case would read back the first one's record.
    fs::remove_all(folder);
    auto made = SyncRemovalRecord::make(binding, failure(SyncAction::setUpThisMacAgain), test.localVault,
                                        test.localDevice);
    EXPECT_EQ(made.action, "Set up this Mac again");
    EXPECT_EQ(made.localVaultId, test.kept ? test.localVault : std::nullopt);
    EXPECT_EQ(made.localDeviceId, test.kept ? test.localDevice : std::nullopt);
    // An id that is not kept leaves no key at all in the text, not an empty one.
    EXPECT_EQ(made.encoded().find("local") != std::string::npos, test.kept);
    ASSERT_TRUE(made.save(disk, folder));
    auto back = SyncRemovalRecord::read(disk, folder, SyncRemovalRecord::fileName(binding.vaultId));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, made);
  }
  EXPECT_EQ(SyncRemovalRecord::make(binding, failure(std::nullopt), std::nullopt, std::nullopt).encoded().find("action"),
            std::string::npos);
  EXPECT_EQ(SyncRemovalRecord::fileName(binding.vaultId), "sync-removal-" + hexString(binding.vaultId) + ".json");
}

TEST_F(SyncRemovalRecordTest, SaveKeepsAnEarlierRecordAndReadAllFindsEveryFile) {
  auto first = SyncRemovalRecord::make(binding, failure(std::nullopt), std::nullopt, std::nullopt);
  ASSERT_TRUE(first.save(disk, folder));
  // Same vault id, so the same file name: save answers true although it leaves the first sentence
  // in place.
  auto second = first;
  second.sentence = "other";
  ASSERT_TRUE(second.save(disk, folder));
  EXPECT_EQ(SyncRemovalRecord::read(disk, folder, SyncRemovalRecord::fileName(binding.vaultId))->sentence,
            first.sentence);

  // The expected order is by file name: the 0x01 id gives "01...", the fixture's id "a1...", and
  // "broken" comes after both.
  auto other = first;
  other.vaultId = Bytes(16, 0x01);
  writeFile(SyncRemovalRecord::fileName(other.vaultId), other.encoded());
  writeFile("sync-removal-broken.json", "{");
  // The content is a good record, so it is the name alone that keeps this file out of the three.
  writeFile(".sync-removal-tmp.json", first.encoded());
  auto all = SyncRemovalRecord::readAll(disk, folder);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, SyncRemovalRecord::fileName(other.vaultId));
  EXPECT_TRUE(all[0].second);
  EXPECT_EQ(all[1].first, SyncRemovalRecord::fileName(binding.vaultId));
  EXPECT_EQ(all[2].first, "sync-removal-broken.json");
  // A file that does not decode is still listed, with no record beside its name, so the caller
  // learns that it exists.
  EXPECT_FALSE(all[2].second);
}

TEST_F(SyncRemovalRecordTest, ReadRefusesWhatTheClearingCouldNotFinish) {
  // With both local ids set this record is readable as it stands, so each row below fails for its
  // one change.
  auto base = SyncRemovalRecord::make(binding, failure(std::nullopt), Bytes(16, 0x11), Bytes(16, 0x12));
  const std::string name = SyncRemovalRecord::fileName(binding.vaultId);
  struct Row {
    const char* why;
    std::function<void(SyncRemovalRecord&)> change;
    std::string file;
  };
  const std::vector<Row> rows = {
      {"local device alone", [](auto& r) { r.localVaultId.reset(); }, name},
      {"short local device id", [](auto& r) { r.localDeviceId = Bytes(15, 1); }, name},
      {"local vault is the synced one", [&](auto& r) { r.localVaultId = binding.vaultId; }, name},
      {"short device id", [](auto& r) { r.deviceId = Bytes(15, 1); }, name},
      {"version 2", [](auto& r) { r.v = 2; }, name},
      {"under another vault's name", [](auto&) {}, SyncRemovalRecord::fileName(Bytes(16, 0x77))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    auto r = base;
    row.change(r);
    // Written directly because save would keep the previous row's file; five of the six rows use
    // the same name, and the stream replaces its content.
    writeFile(row.file, r.encoded());
    EXPECT_FALSE(SyncRemovalRecord::read(disk, folder, row.file));
  }
  // A missing "tail" does not decode; missing optional keys do.
  EXPECT_FALSE(SyncRemovalRecord::decode(viewOf(std::string(
      R"({"account":"a","deviceId":"AQ==","epoch":1,"row":1,"sentence":"s","v":1,"vaultId":"AQ==","what":"w","why":"y"})"))));
  auto bare = SyncRemovalRecord::decode(viewOf(std::string(
      R"({"account":"a","deviceId":"AQ==","epoch":1,"row":1,"sentence":"s","tail":"","v":1,"vaultId":"AQ==","what":"w","why":"y","x":2})")));
  // "AQ==" is a single byte and "x" an unknown key, and decode takes both: the 16-byte id length
  // is checked by read, not here.
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->action || bare->localVaultId || bare->localDeviceId);
}

}  // namespace
}  // namespace halvo
