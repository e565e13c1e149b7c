/*
 * Checks how the permission guide turns the system's current answer, the stored marks of earlier
 * asks and resets, and the steps of this run into one phase per permission, with a fix and a
 * sentence for it. start() takes in the launch state; noteAsked, perform and reset then move the
 * run on, and a reset ends only when its callback is called. The system calls are lambdas that
 * record their use. Relaunches are played by building another guide over the same stored defaults.
 */
#include <gtest/gtest.h>

#include "onboarding/PermissionGuide.hpp"

using namespace halvo;
using L = PermissionGrantMemory::Launch;

namespace {

// The guide is built from *defaults and its lambdas use the fields above it, so it has to stay the
// last data member: members are constructed in declaration order and destroyed in reverse.
struct GuideFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::set<PermissionKind> granted;
  std::vector<PermissionKind> askedAbout;
  std::vector<std::string> lines;
  // Only the grant lookup and the bundle identifier are supplied, because no test on this fixture
  // starts a reset.
  PermissionGuide guide{PermissionGrantMemory{*defaults},
                        {[this](PermissionKind k) {
                           // Recording every lookup lets a test check both the order of the kinds
                           // and that none is looked up twice.
                           askedAbout.push_back(k);
                           return granted.contains(k);
                         },
                         {}, {}, {}, {}, [] { return std::optional<std::string>("halvo"); }},
                        [this](const std::string& l) { lines.push_back(l); }};
  // Writes the asked mark straight into the store, as if an earlier run had left it, so it has to
  // come before guide.start().
  void asked(PermissionKind k) { defaults->set(PermissionGrantMemory::askedKey(k), platform::PlistValue(true)); }
};

}  // namespace

// Each kind reads back from its own text; a title, another case or other text names none.
TEST(PermissionKindText, EachKindReadsBackFromItsTextAndNothingElseDoes) {
  for (const auto k : allPermissionKinds()) EXPECT_EQ(permissionKindFromString(toString(k)), k) << toString(k);
  for (const char* text : {"", "Accessibility", "ScreenRecording", "screen recording", "camera"})
    EXPECT_EQ(permissionKindFromString(text), std::nullopt) << text;
}

// Covers three outcomes in one launch: asked and granted, asked and still off, and still off after
// a reset was tried.
TEST_F(GuideFixture, EachRelaunchKindIsLookedAtOnce) {
  granted = {PermissionKind::accessibility};
  asked(PermissionKind::accessibility);
  asked(PermissionKind::screenRecording);
  // Uses a separate memory object over the same store, which is enough for the guide's own memory
  // to see the mark. Full disk access gets no asked mark from this test, yet it still counts as
  // stale.
  PermissionGrantMemory{*defaults}.markResetTried(PermissionKind::fullDisk);
  guide.start();
  EXPECT_EQ(askedAbout, (std::vector<PermissionKind>{PermissionKind::accessibility, PermissionKind::screenRecording,
                                                     PermissionKind::fullDisk}));
  // The second value tells whether a reset was already tried. It is true only for full disk access
  // here, and it goes with the different ending of that kind's log line.
  EXPECT_EQ(guide.launches().at(PermissionKind::accessibility), (L{L::Case::granted, false}));
  // A grant clears the asked mark, so switching the permission off later is not taken for a stale
  // grant left by this ask.
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::askedKey(PermissionKind::accessibility)));
  EXPECT_EQ(guide.launches().at(PermissionKind::screenRecording), (L{L::Case::staleAfterRelaunch, false}));
  EXPECT_EQ(guide.launches().at(PermissionKind::fullDisk), (L{L::Case::staleAfterRelaunch, true}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo permissions: Screen Recording is still off after Halvo asked for it and relaunched (a "
                       "stale grant is likely; Settings offers a reset)",
                       "Halvo permissions: Full Disk Access is still off after Halvo asked for it and relaunched (a "
                       "reset already ran; showing the steps by hand)"}));
  // A kind that is still off keeps its mark, so the next launch can find it stale again.
  EXPECT_TRUE(defaults->boolForKey(PermissionGrantMemory::askedKey(PermissionKind::screenRecording)));
  // A second start is a no-op: still three lookups and two lines.
  guide.start();
  EXPECT_EQ(askedAbout.size(), 3u);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(GuideFixture, NeverAskedIsNotGrantedWithoutALine) {
  guide.start();
  EXPECT_EQ(guide.launches().at(PermissionKind::accessibility), (L{L::Case::notGranted, false}));
  // Calendar is not one of the relaunch kinds, so it has no launch entry at all, and at() would
  // throw for it.
  EXPECT_FALSE(guide.launches().contains(PermissionKind::calendar));
  EXPECT_TRUE(lines.empty());
  // Asking for a kind without a launch entry stores nothing, while the same call for accessibility
  // below does store its mark.
  guide.noteAsked(PermissionKind::calendar);
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::askedKey(PermissionKind::calendar)));
  guide.noteAsked(PermissionKind::accessibility);
  EXPECT_TRUE(defaults->boolForKey(PermissionGrantMemory::askedKey(PermissionKind::accessibility)).value_or(false));
}

// The null pointer is the absent bus. Accessibility then reads as not granted, while the other two
// relaunch kinds read as granted without it.
TEST(PermissionSystemProbe, OnX11OnlyAccessibilityNeedsTheBus) {
  PermissionSystemProbe probe(nullptr);
  EXPECT_FALSE(probe.isGranted(PermissionKind::accessibility));
  EXPECT_TRUE(probe.isGranted(PermissionKind::screenRecording));
  EXPECT_TRUE(probe.isGranted(PermissionKind::fullDisk));
  EXPECT_EQ(PermissionGuide::relaunchKinds().size(), 3u);
}

namespace halvo {
namespace {

// The fix and the advice go together: a guided phase has both, fresh and granted neither.
TEST(PermissionAdvice, EachPhaseOffersItsFixAndSentence) {
  using P = PermissionPhase;
  using A = PermissionFix::Act;
  struct Case {
    P phase;
    PermissionKind kind;
    std::optional<PermissionFix> fix;
    std::optional<std::string> advice;
  };
  // The button depends on the phase alone, the sentence on the kind too: resetDone offers "Open
  // Settings" for both kinds shown, but only the Screen Recording text ends by asking for a
  // relaunch.
  const std::vector<Case> cases{
      {P::fresh, PermissionKind::screenRecording, std::nullopt, std::nullopt},
      {P::granted, PermissionKind::fullDisk, std::nullopt, std::nullopt},
      {P::needsRelaunch, PermissionKind::screenRecording, PermissionFix{"Relaunch Halvo", A::relaunch, false},
       "Screen Recording is on. Halvo needs to relaunch to use it."},
      {P::needsRelaunch, PermissionKind::fullDisk, PermissionFix{"Relaunch Halvo", A::relaunch, false},
       "Switched Halvo on in Full Disk Access? Halvo needs to relaunch to use it."},
      {P::stale, PermissionKind::screenRecording, PermissionFix{"Reset and allow again", A::reset, false},
       "Halvo asked for Screen Recording, but macOS still says no. If Halvo already shows as on in System Settings, "
       "that switch is out of date: reset it."},
      {P::resetting, PermissionKind::screenRecording, PermissionFix{"Resetting\u2026", A::reset, true},
       "Resetting Screen Recording for Halvo."},
      {P::resetDone, PermissionKind::screenRecording, PermissionFix{"Open Settings", A::openPane, false},
       "Reset. Switch Halvo on in System Settings > Screen Recording, then relaunch Halvo."},
      {P::resetDone, PermissionKind::accessibility, PermissionFix{"Open Settings", A::openPane, false},
       "Reset. Switch Halvo on in System Settings > Accessibility."},
      {P::resetFailed, PermissionKind::screenRecording, PermissionFix{"Open Settings", A::openPane, false},
       "In System Settings > Screen Recording, select Halvo and click the minus button, then click plus and add "
       "Halvo from Applications. Then relaunch Halvo."},
  };
  for (const auto& c : cases) {
    // The whole fix is compared, not just its title, so a wrong action behind the right words
    // fails too.
    EXPECT_EQ(PermissionFix::buttonTitle(c.phase), c.fix) << toString(c.phase);
    EXPECT_EQ(PermissionGuide::guidance(c.kind, c.phase), c.advice) << toString(c.phase);
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// One Mac across launches: the settings persist, each launch makes a new guide over them.
struct GuideJourney : ::testing::Test {
  // Every guide from launch() works on this store and calls back into the fixture, so no guide may
  // outlive the test body.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::set<PermissionKind> granted;
  std::vector<std::string> lines;
  std::vector<PermissionKind> askedAgain;
  std::vector<std::string> resets;  // "service bundle"
  // The reset's answer, given when the test says so.
  PermissionGuide::System::ResetDone pending;
  // Read each time the guide asks for it, not copied at launch; none plays a copy without a bundle
  // identifier.
  std::optional<std::string> bundle = "com.pelk27w.halvo";
  // None leaves the guide to decide whether it records; false keeps it from writing marks to the
  // store.
  std::optional<bool> recordsOverride;
  std::unique_ptr<PermissionGuide> launch() {
    PermissionGuide::System system;
    system.isGranted = [this](PermissionKind k) { return granted.contains(k); };
    // The reset does not finish here. Its callback is parked in `pending`, so a test can look at
    // the resetting phase first and then choose the outcome: none for success, a text for failure.
    system.runReset = [this](const std::string& service, const std::string& id, PermissionGuide::System::ResetDone done) {
      resets.push_back(service + " " + id);
      // Only the latest callback is kept, so a test has to answer one reset before it starts the
      // next.
      pending = std::move(done);
    };
    system.askAgain = [this](PermissionKind k) { askedAgain.push_back(k); };
    system.bundleID = [this] { return bundle; };
    auto guide = std::make_unique<PermissionGuide>(PermissionGrantMemory{*defaults}, std::move(system),
                                                   [this](const std::string& l) { lines.push_back(l); }, recordsOverride);
    // Started before it is handed out, so phase() already has this launch's findings to work from.
    guide->start();
    return guide;
  }
};

// Opening a kind's pane through the guide notes the kind as asked: the next launch finds it stale.
TEST_F(GuideJourney, OpeningThePaneCountsAsAsking) {
  const auto ax = PermissionKind::accessibility;
  {
    // The inner block destroys the first guide before the next is made, as when a process ends;
    // only the store carries over.
    auto first = launch();
    first->perform(PermissionFix::Act::openPane, ax);
  }
  EXPECT_EQ(launch()->phase(ax), PermissionPhase::stale);
}

// Follows one kind through fresh, stale, resetting and resetFailed to granted. Each step needs the
// one before it, since a reset runs only from stale.
TEST_F(GuideJourney, AskedRelaunchedStillOffIsStaleAndItsResetEndsInAFix) {
  using P = PermissionPhase;
  const auto ax = PermissionKind::accessibility;
  {
    auto first = launch();
    EXPECT_EQ(first->phase(ax), P::fresh);
    first->noteAsked(ax);
    EXPECT_EQ(first->phase(ax), P::fresh) << "the answer shows only after a relaunch";
  }
  auto guide = launch();
  EXPECT_EQ(guide->phase(ax), P::stale);
  EXPECT_EQ(lines.back(), "Halvo permissions: Accessibility is still off after Halvo asked for it and relaunched (a "
                          "stale grant is likely; Settings offers a reset)");
  EXPECT_EQ(PermissionFix::buttonTitle(guide->phase(ax))->title, "Reset and allow again");

  guide->perform(PermissionFix::Act::reset, ax);
  // One entry, service first and then the bundle identifier, shows that the reset was started once
  // with both values.
  EXPECT_EQ(resets, std::vector<std::string>{"Accessibility com.pelk27w.halvo"});
  EXPECT_EQ(guide->phase(ax), P::resetting);
  // Pressed again while busy: refused, no second run.
  guide->reset(ax);
  EXPECT_EQ(resets.size(), 1u);
  EXPECT_EQ(lines.back(), "Halvo permissions: reset of Accessibility not run (it is resetting, not stale)");

  // Any text given as the answer means failure, and it is repeated inside the log line's brackets.
  pending("exit 1: tccutil: No such bundle identifier");
  EXPECT_EQ(guide->phase(ax), P::resetFailed);
  EXPECT_EQ(lines.back(), "Halvo permissions: tccutil reset Accessibility com.pelk27w.halvo failed (exit 1: tccutil: No "
                          "such bundle identifier); showing the steps by hand");
  // With only the asked mark left, the next launch would find the kind stale and offer the reset
  // again; a remembered attempt would lead to the steps by hand instead.
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::resetTriedKey(ax))) << "a failed reset is not remembered";
  EXPECT_TRUE(askedAgain.empty());
  // Granted at last: the memory is cleared at the next launch.
  granted.insert(ax);
  // The same guide moves from resetFailed to granted without another start(), so phase() looks at
  // the current grant and not only at what the launch found.
  EXPECT_EQ(guide->phase(ax), P::granted);
  auto after = launch();
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::askedKey(ax)));
}

// Neither kind is ever added to `granted`, so each relaunch finds it still off. Because the reset
// was remembered as tried, the phase is then resetFailed rather than stale, which avoids offering
// the same reset in a loop.
TEST_F(GuideJourney, AResetThatWorkedButDidNotHelpGivesTheStepsByHand) {
  using P = PermissionPhase;
  for (auto kind : {PermissionKind::accessibility, PermissionKind::fullDisk}) {
    defaults->set(PermissionGrantMemory::askedKey(kind), platform::PlistValue(true));
    auto guide = launch();
    ASSERT_EQ(guide->phase(kind), P::stale) << toString(kind);
    guide->reset(kind);
    pending(std::nullopt);
    // After a successful reset full disk access waits for a relaunch, while accessibility can be
    // switched on and used in the same run.
    EXPECT_EQ(guide->phase(kind), kind == PermissionKind::fullDisk ? P::needsRelaunch : P::resetDone) << toString(kind);
    // A reset that worked makes the guide ask the system again; a failed one, in the test above,
    // does not.
    EXPECT_EQ(askedAgain.back(), kind);
    EXPECT_TRUE(defaults->boolForKey(PermissionGrantMemory::resetTriedKey(kind)).value_or(false)) << toString(kind);
    auto relaunched = launch();
    EXPECT_EQ(relaunched->phase(kind), P::resetFailed) << toString(kind);
  }
}

TEST_F(GuideJourney, PhasesWithinOneRun) {
  using P = PermissionPhase;
  auto guide = launch();
  // Switched on while Halvo runs: screen recording needs a new process, the rest apply now.
  EXPECT_EQ(guide->phase(PermissionKind::screenRecording, true), P::needsRelaunch);
  // `granted` stays empty throughout this test, so the phase follows from the `true` passed in,
  // which says that the kind is on now.
  EXPECT_EQ(guide->phase(PermissionKind::accessibility, true), P::granted);
  EXPECT_EQ(guide->phase(PermissionKind::calendar, true), P::granted);
  // Full disk access asked for in this run and still off waits for a relaunch.
  guide->noteAsked(PermissionKind::fullDisk);
  // Accessibility in the same position stays fresh until the next launch, as the earlier journey
  // shows.
  EXPECT_EQ(guide->phase(PermissionKind::fullDisk), P::needsRelaunch);
  // Never asked, and kinds the guide does not follow: fresh, and no reset runs.
  EXPECT_EQ(guide->phase(PermissionKind::microphone), P::fresh);
  // Refused because reset() runs only from stale; nothing reaches the system, but the refusal is
  // logged with the phase it was in.
  guide->reset(PermissionKind::microphone);
  EXPECT_TRUE(resets.empty());
  EXPECT_EQ(lines.back(), "Halvo permissions: reset of Microphone not run (it is fresh, not stale)");
}

// The first half has no bundle identifier to reset; the second has one but is told not to record.
// Both start from the asked mark stored here, which makes the kind stale and so allows a reset.
TEST_F(GuideJourney, ACopyWithoutABundleIdentifierOrOutsideTheLiveAppRecordsNothing) {
  const auto sr = PermissionKind::screenRecording;
  defaults->set(PermissionGrantMemory::askedKey(sr), platform::PlistValue(true));
  bundle.reset();
  auto guide = launch();
  guide->reset(sr);
  EXPECT_TRUE(resets.empty());
  // The step fails at once with its own reason: runReset is never called, so there is no callback
  // to answer.
  EXPECT_EQ(guide->resets().at(sr), (PermissionGuide::ResetStep{PermissionGuide::ResetStep::Case::failed, "no bundle identifier"}));
  EXPECT_EQ(guide->phase(sr), PermissionPhase::resetFailed);

  // Passed on by the next launch(); the guide made above keeps the setting it was built with.
  recordsOverride = false;
  bundle = "com.pelk27w.halvo";
  auto quiet = launch();
  quiet->noteAsked(PermissionKind::accessibility);
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::askedKey(PermissionKind::accessibility)));
  quiet->reset(sr);
  pending(std::nullopt);
  EXPECT_EQ(quiet->phase(sr), PermissionPhase::resetDone) << "the run still moves on";
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::resetTriedKey(sr)));
}

// A row that drew a kind's phase is told each time the kind's reset moves on, and only then.
TEST_F(GuideJourney, AViewThatReadAPhaseIsToldWhenItsResetMovesOn) {
  const auto ax = PermissionKind::accessibility;
  defaults->set(PermissionGrantMemory::askedKey(ax), platform::PlistValue(true));
  auto guide = launch();
  int told = 0;
  std::vector<PermissionPhase> drawn;
  platform::Tracking tracking;
  // A named std::function, because the change callback has to call it again. It captures locals by
  // reference, so it must not run after they are gone.
  std::function<void()> draw = [&] {
    // The first function reads the phase while tracked, the second runs when that reading changes.
    // Drawing again from there reads the new phase and replaces the old tracking with a new one.
    tracking = platform::track([&] { drawn.push_back(guide->phase(ax)); }, [&] {
      ++told;
      draw();
    });
  };
  draw();
  guide->noteAsked(PermissionKind::fullDisk);  // no reset step: nothing to redraw
  EXPECT_EQ(told, 0);
  guide->perform(PermissionFix::Act::reset, ax);
  pending(std::nullopt);
  // Two notices for two moves, stale to resetting and resetting to resetDone. With the first draw
  // that makes three phases drawn.
  EXPECT_EQ(told, 2);
  EXPECT_EQ(drawn, (std::vector<PermissionPhase>{PermissionPhase::stale, PermissionPhase::resetting,
                                                 PermissionPhase::resetDone}));
}

}  // namespace
}  // namespace halvo
