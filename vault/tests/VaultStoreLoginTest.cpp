/*
 * Saves, links, refuses and deletes logins through the store's staged changes, and checks the
 * items, the outbox count and the log lines that follow. Tests go through a helper that asks
 * whether the store is ready and then inserts the login, with or without a new code, inside one
 * mutation, so a refusal leaves nothing behind. Limits are tried on the draft alone and again
 * through the store, where the sealed item has a limit of its own. The last test needs no store
 * and checks how the source of a login becomes its origin object.
 */
#include <gtest/gtest.h>

#include "vault/PasswordsLoginDraft.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo::testing {
namespace {

using Saved = VaultStore::SavedLogin;

class VaultStoreLoginTest : public VaultStoreTest {
 protected:
  static PasswordsLoginDraft loginDraft(const std::string& title = "Example") {
    PasswordsLoginDraft d;
    d.title = title;
    d.websites = {"https://example.com"};
    d.username = "me";
    d.password = "hunter2";
    return d;
  }

  // Login and code go into one stage, so either both are kept or neither is. A store that is not
  // ready is refused before any stage is opened.
  VaultStore::Result<Saved> save(const PasswordsLoginDraft& draft, std::optional<VaultOTPDraft> code = std::nullopt) {
    const std::string op = "save a login";
    if (auto ready = mac.store->requireReady(op); !ready) return std::unexpected(ready.error());
    return mac.store->mutateReturning<Saved>(
        op, [&](VaultStore::Stage& stage) { return mac.store->insertLogin(stage, code, draft, op); });
  }

  // The id must name a login that is present, since the result of login() is dereferenced without
  // a check.
  const PasswordsLoginItem& login(const Bytes& id) { return *mac.store->items().at(id)->login(); }
};

TEST_F(VaultStoreLoginTest, ANewLoginHasEveryFieldStampedAndItsCodeStampedBefore) {
  setUpVault(mac);
  auto draft = loginDraft();
  draft.source = PasswordsSource::savedInBrowser(PasswordsBrowser::arc);
  auto saved = save(draft, this->draft("Example"));
  ASSERT_TRUE(saved) << saved.error().description();
  ASSERT_TRUE(saved->codeId);
  const auto& l = login(saved->loginId);
  EXPECT_EQ(l.codeId, saved->codeId);
  EXPECT_EQ(l.sortKey, "m");
  EXPECT_EQ(l.urls, draft.websites);
  // The origin's time must equal createdAt, so both come from the same reading of the clock.
  EXPECT_EQ(l.origin, VaultJSON::object({{"via", VaultJSON::text("browser")},
                                         {"browser", VaultJSON::text("arc")},
                                         {"at", VaultJSON::integer(l.createdAt)}}));
  auto stamp = l.clock(PasswordsLoginField::title);
  ASSERT_TRUE(stamp);
  // The title's stamp serves as the reference: a new login has one stamp for all its fields. The
  // code made with it must have earlier ones, which the loop below checks while passing over
  // clocks that are unset.
  for (const auto& c : l.clocks) EXPECT_EQ(c, stamp);
  auto* code = mac.store->items().at(*saved->codeId)->otp();
  ASSERT_TRUE(code);
  for (const auto& c : code->clocks) {
    if (c) {
      EXPECT_LT(*c, *stamp);
    }
  }
  EXPECT_TRUE(mac.loggedContaining("item " + shortHashHex(*saved->codeId) + " added with a login (revision 1"));
  // Two changes wait because the code and the login are separate items, each with its own outbox
  // entry.
  EXPECT_TRUE(mac.logged("Halvo Codes: item " + shortHashHex(saved->loginId) + " saved as a login (revision 1, 2 waiting)"));
}

// Tombstones leave room; trashed codes take it.
TEST_F(VaultStoreLoginTest, TheRoomCheckCountsEveryItemButTombstonesAndTheCodeItAdds) {
  setUpVault(mac, 10);
  std::vector<Bytes> ids;
  for (int i = 0; i < 10; ++i) {
    std::string name = "C";
    name += std::to_string(i);
    ids.push_back(*mac.store->add(draft(name, secretFor(i)), false));
  }
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(ids[0]));
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(ids[1]));
  // Of the ten codes, ids[0] is trashed and still counts, while ids[1] is now a tombstone and does
  // not, which leaves 9.
  ASSERT_TRUE(mac.store->deleteNow(ids[1]));
  auto waiting = mac.store->unsentChangeCount();

  // A login with a new code needs two places: 9 + 2 = 11 is over the limit of 10, so neither is
  // added, although one of them would fit.
  auto refused = save(loginDraft(), draft("New", secretFor(20)));
  EXPECT_EQ(refused.error(), VaultStoreError::limitReached(10));
  EXPECT_TRUE(mac.loggedContaining("save a login refused (") &&
              mac.loggedContaining("; 2 row(s) to add, 9 here)"));
  EXPECT_EQ(mac.store->unsentChangeCount(), waiting);
  EXPECT_EQ(mac.store->countedItems(), 9);

  // Without a code the login needs one place: 9 + 1 = 10 just fits. The next save would make 11
  // and is refused.
  ASSERT_TRUE(save(loginDraft()));
  EXPECT_EQ(mac.store->countedItems(), 10);
  EXPECT_EQ(save(loginDraft()).error(), VaultStoreError::limitReached(10));
}

TEST_F(VaultStoreLoginTest, ALinkedCodeMustBeACodeHereEvenInRecentlyDeleted) {
  setUpVault(mac);
  auto trashed = *mac.store->add(draft("T"), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(trashed));
  auto gone = *mac.store->add(draft("G", secretFor(2)), true);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(gone));
  ASSERT_TRUE(mac.store->deleteNow(gone));
  auto other = *save(loginDraft("Other"));

  // Takes the id as text because the draft holds it that way; the store has to parse it before it
  // can look the code up.
  auto linkTo = [&](std::optional<std::string> hex) {
    auto d = loginDraft();
    d.codeID = std::move(hex);
    return save(d);
  };
  auto linked = linkTo(platform::toHex(trashed));
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->codeId, trashed);
  EXPECT_EQ(login(linked->loginId).codeId, trashed);

  struct Case {
    const char* what;
    std::string hex;
  };
  // An id of the wrong kind of item, a deleted one, an unknown one and text that is no id all give
  // the same error, naming codeId.
  for (const auto& c : {Case{"a login", platform::toHex(other.loginId)}, Case{"a tombstone", platform::toHex(gone)},
                        Case{"a missing id", platform::toHex(randomData(16))}, Case{"no hex", "not hex!"}}) {
    // Cleared for each case, so that a line logged by an earlier refusal cannot satisfy the check
    // below.
    mac.lines.clear();
    auto before = mac.store->items().size();
    auto r = linkTo(c.hex);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), VaultStoreError::invalid(VaultItemError::invalid("codeId"))) << c.what;
    EXPECT_TRUE(mac.loggedContaining("save a login refused (") &&
                mac.loggedContaining("; the code it names is not here)"))
        << c.what;
    EXPECT_EQ(mac.store->items().size(), before) << c.what;
  }

  // A code draft wins over the id the draft names.
  auto both = loginDraft();
  // This text was refused on its own in the cases above, so a save that succeeds shows it was not
  // used once a code draft came along.
  both.codeID = "not hex!";
  auto made = save(both, draft("Made", secretFor(5)));
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->codeId);
  EXPECT_NE(*made->codeId, trashed);
  EXPECT_TRUE(mac.store->items().at(*made->codeId)->otp());
}

TEST_F(VaultStoreLoginTest, ADraftOverItsLimitsIsRefusedAndTheCodeMadeWithItIsDropped) {
  struct Case {
    const char* what;
    std::function<void(PasswordsLoginDraft&)> change;
    std::optional<std::string> refused;  // the field named, none when accepted
  };
  // The title limit counts bytes, not characters: 511 letters plus the two-byte "\xC3\xA9" are 512
  // characters but 513 bytes, one too many.
  const std::vector<Case> cases{
      {"title at 512", [](auto& d) { d.title = std::string(512, 'a'); }, std::nullopt},
      {"title at 513", [](auto& d) { d.title = std::string(511, 'a') + "\xC3\xA9"; }, "title"},
      {"username at 1025", [](auto& d) { d.username = std::string(1025, 'u'); }, "username"},
      {"password at 1025", [](auto& d) { d.password = std::string(1025, 'p'); }, "password"},
      {"notes at 4096", [](auto& d) { d.notes = std::string(4096, 'n'); }, "notes"},
      {"32 websites", [](auto& d) { d.websites.assign(32, "https://a.example"); }, std::nullopt},
      {"33 websites", [](auto& d) { d.websites.assign(33, "https://a.example"); }, "urls"},
      {"a website at 2049", [](auto& d) { d.websites = {std::string(2049, 'w')}; }, "urls"},
      {"title and username both over", [](auto& d) {
         // With two fields over their limits the error names the title, so the order in which
         // check() looks at the fields is part of what is tested.
         d.title = std::string(513, 'a');
         d.username = std::string(1025, 'u');
       }, "title"},
  };
  for (const auto& c : cases) {
    auto d = loginDraft();
    c.change(d);
    auto checked = d.check();
    if (!c.refused) {
      EXPECT_TRUE(checked) << c.what;
      continue;
    }
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), VaultItemError::invalid(*c.refused)) << c.what;
  }

  setUpVault(mac);
  auto d = loginDraft();
  d.title = std::string(513, 'a');
  // The code draft is valid by itself. The login's title of 513 bytes fails the whole stage, so
  // the code must be missing from both the items and the outbox afterwards.
  auto r = save(d, draft("With a login"));
  EXPECT_EQ(r.error(), VaultStoreError::invalid(VaultItemError::invalid("title")));
  EXPECT_TRUE(mac.store->items().empty());
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
}

TEST_F(VaultStoreLoginTest, ALoginTooLargeForItsItemIsRefusedWhateverItsHistory) {
  setUpVault(mac);
  auto d = loginDraft();
  d.notes = std::string(4095, 'n');  // within its own limit, but the item cannot hold it
  auto r = save(d);
  ASSERT_FALSE(r);
  // Only the kind is compared, because the error also carries a number that this test does not
  // fix.
  EXPECT_EQ(r.error().kind, VaultStoreError::invalid(VaultItemError::tooLarge(0)).kind);
  EXPECT_TRUE(mac.loggedContaining("; History at its floor of 5)"));
  EXPECT_TRUE(mac.store->items().empty());
}

TEST_F(VaultStoreLoginTest, ANewLoginDrawsAgainWhenItsIdIsTaken) {
  setUpVault(mac);
  auto taken = *mac.store->add(draft("Taken"), false);
  auto fresh = randomData(16);
  // Queues the next two random draws. The first repeats the id of an existing code, so the insert
  // has to reject it and draw again, and the second becomes the login's id. The code under the
  // first id must survive.
  mac.nextRandom = {taken, fresh};
  auto saved = save(loginDraft());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->loginId, fresh);
  EXPECT_TRUE(mac.store->items().at(taken)->otp());
}

TEST_F(VaultStoreLoginTest, DeletingALoginNowNeedsItInRecentlyDeletedAndListsStayInIdOrder) {
  setUpVault(mac);
  auto a = save(loginDraft("A"))->loginId;
  auto b = save(loginDraft("B"))->loginId;
  EXPECT_EQ(mac.store->deleteLoginNow(a).error(), VaultStoreError::notInTrash(shortHashHex(a)));
  EXPECT_TRUE(mac.logged("Halvo Codes: delete a login now refused (" +
                         VaultStoreError::notInTrash(shortHashHex(a)).description() + ")"));

  std::int64_t trashedAt = 0;
  ASSERT_TRUE(mac.store->mutate("move a login to Recently deleted", [&](VaultStore::Stage& stage) {
    return mac.store->changeLogin(
        stage, login(a),
        [&](PasswordsLoginItem& l, const VaultHLCStamp& stamp, std::int64_t now) -> VaultStore::Result<> {
          // The value and its clock are set together, as for a change to any other field. The time
          // is also copied out of the lambda, to be compared with the tombstone later.
          l.trashedAt = trashedAt = now;
          l.clock(PasswordsLoginField::trashedAt) = stamp;
          return {};
        },
        "move a login to Recently deleted", a, "moved to Recently deleted");
  }));
  auto listed = mac.store->logins();
  ASSERT_EQ(listed.size(), 2u);
  // Ids are random, so either login may come first; what is fixed is that the ids rise.
  EXPECT_TRUE(listed[0].first < listed[1].first);
  EXPECT_TRUE((listed[0].first == a) || (listed[1].first == a));

  // Moves the clock so that the time of deletion differs from the time of trashing. The tombstone
  // must carry the earlier one, which would go unnoticed if both were equal.
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(mac.store->deleteLoginNow(a));
  auto* tomb = mac.store->items().at(a)->tombstone();
  ASSERT_TRUE(tomb);
  ASSERT_TRUE(tomb->del);
  EXPECT_EQ(tomb->del->reason, VaultDeleteAuth::Reason::confirmed);
  EXPECT_EQ(tomb->del->trashedAt, trashedAt);
  EXPECT_EQ(mac.store->logins().size(), 1u);
  EXPECT_EQ(mac.store->logins()[0].first, b);
  // The deletion is the newest change, so its entry is the last in the outbox.
  EXPECT_TRUE(mac.store->cache()->outbox.back().personConfirmed);
}

TEST(PasswordsOrigin, EachSourceGivesItsOriginObject) {
  auto obj = [](VaultJSON::Object o) { return VaultJSON::object(std::move(o)); };
  auto t = [](const char* s) { return VaultJSON::text(s); };
  auto n = [](std::int64_t v) { return VaultJSON::integer(v); };
  struct Case {
    PasswordsSource source;
    VaultJSON origin;
  };
  const std::vector<Case> cases{
      {PasswordsSource::manual(), obj({{"via", t("manual")}, {"at", n(1000)}})},
      {PasswordsSource::generated(), obj({{"via", t("generated")}, {"at", n(1000)}})},
      {PasswordsSource::savedInBrowser(PasswordsBrowser::chromium),
       obj({{"via", t("browser")}, {"browser", t("chromium")}, {"at", n(1000)}})},
      {PasswordsSource::imported(PasswordsImportFormat::onePassword1PUX, 5),
       obj({{"via", t("import")}, {"format", t("onePassword1PUX")}, {"at", n(5)}})},
      // An import date the record cannot hold becomes the time of the save.
      {PasswordsSource::imported(PasswordsImportFormat::bitwardenJSON, -1),
       obj({{"via", t("import")}, {"format", t("bitwardenJSON")}, {"at", n(1000)}})},
      {PasswordsSource::imported(PasswordsImportFormat::genericCSV, VaultJSON::maxInteger + 1),
       obj({{"via", t("import")}, {"format", t("genericCSV")}, {"at", n(1000)}})},
  };
  // Each case is converted with a save time of 1000. The import dated 5 keeps its own time, while
  // the other sources take 1000.
  for (const auto& c : cases) EXPECT_EQ(PasswordsLoginItem::originJSON(c.source, 1000), c.origin) << static_cast<int>(c.source.kind);
}

}  // namespace
}  // namespace halvo::testing
