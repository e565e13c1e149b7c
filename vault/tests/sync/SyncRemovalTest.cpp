// A Mac the service calls removed: believed only with a signed removal in the log, and
// then its copy cleared through the removal record (a locked keychain keeps the record
// and the next run finishes); without one sync stops and nothing is cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vault/VaultBinding.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncRemoval.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using testing::SyncMac;
using testing::SyncStandIn;

struct SyncRemovalExplainTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  const Bytes vault = Bytes(16, 0xa1);
  SyncMac a{server, clock, vault, Bytes(16, 0x20), 0x31};
  SyncMac b{server, clock, vault, Bytes(16, 0x30), 0x41};

  void SetUp() override {
    a.session.words.timeZone = "UTC";
    b.session.words.timeZone = "UTC";
    ASSERT_TRUE(testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, *VaultKey::make(1, Bytes(32, 0x4b)),
                          *SyncRecoveryMaterial::fromRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x5e))),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName())));
    auto state = testing::runSync(loop, readWholeLog(a.session, vault, "test"))->state;
    SyncEntryBody body = SyncEntryBody::make(vault, 1, state.headHash,
                                             SyncPayload::addDevice(proofOfPossession(b.keys, vault, b.deviceId), 1,
                                                                    Bytes(16, 0x77)),
                                             1000);
    server.seedVault(vault, SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &a.keys.signing}}).json());
  }
};

TEST_F(SyncRemovalExplainTest, OnlyASignedRemovalIsBelieved) {
  auto unsigned_ = testing::runSync(loop, explainRemoval(b.session, vault, b.deviceId));
  EXPECT_EQ(unsigned_.row, 7);
  EXPECT_EQ(unsigned_.action, SyncAction::copyDiagnostics);
  EXPECT_EQ(b.lines.back(), "Halvo Codes: removal refused (server said device_removed, no signed entry)");

  clock.setWall(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'772'323'200'000)));  // 1 Mar 2026
  auto state = testing::runSync(loop, readWholeLog(a.session, vault, "test"))->state;
  ASSERT_TRUE(testing::runSync(loop, appendToLog(a.session, syncLogAppendName(testing::kSyncAccount, vault, a.deviceId),
                                                 vault, a.deviceId, a.keys, state,
                                                 SyncAppendPrefix::removeOther(b.deviceId), 1)));
  auto removed = testing::runSync(loop, explainRemoval(b.session, vault, b.deviceId));
  EXPECT_EQ(removed.row, 6);
  EXPECT_EQ(removed.sentence, "\"another device\" removed this Mac from your codes on 1 Mar. Its copy was cleared.");
  EXPECT_EQ(removed.action, SyncAction::setUpThisMacAgain);
  EXPECT_EQ(removed.why, "signed log entry seq 2 by " + shortHashHex(a.deviceId));
  EXPECT_EQ(b.lines.back(), removed.logLine());

  // A log that does not verify is no signed removal.
  server.seedVault(vault, *VaultJSON::parse(R"({"seq":4,"body":"AA","sigs":[]})"));
  EXPECT_EQ(testing::runSync(loop, explainRemoval(b.session, vault, b.deviceId)).row, 7);
}

class SyncRemovalCleanupTest : public halvo::testing::VaultStoreTest {
 protected:
  PosixSyncLogDisk disk;
  fs::path root = halvo::testing::freshFolder() / "sync";
  std::vector<std::string> lines;

  void SetUp() override { setUpVault(mac); }
  SyncRemovalOutcome clear(const SyncRemovalRecord& record) {
    SyncRemovalCleanup cleanup{*mac.keys, mac.store, root, root, disk, [this](const std::string& l) { lines.push_back(l); }};
    std::optional<SyncRemovalOutcome> out;
    platform::spawn(loop, cleanup.clear(record), [&](SyncRemovalOutcome o) { out = std::move(o); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(SyncRemovalOutcome{});
  }
};

TEST_F(SyncRemovalCleanupTest, TheCopyIsClearedThroughItsRecordAndALockedKeychainKeepsIt) {
  const VaultBinding binding = *mac.store->binding();
  SyncFailure why;
  why.row = 6;
  why.sentence = "\"another device\" removed this Mac from your codes on 1 Mar. Its copy was cleared.";
  why.action = SyncAction::setUpThisMacAgain;
  why.what = "device removed";
  why.why = "signed log entry seq 2 by 01234567";
  auto record = *SyncRemovalRecord::make(binding, why, std::nullopt, std::nullopt);
  ASSERT_TRUE(record.save(disk, root));
  // What a synced vault leaves: a pending step, an approval book, a setup, its log folder;
  // and another vault's step that must stay.
  auto pending = syncTokenClaimName(binding.account, binding.vaultId, binding.deviceId);
  KeyStoreName book{KeyStoreName::Kind::approvalRecords, binding.account, binding.vaultId, binding.deviceId,
                    std::nullopt, std::nullopt};
  KeyStoreName setup{KeyStoreName::Kind::pendingJoin, binding.account, binding.vaultId, Bytes(16, 0), std::nullopt,
                     std::string("enroll")};
  auto other = syncTokenClaimName(binding.account, Bytes(16, 0xee), binding.deviceId);
  for (const auto& n : {pending, book, setup, other}) mac.keys->put(n, Bytes{'{', '}'});
  fs::create_directories(root / ("sync-log-" + hexString(binding.vaultId)));
  std::ofstream(root / ("sync-log-" + hexString(binding.vaultId)) / "manifest") << "x";

  mac.keys->setMode(InMemoryKeyStore::Mode::locked());
  auto stopped = clear(record);
  ASSERT_TRUE(stopped.stop);
  EXPECT_EQ(stopped.stop->row, SyncFailure::keychainLocked("x").row);
  EXPECT_TRUE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
  EXPECT_TRUE(lines.back().ends_with("; removal record kept, tried again")) << lines.back();

  mac.keys->setMode(InMemoryKeyStore::Mode{});
  auto cleared = clear(record);
  EXPECT_EQ(cleared, SyncRemovalOutcome{}) << (cleared.failures.empty() ? "" : cleared.failures[0]);
  for (const auto& n : {pending, book, setup})
    EXPECT_EQ(mac.keys->read(n).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_EQ(mac.keys->read(other).kind, KeyStoreResult<Bytes>::Case::found);
  EXPECT_FALSE(fs::exists(root / ("sync-log-" + hexString(binding.vaultId))));
  EXPECT_FALSE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
  EXPECT_FALSE(mac.store->binding());
  EXPECT_EQ(lines.back(), "Halvo Codes: this Mac's copy of vault " + shortHashHex(binding.vaultId) +
                              " cleared (approval records, pending requests and setups, log, keys and cache)");
}

}  // namespace
}  // namespace halvo
