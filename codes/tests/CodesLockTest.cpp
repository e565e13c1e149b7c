#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codes/CodesLock.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Answer = CodesLock::Answer;
using platform::OwnerCheck;

namespace {

struct CodesLockFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  platform::ScriptedOwnerAuthentication owner;
  std::vector<std::string> lines;
  bool asks = true;
  int changes = 0;
  std::shared_ptr<CodesLock> lock = CodesLock::make(
      {[this] { return asks; },
       [this](std::string reason) {
         return CodesLock::liveAuthenticate(owner, [this](const std::string& l) { lines.push_back(l); },
                                            std::move(reason));
       },
       [this] { return clock.wallNow(); }, [this](const std::string& l) { lines.push_back(l); }},
      workspace.sessionEvents(), loop);
  platform::Subscription watch = lock->changes().connect([this] { ++changes; });

  // Starts the task; its answer lands in the returned slot once the loop ran.
  std::shared_ptr<std::optional<Answer>> start(platform::Task<Answer> task) {
    auto slot = std::make_shared<std::optional<Answer>>();
    platform::spawn(loop, std::move(task), [slot](Answer a) { *slot = std::move(a); });
    loop.runUntilIdle();
    return slot;
  }
  Answer run(platform::Task<Answer> task) {
    auto slot = start(std::move(task));
    EXPECT_TRUE(slot->has_value());
    return slot->value_or(Answer::refused("did not finish"));
  }
  void unlocked() {
    owner.script(OwnerCheck::allowed());
    ASSERT_EQ(run(lock->unlock()), Answer::allowed());
    lines.clear();
  }
};

TEST_F(CodesLockFixture, UnlockAsksWithItsReasonAndRemembersWhen) {
  owner.script(OwnerCheck::allowed());
  EXPECT_EQ(run(lock->unlock()), Answer::allowed());
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_FALSE(lock->isAsking());
  EXPECT_TRUE(lock->justUnlocked);
  EXPECT_EQ(lock->lastSeen(), clock.wallNow());
  EXPECT_EQ(owner.reasons(), std::vector<std::string>{"show your 2FA codes"});
  EXPECT_EQ(changes, 3);  // asking on, asking off, unlocked
  EXPECT_TRUE(lines.empty());
}

TEST_F(CodesLockFixture, WithoutAskingItUnlocksWithoutAPromptAndLeavesTheRestAlone) {
  asks = false;
  EXPECT_EQ(run(lock->unlock()), Answer::allowed());
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_TRUE(owner.reasons().empty());
  EXPECT_EQ(lock->lastSeen(), std::nullopt);
  EXPECT_FALSE(lock->justUnlocked);
}

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST_F(CodesLockFixture, OwnerCheckOutcomesBecomeAnswersAndLogLines) {
  struct Case {
    OwnerCheck check;
    Answer answer;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {OwnerCheck::cancelled(), Answer::cancelled(), {}},
      {OwnerCheck::wrongPassword(), Answer::refused("LAError -1"), {"Halvo Codes: unlock refused (LAError -1)"}},
      {{OwnerCheck::Outcome::wrongPassword, 0, "PAM turned the password down: the password of ada is locked."},
       Answer::refused("LAError -1", "PAM turned the password down: the password of ada is locked."),
       {"Halvo Codes: unlock refused (LAError -1)"}},
      {{OwnerCheck::Outcome::lockedOut, 11, "Have exhausted maximum number of retries for service"},
       Answer::refused("LAError -8", "PAM stopped after too many tries (Have exhausted maximum number of retries for service)."),
       {"Halvo Codes: unlock refused (LAError -8)"}},
      {OwnerCheck::failed(9, "Authentication service cannot retrieve authentication info"),
       Answer::refused("Authentication service cannot retrieve authentication info",
                       "Authentication service cannot retrieve authentication info."),
       {"Halvo Codes: unlock refused (PAM error 9)"}},
      // PAM's own answer reaches the sentence shown, the log keeps its code.
      {OwnerCheck::failed(7, "PAM refused the halvo service without asking for a password."),
       Answer::refused("PAM refused the halvo service without asking for a password.",
                       "PAM refused the halvo service without asking for a password."),
       {"Halvo Codes: unlock refused (PAM error 7)"}},
      {OwnerCheck::unavailable("no password prompt is registered"), Answer::refused("no way to authenticate"),
       {"Halvo Codes: unlock refused (no way to authenticate)"}},
  };
  for (const auto& c : cases) {
    lines.clear();
    owner.script(c.check);
    EXPECT_EQ(run(lock->unlock()), c.answer) << c.answer.reason;
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(lock->isUnlocked());
    EXPECT_FALSE(lock->isAsking());
    EXPECT_FALSE(lock->justUnlocked);
    EXPECT_EQ(lock->lastSeen(), std::nullopt);
  }
}
#pragma GCC diagnostic pop

TEST_F(CodesLockFixture, NoWayToAuthenticateRefusesWithoutAPrompt) {
  owner.unavailable = "no password prompt is registered";
  EXPECT_EQ(run(lock->unlock()), Answer::refused("no way to authenticate"));
  EXPECT_TRUE(owner.reasons().empty());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: unlock refused (no way to authenticate)"});
}

TEST_F(CodesLockFixture, ASecondRequestWhileThePromptIsUpIsCancelledAndTheFirstStillUnlocks) {
  auto first = start(lock->unlock());
  ASSERT_EQ(owner.waiting(), 1u);
  EXPECT_TRUE(lock->isAsking());
  EXPECT_EQ(run(lock->unlock()), Answer::cancelled());
  EXPECT_EQ(run(lock->confirm("remove your 2FA codes from this Mac")), Answer::cancelled());
  EXPECT_EQ(owner.waiting(), 1u);
  EXPECT_EQ(owner.reasons().size(), 1u);
  owner.answer(OwnerCheck::allowed());
  loop.runUntilIdle();
  EXPECT_EQ(*first, Answer::allowed());
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_FALSE(lock->isAsking());
}

TEST_F(CodesLockFixture, ConfirmChecksWithTheCallersReasonAndChangesNoLockState) {
  for (auto check : {OwnerCheck::allowed(), OwnerCheck::wrongPassword()}) {
    owner.script(check);
    run(lock->confirm("remove your 2FA codes from this Mac"));
    EXPECT_FALSE(lock->isUnlocked());
    EXPECT_FALSE(lock->justUnlocked);
    EXPECT_EQ(lock->lastSeen(), std::nullopt);
  }
  unlocked();
  auto seen = lock->lastSeen();
  clock.advance(60s);
  owner.script(OwnerCheck::cancelled());
  EXPECT_EQ(run(lock->confirm("x")), Answer::cancelled());
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_EQ(lock->lastSeen(), seen);
  EXPECT_EQ(owner.reasons().front(), "remove your 2FA codes from this Mac");
}

TEST_F(CodesLockFixture, HalfAnHourAwayHidesOnTheNextLook) {
  unlocked();
  clock.advance(1799s);
  lock->noteSeen();
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_EQ(lock->lastSeen(), clock.wallNow());
  clock.advance(1800s);
  lock->noteSeen();
  EXPECT_FALSE(lock->isUnlocked());
  EXPECT_EQ(lock->lastSeen(), clock.wallNow());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: codes hidden again (30 minutes away from codes)"});
}

// A clock set back hides nothing: the half hour counts again from the time it now says.
TEST_F(CodesLockFixture, ALastLookAfterNowHidesNothingAndCountsFromNow) {
  unlocked();
  clock.setWall(clock.wallNow() - std::chrono::hours(5));  // the clock set back
  lock->noteSeen();
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_EQ(lock->lastSeen(), clock.wallNow());
  EXPECT_TRUE(lines.empty());
  clock.advance(1799s);
  lock->noteSeen();
  EXPECT_TRUE(lock->isUnlocked());
  clock.advance(1800s);
  lock->noteSeen();
  EXPECT_FALSE(lock->isUnlocked());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: codes hidden again (30 minutes away from codes)"});
}

TEST_F(CodesLockFixture, LookingWhileHiddenOnlyMovesTheLastLook) {
  lock->noteSeen();
  clock.advance(4000s);
  lock->noteSeen();
  EXPECT_EQ(lock->lastSeen(), clock.wallNow());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(changes, 0);
}

TEST_F(CodesLockFixture, SessionEventsHideShownCodesWithTheirReasons) {
  const std::vector<std::pair<platform::SessionEvent, std::string>> cases = {
      {platform::SessionEvent::screensDidSleep, "NSWorkspaceScreensDidSleepNotification"},
      {platform::SessionEvent::willSleep, "NSWorkspaceWillSleepNotification"},
      {platform::SessionEvent::sessionDidResignActive, "NSWorkspaceSessionDidResignActiveNotification"},
      {platform::SessionEvent::screenLocked, "the screen locked"},
  };
  for (const auto& [event, reason] : cases) {
    unlocked();
    workspace.post(event);
    loop.runUntilIdle();
    EXPECT_FALSE(lock->isUnlocked());
    EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: codes hidden again (" + reason + ")"});
  }
}

TEST_F(CodesLockFixture, AScreenLockWhileHiddenLogsNothingAndAGoneLockIgnoresEvents) {
  workspace.post(platform::SessionEvent::screenLocked);
  loop.runUntilIdle();
  EXPECT_TRUE(lines.empty());
  unlocked();
  workspace.post(platform::SessionEvent::screenLocked);  // queued for the loop
  lock.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(lines.empty());
}

TEST_F(CodesLockFixture, HideKeepsAskingAndTheLastLook) {
  unlocked();
  auto seen = lock->lastSeen();
  lock->hide("removed from this Mac");
  lock->hide("removed from this Mac");
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: codes hidden again (removed from this Mac)"});
  EXPECT_EQ(lock->lastSeen(), seen);
  EXPECT_TRUE(lock->justUnlocked);
}

}  // namespace
