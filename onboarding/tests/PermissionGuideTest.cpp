#include <gtest/gtest.h>

#include "onboarding/PermissionGuide.hpp"

using namespace halvo;
using L = PermissionGrantMemory::Launch;

namespace {

struct GuideFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::set<PermissionKind> granted;
  std::vector<PermissionKind> askedAbout;
  std::vector<std::string> lines;
  PermissionGuide guide{PermissionGrantMemory{*defaults},
                        {[this](PermissionKind k) {
                           askedAbout.push_back(k);
                           return granted.contains(k);
                         },
                         {}, {}, {}, {}, "halvo"},
                        [this](const std::string& l) { lines.push_back(l); }};
  void asked(PermissionKind k) { defaults->set(PermissionGrantMemory::askedKey(k), platform::PlistValue(true)); }
};

}  // namespace

TEST_F(GuideFixture, EachRelaunchKindIsLookedAtOnce) {
  granted = {PermissionKind::accessibility};
  asked(PermissionKind::accessibility);
  asked(PermissionKind::screenRecording);
  PermissionGrantMemory{*defaults}.noteResetTried(PermissionKind::fullDisk);
  guide.noteLaunch();
  EXPECT_EQ(askedAbout, (std::vector<PermissionKind>{PermissionKind::accessibility, PermissionKind::screenRecording,
                                                     PermissionKind::fullDisk}));
  EXPECT_EQ(guide.launches().at(PermissionKind::accessibility), (L{L::Case::granted, false}));
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::askedKey(PermissionKind::accessibility)));
  EXPECT_EQ(guide.launches().at(PermissionKind::screenRecording), (L{L::Case::staleAfterRelaunch, false}));
  EXPECT_EQ(guide.launches().at(PermissionKind::fullDisk), (L{L::Case::staleAfterRelaunch, true}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo permissions: Screen Recording is still off after Halvo asked for it and relaunched (a "
                       "stale grant is likely; Settings offers a reset)",
                       "Halvo permissions: Full Disk Access is still off after Halvo asked for it and relaunched (a "
                       "reset already ran; showing the steps by hand)"}));
  EXPECT_TRUE(defaults->boolForKey(PermissionGrantMemory::askedKey(PermissionKind::screenRecording)));
  guide.noteLaunch();
  EXPECT_EQ(askedAbout.size(), 3u);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(GuideFixture, NeverAskedIsNotGrantedWithoutALine) {
  guide.noteLaunch();
  EXPECT_EQ(guide.launches().at(PermissionKind::accessibility), (L{L::Case::notGranted, false}));
  EXPECT_FALSE(guide.launches().contains(PermissionKind::calendar));
  EXPECT_TRUE(lines.empty());
  guide.noteAsked(PermissionKind::calendar);
  EXPECT_FALSE(defaults->object(PermissionGrantMemory::askedKey(PermissionKind::calendar)));
  guide.noteAsked(PermissionKind::accessibility);
  EXPECT_TRUE(defaults->boolForKey(PermissionGrantMemory::askedKey(PermissionKind::accessibility)).value_or(false));
}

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
    EXPECT_EQ(PermissionFix::offered(c.phase), c.fix) << toString(c.phase);
    EXPECT_EQ(PermissionGuide::guidance(c.kind, c.phase), c.advice) << toString(c.phase);
  }
}

}  // namespace
}  // namespace halvo
