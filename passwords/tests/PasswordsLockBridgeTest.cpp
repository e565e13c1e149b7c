/*
 * Drives the password lock through its unlock, timeout and lock paths with a hand-set clock,
 * scripted owner checks and an in-memory workspace, so no test waits for real time or a real
 * prompt. A test starts an unlock, lets the owner check answer from a script or holds it open and
 * answers later, then drains the loop. It then compares the result with the log lines, lock-change
 * signals and prompt count the fixture collected. Work on the loop moves only when it is drained,
 * so checks on unlocks and session events come after that.
 */
#include <gtest/gtest.h>

#include "passwords/vault/PasswordsLockBridge.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using platform::OwnerCheck;
using Result = PasswordsLockBridge::Result;

namespace {

// Member order matters: members are built top to bottom, so the clock, loop, workspace and owner
// exist before the locks that use them. They are destroyed in reverse, which drops the
// subscription before the vector it writes to. The lambdas capture this and read policy and
// codesAsk on each call, so a test can change either one after the locks are built.
struct BridgeFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  platform::ScriptedOwnerAuthentication owner;
  std::vector<std::string> lines;
  PasswordsUnlockPolicy policy = PasswordsUnlockPolicy::once;
  bool codesAsk = true;
  std::vector<bool> changes;
  // Both locks write here, so lines holds Codes and Passwords messages together, in the order
  // written.
  std::function<void(const std::string&)> log = [this](const std::string& l) { lines.push_back(l); };
  std::shared_ptr<CodesLock> codes = CodesLock::make(
      {[this] { return codesAsk; },
       [this](std::string reason) { return CodesLock::liveAuthenticate(owner, log, std::move(reason)); },
       [this] { return clock.wallNow(); }, log},
      workspace.sessionEvents(), loop);
  std::shared_ptr<PasswordsLockBridge> bridge = PasswordsLockBridge::make(
      {[this] { return policy; }, PasswordsLockBridge::Codes{codes, [this] { return codesAsk; }},
       [this](std::string prompt) { return CodesLock::liveAuthenticate(owner, log, std::move(prompt)); },
       [this] { return clock.wallNow(); }, log},
      loop);
  // true means the passwords became locked, false that they opened.
  platform::Subscription watch = bridge->lockChanges().connect([this](bool locked) { changes.push_back(locked); });

  BridgeFixture() { bridge->startObserving(workspace.sessionEvents()); }

  // The slot is shared with the completion callback, which may run long after this returns. It
  // stays empty while a prompt waits, which is how tests tell a pending unlock from a finished
  // one.
  std::shared_ptr<std::optional<Result>> start(PasswordsUnlockReason reason) {
    auto slot = std::make_shared<std::optional<Result>>();
    platform::spawn(loop, bridge->unlock(std::move(reason)), [slot](Result r) { *slot = std::move(r); });
    loop.runUntilIdle();
    return slot;
  }
  // For unlocks that finish in one drain: either the answer is scripted beforehand or no prompt is
  // needed. If neither holds, the expectation fails and the fallback error is returned instead of
  // reading an empty slot.
  Result run(PasswordsUnlockReason reason) {
    auto slot = start(std::move(reason));
    EXPECT_TRUE(slot->has_value());
    return slot->value_or(std::unexpected(PasswordsGateError::refused("did not finish")));
  }
  // Uses up one prompt, so prompts() is already 1 afterwards, while lines and changes start empty.
  // A failed ASSERT leaves only this helper; the calling test carries on.
  void opened() {
    owner.script(OwnerCheck::allowed());
    ASSERT_TRUE(run(PasswordsUnlockReason::show("example.com")));
    lines.clear();
    changes.clear();
  }
  std::size_t prompts() const { return owner.reasons().size(); }
};

const std::string unlockedLine =
    "Halvo Passwords: unlocked with Touch ID (passwords open until a lock, sleep or 30 minutes away)";
const std::string cancelledLine =
    "Halvo Passwords: unlock cancelled (still locked: usernames show, passwords and codes stay hidden)";

}  // namespace

TEST(PasswordsStillOpen, TheHalfHourRule) {
  auto t = passwordsDate(1'000'000);
  EXPECT_FALSE(passwordsStillOpen(std::nullopt, t));
  // 1,799,900 ms is 1799.9 s, just inside the window; at exactly 1800 s it has closed.
  EXPECT_TRUE(passwordsStillOpen(t, t + std::chrono::milliseconds(1'799'900)));
  EXPECT_FALSE(passwordsStillOpen(t, t + 1800s));
  EXPECT_TRUE(passwordsStillOpen(t + 1s, t));  // the clock set back
  EXPECT_TRUE(passwordsStillOpen(t + 3600s, t));
}

TEST_F(BridgeFixture, TwoLockedFillsShareOnePromptAndOneCancelledLine) {
  auto a = start(PasswordsUnlockReason::fill("example.com"));
  auto b = start(PasswordsUnlockReason::fill("example.com"));
  // No answer was scripted, so the first fill's prompt stays open and the second joins it instead
  // of adding another.
  EXPECT_EQ(owner.waiting(), 1u);
  EXPECT_TRUE(bridge->isAsking());
  owner.answer(OwnerCheck::cancelled());
  loop.runUntilIdle();
  // Must be an ASSERT, because the lines below dereference both slots.
  ASSERT_TRUE(a->has_value() && b->has_value());
  EXPECT_EQ(**a, std::unexpected(PasswordsGateError::cancelled()));
  EXPECT_EQ(**b, std::unexpected(PasswordsGateError::cancelled()));
  EXPECT_EQ(lines, std::vector<std::string>{cancelledLine});
  EXPECT_EQ(prompts(), 1u);
  EXPECT_FALSE(bridge->isAsking());
}

TEST_F(BridgeFixture, TwoLockedFillsShareOneAllowedPrompt) {
  auto a = start(PasswordsUnlockReason::fill("example.com"));
  auto b = start(PasswordsUnlockReason::fill("example.com"));
  owner.answer(OwnerCheck::allowed());
  loop.runUntilIdle();
  // The cancelled fallback makes an unfinished unlock fail here just as a refused one would.
  EXPECT_TRUE(a->value_or(std::unexpected(PasswordsGateError::cancelled())));
  EXPECT_TRUE(b->value_or(std::unexpected(PasswordsGateError::cancelled())));
  EXPECT_EQ(lines, std::vector<std::string>{unlockedLine});
  EXPECT_EQ(owner.reasons(), std::vector<std::string>{"fill your password for example.com"});
  EXPECT_EQ(changes, std::vector<bool>{false});
  EXPECT_EQ(bridge->unlockedAt(), clock.wallNow());
}

TEST_F(BridgeFixture, EveryFillAsksEachTimeAndAWaitingFillAsksAfterTheFirst) {
  opened();
  // Set after opened(), so the passwords are already open and only the policy can cause the
  // prompts below.
  policy = PasswordsUnlockPolicy::everyFill;
  auto a = start(PasswordsUnlockReason::fill("example.com"));
  auto b = start(PasswordsUnlockReason::copy("example.com"));
  EXPECT_EQ(owner.waiting(), 1u);
  owner.answer(OwnerCheck::allowed());
  loop.runUntilIdle();
  EXPECT_TRUE(a->has_value());
  // One approval covers one request under this policy: the second stays pending until its own
  // prompt is answered.
  EXPECT_FALSE(b->has_value());
  EXPECT_EQ(owner.waiting(), 1u);  // the second one's own prompt
  owner.answer(OwnerCheck::allowed());
  loop.runUntilIdle();
  EXPECT_TRUE(b->has_value() && **b);
  EXPECT_TRUE(lines.empty());  // open all along: no unlocked line
}

TEST_F(BridgeFixture, WhichReasonsAskWhileOpen) {
  opened();
  EXPECT_TRUE(run(PasswordsUnlockReason::show("x")));
  EXPECT_TRUE(run(PasswordsUnlockReason::unlockFromWidget()));
  EXPECT_TRUE(run(PasswordsUnlockReason::fill("x")));
  EXPECT_EQ(prompts(), 1u);
  owner.script(OwnerCheck::allowed());
  EXPECT_TRUE(run(PasswordsUnlockReason::approveDevice("Air")));
  owner.script(OwnerCheck::allowed());
  EXPECT_TRUE(run(PasswordsUnlockReason::newRecoveryKey()));
  // One prompt from opened() plus one each for the device approval and the recovery key.
  EXPECT_EQ(prompts(), 3u);
  EXPECT_TRUE(changes.empty());
}

TEST_F(BridgeFixture, OpenAt1799Point9SecondsLockedAt1800) {
  opened();
  auto seen = clock.wallNow();
  clock.advance(1'799'900ms);
  // The deadline counts from the unlock, not from the moment of asking: 1799.9 s later it is still
  // seen + 1800 s.
  EXPECT_EQ(bridge->state(), PasswordsLockState::unlocked(seen + 1800s));
  clock.advance(100ms);
  // 1,799,900 ms + 100 ms = 1800 s. The clock alone ends the open state, with no session event.
  EXPECT_EQ(bridge->state(), PasswordsLockState::locked());
  // The next unlock clears the run-out lock first, then asks.
  owner.script(OwnerCheck::allowed());
  EXPECT_TRUE(run(PasswordsUnlockReason::show("x")));
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Passwords: locked (30 minutes away)", unlockedLine}));
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(bridge->unlockedAt(), clock.wallNow());
}

TEST_F(BridgeFixture, ALastSeenInTheFutureCountsAsOpen) {
  opened();
  auto seen = clock.wallNow();
  // Elapsed time is now minus three hours, which is below the 30-minute limit, so no new prompt is
  // needed.
  clock.setWall(clock.wallNow() - std::chrono::hours(3));
  EXPECT_EQ(bridge->state(), PasswordsLockState::unlocked(seen + 1800s));
  EXPECT_TRUE(run(PasswordsUnlockReason::show("x")));
  EXPECT_EQ(prompts(), 1u);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(changes.empty());
}

TEST_F(BridgeFixture, ARefusalKeepsTheStateAndLogsItsText) {
  owner.script(OwnerCheck::wrongPassword());
  EXPECT_EQ(run(PasswordsUnlockReason::show("x")), std::unexpected(PasswordsGateError::refused("LAError -1")));
  EXPECT_EQ(lines.back(), "Halvo Passwords: unlock refused (LAError -1)");
  EXPECT_EQ(bridge->state(), PasswordsLockState::locked());
}

TEST_F(BridgeFixture, TheScreenLockLocksWithItsReason) {
  opened();
  workspace.sessionEvents().emit(platform::SessionEvent::screenLocked);
  loop.runUntilIdle();
  EXPECT_EQ(bridge->state(), PasswordsLockState::locked());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: locked (the screen locked)"});
  EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(BridgeFixture, SleepAndSwitchingAwayLockWithTheNoticesNames) {
  for (auto event : {platform::SessionEvent::willSleep, platform::SessionEvent::sessionDidResignActive}) {
    // Each pass needs a fresh unlock, since the previous event left the passwords locked. It also
    // clears the previous pass's lines.
    opened();
    workspace.sessionEvents().emit(event);
    loop.runUntilIdle();
    EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: locked (" +
                                              std::string(PasswordsLockBridge::lockReason(event)) + ")"});
  }
}

TEST_F(BridgeFixture, TheScreenLockClosesBothWhenTheCodesWereShown) {
  opened();
  owner.script(OwnerCheck::allowed());
  platform::spawn(loop, codes->unlock());
  loop.runUntilIdle();
  ASSERT_TRUE(codes->isUnlocked());
  lines.clear();
  // Both locks react to this event, and hiding the codes locks the passwords too, so either reason
  // may reach the log.
  workspace.sessionEvents().emit(platform::SessionEvent::screenLocked);
  loop.runUntilIdle();
  EXPECT_FALSE(codes->isUnlocked());
  EXPECT_EQ(bridge->state(), PasswordsLockState::locked());
  // Whichever observer runs first names the lock.
  auto passwordsLine = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l == "Halvo Passwords: locked (the screen locked)" || l == "Halvo Passwords: locked (Codes locked)";
  });
  EXPECT_NE(passwordsLine, lines.end());
}

TEST_F(BridgeFixture, LockingWhenLockedWritesNothingButHidesShownCodes) {
  codesAsk = false;
  // No answer is scripted: with codesAsk false the codes open without an owner check.
  platform::spawn(loop, codes->unlock());
  loop.runUntilIdle();
  ASSERT_TRUE(codes->isUnlocked());
  EXPECT_EQ(bridge->state(), PasswordsLockState::locked());  // codes without Touch ID open nothing
  // The passwords are already locked, so only the Codes line appears, yet the call still reaches
  // the codes. It takes effect at once, without draining the loop.
  bridge->lock("the Lock button");
  EXPECT_FALSE(codes->isUnlocked());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: codes hidden again (the Lock button)"});
}

TEST_F(BridgeFixture, TheCodesOpenAndCloseThePasswords) {
  // This single approval, given to the codes, opens the passwords as well.
  owner.script(OwnerCheck::allowed());
  platform::spawn(loop, codes->unlock());
  loop.runUntilIdle();
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: unlocked with Touch ID in Codes (passwords open until a "
                                            "lock, sleep or 30 minutes away)"});
  EXPECT_NE(bridge->state(), PasswordsLockState::locked());
  codes->hide("x");
  // The reason given to hide() is not passed on; the passwords name Codes as the cause. at()
  // throws if the line is missing, so the test fails instead of reading past the end.
  EXPECT_EQ(lines.at(1), "Halvo Passwords: locked (Codes locked)");
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}
