/*
 * Drives a fake vault on a hand-moved clock, so the item limit, the unlock window, the trash and
 * the list can be checked without real waiting. A test fills `start`, calls make() and passes the
 * vault's tasks to run() or runVoid(), which drain the loop before they return. The results are
 * then compared with what the vault recorded: its log lines, its unlock prompts in asked() and its
 * contents.
 */
#include <gtest/gtest.h>

#include <functional>

#include "passwords/vault/FakePasswordsVault.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

struct FakeVaultFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  FakePasswordsVault::Contents start;
  std::unique_ptr<FakePasswordsVault> vault;

  // Call it after filling `start`, since the vault receives its contents when it is built. The
  // clock goes in as a function, so later moves of `clock` reach the vault.
  void make() { vault = std::make_unique<FakePasswordsVault>(start, [this] { return clock.wallNow(); }); }
  // Spawns the task, drains the loop and unwraps the result. The task has to finish without the
  // clock moving: one still suspended when the loop goes idle leaves `out` empty, and there is
  // nothing to unwrap.
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T v) { out = std::move(v); });
    loop.runUntilIdle();
    return std::move(*out);
  }
  void runVoid(platform::Task<void> task) {
    platform::spawn(loop, std::move(task));
    loop.runUntilIdle();
  }
  static PasswordsLoginDraft draft(std::string title, std::string site = "https://example.com") {
    PasswordsLoginDraft d;
    d.title = std::move(title);
    if (!site.empty()) d.websites = {site};
    d.username = "me";
    d.password = "pw";
    return d;
  }
};

}  // namespace

TEST_F(FakeVaultFixture, SavesCountUpToTheLimit) {
  // The stored code counts toward the limit: 4998 + code c1 + login A = 5000, so B would be number
  // 5001. counts().items leaves the code out: 4998 + 1 = 4999.
  start.countedNotListed = 4998;
  start.codeIDs = {"c1"};
  make();
  auto first = run(vault->save(draft("A")));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "fake-1");
  auto refused = run(vault->save(draft("B")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PasswordsWriteError::overLimit(5001, 5000));
  EXPECT_EQ(vault->contents().made, 1);
  EXPECT_EQ(vault->lines().size(), 1u);
  EXPECT_EQ(run(vault->counts()).items, 4999);
}

TEST_F(FakeVaultFixture, TheGateFollowsPanelPolicyAndTheHalfHour) {
  make();
  auto id = run(vault->save(draft("A")))->id;
  vault->setPanel({FakePasswordsVault::Panel::Case::refuses, ""});
  auto refused = run(vault->credential(id, PasswordsUnlockReason::fill("x")));
  EXPECT_EQ(std::get<PasswordsGateError>(refused.error()), PasswordsGateError::refused(""));
  EXPECT_EQ(vault->lines().back(), "Halvo Passwords: unlock refused ()");
  vault->setPanel({});
  ASSERT_TRUE(run(vault->credential(id, PasswordsUnlockReason::fill("x"))));
  auto seen = clock.wallNow();
  // Reading the state does not prolong the window: 1799 s after the last use it still ends at
  // `seen` + 1800 s, and at exactly 1800 s the vault is locked.
  clock.advance(1799s);
  EXPECT_EQ(run(vault->lockState()), PasswordsLockState::unlocked(seen + 1800s));
  clock.advance(1s);
  EXPECT_EQ(run(vault->lockState()), PasswordsLockState::locked());
  ASSERT_TRUE(run(vault->unlock(PasswordsUnlockReason::show("x"))));
  // Three prompts so far: the refused one, the one for the credential, and this unlock after the
  // window ran out.
  EXPECT_EQ(vault->asked().size(), 3u);
  ASSERT_TRUE(run(vault->unlock(PasswordsUnlockReason::show("x"))));
  // A new recovery key prompts even while the vault is open, and so does a fill under everyFill; a
  // plain show does not.
  ASSERT_TRUE(run(vault->unlock(PasswordsUnlockReason::newRecoveryKey())));
  EXPECT_EQ(vault->asked().size(), 4u);
  vault->setPolicy(PasswordsUnlockPolicy::everyFill);
  ASSERT_TRUE(run(vault->unlock(PasswordsUnlockReason::fill("x"))));
  EXPECT_EQ(vault->asked().size(), 5u);
  // The clock set back: a last use that lies ahead still counts as open.
  auto lastUse = clock.wallNow();
  clock.setWall(clock.wallNow() - 2h);
  EXPECT_EQ(run(vault->lockState()), PasswordsLockState::unlocked(lastUse + 1800s));
  ASSERT_TRUE(run(vault->unlock(PasswordsUnlockReason::show("x"))));
  EXPECT_EQ(vault->asked().size(), 5u);
  runVoid(vault->lock());
  EXPECT_EQ(vault->lines().back(), "Halvo Passwords: locked (the Lock button)");
  auto before = vault->lines().size();
  runVoid(vault->lock());
  EXPECT_EQ(vault->lines().size(), before);
}

TEST_F(FakeVaultFixture, UpdatesTrashAndDeletes) {
  make();
  auto id = run(vault->save(draft("A", "")))->id;
  auto same = draft("A2", "");
  ASSERT_TRUE(run(vault->update(id, same)));
  // Only the title changed, so no older password is kept; replacing "pw" with "new" below keeps
  // one. A draft without a website is logged as site 0000.
  EXPECT_EQ(vault->lines().back(), "Halvo Passwords: updated a login (site 0000; 0 older kept)");
  same.password = "new";
  ASSERT_TRUE(run(vault->update(id, same)));
  EXPECT_EQ(vault->lines().back(), "Halvo Passwords: updated a login (site 0000; 1 older kept)");
  // The same password in another normal form keeps nothing more.
  same.password = "caf\u00e9";
  ASSERT_TRUE(run(vault->update(id, same)));
  same.password = "cafe\u0301";
  ASSERT_TRUE(run(vault->update(id, same)));
  EXPECT_EQ(vault->lines().back(), "Halvo Passwords: updated a login (site 0000; 2 older kept)");
  ASSERT_TRUE(run(vault->trash(id)));
  EXPECT_EQ(run(vault->trash(id)).error(), PasswordsWriteError::notFound());
  auto cred = run(vault->credential(id, PasswordsUnlockReason::fill("x")));
  EXPECT_FALSE(cred);
  // The trashed login is turned down before any prompt is shown.
  EXPECT_TRUE(vault->asked().empty());
  ASSERT_TRUE(run(vault->restore(id)));
  EXPECT_EQ(run(vault->restore(id)).error(), PasswordsWriteError::notFound());
  runVoid(vault->markUsed("nobody", PasswordsBrowser::arc));
}

TEST_F(FakeVaultFixture, AnOrphanedCodeOutlivesItsLogin) {
  make();
  // Both logins carry code c1, so it becomes a code-only item when the second one is deleted, with
  // the login's title, user name and site hash.
  auto d = draft("Mail");
  d.codeID = "c1";
  auto a = run(vault->save(d))->id;
  auto b = run(vault->save(d))->id;
  ASSERT_TRUE(run(vault->deleteForGood(a)));
  EXPECT_TRUE(vault->contents().codeOnly.empty());  // b still carries it
  ASSERT_TRUE(run(vault->deleteForGood(b)));
  auto codeOnly = vault->contents().codeOnly;
  ASSERT_EQ(codeOnly.size(), 1u);
  EXPECT_EQ(codeOnly.at("c1"), (PasswordsCodeOnlyItem{"c1", "Mail", "me", false, PasswordsSiteMatch::siteHash("example.com")}));
  EXPECT_TRUE(run(vault->summaries("http://example.com")).empty());
}

// The list is kept between reads: every change to a login must show in the next one.
TEST_F(FakeVaultFixture, EachChangeShowsInTheNextList) {
  make();
  const auto a = run(vault->save(draft("Alpha")))->id;
  const auto b = run(vault->save(draft("Beta")))->id;
  // Flattens the list, order included, into one string: a pinned and used Beta reads "*Beta+used
  // ".
  auto titles = [&] {
    std::string out;
    for (const auto& s : run(vault->summaries())) {
      out += s.pinned ? "*" : "";
      out += s.title;
      out += s.hasCode ? "+code" : "";
      out += s.lastUsed ? "+used" : "";
      out += " ";
    }
    return out;
  };
  // This first read matters: it gives the vault a list to keep, which would go stale if a later
  // change failed to refresh it.
  EXPECT_EQ(titles(), "Alpha Beta ");
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* listed;
  };
  // The steps build on one another, so their order is fixed. Renaming Alpha to Delta moves it
  // behind Beta, and the restored login comes back with its code.
  const std::vector<Step> steps{
      {"saved", [&] { ASSERT_TRUE(run(vault->save(draft("Gamma")))); }, "Alpha Beta Gamma "},
      {"updated", [&] { ASSERT_TRUE(run(vault->update(a, draft("Delta")))); }, "Beta Delta Gamma "},
      {"pinned", [&] { ASSERT_TRUE(run(vault->setPinned(b, true))); }, "*Beta Delta Gamma "},
      {"given a code", [&] { ASSERT_TRUE(run(vault->setCode(a, "c1"))); }, "*Beta Delta+code Gamma "},
      {"used", [&] { runVoid(vault->markUsed(b, PasswordsBrowser::chrome)); }, "*Beta+used Delta+code Gamma "},
      {"trashed", [&] { ASSERT_TRUE(run(vault->trash(a))); }, "*Beta+used Gamma "},
      {"restored", [&] { ASSERT_TRUE(run(vault->restore(a))); }, "*Beta+used Delta+code Gamma "},
      {"deleted", [&] { ASSERT_TRUE(run(vault->trash(a))); ASSERT_TRUE(run(vault->deleteForGood(a))); }, "*Beta+used Gamma "},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(titles(), step.listed) << step.what;
  }
}
