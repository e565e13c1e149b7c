// A Mac the service calls removed: believed only with a signed removal in the log, and
// then its copy cleared through the removal record (a locked keychain keeps the record
// and the next run finishes); without one sync stops and nothing is cleared.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "vault/tests/KeyStoreAnswer.hpp"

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
    // The failure sentence carries a day, which depends on the time zone; a fixed zone gives the
    // same text on every machine.
    a.session.words.timeZone = "UTC";
    b.session.words.timeZone = "UTC";
    ASSERT_TRUE(testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, *VaultKey::make(1, Bytes(32, 0x4b)),
                          *SyncRecoveryMaterial::fromRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x5e))),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName())));
    auto state = testing::runSync(loop, readWholeLog(a.session, vault, "test"))->state;
    // The entry is chained to the log by the head hash just read, and carries a proof made with
    // b's own keys, while a's key signs the entry.
    SyncEntryBody body = SyncEntryBody::make(vault, 1, state.headHash,
                                             SyncPayload::addDevice(*proofOfPossession(b.keys, vault, b.deviceId), 1,
                                                                    Bytes(16, 0x77)),
                                             1000);
    server.seedVault(vault, SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &a.keys.signing}}).json());
  }
};

TEST_F(SyncRemovalExplainTest, OnlyASignedRemovalIsBelieved) {
  // At this point the log holds b's adding and no removal, so the service's word is all there is:
  // row 7, with diagnostics offered instead of a new setup.
  auto unsigned_ = testing::runSync(loop, explainRemoval(b.session, vault, b.deviceId));
  EXPECT_EQ(unsigned_.row, 7);
  EXPECT_EQ(unsigned_.action, SyncAction::copyDiagnostics);
  EXPECT_EQ(b.lines.back(), "Halvo Codes: removal refused (server said device_removed, no signed entry)");

  // Set before the append so that the removal is dated by it. The value is exactly midnight UTC,
  // so a zone west of it would make the sentence say 28 Feb.
  clock.setWall(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'772'323'200'000)));  // 1 Mar 2026
  auto state = testing::runSync(loop, readWholeLog(a.session, vault, "test"))->state;
  // The state was read again after b was added, so the entry follows seq 1.
  ASSERT_TRUE(testing::runSync(loop, appendToLog(a.session, syncLogAppendName(testing::kSyncAccount, vault, a.deviceId),
                                                 vault, a.deviceId, a.keys, state,
                                                 SyncAppendPrefix::removeOther(b.deviceId), 1)));
  auto removed = testing::runSync(loop, explainRemoval(b.session, vault, b.deviceId));
  EXPECT_EQ(removed.row, 6);
  EXPECT_EQ(removed.sentence, "\"another device\" removed this Mac from your codes on 1 Mar. Its copy was cleared.");
  EXPECT_EQ(removed.action, SyncAction::setUpThisMacAgain);
  // The hash is that of the signer a, not of the removed Mac b.
  EXPECT_EQ(removed.why, "signed log entry seq 2 by " + shortHashHex(a.deviceId));
  EXPECT_EQ(b.lines.back(), removed.logLine());

  // A log that does not verify is no signed removal.
  server.seedVault(vault, *VaultJSON::parse(R"({"seq":4,"body":"AA","sigs":[]})"));
  EXPECT_EQ(testing::runSync(loop, explainRemoval(b.session, vault, b.deviceId)).row, 7);
}

// The key store as it is, except that deleting the items it is told of finds the keychain locked.
class RemovalLockedDeletes final : public CodesKeyStore {
 public:
  // The inner store is held by reference and must outlive this wrapper.
  RemovalLockedDeletes(CodesKeyStore& inner, std::vector<KeyStoreName> locked) : inner_(inner), locked_(std::move(locked)) {}
  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& n) override { return inner_.read(n); }
  Task<KeyStoreWriteResult> write(ByteView b, const KeyStoreName& n) override { return inner_.write(b, n); }
  // Only this call is refused, and only for the listed names; reading, writing and deleteIf reach
  // the inner store even for those, so an item can be seen but not removed.
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& n) override {
    if (std::find(locked_.begin(), locked_.end(), n) != locked_.end()) return keyAnswerReady(KeyStoreWriteResult::locked());
    return inner_.deleteItem(n);
  }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind k) override { return inner_.list(k); }
  Task<KeyStoreCASResult> create(ByteView b, const KeyStoreName& n) override { return inner_.create(b, n); }
  Task<KeyStoreCASResult> replace(ByteView b, const KeyStoreName& n, ByteView e) override { return inner_.replace(b, n, e); }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& n, ByteView e) override { return inner_.deleteIf(n, e); }

 private:
  CodesKeyStore& inner_;
  std::vector<KeyStoreName> locked_;
};

// The vault that setUpVault puts into mac.store is the copy to clear, root holds its log folder
// and removal record, and lines gathers the log lines of all runs in one test.
class SyncRemovalCleanupTest : public halvo::testing::VaultStoreTest {
 protected:
  PosixSyncLogDisk disk;
  fs::path root = halvo::testing::freshFolder() / "sync";
  std::vector<std::string> lines;

  void SetUp() override { setUpVault(mac); }
  // Builds a new cleanup for each call, so a second call knows only what the disk, the key store
  // and the vault store still hold, as a later run of the app would. Passing keys swaps in a key
  // store that fails on chosen items.
  SyncRemovalOutcome clear(const SyncRemovalRecord& record, CodesKeyStore* keys = nullptr) {
    SyncRemovalCleanup cleanup{keys ? *keys : *mac.keys, mac.store, root, disk,
                               [this](const std::string& l) { lines.push_back(l); }};
    std::optional<SyncRemovalOutcome> out;
    platform::spawn(loop, cleanup.clear(record), [&](SyncRemovalOutcome o) { out = std::move(o); });
    // The task uses cleanup and out, which are locals here, so the loop has to drain before this
    // returns. A task that is still waiting fails the check below, and value_or avoids reading an
    // empty optional.
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(SyncRemovalOutcome{});
  }
};

TEST_F(SyncRemovalCleanupTest, TheCopyIsClearedThroughItsRecordAndALockedKeychainKeepsIt) {
  // Copied now, because the store has no binding once the copy is cleared and the names below are
  // still needed then.
  const VaultBinding binding = *mac.store->binding();
  SyncFailure why;
  why.row = 6;
  why.sentence = "\"another device\" removed this Mac from your codes on 1 Mar. Its copy was cleared.";
  why.action = SyncAction::setUpThisMacAgain;
  why.what = "device removed";
  why.why = "signed log entry seq 2 by 01234567";
  auto record = SyncRemovalRecord::make(binding, why, std::nullopt, std::nullopt);
  ASSERT_TRUE(record.save(disk, root));
  // What a synced vault leaves: a pending step, an approval book, a setup, its log folder;
  // and another vault's step that must stay.
  auto pending = syncTokenClaimName(binding.account, binding.vaultId, binding.deviceId);
  KeyStoreName book{KeyStoreName::Kind::approvalRecords, binding.account, binding.vaultId, binding.deviceId,
                    std::nullopt, std::nullopt};
  // Filed under a device id other than this Mac's, and still expected to go with the vault.
  KeyStoreName setup{KeyStoreName::Kind::pendingJoin, binding.account, binding.vaultId, Bytes(16, 0), std::nullopt,
                     std::string("enroll")};
  // Shares the account and device id with the pending step, so the vault id alone is what spares
  // it.
  auto other = syncTokenClaimName(binding.account, Bytes(16, 0xee), binding.deviceId);
  for (const auto& n : {pending, book, setup, other}) mac.keys->put(n, Bytes{'{', '}'});
  // The folder gets a file inside, so removing it has to take its contents too.
  fs::create_directories(root / ("sync-log-" + hexString(binding.vaultId)));
  std::ofstream(root / ("sync-log-" + hexString(binding.vaultId)) / "manifest") << "x";

  // Locks the whole key store, unlike the wrapper above, which refuses only chosen deletes.
  mac.keys->setMode(InMemoryKeyStore::Mode::locked());
  auto stopped = clear(record);
  ASSERT_TRUE(stopped.stop);
  // Only the row is compared, so the "x" given as the step does not matter.
  EXPECT_EQ(stopped.stop->row, SyncFailure::keychainLocked("x").row);
  // The record has to outlast a failed run, since it is what tells the next run that there is
  // clearing left to do.
  EXPECT_TRUE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
  EXPECT_TRUE(lines.back().ends_with("; removal record kept, tried again")) << lines.back();

  // A default mode answers normally again, and the same record is then cleared to the end.
  mac.keys->setMode(InMemoryKeyStore::Mode{});
  auto cleared = clear(record);
  // An empty outcome means no stop and no failures.
  EXPECT_EQ(cleared, SyncRemovalOutcome{}) << (cleared.failures.empty() ? "" : cleared.failures[0]);
  for (const auto& n : {pending, book, setup})
    EXPECT_EQ(keyAnswer(mac.keys->read(n)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_EQ(keyAnswer(mac.keys->read(other)).kind, KeyStoreResult<Bytes>::Case::found);
  EXPECT_FALSE(fs::exists(root / ("sync-log-" + hexString(binding.vaultId))));
  EXPECT_FALSE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
  EXPECT_FALSE(mac.store->binding());
  EXPECT_EQ(lines.back(), "Halvo Codes: this Mac's copy of vault " + shortHashHex(binding.vaultId) +
                              " cleared (approval records, pending requests and setups, log, keys and cache)");
}

// Every step after the record runs whatever failed before it; stop is the first failure.
TEST_F(SyncRemovalCleanupTest, EveryStepRunsPastAFailedOneAndTheFirstFailureIsShown) {
  const VaultBinding binding = *mac.store->binding();
  // Any failure would do here; its words are not checked.
  auto record = SyncRemovalRecord::make(binding, SyncFailure::syncOffHere(), std::nullopt, std::nullopt);
  KeyStoreName book{KeyStoreName::Kind::approvalRecords, binding.account, binding.vaultId, binding.deviceId,
                    std::nullopt, std::nullopt};
  // A pending request without a slot, reported under its own label in the failures below.
  KeyStoreName bare{KeyStoreName::Kind::pendingRequest, binding.account, binding.vaultId, binding.deviceId,
                    std::nullopt, std::nullopt};
  auto claim = syncTokenClaimName(binding.account, binding.vaultId, binding.deviceId);
  // Differs from book in the device id only.
  KeyStoreName otherBook{KeyStoreName::Kind::approvalRecords, binding.account, binding.vaultId, Bytes(16, 0x44),
                         std::nullopt, std::nullopt};
  for (const auto& n : {book, bare, claim, otherBook}) mac.keys->put(n, Bytes{'{', '}'});
  fs::create_directories(root / ("sync-log-" + hexString(binding.vaultId)));
  // Two of the steps will fail while the claim can still be deleted. mac.keys itself stays
  // unlocked, which lets the last run below succeed without the wrapper.
  RemovalLockedDeletes keys(*mac.keys, {book, bare});

  auto out = clear(record, &keys);
  const std::string locked = "keychain locked (errSecInteractionNotAllowed -25308)";
  // One text per failed step, in the order the steps ran.
  EXPECT_EQ(out.failures, (std::vector<std::string>{"approval records: delete: " + locked,
                                                    "pending-request (no slot): delete: " + locked}));
  // Two steps failed, and stop names the approval records, the earlier one.
  EXPECT_EQ(out.stop, SyncFailure::keychainLocked("clear approval records"));
  // The later steps ran all the same.
  EXPECT_EQ(keyAnswer(mac.keys->read(claim)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_FALSE(fs::exists(root / ("sync-log-" + hexString(binding.vaultId))));
  // The binding goes although two key store items remain, so from here only the kept record leads
  // back to them.
  EXPECT_FALSE(mac.store->binding());
  // Only this Mac's approval records go with the vault.
  EXPECT_EQ(keyAnswer(mac.keys->read(otherBook)).kind, KeyStoreResult<Bytes>::Case::found);
  EXPECT_TRUE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
  EXPECT_EQ(lines.back(), "Halvo Codes: this Mac's copy of vault " + shortHashHex(binding.vaultId) +
                              " not fully cleared (approval records: delete: " + locked +
                              "; pending-request (no slot): delete: " + locked + "); removal record kept, tried again");

  // The next run finds the record it kept and finishes.
  auto again = clear(record);
  // The steps that were already done find nothing left to remove, and that does not count as a
  // failure.
  EXPECT_EQ(again, SyncRemovalOutcome{});
  EXPECT_FALSE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
}

// A lane that holds its work until the test runs it.
class RemovalHeldLane final : public platform::Executor {
 public:
  // Nothing runs on post, so a test can look at the state between the handing over of work and its
  // running.
  void post(std::function<void()> work) override { held_.push_back(std::move(work)); }
  std::size_t waiting() const { return held_.size(); }
  // The list is moved out before it is run: work that posts more work then adds to held_ and not
  // to the vector being looped over, and waits for the next runAll.
  void runAll() {
    auto work = std::move(held_);
    // A moved-from vector has unspecified content, so it is emptied explicitly.
    held_.clear();
    for (auto& w : work) w();
  }

 private:
  std::vector<std::function<void()>> held_;
};

// The log folder goes on the log store's lane, never inline on the engine's loop: until
// the lane runs, the folder stands and the removal waits; then it finishes as before.
TEST_F(SyncRemovalCleanupTest, TheLogFolderIsRemovedOnTheLogStoresLane) {
  const VaultBinding binding = *mac.store->binding();
  auto record = SyncRemovalRecord::make(binding, SyncFailure::syncOffHere(), std::nullopt, std::nullopt);
  const fs::path folder = root / ("sync-log-" + hexString(binding.vaultId));
  fs::create_directories(folder);
  std::ofstream(folder / "manifest") << "x";
  // Declared before the cleanup, which holds its address, so it is destroyed after it.
  RemovalHeldLane lane;
  SyncRemovalCleanup cleanup{*mac.keys, mac.store, root, disk, [this](const std::string& l) { lines.push_back(l); },
                             &lane};
  std::optional<SyncRemovalOutcome> out;
  platform::spawn(loop, cleanup.clear(record), [&](SyncRemovalOutcome o) { out = std::move(o); });
  // Goes idle with the removal still suspended: its next step sits in the lane, which this loop
  // does not run.
  loop.runUntilIdle();
  EXPECT_FALSE(out) << "the removal did not wait for the log store's lane";
  EXPECT_TRUE(fs::exists(folder)) << "the folder went on the loop";
  ASSERT_EQ(lane.waiting(), 1u);
  // Removes the folder right here, on the test's own call, which is why it is gone before the loop
  // runs again.
  lane.runAll();
  EXPECT_FALSE(fs::exists(folder));
  // The removal resumes on the loop, not inside the lane, so a second run is needed for the
  // remaining steps and the outcome.
  loop.runUntilIdle();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, SyncRemovalOutcome{});
  EXPECT_FALSE(mac.store->binding());
  EXPECT_FALSE(fs::exists(root / SyncRemovalRecord::fileName(binding.vaultId)));
}

TEST_F(SyncRemovalCleanupTest, ARecordThatCannotBeSavedDeletesNothing) {
  const VaultBinding binding = *mac.store->binding();
  auto record = SyncRemovalRecord::make(binding, SyncFailure::syncOffHere(), std::nullopt, std::nullopt);
  auto claim = syncTokenClaimName(binding.account, binding.vaultId, binding.deviceId);
  mac.keys->put(claim, Bytes{'{', '}'});
  // The parent must exist, or the stream below could not create its file.
  fs::create_directories(root.parent_path());
  // A plain file stands where the folder should be, so creating the record beneath it fails with
  // errno 20, ENOTDIR.
  std::ofstream(root) << "not a folder";

  auto out = clear(record);
  // A single failure, because the run ends here: the record is the one step whose failure prevents
  // the others. Deleting without it would leave nothing to resume from after an interruption.
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0], "removal record: create failed (errno 20)");
  ASSERT_TRUE(out.stop);
  EXPECT_EQ(out.stop->what, "copy not cleared");
  EXPECT_EQ(out.stop->why, out.failures[0]);
  EXPECT_EQ(out.stop->tail, ", nothing deleted");
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Codes: copy not cleared (removal record: create failed (errno 20))"}));
  // The claim and the binding are both untouched, as the ", nothing deleted" tail tells the user.
  EXPECT_EQ(keyAnswer(mac.keys->read(claim)).kind, KeyStoreResult<Bytes>::Case::found);
  EXPECT_TRUE(mac.store->binding());
}

}  // namespace
}  // namespace halvo
