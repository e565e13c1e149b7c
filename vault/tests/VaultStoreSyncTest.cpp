/*
 * Drives two vault stores, mac and other, through push, pull, merge, deletion, key rotation,
 * resync and join, with a server double standing between them. A local change becomes a write in
 * the outbox, preparePush packs waiting writes into one stored push, applyPushAnswer settles it,
 * and pulled rows then bring the other store level. The stores share one clock, which the tests
 * step by hand because the time of a change decides which side wins. Saves and key store work
 * finish on the loop, so a test runs it dry before it reads a file, rebuilds a store or expects a
 * callback. Suites on VaultStoreTest set up their vaults themselves, while those on
 * VaultStoreSyncTest start with two Macs ready to sync.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "vault/VaultBlob.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {
namespace {

using R = VaultIncomingResult::Case;

// Adds nothing to the two-Mac fixture; it only gives these tests a suite name of their own.
class VaultStoreSyncTest : public TwoMacStoreTest {};

TEST_F(VaultStoreSyncTest, TwoMacsConvergeOnConcurrentEditsOfOneCode) {
  auto id = *mac.store->add(draft("GitHub"), false);
  EXPECT_EQ(sync(mac, server).done, 1);
  EXPECT_EQ(pull(other, server).applied, 1);
  ASSERT_EQ(code(other.store, id).issuer, "GitHub");

  // The clock moves before each edit so the two changes carry different times. The first Mac
  // changes only the name, and a second later the other changes only the account while passing the
  // old name again.
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(mac.store->edit(id, "GitHub Inc", "me@example.com"));
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(other.store->edit(id, "GitHub", "work@example.com"));

  EXPECT_EQ(sync(mac, server).done, 1);
  // The other Mac's write meets the newer row: it merges and writes the merge on top.
  auto conflicted = sync(other, server);
  // The first sync of the older side ends in a merge and not in a finished write, so a second sync
  // is needed to send the merged copy.
  EXPECT_EQ(conflicted.merged, 1);
  EXPECT_EQ(sync(other, server).done, 1);
  pull(mac, server);
  pull(other, server);
  // Fields are settled one by one: the name comes from the first Mac and the account from the
  // other. Taking the later row whole would have put the name back to "GitHub".
  for (auto* m : {&mac, &other}) {
    EXPECT_EQ(code(m->store, id).issuer, "GitHub Inc");
    EXPECT_EQ(code(m->store, id).account, "work@example.com");
    EXPECT_EQ(m->store->unsentChangeCount(), 0);
  }
  // Equal content is not enough. The local revision must also match the server's, as the next
  // write is based on it.
  EXPECT_EQ(mac.store->item(id)->revision, server.row(id)->revision);
}

TEST_F(VaultStoreSyncTest, AClockFarAheadIsHeldForThePersonAndCanBeSettled) {
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);
  pull(other, server);
  // 3 * 86,400,000 ms is 259,200,000 ms, so this Mac's edits are stamped three days ahead of the
  // shared clock.
  other.clockOffsetMs = 3 * 86400000LL;
  ASSERT_TRUE(other.store->edit(id, "Far ahead", "me@example.com"));
  sync(other, server);

  auto report = pull(mac, server);
  // The row counts as applied although its new name is not shown: only the field with the
  // far-ahead time is held back, and the old name stays until someone decides.
  EXPECT_EQ(report.applied, 1);
  EXPECT_EQ(code(mac.store, id).issuer, "GitHub");
  ASSERT_EQ(mac.store->cache()->heldChanges.size(), 1u);
  // Receiving the far-ahead time must not drag this Mac's own logical clock along, or its next
  // edits would be stamped days ahead too.
  EXPECT_LT(mac.store->cache()->hlc.wall, mac.store->nowMs() + 86400000);
  auto conflicts = mac.store->clockConflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].field, VaultField::issuer);
  EXPECT_EQ(conflicts[0].sentence(), "Another device changed this code's name with its clock 3 days ahead.");

  // Passing true takes the held value. That uses the held change up, so settling the same conflict
  // a second time answers with an error naming the item and the field.
  ASSERT_TRUE(mac.store->resolve(conflicts[0], true));
  EXPECT_EQ(code(mac.store, id).issuer, "Far ahead");
  EXPECT_TRUE(mac.store->cache()->heldChanges.empty());
  EXPECT_EQ(mac.store->resolve(conflicts[0], true).error(),
            VaultStoreError::heldChangeGone(shortHashHex(id), "issuer"));
}

// Days ahead round up and are at least 1, for any two 64-bit times: a clock at the very
// end of the range (or a reference at its other end) neither overflows nor wraps.
TEST(VaultDaysAhead, RoundsUpAndHoldsAtTheEdgesOfTheRange) {
  // The two ends of the signed range matter because wall minus reference can need more than 63
  // bits, and signed overflow is undefined in C++.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kDay = 86'400'000;
  constexpr std::int64_t kNow = 1'767'225'600'000;
  struct Case {
    const char* name;
    std::int64_t wall, reference, days;
  };
  // A part of a day counts as a whole one: a day and 1 ms gives 2, while level or behind still
  // gives 1. From zero to the end is 106,751,991,167 days and 25,975,807 ms, which rounds up to
  // ...168. Where the difference no longer fits in 64 bits, the expected answer is the whole days
  // in kMax, ...167, with no rounding up.
  const Case cases[] = {
      {"behind", kNow - 5, kNow, 1},
      {"level", kNow, kNow, 1},
      {"one ms ahead", kNow + 1, kNow, 1},
      {"exactly a day", kNow + kDay, kNow, 1},
      {"a day and a ms", kNow + kDay + 1, kNow, 2},
      {"a day short of the end", kMax - 1000, kNow, 106'751'970'714},
      {"the end, a day before it", kMax, kMax - kDay, 1},
      {"the end, a day and a ms before it", kMax, kMax - kDay - 1, 2},
      {"the end from zero", kMax, 0, 106'751'991'168},
      {"the end from just before 1970 (past 64 bits)", kMax, -1, 106'751'991'167},
      {"the whole range (past 64 bits)", kMax, kMin, 106'751'991'167},
      {"the whole range backwards", kMin, kMax, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(vaultDaysAhead(c.wall, c.reference), c.days) << c.name;
}

TEST_F(VaultStoreSyncTest, OneHundredFiftyEditsPushAsOneHundredThenFifty) {
  std::vector<VaultOTPDraft> drafts;
  // Each draft takes its secret from its own index.
  for (int i = 0; i < 150; ++i) drafts.push_back(draft("Code " + std::to_string(i), secretFor(i)));
  ASSERT_TRUE(mac.store->importCodes(drafts));
  auto first = mac.store->preparePush();
  ASSERT_TRUE(first && *first);
  // One push carries at most 100 of these writes. The 100 packed ones stop counting as unsent at
  // once, before any answer, which leaves 50.
  EXPECT_EQ((*first)->opIds.size(), 100u);
  EXPECT_EQ(mac.store->unsentChangeCount(), 50);
  auto answers = server.push(**first);
  // The first push has to be answered before the next is prepared, since a push still pending is
  // handed out again in place of a new one.
  ASSERT_TRUE(mac.store->applyPushAnswer(answers, **first, std::nullopt));
  auto second = mac.store->preparePush();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->opIds.size(), 50u);
}

TEST_F(VaultStoreSyncTest, ALostAnswerResendsTheSameRequestAndBytes) {
  ASSERT_TRUE(mac.store->add(draft("GitHub"), false));
  auto first = mac.store->preparePush();
  ASSERT_TRUE(first && *first);
  // Lets the save that holds the pending push reach the codes file; the rebuilt store knows only
  // what was written there.
  loop.runUntilIdle();
  // A relaunch in between: the stored push comes back from the codes file.
  makeStore(mac);
  load(mac);
  auto again = mac.store->preparePush();
  ASSERT_TRUE(again && *again);
  // The repeat is the stored request itself and not one built anew from the outbox, so its id, its
  // bytes and the time it was made all match.
  EXPECT_EQ((*again)->requestOpId, (*first)->requestOpId);
  EXPECT_EQ((*again)->body, (*first)->body);
  EXPECT_EQ((*again)->madeAt, (*first)->madeAt);

  // The server double sees the request only here, so this stands for a first send that never
  // arrived as much as for a lost answer.
  auto answers = server.push(**again);
  auto report = mac.store->applyPushAnswer(answers, **again, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1);
  EXPECT_FALSE(mac.store->cache()->pendingPush);
  // The push was settled by the call above. A second answer to it is reported as stale in a
  // successful result and not as an error, so a late duplicate does no harm to the caller's flow.
  auto stale = mac.store->applyPushAnswer(answers, **again, std::nullopt);
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->stale);
}

TEST_F(VaultStoreSyncTest, ALowerRevisionFromTheServerIsARollbackThatStopsThePage) {
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);
  ASSERT_TRUE(mac.store->edit(id, "GitHub Inc", "me@example.com"));
  sync(mac, server);
  // Two syncs have brought the row to revision 2. A copy relabelled as revision 1 plays a server
  // that went back to an older state.
  auto oldRow = *server.row(id);
  oldRow.revision = 1;
  auto cursor = mac.store->cache()->cursor;
  auto after = other.store->item(id);
  // The bad row comes first and the current one second, to show that the page stops at the
  // rollback: nothing is applied, and the cursor stays where it was and does not move to 99.
  auto report = mac.store->applyPulledRows({oldRow, *server.row(id)}, 99);
  ASSERT_TRUE(report);
  ASSERT_TRUE(report->rollback);
  EXPECT_EQ(report->rollback->seen, 2u);
  EXPECT_EQ(report->rollback->offered, 1u);
  EXPECT_EQ(report->applied, 0);
  EXPECT_EQ(mac.store->cache()->cursor, cursor);
  EXPECT_TRUE(mac.loggedContaining("offered at revision 1, already saw 2; sync paused (rollback)"));
  EXPECT_EQ(code(mac.store, id).issuer, "GitHub Inc");
  (void)after;
}

TEST_F(VaultStoreSyncTest, AnEpochRotationReencryptsEveryRowAndRetiresTheOldKey) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(mac.store->add(draft("C" + std::to_string(i), secretFor(i)), false));
  sync(mac, server);
  auto oldEpoch = mac.store->key()->epoch();
  // A key for the next epoch: the number goes up by one and the 32 bytes are new.
  auto next = *VaultKey::make(oldEpoch + 1, randomData(32));
  ASSERT_TRUE(await([&](VaultStore::Done d) { mac.store->adoptNewEpoch(next, d); }));
  EXPECT_EQ(mac.store->key()->epoch(), oldEpoch + 1);
  // The old key is kept at this point because the server's rows are still sealed with it and could
  // not be opened for re-encryption otherwise.
  EXPECT_TRUE(mac.store->olderKeys().contains(oldEpoch));
  EXPECT_EQ(mac.store->cache()->epoch, oldEpoch + 1);

  ASSERT_TRUE(mac.store->startReencryption(3));
  // Re-encryption only queues writes. They leave through the ordinary push, so the server's rows
  // change epoch at the sync and not here.
  auto moved = mac.store->reencrypt(server.allRows());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->queued, 3);
  EXPECT_EQ(sync(mac, server).done, 3);
  for (const auto& row : server.allRows()) EXPECT_EQ(row.epoch, oldEpoch + 1);

  // The old key may go only after every row has moved, which the loop above has just checked. The
  // answer arrives through the loop, hence the optional filled by the callback.
  std::optional<VaultStore::Result<std::set<std::uint32_t>>> kept;
  mac.store->finishReencryption({}, [&](auto r) { kept = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(kept && *kept);
  EXPECT_TRUE(mac.store->olderKeys().empty());
  EXPECT_FALSE(mac.store->cache()->rotation);
  EXPECT_TRUE(mac.logged("Halvo Codes: old key for epoch " + std::to_string(oldEpoch) + " deleted (no row left at it)"));
  // Asks the key store directly, since an empty olderKeys() shows only that the store has
  // forgotten the key and not that the stored item is gone.
  auto name = VaultKeyring::nameFor(KeyStoreName::Kind::vaultKey, *mac.store->binding(), oldEpoch);
  EXPECT_EQ(keyAnswer(mac.keys->read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);

  // The other Mac, still on the old key, refuses nothing it can read once it has the new one.
  ASSERT_TRUE(await([&](VaultStore::Done d) { other.store->adoptNewEpoch(next, d); }));
  EXPECT_EQ(pull(other, server).applied, 3);
}

// A key store whose every answer waits for a turn of the loop, as the keychain's, answering
// from its own queue, does.
class TurnWaitingKeyStore final : public CodesKeyStore {
 public:
  // The inner store is shared, so keys written through this wrapper are also visible to whoever
  // holds the inner one.
  explicit TurnWaitingKeyStore(std::shared_ptr<CodesKeyStore> inner) : inner_(std::move(inner)) {}
  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override { return afterATurn(inner_->read(name)); }
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override {
    return afterATurn(inner_->write(bytes, name));
  }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override { return afterATurn(inner_->deleteItem(name)); }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override { return afterATurn(inner_->list(kind)); }
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override {
    return afterATurn(inner_->create(bytes, name));
  }
  Task<KeyStoreCASResult> replace(ByteView bytes, const KeyStoreName& name, ByteView expected) override {
    return afterATurn(inner_->replace(bytes, name, expected));
  }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override {
    return afterATurn(inner_->deleteIf(name, expected));
  }

 private:
  // Takes the inner call by value so that it lives in the coroutine's own frame: the callers
  // return at once, and a reference to their temporary would dangle after the wait. The template
  // parameter hides the namespace's alias of the same name.
  template <class R>
  static Task<R> afterATurn(Task<R> call) {
    // The turn is given up before the inner answer is awaited, so even an inner store that answers
    // at once is seen as late. That opens the gap in which a store can be let go.
    co_await platform::yieldTurn();
    R answer = co_await std::move(call);
    co_return answer;
  }
  std::shared_ptr<CodesKeyStore> inner_;
};

// With the keychain answering off the store's thread, a store let go while an old key's
// removal waits lets the removal chain and its caller's callback go with it.
TEST_F(VaultStoreSyncTest, AStoreGoneWhileOldKeysAreRemovedLetsTheRemovalGo) {
  // A ready store whose keychain work waits on the loop, two epochs past its first.
  auto rotated = [&](StoreMac& m) {
    // The key store is swapped in the dependencies before the store is made, so setup and both
    // rotations already run against late answers. The lambda returns nothing because gtest's
    // ASSERT macros need a void function.
    auto d = m.deps(clock, loop);
    d.keyStore = std::make_shared<TurnWaitingKeyStore>(m.keys);
    m.store = VaultStore::make(std::move(d));
    load(m);
    ASSERT_TRUE(m.store->setUp());
    ASSERT_TRUE(await([&](VaultStore::Done done) { m.store->finishSetup(done); }));
    const auto epoch = m.store->key()->epoch();
    // Two rotations leave two older keys, so the removal has a second step to go through after the
    // first one has waited.
    for (std::uint32_t e = epoch + 1; e <= epoch + 2; ++e)
      ASSERT_TRUE(await([&](VaultStore::Done done) { m.store->adoptNewEpoch(*VaultKey::make(e, randomData(32)), done); }));
    ASSERT_EQ(m.store->olderKeys().size(), 2u);
  };
  StoreMac slow;
  rotated(slow);
  // The counter is used only for its lifetime. Once the local pointer is reset, the callback's
  // copy is the sole owner, so the weak pointer expires exactly when the callback is destroyed.
  auto caller = std::make_shared<int>(0);
  std::weak_ptr<int> watch = caller;
  slow.store->finishReencryption({}, [caller](auto) { ++*caller; });
  caller.reset();
  ASSERT_FALSE(watch.expired()) << "the removal is still waiting";
  // The store goes while the first removal is still waiting; the loop is then run so that whatever
  // was queued can finish. If the chain and the store kept each other alive, the weak pointer
  // would never expire.
  slow.store.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(watch.expired());

  // Kept, the store removes both keys, one after the other, and answers.
  StoreMac kept;
  rotated(kept);
  std::optional<VaultStore::Result<std::set<std::uint32_t>>> result;
  kept.store->finishReencryption({}, [&](auto r) { result = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(kept.store->olderKeys().empty());
}

TEST_F(VaultStoreSyncTest, DeletionsCrossingAChangeFollowTheNewerSide) {
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);
  pull(other, server);
  // This Mac deletes; the other Mac changes the code later and syncs first.
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  ASSERT_TRUE(mac.store->deleteNow(id));
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(other.store->edit(id, "Still here", "me@example.com"));
  sync(other, server);
  // The edit is five seconds younger than the unsent deletion, so the code comes back and the
  // waiting deletion is dropped, leaving nothing to send.
  auto result = mac.store->applyServerCopy(*server.row(id));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, R::applied);
  EXPECT_EQ(code(mac.store, id).issuer, "Still here");
  EXPECT_TRUE(mac.loggedContaining("deleted on this Mac, changed on another device after"));
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
}

TEST_F(VaultStoreSyncTest, AnAccountDeletionBeforeThisMacsChangeSetsTheChangeAside) {
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);
  pull(other, server);
  ASSERT_TRUE(other.store->moveToRecentlyDeleted(id));
  ASSERT_TRUE(other.store->deleteNow(id));
  // Unlike in the test before, the deletion has already reached the server, so it stands even
  // against a later change. The change is kept beside the vault and not lost.
  sync(other, server);
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(mac.store->edit(id, "Changed later", "me@example.com"));
  // The edited code is also trashed, so that the check after addBack can show the trashed mark is
  // cleared.
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  auto report = pull(mac, server);
  ASSERT_EQ(report.setAsideOverDeletion, std::vector<Bytes>{id});
  EXPECT_TRUE(mac.store->item(id)->tombstone());
  ASSERT_TRUE(mac.store->cache()->setAside);
  auto aside = mac.store->setAsideItem(id);
  ASSERT_TRUE(aside && aside->otp());
  EXPECT_EQ(aside->otp()->issuer, "Changed later");
  // The old item stays a tombstone, so the code is read through the id that addBack returns. The
  // set-aside entry is used up by this.
  auto added = mac.store->addBack(id);
  ASSERT_TRUE(added);
  EXPECT_EQ(code(mac.store, *added).issuer, "Changed later");
  EXPECT_FALSE(code(mac.store, *added).trashedAt) << "comes back outside Recently deleted";
  EXPECT_TRUE(mac.store->cache()->setAside->empty());
}

// What a set-aside entry opens as: a blob of a newer Halvo is named as such, a deletion
// opens only with its authorisation, and one this Mac has no key for opens as nothing.
TEST_F(VaultStoreSyncTest, ASetAsideEntryOpensOnlyWhenItsBlobAndDeletionHold) {
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);
  pull(other, server);
  ASSERT_TRUE(other.store->moveToRecentlyDeleted(id));
  ASSERT_TRUE(other.store->deleteNow(id));
  sync(other, server);
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(mac.store->edit(id, "Changed later", "me@example.com"));
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  ASSERT_EQ(pull(mac, server).setAsideOverDeletion, std::vector<Bytes>{id});
  loop.runUntilIdle();

  // The key and vault id are copied out because the loop below replaces the store they come from.
  const auto key = *mac.store->key();
  const auto vaultId = mac.store->binding()->vaultId;
  const auto deletion = *server.row(id);  // signed by the other Mac, which this one trusts
  ASSERT_EQ(deletion.state, VaultRowState::tombstone);
  // Opens the signed deletion, removes only its "del" part and seals the rest again with the same
  // key, id and revision. The two blobs then differ in the authorisation alone, so a refusal can
  // have no other cause.
  auto plain = openItemBlob(deletion.blob, key, vaultId, id, deletion.revision, deletion.state, deletion.epoch);
  ASSERT_TRUE(plain);
  auto unsignedJSON = nlohmann::json::parse(plain->begin(), plain->end());
  ASSERT_TRUE(unsignedJSON.contains("del"));
  unsignedJSON.erase("del");
  const auto text = unsignedJSON.dump();
  auto unsignedBlob = sealItemBytes(Bytes(text.begin(), text.end()), VaultRowState::tombstone, key, vaultId, id,
                                    deletion.revision);
  ASSERT_TRUE(unsignedBlob);

  enum class Opens { code, tombstone, newer, nothing };
  struct Case {
    const char* name;
    std::function<void(VaultSetAsideItem&)> change;
    Opens opens;
  };
  // Revision, epoch and state move together with the blob: openItemBlob takes all of them, and a
  // blob paired with another row's values would fail for the wrong reason.
  auto asDeletion = [&](VaultSetAsideItem& e, const Bytes& blob) {
    e.revision = deletion.revision;
    e.epoch = deletion.epoch;
    e.state = VaultRowState::tombstone;
    e.blob = blob;
  };
  const std::vector<Case> cases{
      {"as it was set aside", [](VaultSetAsideItem&) {}, Opens::code},
      {"sealed by a newer Halvo", [](VaultSetAsideItem& e) { e.blob[0] = static_cast<std::uint8_t>(e.blob[0] + 1); },
       Opens::newer},
      {"a signed deletion", [&](VaultSetAsideItem& e) { asDeletion(e, deletion.blob); }, Opens::tombstone},
      {"a deletion without its authorisation", [&](VaultSetAsideItem& e) { asDeletion(e, *unsignedBlob); },
       Opens::nothing},
      {"at an epoch without a key here", [](VaultSetAsideItem& e) { e.epoch += 7; }, Opens::nothing},
  };
  // Reading the file here relies on the loop having been run dry above, so that the set-aside
  // entry has been saved.
  VaultCacheFile file(mac.folder);
  const auto original = file.read(vaultId).contents;
  ASSERT_TRUE(original.setAside && original.setAside->size() == 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the saved contents, so one case's change never reaches
    // the next.
    auto contents = original;
    c.change(contents.setAside->front());
    // The altered contents are written before the store is rebuilt, because loading is what picks
    // them up. Trust is set up again each time, as the signed deletion opens only if its signer is
    // trusted.
    ASSERT_TRUE(file.write(contents));
    makeStore(mac);
    load(mac);
    trustEachOther(mac, other);
    const auto opened = mac.store->setAsideItem(id);
    switch (c.opens) {
      case Opens::code: EXPECT_TRUE(opened && opened->otp()); break;
      case Opens::tombstone: EXPECT_TRUE(opened && opened->tombstone()); break;
      case Opens::newer:
        ASSERT_TRUE(opened);
        ASSERT_TRUE(std::holds_alternative<VaultNewerBlobVersion>(opened->content));
        // The first byte of a blob is its version, so raising it by one is all it takes to make
        // the blob look newer, and the raised number is what gets reported.
        EXPECT_EQ(std::get<VaultNewerBlobVersion>(opened->content).version, contents.setAside->front().blob[0]);
        EXPECT_FALSE(mac.store->addBack(id)) << "only a code or a login comes back";
        break;
      case Opens::nothing: EXPECT_FALSE(opened); break;
    }
  }
}

// A copy from the server that does not open, of an item new here, is kept sealed by a
// change of its own; the readiness check before it is the one that applies copies, so a
// refusal while another change runs names that.
TEST_F(VaultStoreSyncTest, ADamagedNewCopyIsKeptByAChangeOfItsOwn) {
  // The text is sealed with the right key, id and revision but is not valid JSON, so the failure
  // lies in the content and not in the decryption.
  const auto id = randomData(16);
  const std::string text = "{not a code";
  auto blob = sealItemBytes(Bytes(text.begin(), text.end()), VaultRowState::live, *mac.store->key(),
                            mac.store->binding()->vaultId, id, 1);
  ASSERT_TRUE(blob);
  const VaultRow row{id, 1, mac.store->key()->epoch(), *blob, VaultRowState::live, std::nullopt};
  std::optional<VaultStore::Result<VaultIncomingResult>> during;
  // Calls applyServerCopy from inside a running change, which is the only way here to meet the
  // busy check. The outer change still succeeds; the refusal goes to the inner caller alone.
  auto outer = mac.store->mutate("outer", [&](VaultStore::Stage&) -> VaultStore::Result<> {
    during = mac.store->applyServerCopy(row);
    return {};
  });
  ASSERT_TRUE(outer && during);
  ASSERT_FALSE(*during);
  EXPECT_EQ(during->error(), VaultStoreError::busy("apply a server copy"));

  auto kept = mac.store->applyServerCopy(row);
  ASSERT_TRUE(kept);
  // Damage is a kind of result and not an error: the item is stored and listed, with its content
  // marked as damaged.
  EXPECT_EQ(kept->kind, R::damaged);
  ASSERT_TRUE(mac.store->item(id));
  EXPECT_TRUE(std::holds_alternative<VaultDamagedItem>(mac.store->item(id)->content));
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: item " + shortHashHex(id) + " from the server failed to open ("));
  EXPECT_TRUE(mac.loggedContaining("); new here, kept sealed as it came, shown as damaged"));
  // Known now, a second copy of it is no new item: it goes through the change that applies copies.
  std::optional<VaultStore::Result<VaultIncomingResult>> again;
  outer = mac.store->mutate("outer", [&](VaultStore::Stage&) -> VaultStore::Result<> {
    again = mac.store->applyServerCopy(row);
    return {};
  });
  ASSERT_TRUE(outer && again && !*again);
  EXPECT_EQ(again->error(), VaultStoreError::busy("apply a server copy"));
}

TEST_F(VaultStoreSyncTest, ATombstoneSignedByAnUntrustedDeviceIsRefused) {
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);
  pull(other, server);
  ASSERT_TRUE(other.store->moveToRecentlyDeleted(id));
  ASSERT_TRUE(other.store->deleteNow(id));
  sync(other, server);
  // An empty list takes trust away from the other Mac after it signed the deletion, so the
  // signature itself is unchanged and only the trust differs.
  ASSERT_TRUE(mac.store->trustDeviceKeys({}));
  auto result = mac.store->applyServerCopy(*server.row(id));
  ASSERT_TRUE(result);
  // The refusal is a successful result with its own kind, and the local code stays as it was.
  EXPECT_EQ(result->kind, R::deleteRefused);
  EXPECT_FALSE(mac.store->item(id)->tombstone());
}

TEST_F(VaultStoreSyncTest, AnswersThatCannotBeSettledLeaveThePushForThePull) {
  auto a = *mac.store->add(draft("A"), false);
  auto b = *mac.store->add(draft("B", secretFor(7)), false);
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  // The answer covers only the first of the two writes in the push. That one is settled, while the
  // push stays pending because the second write's fate is unknown; the next pull shows it.
  auto report = mac.store->applyPushAnswer({{a, VaultPushAnswer::ok(1)}}, **push, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1);
  EXPECT_TRUE(report->needsPull);
  EXPECT_TRUE(mac.store->cache()->pendingPush);
  EXPECT_TRUE(mac.loggedContaining("item " + shortHashHex(b) + " missing from the push answer; settled by the next pull"));
  EXPECT_TRUE(mac.loggedContaining("answered (1 done, 0 merged, 0 set aside, 0 refused, 0 waiting for room, pull needed)"));
}

TEST_F(VaultStoreSyncTest, RefusalsPutBackRestoreOrSetAside) {
  auto room = *mac.store->add(draft("Room"), false);
  auto create = *mac.store->add(draft("Create", secretFor(5)), false);
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  // The two refusals part ways. A lack of room may pass, so that write goes back to waiting; a
  // blob the server calls invalid would be refused again, so a new code is set aside and leaves
  // the list. The 1234 is carried through to the log as rowsFreeAt.
  auto report = mac.store->applyPushAnswer(
      {{room, VaultPushAnswer::refused("limit_rows")}, {create, VaultPushAnswer::refused("invalid_blob")}}, **push, 1234);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->waitingForRoom, (std::vector<VaultPushRefusal>{{room, "limit_rows"}}));
  EXPECT_EQ(report->setAside, std::vector<Bytes>{create});
  EXPECT_TRUE(mac.logged("Halvo Codes: push refused (limit_rows, rowsFreeAt 1234); item " + shortHashHex(room) + " waits"));
  EXPECT_TRUE(mac.logged("Halvo Codes: push op refused (invalid_blob; item " + shortHashHex(create) +
                         ") (a create, set aside)"));
  // Only the write waiting for room is still counted.
  EXPECT_EQ(mac.store->unsentChangeCount(), 1);
  EXPECT_FALSE(mac.store->item(create));
}

// The vault moved to a key this Mac has not adopted yet: the person's edit is kept waiting,
// not thrown away, and goes out sealed with the new key once it arrives.
TEST_F(VaultStoreSyncTest, AnEditRefusedForAnOldEpochWaitsForTheNewKey) {
  auto id = *mac.store->add(draft("A"), false);
  sync(mac, server);
  ASSERT_TRUE(mac.store->edit(id, "A edited", "me@example.com"));
  const auto epoch = mac.store->key()->epoch();
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  // The answer is made by hand and the push never reaches the server double, so its row is still
  // at the old epoch until the sync at the end.
  auto report = mac.store->applyPushAnswer({{id, VaultPushAnswer::refused("epoch_old")}}, **push, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->dropped.empty());
  EXPECT_TRUE(mac.logged("Halvo Codes: item " + shortHashHex(id) + " refused epoch_old (epoch " + std::to_string(epoch) +
                         "); waits for the vault's new key"));
  EXPECT_EQ(code(mac.store, id).issuer, "A edited");
  EXPECT_EQ(mac.store->unsentChangeCount(), 1);

  ASSERT_TRUE(await([&](VaultStore::Done d) { mac.store->adoptNewEpoch(*VaultKey::make(epoch + 1, randomData(32)), d); }));
  ASSERT_TRUE(mac.store->cache()->outbox.size() == 1u);
  // Adopting the key moves the waiting write to the new epoch, so no new edit is needed before it
  // can be sent.
  EXPECT_EQ(mac.store->cache()->outbox.front().epoch, epoch + 1);
  EXPECT_EQ(sync(mac, server).done, 1);
  EXPECT_EQ(server.row(id)->epoch, epoch + 1);
}

TEST_F(VaultStoreSyncTest, LettingAPushGoPutsItsWritesBack) {
  auto id = *mac.store->add(draft("A"), false);
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  // The item now has two writes in the outbox, one marked sent and one waiting.
  ASSERT_TRUE(mac.store->edit(id, "A2", "me@example.com"));  // a later waiting write
  // One sent write is put back. As the item already has a later waiting write, the two become one
  // and not two sends of the same code.
  auto count = mac.store->letPushGo(**push, VaultLetGoReason::rebuild);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
  // Rewritten as one waiting write of the newest content.
  ASSERT_EQ(mac.store->cache()->outbox.size(), 1u);
  EXPECT_FALSE(mac.store->cache()->outbox[0].sentAt);
  // Base revision 0, because the server never accepted this code: the rewritten write is still a
  // create and must not claim an earlier row.
  EXPECT_EQ(mac.store->cache()->outbox[0].baseRevision, 0u);
  EXPECT_EQ(code(mac.store, id).issuer, "A2");
  // Letting the same push go again finds nothing to put back and answers 0, so a repeated call is
  // harmless.
  EXPECT_EQ(*mac.store->letPushGo(**push, VaultLetGoReason::rebuild), 0);
}

// A write put back while its item is missing here must not stay marked sent.
TEST_F(VaultStoreSyncTest, PuttingBackAWriteWithNoLocalItemLeavesItWaiting) {
  auto id = *mac.store->add(draft("A"), false);
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  ASSERT_TRUE(mac.store->edit(id, "A2", "me@example.com"));
  // The id of the first outbox entry, the sent one, is taken before the change starts, as that
  // change rewrites the outbox.
  auto opId = mac.store->cache()->outbox[0].opId;
  // Erasing and putting back share one stage, so putBackSentOp already sees the item as missing
  // although nothing has been committed yet.
  ASSERT_TRUE(mac.store->mutate("put back", [&](VaultStore::Stage& stage) {
    stage.erase(id);
    return mac.store->putBackSentOp(stage, opId, "put back (rebuild)");
  }));
  const auto& outbox = mac.store->cache()->outbox;
  ASSERT_EQ(outbox.size(), 1u);
  // Left marked sent, the write would belong to no push and would never go out. Unmarked, it
  // counts as sendable again and the code still reads as its newest edit.
  EXPECT_FALSE(outbox[0].sentAt);
  EXPECT_EQ(code(mac.store, id).issuer, "A2");
  EXPECT_EQ(mac.store->sendableChangeCount(), 1);
}

TEST_F(VaultStoreSyncTest, TwelveTrashMovesGoTenAtATimeUnlessConfirmedInBulk) {
  std::vector<Bytes> ids;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 12; ++i) ids.push_back(*mac.store->add(draft("C" + std::to_string(i), secretFor(i)), false));
#pragma GCC diagnostic pop
  // The creates are sent first, so the next push holds nothing but trash moves.
  sync(mac, server);
  for (const auto& id : ids) ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  // Moves to Recently deleted have a smaller limit than the 100 of ordinary writes: 10 of the 12
  // go and 2 wait for the next push.
  EXPECT_EQ((*push)->opIds.size(), 10u);
  // The nine characters compared are the opening of the body, up to the first entry of the ops
  // list.
  EXPECT_EQ(std::string((*push)->body.begin(), (*push)->body.begin() + 9), "{\"ops\":[{");
}

TEST_F(VaultStoreSyncTest, AFullResyncSetsAsideWhatTheServerNoLongerHas) {
  auto kept = *mac.store->add(draft("Kept"), false);
  auto gone = *mac.store->add(draft("Gone", secretFor(3)), false);
  sync(mac, server);
  // Added after the sync, so the server has never heard of this code and its absence from the
  // listing proves nothing.
  auto fresh = *mac.store->add(draft("New here", secretFor(4)), false);
  ASSERT_TRUE(mac.store->startFullResync(10));
  // The call itself succeeds and holds no push, which is different from an error.
  EXPECT_FALSE(*mac.store->preparePush());  // nothing leaves while the listing runs
  // The listing names only one of the two synced codes and ends at cursor 7, which becomes the
  // stored cursor.
  ASSERT_TRUE(mac.store->applyPulledRows({*server.row(kept)}, 7));
  // Only a code that was once synced and is now unlisted is set aside. The one still waiting to be
  // sent stays, otherwise a resync would take away new work.
  auto setAside = mac.store->finishFullResync();
  ASSERT_TRUE(setAside);
  EXPECT_EQ(*setAside, 1);
  EXPECT_TRUE(mac.store->item(kept));
  EXPECT_FALSE(mac.store->item(gone));
  EXPECT_TRUE(mac.store->item(fresh));
  EXPECT_EQ(mac.store->cache()->cursor, 7u);
  EXPECT_TRUE(mac.logged("Halvo Codes: full resync set aside 1 local items (absent on server)"));
}

TEST_F(VaultStoreSyncTest, DuplicatesMergeIntoTheChosenCodeOrAreKeptApart) {
  auto a = *mac.store->add(draft("A"), false);
  // These share the first code's secret, as their drafts name no other, and so fall into one group
  // with it.
  auto b = *mac.store->add(draft("B"), true);
  auto c = *mac.store->add(draft("C"), true);
  auto groups = mac.store->duplicateGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].itemIds.size(), 3u);
  mac.store->keepBoth(groups[0]);
  EXPECT_TRUE(mac.store->duplicateGroups().empty());
  EXPECT_TRUE(mac.logged("Halvo Codes: duplicate group " + groups[0].id.substr(0, 8) + " of 3 kept as different codes"));
  // The choice to keep codes apart covers the three that were shown. A fourth member makes it a
  // different group, so it is offered again with all four.
  auto d = *mac.store->add(draft("D"), true);
  groups = mac.store->duplicateGroups();
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].itemIds.size(), 4u);
  // The chosen code comes first, followed by the group's id and the members it was shown with. The
  // result counts the codes moved away, 4 - 1 = 3.
  auto merged = mac.store->mergeDuplicates(d, groups[0].id, groups[0].itemIds);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, 3);
  // The others go to Recently deleted and are not erased, so a wrong merge can still be undone.
  for (const auto& id : {a, b, c}) EXPECT_TRUE(code(mac.store, id).trashedAt);
  EXPECT_FALSE(code(mac.store, d).trashedAt);
}

}  // namespace
}  // namespace halvo::testing

namespace halvo::testing {
namespace {

// Keeping this Mac's own vault beside, the join waits for the own codes' save first and
// only then makes the joined vault: its binding is created after that save.
TEST_F(VaultStoreTest, AJoinThatKeepsTheOwnVaultIsMadeAfterTheOwnCodesAreSaved) {
  HeldWriterQueue writer(loop);
  mac.writerQueue = &writer;
  setUpVault(mac);
  // The saves from setting up are finished before the writer starts holding, so what is held
  // afterwards comes from the add.
  loop.runUntilIdle();
  const auto own = *mac.store->binding();
  writer.holding = true;
  ASSERT_TRUE(mac.store->add(draft("GitHub"), false));
  ASSERT_FALSE(writer.held.empty()) << "the own codes' save is under way";
  clock.advance(std::chrono::seconds(1));

  VaultStore::JoinRequest request;
  // Naming the vault already open here is what lets a ready store join another one; without it the
  // join is refused, as the next test shows.
  request.own = own;
  request.vaultId = randomData(16);
  request.vaultKeys = {*VaultKey::make(1, randomData(32))};
  request.deviceId = randomData(16);
  request.deviceAgreement = randomData(32);
  request.deviceSigning = randomData(32);
  std::optional<VaultStore::Result<>> joined;
  mac.store->joinVault(request, [&](VaultStore::Result<> r) { joined = r; });
  loop.runUntilIdle();
  ASSERT_FALSE(joined) << "the join waits for the save";
  // Time moves on while the join waits. The binding's time must equal the moment after this step,
  // which tells a binding made after the save from one made when the join was asked for.
  clock.advance(std::chrono::seconds(5));
  const auto savedAt = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
  // New work is no longer held, and the held jobs are then run one by one until none is left.
  writer.holding = false;
  while (!writer.held.empty()) writer.runOne();
  loop.runUntilIdle();
  ASSERT_TRUE(joined && *joined) << (joined && !*joined ? joined->error().description() : "");
  ASSERT_EQ(mac.store->binding()->vaultId, request.vaultId);
  EXPECT_EQ(mac.store->binding()->createdAt, savedAt) << "created once the own codes were saved";
  EXPECT_TRUE(mac.loggedContaining("; this Mac's own vault " + shortHashHex(own.vaultId) + " kept beside it until its codes are in"));
}

TEST_F(VaultStoreTest, AMacJoinsTheAccountVaultAndPullsItsCodes) {
  SyncServerDouble server{clock};
  setUpVault(mac);
  auto id = *mac.store->add(draft("GitHub"), false);
  sync(mac, server);

  StoreMac joining;
  makeStore(joining);
  load(joining);
  ASSERT_TRUE(joining.store->status().is(VaultStoreStatus::Case::notSetUp));
  VaultStore::JoinRequest request;
  request.vaultId = mac.store->binding()->vaultId;
  // The joining Mac gets the same vault id and key as the first, as the rows it pulls are sealed
  // with them. Its device id and device keys are its own.
  request.vaultKeys = {*mac.store->key()};
  request.deviceId = randomData(16);
  request.deviceAgreement = randomData(32);
  request.deviceSigning = randomData(32);
  ASSERT_TRUE(await([&](VaultStore::Done d) { joining.store->joinVault(request, d); }));
  ASSERT_TRUE(joining.store->status().is(VaultStoreStatus::Case::ready));
  EXPECT_TRUE(joining.logged("Halvo Codes: joined vault " + shortHashHex(request.vaultId) + " on this Mac (device " +
                             shortHashHex(request.deviceId) + ", epoch 1)"));
  EXPECT_EQ(pull(joining, server).applied, 1);
  EXPECT_EQ(code(joining.store, id).issuer, "GitHub");

  // Joining again while ready with no own vault to keep is refused.
  auto again = await([&](VaultStore::Done d) { joining.store->joinVault(request, d); });
  ASSERT_FALSE(again);
  // The same request names no own vault, and the store is now ready and not waiting for setup, so
  // it is turned away before anything changes.
  EXPECT_EQ(again.error().kind, VaultStoreError::Case::notReady);

  // The keys it stored open the same vault after a relaunch.
  makeStore(joining);
  load(joining);
  EXPECT_TRUE(joining.store->status().is(VaultStoreStatus::Case::ready));
  EXPECT_EQ(code(joining.store, id).issuer, "GitHub");
}

}  // namespace
}  // namespace halvo::testing

namespace halvo::testing {
namespace {

TEST_F(VaultStoreTest, KeepingCodesOnThisMacMovesThemIntoALocalVault) {
  SyncServerDouble server{clock};
  setUpVault(mac);
  auto id = *mac.store->add(draft("GitHub"), false);
  auto trashed = *mac.store->add(draft("Old", secretFor(6)), false);
  // A trashed code is included to show that the move carries Recently deleted along and keeps the
  // trashed mark.
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(trashed));
  sync(mac, server);
  auto synced = *mac.store->binding();
  // The caller picks both ids, which makes the move repeatable: the same ids given again let the
  // store see that it has already happened.
  auto vaultId = randomData(16), deviceId = randomData(16);

  std::optional<VaultStore::Result<VaultLocalMove>> moved;
  mac.store->moveToLocalVault(vaultId, deviceId, "keep codes on this Mac", [&](auto r) { moved = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(moved && *moved) << (moved && !*moved ? moved->error().description() : "");
  EXPECT_EQ((*moved)->codes, 2);
  EXPECT_FALSE((*moved)->already);
  EXPECT_EQ(mac.store->binding()->vaultId, vaultId);
  EXPECT_EQ(code(mac.store, id).issuer, "GitHub");
  EXPECT_TRUE(code(mac.store, trashed).trashedAt);
  // Both codes had been synced, yet both count as unsent now, because the local vault is a new one
  // whose rows have been sent nowhere.
  EXPECT_EQ(mac.store->unsentChangeCount(), 2);
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: 2 code(s) kept on this Mac in local vault " + shortHashHex(vaultId) +
                                   " (was synced vault " + shortHashHex(synced.vaultId)));

  // Asked again with the same ids, the move is already done.
  moved.reset();
  mac.store->moveToLocalVault(vaultId, deviceId, "keep codes on this Mac", [&](auto r) { moved = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(moved && *moved);
  EXPECT_TRUE((*moved)->already);

  // The local vault opens again after a relaunch.
  makeStore(mac);
  // The local vault is opened by its id, so the usual load helper is not used. The inner step
  // always reports success once open calls back, which is why the status and the code are checked
  // afterwards. It is captured by value because open may answer after the lambda has returned.
  ASSERT_TRUE(await([&](VaultStore::Done d) {
    mac.store->lifecycle(
        "load", false, [&](VaultStore::Done step) { mac.store->open(account, vaultId, [step] { step({}); }); }, d);
  }));
  EXPECT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
  EXPECT_EQ(code(mac.store, id).issuer, "GitHub");
}

}  // namespace
}  // namespace halvo::testing
