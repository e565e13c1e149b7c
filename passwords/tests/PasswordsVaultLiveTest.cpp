/*
 * Runs the live password vault against a real test store, with the owner's unlock prompt scripted.
 * Calls ending in Now work at once on the store, while the ones that hand out secrets are tasks
 * that first pass a gate, which may leave a prompt open until the test answers it. The tests
 * follow logins through saving, changing, trashing and deleting, and check the error, the log line
 * and the number of prompts along the way. Clock, loop and store come from the base fixture, so
 * time moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/Workspace.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo::testing {
namespace {

using namespace std::chrono_literals;
using platform::OwnerCheck;
using E = PasswordsWriteError;

// The gate and vault are declared last and therefore destroyed first, while the owner and the
// lines their callbacks use still exist.
class PasswordsVaultLiveTest : public VaultStoreTest {
 protected:
  platform::ScriptedOwnerAuthentication owner;
  std::vector<std::string> lines;
  std::shared_ptr<PasswordsLockBridge> gate;
  std::unique_ptr<PasswordsVaultLive> vault;

  // The order matters: the store must be set up before the vault takes it, and the gate must exist
  // before the vault is built around it.
  void SetUp() override {
    setUpVault(mac);
    auto log = [this](const std::string& l) { lines.push_back(l); };
    // The callbacks capture the fixture and read the owner and the clock when they are called, so
    // a test can script an answer or advance time after this point.
    gate = PasswordsLockBridge::make(
        {[] { return PasswordsUnlockPolicy::once; }, std::nullopt,
         [this, log](std::string prompt) { return CodesLock::liveAuthenticate(owner, log, std::move(prompt)); },
         [this] { return clock.wallNow(); }, log},
        loop);
    vault = std::make_unique<PasswordsVaultLive>(mac.store, gate, PasswordsVaultLive::Seams{{}, log});
  }

  // Each draft has the password "hunter2" unless a test changes it, so two plain drafts share a
  // password. An empty site leaves the list of websites empty rather than holding one empty entry.
  static PasswordsLoginDraft draft(const std::string& title, const std::string& site = "https://example.com/login",
                                   const std::string& user = "me") {
    PasswordsLoginDraft d;
    d.title = title;
    if (!site.empty()) d.websites = {site};
    d.username = user;
    d.password = "hunter2";
    return d;
  }
  // Returns the new id, or an empty string after reporting the store's reason, so a failed save is
  // visible at the point where it happened.
  std::string saved(const PasswordsLoginDraft& d) {
    auto s = vault->saveNow(d);
    EXPECT_TRUE(s) << (s ? "" : s.error().logText());
    return s ? s->id : std::string();
  }
  std::string codeItem(const std::string& issuer) {
    // The base class's draft has to be named in full because this class's own draft hides it. The
    // secret depends on the length of the issuer, so issuers of equal length share one.
    auto id = mac.store->add(VaultStoreTest::draft(issuer, secretFor(static_cast<int>(issuer.size()))), false);
    EXPECT_TRUE(id);
    return id ? hexString(*id) : std::string();
  }

  // The slot is shared with the callback because the task may outlive this call: with a prompt
  // open it comes back empty and is filled once the owner answers and the loop runs again.
  template <class T>
  std::shared_ptr<std::optional<T>> start(platform::Task<T> task) {
    auto slot = std::make_shared<std::optional<T>>();
    platform::spawn(loop, std::move(task), [slot](T v) { *slot = std::move(v); });
    loop.runUntilIdle();
    return slot;
  }
  // For tasks that can finish without further input. Script the owner's answer first; a task still
  // waiting on a prompt would leave the slot empty and there would be nothing to return.
  template <class T>
  T run(platform::Task<T> task) {
    auto slot = start(std::move(task));
    EXPECT_TRUE(slot->has_value());
    return std::move(**slot);
  }
  void runVoid(platform::Task<void> task) {
    bool done = false;
    platform::spawn(loop, std::move(task), [&done] { done = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(done);
  }
  // The error holds either a write error or a gate error, and std::get throws on the wrong one, so
  // the type is tested first.
  static bool isNotFound(const PasswordsVaultError& e) {
    return std::holds_alternative<E>(e) && std::get<E>(e) == E::notFound();
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// A code linked by a live login is not counted again as an item. Once login B is in the trash, its
// code stands alone again, which gives 1 + 2 = 3 items, and B itself is the final 1.
TEST_F(PasswordsVaultLiveTest, CountsLinkedAndCodeOnlyCodes) {
  EXPECT_EQ(vault->countsNow(), (PasswordsCounts{0, 0, 0, 0, 0, 0}));
  auto linked = codeItem("Linked");
  auto alone = codeItem("Alone");
  auto trashedLink = codeItem("LinkedFromTrash");
  auto d = draft("A");
  d.codeID = linked;
  saved(d);
  auto t = draft("B");
  t.codeID = trashedLink;
  auto b = saved(t);
  ASSERT_TRUE(vault->trashNow(b));
  // logins 1; codes 3; items = 1 login + the two codes no live login links
  EXPECT_EQ(vault->countsNow(), (PasswordsCounts{3, 1, 3, 0, 0, 1}));
  (void)alone;
}

// Pinning lifts "Zed" above the others. "mail" and "Mail" tie when case is ignored, so the user
// name decides, although "b" was saved first.
TEST_F(PasswordsVaultLiveTest, ListOrderIsPinnedThenTitleThenUsernameIgnoringCase) {
  auto b = saved(draft("mail", "https://a.test", "b"));
  auto a = saved(draft("Mail", "https://a.test", "a"));
  auto z = saved(draft("Zed", "", "z"));
  ASSERT_TRUE(vault->setPinnedNow(z, true));
  std::vector<std::string> ids;
  for (const auto& s : vault->summariesNow()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{z, a, b}));
  auto pinned = vault->summariesNow().front();
  EXPECT_TRUE(pinned.pinned);
  EXPECT_EQ(pinned.website, "");
  EXPECT_EQ(pinned.siteHash, "0000");
}

// The lookup goes by site, so a login saved for the /login page of example.com is found on a
// subdomain and another path.
TEST_F(PasswordsVaultLiveTest, PageLookupsOfferOnlyTheSitesOwnLogins) {
  auto id = saved(draft("Example"));
  auto found = vault->summariesNow("https://login.example.com/x");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, id);
  EXPECT_EQ(found[0].siteHash, PasswordsSiteMatch::siteHash("example.com"));
  EXPECT_TRUE(vault->summariesNow("https://examp1e.com").empty());  // a look-alike
  EXPECT_TRUE(vault->summariesNow("http://example.com").empty());   // not encrypted
}

// Ids are hex and accepted in either case. The credential carries the id as the caller wrote it,
// so the caller can compare it with its own request.
TEST_F(PasswordsVaultLiveTest, ACredentialPassesTheGateAndKeepsTheIdAsAsked) {
  auto id = saved(draft("Example"));
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  owner.script(OwnerCheck::allowed());
  auto got = run(vault->credential(upper, PasswordsUnlockReason::fill("example.com")));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (PasswordsCredential{upper, "me", "hunter2"}));
  EXPECT_EQ(owner.reasons(), std::vector<std::string>{"fill your password for example.com"});
}

// The id is checked before the gate, so nobody is asked to unlock for something that cannot be
// handed out. The four ids are not hex, too short, a real id cut by two digits, and a real id in
// the trash.
TEST_F(PasswordsVaultLiveTest, BadIdsAndTrashedLoginsAreNotFoundWithoutAPrompt) {
  auto id = saved(draft("Example"));
  ASSERT_TRUE(vault->trashNow(id));
  for (const std::string& bad : {std::string("zz"), std::string(30, '0'), id.substr(2), id}) {
    auto got = run(vault->credential(bad, PasswordsUnlockReason::fill("x")));
    ASSERT_FALSE(got);
    EXPECT_TRUE(isNotFound(got.error())) << bad;
  }
  // No answer was scripted for the loop above, and no prompt was asked for either.
  EXPECT_TRUE(owner.reasons().empty());
  owner.script(OwnerCheck::allowed());
  // Opening a login to show it does work from the trash, unlike filling it.
  auto opened = run(vault->login(id, PasswordsUnlockReason::show("x")));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->trashedAt);
}

// The login exists when the prompt opens and is gone when it is answered, so the vault has to look
// it up again after the gate instead of relying on the first check.
TEST_F(PasswordsVaultLiveTest, ALoginDeletedDuringThePromptIsNotFound) {
  auto id = saved(draft("Example"));
  auto pending = start(vault->credential(id, PasswordsUnlockReason::fill("example.com")));
  ASSERT_EQ(owner.waiting(), 1u);
  // A live login cannot be deleted for good, so it has to go through the trash first.
  ASSERT_TRUE(vault->trashNow(id));
  ASSERT_TRUE(vault->deleteForGoodNow(id));
  owner.answer(OwnerCheck::allowed());
  loop.runUntilIdle();
  ASSERT_TRUE(pending->has_value());
  ASSERT_FALSE(**pending);
  EXPECT_TRUE(isNotFound((*pending)->error()));
}

// The second request arrives while the first prompt is open and joins it: one answer releases
// both, and each still gets its own login.
TEST_F(PasswordsVaultLiveTest, TwoLockedFillsShareOnePrompt) {
  auto a = saved(draft("A", "https://a.example"));
  auto b = saved(draft("B", "https://b.example", "you"));
  auto first = start(vault->credential(a, PasswordsUnlockReason::fill("a.example")));
  auto second = start(vault->credential(b, PasswordsUnlockReason::fill("b.example")));
  EXPECT_EQ(owner.waiting(), 1u);
  owner.answer(OwnerCheck::allowed());
  loop.runUntilIdle();
  ASSERT_TRUE(first->has_value() && **first);
  ASSERT_TRUE(second->has_value() && **second);
  EXPECT_EQ((**second)->username, "you");
  EXPECT_EQ(owner.reasons().size(), 1u);
}

// A refusal at the gate comes back as a gate error, not a write error, so callers can tell a
// cancelled prompt from a missing login.
TEST_F(PasswordsVaultLiveTest, ACancelledPromptHandsOutNothing) {
  auto id = saved(draft("Example"));
  owner.script(OwnerCheck::cancelled());
  auto got = run(vault->credential(id, PasswordsUnlockReason::fill("x")));
  ASSERT_FALSE(got);
  EXPECT_EQ(std::get<PasswordsGateError>(got.error()), PasswordsGateError::cancelled());
}

// The caller passes the login's id, not the code's; the vault follows the link. The reading has
// six digits and a period of 30 seconds.
TEST_F(PasswordsVaultLiveTest, ALinkedCodeReadsBehindTheGate) {
  auto code = codeItem("Example");
  auto d = draft("Example");
  d.codeID = code;
  auto id = saved(d);
  EXPECT_EQ(vault->codeIDNow(id), code);
  owner.script(OwnerCheck::allowed());
  auto reading = run(vault->code(id, clock.wallNow(), PasswordsUnlockReason::show("x")));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->current.size(), 6u);
  EXPECT_EQ(reading->period, 30);
}

TEST_F(PasswordsVaultLiveTest, AnUpdateOfThePasswordKeepsTheOldOneInHistory) {
  auto id = saved(draft("Example"));
  // Time moves on so that the change gets a later time than the save; otherwise the history check
  // could pass with the time of creation.
  clock.advance(5s);
  auto d = draft("Example");
  d.password = "new one";
  ASSERT_TRUE(vault->updateNow(id, d));
  owner.script(OwnerCheck::allowed());
  auto l = run(vault->login(id, PasswordsUnlockReason::show("x")));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->password, "new one");
  ASSERT_EQ(l->history.size(), 1u);
  EXPECT_EQ(l->history[0].password, "hunter2");
  EXPECT_EQ(l->history[0].replacedAt, l->changedAt);
  EXPECT_FALSE(l->history[0].replacedBy);  // the default knows no device names
  auto site = PasswordsSiteMatch::siteHash("example.com");
  EXPECT_TRUE(has("Halvo Passwords: updated a password (site " + site + "; the old one kept in History)"));
}

// The store's generation shows whether anything was written. The update still succeeds and logs a
// line, worded as a login update because the password did not change.
TEST_F(PasswordsVaultLiveTest, AnUnchangedUpdateWritesNothingButLogs) {
  auto id = saved(draft("Example"));
  auto generation = mac.store->generation();
  ASSERT_TRUE(vault->updateNow(id, draft("Example")));
  EXPECT_EQ(mac.store->generation(), generation);
  EXPECT_TRUE(has("Halvo Passwords: updated a login (site " + PasswordsSiteMatch::siteHash("example.com") + ")"));
  ASSERT_TRUE(vault->setPinnedNow(id, false));  // already unpinned
  EXPECT_EQ(mac.store->generation(), generation);

  // The saved password in another Unicode normal form is the same password.
  auto composed = draft("Example");
  composed.password = "caf\xC3\xA9";
  ASSERT_TRUE(vault->updateNow(id, composed));
  // Saving the composed password was a real change, so the generation is read again before the
  // comparison.
  generation = mac.store->generation();
  auto decomposed = composed;
  // This is "e" followed by a combining accent, which differs in bytes from the composed letter
  // but is equal under Unicode normalisation. A byte comparison would write again and put the same
  // password in History.
  decomposed.password = "cafe\xCC\x81";
  ASSERT_TRUE(vault->updateNow(id, decomposed));
  EXPECT_EQ(mac.store->generation(), generation);
  // Only the change from "hunter2" to the composed form counts as a password update.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Halvo Passwords: updated a password"); }),
            1);
}

TEST_F(PasswordsVaultLiveTest, UpdateRefusalsBeforeTheStore) {
  auto id = saved(draft("Example"));
  // 513 characters are more than a title may have; the refusal carries the item error's own text,
  // in the result and in the log.
  auto d = draft(std::string(513, 't'));
  auto r = vault->updateNow(id, d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), E::storeFailed(VaultItemError::invalid("title").description()));
  EXPECT_TRUE(has("Halvo Passwords: change refused (" + VaultItemError::invalid("title").description() +
                  "; nothing written)"));
  auto c = draft("Example");
  // The id has a valid form but no code belongs to it. An update reports this as notFound, a new
  // save as storeFailed.
  c.codeID = std::string(32, 'a');
  EXPECT_EQ(vault->updateNow(id, c).error(), E::notFound());
  EXPECT_EQ(vault->saveNow(c).error().kind, E::Case::storeFailed);
}

// Restoring and deleting for good need a login in the trash, while trashing and pinning need a
// live one; the wrong state gives notFound. The test walks one login through both states and back.
TEST_F(PasswordsVaultLiveTest, TrashRestoreAndDeleteForGoodRefuseTheWrongState) {
  auto id = saved(draft("Example"));
  EXPECT_EQ(vault->restoreNow(id).error(), E::notFound());
  EXPECT_EQ(vault->deleteForGoodNow(id).error(), E::notFound());
  ASSERT_TRUE(vault->trashNow(id));
  auto site = PasswordsSiteMatch::siteHash("example.com");
  EXPECT_TRUE(has("Halvo Passwords: moved a login to Recently deleted (site " + site + ", kept 30 days; 0 items left)"));
  EXPECT_EQ(vault->trashNow(id).error(), E::notFound());
  // The store writes its own log with the reason for a refusal, apart from the vault's lines.
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: move a login to Recently deleted refused ("));
  EXPECT_TRUE(mac.loggedContaining("; in Recently deleted)"));
  EXPECT_EQ(vault->setPinnedNow(id, true).error(), E::notFound());
  auto trashed = vault->trashedLoginsNow();
  ASSERT_EQ(trashed.size(), 1u);
  // The purge time is fixed at trashing: the trash time plus the kept period, which the log line
  // above gives as 30 days.
  EXPECT_EQ(trashed[0].purgeAt - trashed[0].trashedAt, std::chrono::milliseconds(passwordsTrashKeptMs));
  ASSERT_TRUE(vault->restoreNow(id));
  EXPECT_TRUE(has("Halvo Passwords: restored a login from Recently deleted (site " + site + "; 0 left there)"));
  ASSERT_TRUE(vault->trashNow(id));
  ASSERT_TRUE(vault->deleteForGoodNow(id));
  EXPECT_TRUE(has("Halvo Passwords: deleted a login for good (site " + site + ", from Recently deleted; 0 left there)"));
  EXPECT_TRUE(vault->summariesNow().empty());
  EXPECT_EQ(vault->countsNow().recentlyDeleted, 0);
}

// The editor's reuse warning: another live login with the typed password, never the
// login being changed and never one in Recently deleted.
TEST_F(PasswordsVaultLiveTest, SamePasswordNamesAnotherLiveLogin) {
  // Mail keeps the draft's "hunter2" while Bank and Old get their own passwords, so each row has
  // at most one possible twin.
  auto mail = saved(draft("Mail", "https://mail.example.com"));
  auto bank = draft("Bank", "https://bank.example.com");
  bank.password = "different";
  auto bankID = saved(bank);
  auto old = draft("Old", "https://old.example.com");
  old.password = "trashed-one";
  ASSERT_TRUE(vault->trashNow(saved(old)));

  struct Case {
    std::string password;
    std::optional<std::string> leaveOut;
    std::optional<std::string> twin;
  };
  const Case cases[] = {
      {"hunter2", std::nullopt, "Mail"},
      {"hunter2", bankID, "Mail"},
      {"hunter2", mail, std::nullopt},  // the login itself is no twin
      {"different", mail, "Bank"},
      {"trashed-one", std::nullopt, std::nullopt},
      {"hunter", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The view points into the row, which lives through the call.
    std::optional<std::string_view> leave;
    if (c.leaveOut) leave = *c.leaveOut;
    EXPECT_EQ(vault->samePasswordNow(c.password, leave), c.twin) << c.password;
  }
}

// Recording a use returns nothing, so an unknown id and a malformed one must pass quietly and
// leave the good record as it is.
TEST_F(PasswordsVaultLiveTest, MarkUsedRecordsTheBrowserAndSwallowsFailures) {
  auto id = saved(draft("Example"));
  vault->markUsedNow(id, PasswordsBrowser::brave);
  vault->markUsedNow(std::string(32, 'f'), PasswordsBrowser::brave);
  vault->markUsedNow("nonsense", PasswordsBrowser::brave);
  auto s = vault->summariesNow().front();
  ASSERT_TRUE(s.lastUsed);
  EXPECT_EQ(s.lastUsed->browser, PasswordsBrowser::brave);
  // The stored time has millisecond precision, so the clock's value is rounded down before
  // comparing.
  EXPECT_EQ(s.lastUsed->at, std::chrono::floor<std::chrono::milliseconds>(clock.wallNow()));
}

TEST_F(PasswordsVaultLiveTest, SaveAtTheItemLimitIsOverLimit) {
  // A second store with room for a single item, so the limit is reached with the second save; the
  // error names the limit and the count.
  StoreMac small;
  setUpVault(small, 1);
  PasswordsVaultLive v(small.store, gate, {});
  ASSERT_TRUE(v.saveNow(draft("One")));
  auto r = v.saveNow(draft("Two"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), E::overLimit(1, 1));
  // Back on the fixture's own vault, which has the log: a login without a website is accepted and
  // tagged 0000.
  ASSERT_TRUE(vault->saveNow(draft("NoSite", "")));
  EXPECT_TRUE(has("Halvo Passwords: saved a new login (site 0000; encrypted on this Mac)"));
}

// The vault is unlocked first so that locking has an effect. The log names the Lock button as the
// cause, and the state read afterwards is locked.
TEST_F(PasswordsVaultLiveTest, LockingThroughTheVaultNamesTheButton) {
  owner.script(OwnerCheck::allowed());
  ASSERT_TRUE(run(vault->unlock(PasswordsUnlockReason::unlockFromWidget())));
  runVoid(vault->lock());
  EXPECT_EQ(lines.back(), "Halvo Passwords: locked (the Lock button)");
  EXPECT_EQ(run(vault->lockState()), PasswordsLockState::locked());
}

}  // namespace
}  // namespace halvo::testing
