// The store's sync paths as the sync engine will drive them: two Macs on one vault and a
// scripted server between them, on the in-memory key store and the manual clock.
#include <gtest/gtest.h>

#include <set>

#include "vault/PasswordsLoginDraft.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo::testing {
namespace {

using E = VaultStoreError;

// The helpers change logins through the store's own mutations and then run the loop until it is
// idle, so the work a change has queued is finished before a test syncs or reads.
class VaultStoreSyncPathsTest : public TwoMacStoreTest {
 protected:

  Bytes saveLogin(StoreMac& m, const std::string& password) {
    const std::string op = "save a login";
    PasswordsLoginDraft d;
    d.title = "Example";
    d.websites = {"https://example.com"};
    d.username = "me";
    d.password = password;
    auto saved = m.store->mutateReturning<VaultStore::SavedLogin>(
        op, [&](VaultStore::Stage& stage) { return m.store->insertLogin(stage, std::nullopt, d, op); });
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. On
    // failure the test goes on with an empty id.
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().description());
    loop.runUntilIdle();
    return saved ? saved->loginId : Bytes{};
  }

  // A change to a login as a person makes it: each field changed takes the change's stamp.
  VaultStore::Result<> changeLogin(StoreMac& m, const Bytes& id, std::optional<std::string> password,
                                   std::optional<std::string> notes = std::nullopt) {
    const std::string op = "change a login";
    // A copy, so changeLogin is handed the login as it stood before the stage was opened.
    auto login = *m.store->items().at(id)->login();
    auto r = m.store->mutate(op, [&](VaultStore::Stage& stage) {
      return m.store->changeLogin(
          stage, login,
          [&](PasswordsLoginItem& l, const VaultHLCStamp& stamp, std::int64_t) -> VaultStore::Result<> {
            // A field passed as nullopt keeps both its value and its clock. Stamping a field that
            // was not changed would make it look newer than it is.
            if (password) {
              l.password = *password;
              l.clock(PasswordsLoginField::password) = stamp;
            }
            if (notes) {
              l.notes = *notes;
              l.clock(PasswordsLoginField::notes) = stamp;
            }
            return {};
          },
          op, id, "changed");
    });
    loop.runUntilIdle();
    return r;
  }

  const PasswordsLoginItem& login(StoreMac& m, const Bytes& id) { return *m.store->items().at(id)->login(); }

  // A set, so neither the order of the History nor a password that occurs twice affects a
  // comparison.
  static std::set<std::string> passwordsOf(const PasswordsLoginItem& l) {
    std::set<std::string> out{l.password};
    for (const auto& past : l.history) out.insert(past.password);
    return out;
  }
};

// ---- logins met on the server ----

TEST_F(VaultStoreSyncPathsTest, ALoginChangedOnBothMacsKeepsTheOtherPasswordInHistory) {
  // Both Macs start from the same synced revision, so the two changes that follow are a real
  // conflict and not two unrelated items.
  auto id = saveLogin(mac, "first");
  EXPECT_EQ(sync(mac, server).done, 1);
  EXPECT_EQ(pull(other, server).applied, 1);

  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(changeLogin(mac, id, "from this Mac"));
  clock.advance(std::chrono::seconds(1));
  // Made a second after the change on the first Mac, so its stamp is the later one and its
  // password should win.
  ASSERT_TRUE(changeLogin(other, id, "from the other Mac"));

  EXPECT_EQ(sync(mac, server).done, 1);
  // The first Mac's change is already on the server, so this push is built on an old revision. The
  // store has to merge before it can send.
  auto met = sync(other, server);
  EXPECT_EQ(met.merged, 1);
  EXPECT_TRUE(other.logged("Halvo Passwords: login " + shortHashHex(id) +
                           " merged a conflict (the password changed on two devices; the other one kept in History)"));
  // The newer password is the login's, the other one is in its History; the merge waits to go.
  EXPECT_EQ(login(other, id).password, "from the other Mac");
  // The set is exact: "first" is absent, because the helper replaces the password without adding
  // the old one to the History.
  EXPECT_EQ(passwordsOf(login(other, id)), (std::set<std::string>{"from this Mac", "from the other Mac"}));
  EXPECT_EQ(other.store->unsentChangeCount(), 1);

  // The merge was made on this Mac only and waits like any other change, so it takes a second sync
  // to reach the server. After that both Macs pull and must agree.
  EXPECT_EQ(sync(other, server).done, 1);
  pull(mac, server);
  pull(other, server);
  for (auto* m : {&mac, &other}) {
    SCOPED_TRACE(m == &mac ? "this Mac" : "the other Mac");
    EXPECT_EQ(login(*m, id).password, "from the other Mac");
    EXPECT_TRUE(passwordsOf(login(*m, id)).contains("from this Mac"));
    EXPECT_EQ(m->store->unsentChangeCount(), 0);
    // Equal revisions show that each Mac holds the server's row, and not just a login that happens
    // to look the same.
    EXPECT_EQ(m->store->item(id)->revision, server.row(id)->revision);
  }
}

TEST_F(VaultStoreSyncPathsTest, AMergeTooLargeForOneItemKeepsTheAccountsCopyAndSetsThisMacsAside) {
  auto id = saveLogin(mac, "first");
  sync(mac, server);
  pull(other, server);
  // Together the two new passwords and the long notes cannot fit one item, and neither
  // password may be dropped.
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(changeLogin(mac, id, std::string(1000, 'a'), std::string(2000, 'n')));
  clock.advance(std::chrono::seconds(1));
  // Passwords of 1000 + 1000 bytes and notes of 2000 make 4,000 bytes, leaving 95 of the 4,095 for
  // everything else in the item. Either side alone has at most 3,000 bytes of such text and fits.
  ASSERT_TRUE(changeLogin(other, id, std::string(1000, 'b')));
  EXPECT_EQ(sync(mac, server).done, 1);
  // Read after the first Mac's push and before the other Mac meets it, because this is the
  // revision the other Mac must end on.
  const auto serverRevision = server.row(id)->revision;

  auto met = sync(other, server);
  EXPECT_EQ(met.done, 0);
  EXPECT_TRUE(other.loggedContaining("Halvo Passwords: login " + shortHashHex(id) +
                                     " and the account's copy would not fit 4,095 bytes together ("));
  EXPECT_TRUE(other.loggedContaining(" bytes); the account's copy kept, this Mac's set aside in Not in your account (rev " +
                                     std::to_string(serverRevision) + ")"));
  // The account's copy stays in place although this Mac's change is newer; the later stamp does
  // not decide when the two cannot be merged.
  EXPECT_EQ(login(other, id).password, std::string(1000, 'a'));
  EXPECT_EQ(other.store->item(id)->revision, serverRevision);
  // The version set aside is no longer a change to send, so nothing waits, and it can only be
  // reached through setAsideItem.
  EXPECT_EQ(other.store->unsentChangeCount(), 0);
  auto aside = other.store->setAsideItem(id);
  ASSERT_TRUE(aside);
  ASSERT_TRUE(aside->login());
  EXPECT_EQ(aside->login()->password, std::string(1000, 'b'));

  // Discarding it lets it go for good; a second discard has nothing to take.
  ASSERT_TRUE(other.store->discardSetAside(id));
  // Lets the work queued by the discard finish before the store is asked for the item again.
  loop.runUntilIdle();
  EXPECT_FALSE(other.store->setAsideItem(id));
  auto again = other.store->discardSetAside(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, E::Case::notFound);
}

TEST_F(VaultStoreSyncPathsTest, PausedLoginSyncHoldsLoginChangesAndLetsCodesGo) {
  auto code = *mac.store->add(draft("GitHub"), false);
  auto id = saveLogin(mac, "first");
  ASSERT_TRUE(mac.store->setLoginSyncPaused(true));
  EXPECT_TRUE(mac.logged("Halvo Passwords: sync of logins paused by the server (passwords_sync off); 1 login change(s) "
                         "wait on this Mac, codes keep syncing"));
  EXPECT_TRUE(mac.store->loginSyncPaused());
  // One code and one login are waiting, but only the code is sent. The login stays in the unsent
  // count, so the pause delays it without losing it.
  EXPECT_EQ(sync(mac, server).done, 1);
  EXPECT_TRUE(server.row(code));
  EXPECT_FALSE(server.row(id));
  EXPECT_EQ(mac.store->unsentChangeCount(), 1);

  const auto lines = mac.lines.size();
  ASSERT_TRUE(mac.store->setLoginSyncPaused(true));  // no change, no line
  EXPECT_EQ(mac.lines.size(), lines);
  // Turning sync on sends nothing by itself; the login goes with the next sync call.
  ASSERT_TRUE(mac.store->setLoginSyncPaused(false));
  EXPECT_TRUE(mac.logged("Halvo Passwords: sync of logins on again (passwords_sync on); 1 login change(s) go with the "
                         "next sync"));
  EXPECT_EQ(sync(mac, server).done, 1);
  EXPECT_TRUE(server.row(id));
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
}

// ---- a rotation that cannot move every row ----

TEST_F(VaultStoreSyncPathsTest, ARowThatFailsTwentyFourTimesIsGivenUpAndCanBeDeleted) {
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(mac.store->add(draft("C" + std::to_string(i), secretFor(i)), false));
  sync(mac, server);
  const auto oldEpoch = mac.store->key()->epoch();
  // The new key has to be adopted before the rotation starts, since rows are sealed again under
  // it. await runs until the store has answered.
  ASSERT_TRUE(await([&](VaultStore::Done d) { mac.store->adoptNewEpoch(*VaultKey::make(oldEpoch + 1, randomData(32)), d); }));
  ASSERT_TRUE(mac.store->startReencryption(2));

  auto rows = server.allRows();
  ASSERT_EQ(rows.size(), 2u);
  const Bytes damagedId = rows[0].itemId;
  // One flipped bit in the middle of the blob is enough for the row to fail to open. Only this
  // local list is changed, so the server keeps the intact row.
  rows[0].blob[rows[0].blob.size() / 2] ^= 0x01;
  auto page = mac.store->reencrypt(rows);
  ASSERT_TRUE(page);
  // A damaged row does not stop the page: rows[1] is queued under the new epoch, while rows[0] is
  // recorded as damaged.
  EXPECT_EQ(page->queued, 1);
  EXPECT_EQ(page->damaged, std::vector<Bytes>{damagedId});
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: rotation incomplete (item " + shortHashHex(damagedId)));
  EXPECT_TRUE(mac.logged("Halvo Codes: rotation queued 1 rows (epoch " + std::to_string(oldEpoch + 1) +
                         ", 0 skipped, 1 damaged)"));
  sync(mac, server);

  // The 23rd failure is not given up on, the 24th is.
  auto count = [&] {
    // The answer arrives through a callback, so it is kept in an optional and read after the loop
    // has run. An optional still empty means the store never answered.
    std::optional<VaultStore::Result<std::vector<Bytes>>> out;
    mac.store->countReencryptionAttempts({damagedId}, [&](auto r) { out = r; });
    loop.runUntilIdle();
    EXPECT_TRUE(out && *out);
    // A failed call also returns an empty list, which by itself would look like "not given up
    // yet"; the EXPECT above is what reports it.
    return out && *out ? **out : std::vector<Bytes>{};
  };
  for (int attempt = 1; attempt <= 23; ++attempt) ASSERT_TRUE(count().empty()) << attempt;
  // Each call to count is one attempt, so after the 23 in the loop this is the 24th, and it
  // returns the id. The failure inside reencrypt is not one of them, as runs stands at 24.
  EXPECT_EQ(count(), std::vector<Bytes>{damagedId});
  EXPECT_EQ(mac.store->cache()->rotation->runs, 24);

  // Finishing waits on the damaged row.
  auto finish = [&] {
    // Passes the epoch whose key could be dropped. The answer only has to arrive without an error;
    // whether the rotation really ended is read from the cache and the log afterwards.
    std::optional<VaultStore::Result<std::set<std::uint32_t>>> kept;
    mac.store->finishReencryption({oldEpoch}, [&](auto r) { kept = r; });
    loop.runUntilIdle();
    EXPECT_TRUE(kept && *kept);
  };
  finish();
  EXPECT_TRUE(mac.logged("Halvo Codes: rotation waits on 1 damaged row(s) (epoch " + std::to_string(oldEpoch + 1) +
                         ", 1 old key(s) kept)"));
  // The rotation stays in the cache and the old key is kept, because the damaged row has not been
  // moved to the new one.
  EXPECT_TRUE(mac.store->cache()->rotation);

  // Only a row this rotation recorded may be deleted as damaged.
  const Bytes stranger = rows[1].itemId;
  // This is the row that was moved without trouble. Refusing it keeps the call from deleting a
  // healthy code.
  auto refused = mac.store->deleteDamagedCode(stranger);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().description(), "item " + shortHashHex(stranger) + " damaged: not a damaged row of this rotation");
  EXPECT_TRUE(mac.logged("Halvo Codes: delete damaged code refused (item " + shortHashHex(stranger) +
                         " damaged: not a damaged row of this rotation)"));

  ASSERT_TRUE(mac.store->deleteDamagedCode(damagedId));
  loop.runUntilIdle();
  // Deleting takes the row off the damaged list at once, while the tombstone still has to be
  // synced to reach the server.
  EXPECT_TRUE(mac.store->cache()->rotation->damaged.empty());
  EXPECT_EQ(mac.store->item(damagedId)->state, VaultRowState::tombstone);
  EXPECT_EQ(sync(mac, server).done, 1);
  EXPECT_EQ(server.row(damagedId)->state, VaultRowState::tombstone);
  // The same call that had to wait before now ends the rotation, since no damaged row is left, and
  // clears it from the cache.
  finish();
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: rotation finished (epoch " + std::to_string(oldEpoch + 1)));
  EXPECT_FALSE(mac.store->cache()->rotation);
}

TEST(VaultStoreOrder, SortsAfterComparesBytesUnsignedAndTheLongerAfterItsPrefix) {
  // 0x80 must come after 0x7f; compared as signed bytes it would be -128 against 127 and come
  // first. {0x00} comes after the empty value because it is longer, although its only byte is
  // zero.
  const struct {
    Bytes a, b;
    bool after;
  } cases[] = {
      {{0x01, 0x02}, {0x01}, true},  {{0x01}, {0x01, 0x02}, false}, {{0x01}, {0x01}, false},
      {{0x80}, {0x7f}, true},        {{0x7f}, {0x80}, false},       {{}, {}, false},
      {{0x00}, {}, true},            {{0x02, 0x00}, {0x01, 0xff}, true},
  };
  // The comparison is strict: equal values give false in both directions, as a sort order
  // requires. Otherwise the first differing byte decides, so {0x02, 0x00} comes after {0x01,
  // 0xff}.
  for (const auto& c : cases) {
    EXPECT_EQ(VaultStore::sortsAfter(c.a, c.b), c.after) << hexString(c.a) << " after " << hexString(c.b);
  }
}

// ---- this Mac's own vault applied to the joined one ----

TEST_F(VaultStoreSyncPathsTest, BringingCodesInTrashesWhatThisMacDeletedSetsAsideAndWritesLogins) {
  // A code the account holds, on both Macs.
  auto kept = *mac.store->add(draft("Deleted here"), false);
  sync(mac, server);
  pull(other, server);

  // Built by hand as a second vault with its own id. It holds one case for each path: a deletion
  // of a code the account still has, a login the account lacks, and a code already set aside.
  VaultOwnVault own;
  own.binding = *mac.store->binding();
  own.binding.vaultId = randomData(16);
  // Deleted on this Mac after the account's last change of it: it goes to Recently deleted.
  own.items.emplace(kept, VaultLocalItem{kept, 2, 1, VaultRowState::tombstone,
                                         VaultTombstone::make(mac.store->nowMs() + 1000, std::nullopt)});
  // A login of this Mac alone: written in.
  const Bytes loginId = randomData(16);
  PasswordsLoginItem l;
  l.createdAt = 10;
  l.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(10)}});
  l.title = "Own login";
  l.password = "own password";
  l.sortKey = "m";
  // Every field gets a stamp, as in a login saved through the store, so no field of this hand-made
  // one is left without a clock.
  for (auto& c : l.clocks) c = VaultHLCStamp{100, 0, "AA"};
  own.items.emplace(loginId, VaultLocalItem{loginId, 1, 1, VaultRowState::live, l});
  // A code this Mac had set aside: set aside here too.
  const Bytes asideId = randomData(16);
  VaultOTPDraft d = draft("Set aside", secretFor(40));
  auto asideCode = *VaultOTPItem::make(d, 50, VaultHLCStamp{100, 0, "AA"}, "m");
  VaultSetAsideItem entry;
  entry.itemId = asideId;
  entry.reason = VaultSetAsideItem::Reason::gone;
  // The entry holds the id and the reason, and the code travels beside it, so the set-aside item
  // can be shown with its content after it has moved to this vault.
  own.setAside.push_back({entry, asideCode});

  mac.lines.clear();
  auto plan = mac.store->bringCodesIn(own);
  ASSERT_TRUE(plan) << plan.error().description();
  // The plan is checked first, one entry for each path. The store's items are read after the loop
  // has run.
  EXPECT_EQ(plan->trash, std::vector<Bytes>{kept});
  ASSERT_EQ(plan->loginWrites.size(), 1u);
  ASSERT_EQ(plan->setAside.size(), 1u);
  loop.runUntilIdle();

  // The code is still there as a code, only with trashedAt set. The tombstone from the own vault
  // does not become a tombstone here, so the code can still be found in Recently deleted.
  ASSERT_TRUE(mac.store->item(kept)->otp()->trashedAt);
  EXPECT_TRUE(mac.loggedContaining("item " + shortHashHex(kept) +
                                   " moved to Recently deleted (deleted on this Mac before its codes came in)"));
  ASSERT_TRUE(mac.store->item(loginId));
  EXPECT_EQ(mac.store->item(loginId)->login()->password, "own password");
  EXPECT_TRUE(mac.loggedContaining("item " + shortHashHex(loginId) + " brought in from this Mac's own logins"));
  auto aside = mac.store->setAsideItem(asideId);
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->otp()->issuer, "Set aside");
  // This line counts logins only. It says 0 set aside although an item was set aside, because that
  // item is a code.
  EXPECT_TRUE(mac.loggedContaining("Halvo Passwords: this Mac's logins from vault " + shortHashHex(own.binding.vaultId) +
                                   " brought in (1 written, 0 exact repeat(s) kept once, 0 set aside)"));
  EXPECT_TRUE(mac.loggedContaining("1 moved to Recently deleted, "));

  // Everything written goes to the server and reaches the other Mac.
  EXPECT_EQ(mac.store->unsentChangeCount(), 2);
  EXPECT_EQ(sync(mac, server).done, 2);
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
  pull(other, server);
  ASSERT_TRUE(other.store->item(kept) && other.store->item(kept)->otp());
  EXPECT_TRUE(other.store->item(kept)->otp()->trashedAt);
  ASSERT_TRUE(other.store->item(loginId) && other.store->item(loginId)->login());
  EXPECT_EQ(other.store->item(loginId)->login()->title, "Own login");
}

// ---- saving ----

TEST_F(VaultStoreSyncPathsTest, RequireSavedAnswersOnceTheSaveEndedAndNamesAFailedOne) {
  ASSERT_TRUE(mac.store->add(draft("Saved"), false));
  EXPECT_TRUE(await([&](VaultStore::Done d) { mac.store->requireSaved("export", d); }));

  // A store over a folder whose flushes fail: the change stays in memory, the save fails.
  auto d = mac.deps(clock, loop);
  // Fails as a full flush would, with -1 and errno set, because the error text is built from errno
  // and must name it in the log.
  d.fileCalls.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  mac.store = VaultStore::make(std::move(d));
  load(mac);
  // Loading works even though flushes fail, so the failure below comes from the save of the new
  // code and not from opening the store.
  ASSERT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
  // The add itself succeeds, as it answers before the save has ended. Only requireSaved tells the
  // caller that the change did not reach the disk.
  ASSERT_TRUE(mac.store->add(draft("Unsaved", secretFor(3)), false));
  auto failed = await([&](VaultStore::Done done) { mac.store->requireSaved("export", done); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, E::Case::cacheWrite);
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: export refused (cache write: fsync failed (errno 5: "));
}

// ---- every error's one line ----

TEST(VaultStoreErrorText, EachCaseReadsAsItsLine) {
  // These two are wrapped by store errors, and the expected text is taken from their own
  // description(). The last two checks of this test make sure those texts are not empty, since
  // otherwise the comparisons would prove little.
  const auto item = VaultItemError::invalid("digits");
  const auto keyring = VaultKeyringError{"save binding", KeyStoreWriteResult::failed(-25299)};
  const struct {
    VaultStoreError error;
    std::string text;
  } cases[] = {
      {E::notReady(VaultStoreStatus::of(VaultStoreStatus::Case::ready)), "not ready: ready"},
      {E::notFound("0a1b2c3d"), "item 0a1b2c3d not found"},
      {E::notInTrash("0a1b2c3d"), "item 0a1b2c3d not in Recently deleted"},
      {E::damaged("0a1b2c3d", "blob too short"), "item 0a1b2c3d damaged: blob too short"},
      {E::newerSchema("0a1b2c3d", 7), "item 0a1b2c3d schema 7"},
      {E::newerBlobVersion("0a1b2c3d", 3), "item 0a1b2c3d blob version 3, newer Halvo"},
      {E::invalid(item), item.description()},
      {E::duplicate(Bytes(16, 1), "GitHub"), "duplicate"},
      {E::heldChangeGone("0a1b2c3d", "issuer"), "held change to issuer of item 0a1b2c3d is gone"},
      {E::revisionExhausted("0a1b2c3d", 18446744073709551615ull),
       "item 0a1b2c3d at revision 18446744073709551615 has no next revision"},
      {E::clockExhausted(9007199254740991, -1), "codes clock at its end (wall 9007199254740991, logical -1), no next stamp"},
      {E::busy("add"), "busy: add attempted during another change"},
      {E::busy(""), "busy:  attempted during another change"},
      {E::limitReached(500), "limit_items 500"},
      {E::keychain(keyring), keyring.description()},
      {E::cacheWrite("fsync failed (errno 5: Input/output error)"), "cache write: fsync failed (errno 5: Input/output error)"},
      {E::sealFailed("no key"), "seal: no key"},
      {E::make(E::Case::accountRequired), "no account signed in"},
      {E::make(E::Case::noSetupInProgress), "no setup in progress"},
      {E::make(E::Case::notDuplicates), "not a current duplicate group"},
  };
  // The id and issuer given to a duplicate error do not appear in its line, so neither can reach
  // the log that way.
  for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);

  // The status a not-ready refusal carries reads as the status's own line; the masked
  // e-mail never shows.
  using S = VaultStoreStatus;
  // Two statuses carry more than they show: otherAccount gives only its second value, and
  // storeUnreadable gives the reason but not the file name.
  const struct {
    VaultStoreStatus status;
    std::string text;
  } statuses[] = {
      {S::keychainFailed(-25308), "not ready: keychain OSStatus -25308"},
      {S::otherAccount("j***@example.com", "1a2b3c4d"), "not ready: another account (1a2b3c4d)"},
      {S::storeUnreadable("checksum mismatch (truncated or changed)", "cache-ab.unreadable-1.bin"),
       "not ready: cache unreadable (checksum mismatch (truncated or changed))"},
      {S::of(S::Case::loading), "not ready: loading"},
      {S::of(S::Case::notSetUp), "not ready: not set up"},
      {S::of(S::Case::keychainLocked), "not ready: keychain locked"},
      {S::of(S::Case::notSignedForKeychain), "not ready: not signed for the keychain"},
      {S::of(S::Case::keysMissing), "not ready: keys missing"},
  };
  for (const auto& s : statuses) EXPECT_EQ(E::notReady(s.status).description(), s.text);
  EXPECT_FALSE(item.description().empty());
  EXPECT_FALSE(keyring.description().empty());
}

}  // namespace
}  // namespace halvo::testing
