/*
 * Checks how a screen's description becomes a notch kind and size, and how recent pointer samples
 * are judged to be a sweep across the notch or not. The geometry tests build a screen value, alter
 * the fields that matter and compare what NotchGeometry::of returns, including the log line that
 * one kind produces. The sweep tests pass sample lists and times in directly, so no clock or
 * pointer is involved.
 */
#include "notch/NotchGeometry.hpp"

#include <gtest/gtest.h>

#include "platform/Screens.hpp"
#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

using platform::MemoryScreens;
using platform::Screen;
using platform::Size;

// Starts from the notched screen and takes away its inset and both side areas, so the kind has to
// come from the built-in flag, the display number and `pixels`.
Screen builtInWithoutNotch(std::optional<Size> pixels) {
  Screen s = MemoryScreens::notchedBuiltIn();
  s.safeAreaInsets = {};
  s.auxiliaryTopLeftArea.reset();
  s.auxiliaryTopRightArea.reset();
  s.nativePixelSize = pixels;
  return s;
}

TEST(NotchGeometryTest, NotchedScreenIsMeasuredFromItsInsetAndSideAreas) {
  const auto g = NotchGeometry::of(MemoryScreens::notchedBuiltIn());
  EXPECT_EQ(g.kind, DisplayKind::notched);
  EXPECT_EQ(g.notchWidth, 200);
  EXPECT_EQ(g.notchHeight, 32);
  EXPECT_TRUE(g.hasPhysicalNotch);
  EXPECT_TRUE(g.keepsNotchSpot());
  EXPECT_EQ(g.screenFrame, (platform::Rect{0, 0, 1512, 982}));

  // An inset counts whatever else holds; side areas leaving 100 points give 120.
  Screen odd = MemoryScreens::external();
  odd.displayNumber = 0;
  platform::applySimulatedNotch(odd, {100, 30});
  const auto g2 = NotchGeometry::of(odd);
  EXPECT_EQ(g2.kind, DisplayKind::notched);
  EXPECT_EQ(g2.notchWidth, 120);
  EXPECT_EQ(g2.notchHeight, 30);
}

TEST(NotchGeometryTest, ScreensWithoutInsetAreClassedByTheirLargestMode) {
  struct Case {
    std::optional<Size> pixels;
    DisplayKind kind;
  };
  // The long side over the short side decides: 3024 / 1964 is about 1.54 and 1580 / 1000 is 1.58,
  // both hidden notches, while 1581 / 1000 and 2880 / 1800 (1.6) mean no notch. The 1000 × 1581
  // row shows that orientation does not matter. A missing or zero size counts as a hidden notch.
  for (auto c : {Case{Size{3024, 1964}, DisplayKind::builtInNotchHidden},
                 Case{Size{2880, 1800}, DisplayKind::builtInNoNotch},
                 Case{Size{1500, 1000}, DisplayKind::builtInNotchHidden},
                 Case{Size{1580, 1000}, DisplayKind::builtInNotchHidden},
                 Case{Size{1000, 1581}, DisplayKind::builtInNoNotch},
                 Case{std::nullopt, DisplayKind::builtInNotchHidden},
                 Case{Size{0, 1000}, DisplayKind::builtInNotchHidden}}) {
    // Made anew for each case, so the line count below covers that case's call alone.
    platform::testing::LogLines log;
    const auto g = NotchGeometry::of(builtInWithoutNotch(c.pixels));
    EXPECT_EQ(g.kind, c.kind) << toString(c.kind);
    // With no inset to measure, both built-in kinds get the same 196 × 32 spot.
    EXPECT_EQ(g.notchWidth, 196);
    EXPECT_EQ(g.notchHeight, 32);
    EXPECT_FALSE(g.hasPhysicalNotch);
    EXPECT_EQ(log.lines.size(), c.kind == DisplayKind::builtInNotchHidden ? 1u : 0u);
    if (!log.lines.empty()) {
      EXPECT_EQ(log.lines[0],
                "Halvo: '‹Built-in Retina Display›' is a MacBook screen with its notch hidden by the resolution; "
                "Halvo keeps the notch's spot as its own");
    }
  }
  const auto ext = NotchGeometry::of(MemoryScreens::external());
  EXPECT_EQ(ext.kind, DisplayKind::external);
  EXPECT_TRUE(ext.hasNoNotch());
  // A built-in flag without a display number is treated as external.
  Screen noNumber = builtInWithoutNotch(Size{3024, 1964});
  noNumber.displayNumber = 0;
  EXPECT_EQ(NotchGeometry::of(noNumber).kind, DisplayKind::external);
}

// A kind's text reads back as that kind; no other text, nor one in another case, names one.
TEST(NotchGeometryTest, DisplayKindsReadBackFromTheirText) {
  for (DisplayKind k : allDisplayKinds) EXPECT_EQ(displayKindFromString(toString(k)), k) << toString(k);
  for (std::string_view t : {"", "Notched", "external ", "builtinNoNotch", "hidden"})
    EXPECT_EQ(displayKindFromString(t), std::nullopt) << "[" << t << "]";
}

TEST(PassThroughTest, KeepsTheSixteenNewestSamples) {
  std::vector<PassThrough::Sample> samples;
  // Times 0 to 19 go in; dropping the oldest beyond 16 leaves 4 to 19.
  for (int i = 0; i < 20; ++i) {
    PassThrough::record({double(i), {double(i), 0}}, samples);
    EXPECT_LE(samples.size(), 16u);
  }
  EXPECT_EQ(samples.front().time, 4);
  EXPECT_EQ(samples.back().time, 19);
}

TEST(PassThroughTest, SweepIsFastRecentAndMostlySideways) {
  struct Case {
    const char* what;
    std::vector<PassThrough::Sample> samples;
    bool sweep;
  };
  const double now = 100;
  // 30 points in 50 ms is 600 points a second and passes; 15 points is 300 and does not. If the
  // sample 0.2 s old counted, its 505 points would look like a sweep; without it 5 points remain.
  const std::vector<Case> cases{
      {"30 pt in 50 ms, 10 pt drift", {{now - 0.05, {0, 0}}, {now, {30, 10}}}, true},
      {"30 pt in 50 ms, 20 pt drift", {{now - 0.05, {0, 0}}, {now, {30, 20}}}, false},
      {"10 ms apart", {{now - 0.01, {0, 0}}, {now, {30, 0}}}, false},
      {"slow", {{now - 0.05, {0, 0}}, {now, {15, 0}}}, false},
      {"old samples ignored", {{now - 0.2, {-500, 0}}, {now - 0.05, {0, 0}}, {now, {5, 0}}}, false},
      {"all too old", {{now - 0.5, {0, 0}}, {now - 0.4, {300, 0}}}, false},
      {"none", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PassThrough::isSweep(c.samples, now), c.sweep) << c.what;
}

}  // namespace
}  // namespace halvo
