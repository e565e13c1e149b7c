// The password the launch hands a browser extension that asks for one, and the page's
// unlock through the shared lock with its one line when the lock stays shut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "app/PasswordsBridgeWiring.hpp"
#include "app/PasswordsScreenWiring.hpp"
#include "codes/CodesLock.hpp"
#include "passwords/vault/PasswordsLockBridge.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == by) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

TEST(PasswordsLaunchCodes, ATimedCodeEndsWithItsStepAndACounterCodeIsHeldThirtySeconds) {
  const PasswordsDate at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(9);
  const auto timed = passwordsBridgeCodeOf(CodesReading{"123456", "654321", at + std::chrono::seconds(7), 30}, at);
  EXPECT_EQ(timed, (PasswordsBridgeCode{"123456", at + std::chrono::seconds(7)}));
  const auto counter = passwordsBridgeCodeOf(CodesReading{"987654", std::nullopt, std::nullopt, std::nullopt}, at);
  EXPECT_EQ(counter, (PasswordsBridgeCode{"987654", at + std::chrono::seconds(30)}));
}

TEST(PasswordsLaunchMaker, WordsAreFiveLowerCaseWithoutANumberAndCharactersKeepTheGeneratorsLimits) {
  std::vector<std::string> lines;
  PasswordsLaunchMaker maker([&](const std::string& l) { lines.push_back(l); });
  for (std::optional<int> asked : {std::optional<int>(), std::optional<int>(4), std::optional<int>(40)}) {
    const auto made = maker.make(asked, true);
    ASSERT_TRUE(made);
    const auto words = split(*made, '-');
    EXPECT_EQ(words.size(), 5u) << *made << ": five words whatever length was asked";
    for (const auto& w : words) {
      EXPECT_FALSE(w.empty()) << *made;
      for (unsigned char c : w) EXPECT_TRUE(std::islower(c)) << *made << ": no capital, no number";
    }
  }
  struct Case {
    std::optional<int> asked;
    std::size_t length;
  };
  for (const Case& c : {Case{std::nullopt, 20}, Case{4, 8}, Case{100, 64}, Case{33, 33}}) {
    const auto made = maker.make(c.asked, false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), c.length);
    EXPECT_TRUE(std::any_of(made->begin(), made->end(), [](unsigned char ch) { return std::isdigit(ch); })) << *made;
    EXPECT_TRUE(std::any_of(made->begin(), made->end(), [](unsigned char ch) { return std::ispunct(ch); })) << *made;
  }
  EXPECT_TRUE(lines.empty()) << "nothing is logged when a password is made";
}

TEST(PasswordsLaunchMaker, AFailedRandomSourceGivesNoneAndOneLine) {
  std::vector<std::string> lines;
  PasswordsLaunchMaker maker([&](const std::string& l) { lines.push_back(l); },
                             [](std::size_t) -> platform::Result<platform::Bytes, PasswordsGenerator::Failure> {
                               return std::unexpected(PasswordsGenerator::Failure{-25291});
                             });
  EXPECT_EQ(maker.make(std::nullopt, true), std::nullopt);
  EXPECT_EQ(maker.make(12, false), std::nullopt);
  const std::string line =
      "Halvo Passwords: could not make a password (the secure random source failed, status -25291)";
  EXPECT_EQ(lines, (std::vector<std::string>{line, line}));
}

// The unlock answers whether the lock opened, through the live owner check; a refusal or a
// cancel is one line more, beside the lock's own. Only a refusal no prompt could be shown
// for puts its sentence on the page (else its button would do nothing visible); a cancel or
// a refusal the person saw in the prompt puts none. A gone lock answers false.
TEST(PasswordsLaunchUnlock, TheLocksAnswerIsTheSeamsAndOnlyAnUnpromptedRefusalShows) {
  using platform::OwnerCheck;
  const std::string hidden = "Touch ID didn't unlock your passwords, so they stay hidden.";
  struct Case {
    const char* name;
    std::optional<std::string> cannotEvaluate;  // no prompt can be shown at all
    std::optional<OwnerCheck> check;            // what the prompt's check answers
    bool opened;
    std::optional<std::string> line;
    std::vector<std::string> shown = {};
  };
  const Case cases[] = {
      {"allowed", std::nullopt, OwnerCheck::allowed(), true, std::nullopt},
      {"cancelled in the prompt", std::nullopt, OwnerCheck::cancelled(), false, "Halvo Passwords: not unlocked (cancelled)"},
      {"a mistyped password", std::nullopt, OwnerCheck::wrongPassword(), false,
       "Halvo Passwords: not unlocked (refused(\"LAError -1\"))"},
      {"PAM failed after the prompt", std::nullopt, OwnerCheck::failed(7, "Authentication failure"), false,
       "Halvo Passwords: not unlocked (refused(\"Authentication failure\"))"},
      {"no prompt can be shown", std::string("no password prompt is registered"), std::nullopt, false,
       "Halvo Passwords: not unlocked (refused(\"no way to authenticate\"))", {hidden}},
      {"the check finds no way", std::nullopt, OwnerCheck::unavailable("no password prompt is registered"), false,
       "Halvo Passwords: not unlocked (refused(\"no way to authenticate\"))", {hidden}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    platform::ScriptedOwnerAuthentication owner;
    owner.unavailable = c.cannotEvaluate;
    if (c.check) owner.script(*c.check);
    PasswordsLockBridge::Seams seams;
    seams.policy = [] { return PasswordsUnlockPolicy::once; };
    seams.authenticate = [&owner](std::string reason) {
      return CodesLock::liveAuthenticate(owner, [](const std::string&) {}, std::move(reason));
    };
    seams.now = [&] { return clock.wallNow(); };
    seams.log = [](const std::string&) {};
    auto lock = PasswordsLockBridge::make(std::move(seams), loop);
    std::vector<std::string> lines, shown;
    std::optional<bool> opened;
    platform::spawn(loop,
                    passwordsUnlockThrough(lock, PasswordsUnlockReason::unlockFromWidget(),
                                           [&](const std::string& l) { lines.push_back(l); },
                                           [&](const std::string& s) { shown.push_back(s); }),
                    [&](bool r) { opened = r; });
    loop.runUntilIdle();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
    EXPECT_EQ(lock->state().kind == PasswordsLockState::Case::locked, !c.opened);
  }
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::optional<bool> opened;
  platform::spawn(loop, passwordsUnlockThrough({}, PasswordsUnlockReason::show("example.com"), nullptr), [&](bool r) { opened = r; });
  loop.runUntilIdle();
  EXPECT_EQ(opened, false);
}

// What around the notch holds a login offer back, from the activities shown and the mouse.
// The codes' Touch ID switch as the passwords read it: a stored boolean (0 and 1 count), on
// otherwise; each read has a store of its own, so a bad value is reported at every read.
TEST(PasswordsLaunchUnlock, TheCodesTouchIDSwitchIsReadThroughAStoreOfEachRead) {
  using platform::PlistValue;
  struct Case {
    const char* name;
    std::optional<PlistValue> stored;
    bool asks;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true, false},      {"off", PlistValue(false), false, false},
      {"on", PlistValue(true), true, false},      {"a zero", PlistValue(std::int64_t{0}), false, false},
      {"a one", PlistValue(std::int64_t{1}), true, false}, {"a text", PlistValue("off"), true, true},
  };
  platform::RunLoop loop;
  std::vector<std::string> lines;
  platform::Log::setStderr(false);
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    auto defaults = platform::UserDefaults::inMemory();
    if (c.stored) defaults->set(Settings::codesAskTouchID.key, *c.stored);
    EXPECT_EQ(codesAskTouchID(*defaults, loop), c.asks);
    EXPECT_EQ(codesAskTouchID(*defaults, loop), c.asks);
    const auto reports = std::ranges::count_if(
        lines, [](const std::string& l) { return l.starts_with("Halvo settings: reading codes.askTouchID.v1 failed"); });
    EXPECT_EQ(reports, c.reported ? 2 : 0);
  }
  platform::Log::setStderr(true);
}

TEST(PasswordsOfferSurroundings, MeetingsParloTheDisplaysAndADrag) {
  const auto now = std::chrono::system_clock::now();
  auto shown = [](ActivityContent content) {
    LiveActivity a;
    a.id = "x";
    a.content = std::move(content);
    return a;
  };
  using Recording = ActivityContent::QuorvoRecording;
  struct Case {
    const char* name;
    std::vector<LiveActivity> activities;
    bool button;
    bool onCall, hud, dragging;
  };
  const std::vector<Case> cases{
      {"nothing", {}, false, false, false, false},
      {"a meeting begun", {shown(Meeting{"Standup", now - std::chrono::minutes(5), now + std::chrono::minutes(10)})}, false,
       true, false, false},
      {"a meeting past its end but still shown",
       {shown(Meeting{"Standup", now - std::chrono::minutes(40), now - std::chrono::minutes(10)})}, false, false, false,
       false},
      {"a meeting ending this moment", {shown(Meeting{"Standup", now - std::chrono::minutes(30), now})}, false, false,
       false, false},
      {"a meeting beginning this moment", {shown(Meeting{"Standup", now, now + std::chrono::minutes(30)})}, false, true,
       false, false},
      {"a meeting to come", {shown(Meeting{"Later", now + std::chrono::minutes(5), now + std::chrono::minutes(35)})}, false,
       false, false, false},
      {"Parlo recording", {shown(Recording{Recording::App::parlo, BeaconState::paused(5)})}, false, true, false, false},
      {"another recorder", {shown(Recording{Recording::App::vidlo, BeaconState::paused(5)})}, false, false, false, false},
      {"the volume", {shown(ActivityContent::Volume{})}, false, false, true, false},
      {"the brightness", {shown(ActivityContent::Brightness{})}, false, false, true, false},
      {"the left button down", {}, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto around = passwordsOfferSurroundings(c.activities, c.button, now);
    EXPECT_EQ(around.onCall, c.onCall);
    EXPECT_EQ(around.hud, c.hud);
    EXPECT_EQ(around.dragging, c.dragging);
  }
}

// The offer's poll may come a third of its interval late, so it wakes the loop no sooner
// than its deadline plus that.
TEST(PasswordsOfferRepeating, PollsEveryIntervalWithAThirdOfItAsTolerance) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int polls = 0;
  auto cancel = passwordsOfferRepeating(loop)(1.5, [&] { ++polls; });
  const auto start = clock.now();
  ASSERT_TRUE(loop.nextTimerDeadline());
  EXPECT_EQ(*loop.nextTimerDeadline() - start, std::chrono::milliseconds(1500));
  ASSERT_TRUE(loop.nextTimerWake());
  EXPECT_EQ(*loop.nextTimerWake() - start, std::chrono::milliseconds(2000));
  clock.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(polls, 2);
  cancel();
  clock.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(polls, 2);
}

// A page held while the button was down is decided again once the button is let go, which
// changes no activity on the notch: the watch reads the surroundings until they clear,
// says so once and rests until the offer finds them held again.
TEST(PasswordsSurroundingsWatch, ADragsEndIsHeardWithoutAnyActivityChanging) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  PasswordsOfferSurroundings around;
  around.dragging = true;
  int reads = 0, cleared = 0;
  PasswordsSurroundingsWatch watch(
      loop, [&] { return ++reads, around; }, [&] { ++cleared; });
  const auto every = PasswordsSurroundingsWatch::checkEvery;
  EXPECT_FALSE(watch.armed());
  clock.advance(every * 3);
  EXPECT_EQ(reads, 0) << "an unarmed watch reads nothing";

  watch.arm();
  watch.arm();  // the offer decides again meanwhile: still one watch
  clock.advance(every * 2);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(cleared, 0) << "cleared while the button was still down";
  around.dragging = false;
  around.hud = true;  // let go while the volume shows: still held
  clock.advance(every);
  EXPECT_EQ(cleared, 0);
  around.hud = false;
  clock.advance(every - std::chrono::milliseconds(1));
  EXPECT_EQ(cleared, 0) << "heard before its next reading";
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(watch.armed());
  clock.advance(every * 3);
  EXPECT_EQ(reads, 4) << "a watch whose surroundings cleared reads no more";
  EXPECT_EQ(cleared, 1);

  around.onCall = true;
  watch.arm();
  clock.advance(every);
  around.onCall = false;
  clock.advance(every);
  EXPECT_EQ(cleared, 2) << "armed again, it is heard again";
}

}  // namespace
}  // namespace halvo
