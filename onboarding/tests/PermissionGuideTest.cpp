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
