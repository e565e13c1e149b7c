/*
 * Pins down the arithmetic that decides how the island's body looks, without drawing anything.
 * LookStyle resolves to classic, frosted or glass, and that kind sets the dimming, while size and
 * backdrop light set the lift and the rim. Live glass is unavailable where these tests run, so
 * glass styles are built by hand.
 */
#include "kit/IslandGlassBody.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace halvo {
namespace {

TEST(IslandGlassBodyTest, LookResolvesToClassicWithoutLiveGlass) {
  EXPECT_FALSE(liveGlassAvailable());
  EXPECT_EQ(LookStyle::resolve(true, liveGlassAvailable(), false, true).kind, LookStyle::Kind::classic);
  EXPECT_FALSE(LookStyle::resolve(true, liveGlassAvailable(), false, true).increasedContrast);
  EXPECT_EQ(LookStyle::resolve(true, true, true, true), (LookStyle{LookStyle::Kind::frosted, true}));
  // With the first flag off the result is classic and drops the contrast request, though the last
  // flag still asks for it.
  EXPECT_EQ(LookStyle::resolve(false, true, true, true), (LookStyle{LookStyle::Kind::classic, false}));
}

TEST(IslandGlassBodyTest, TintSplitsAndStrengths) {
  EXPECT_NEAR(LookStyle::clampedProduct(0.6, 0.5), 0.3, 1e-12);
  // The second layer covers part of what the first leaves open: (0.6 - 0.3) / (1 - 0.3).
  EXPECT_NEAR(LookStyle::remainingOpacity(0.6, 0.5), 0.3 / 0.7, 1e-12);
  // Together the two layers reach the tint strength.
  const double a = LookStyle::clampedProduct(0.6, 0.5), b = LookStyle::remainingOpacity(0.6, 0.5);
  EXPECT_NEAR(a + b * (1 - a), 0.6, 1e-12);
  EXPECT_EQ(LookStyle::clampedProduct(1, 1), 1);
  // The first layer is already opaque here, so the same quotient would be 0 / 0; the answer is a
  // plain 0.
  EXPECT_EQ(LookStyle::remainingOpacity(1, 1), 0);
  EXPECT_EQ(LookStyle::clampedProduct(NAN, 0.5), 0);
  EXPECT_EQ(LookStyle::clampedProduct(3, -1), 0);

  LookStyle glass{LookStyle::Kind::glass, false};
  EXPECT_EQ((LookStyle{LookStyle::Kind::frosted, false}).glassDim({}), 0.93);
  EXPECT_NEAR(glass.glassDim({0, 0, 0}), 0.36, 1e-12);  // dark backdrop: the floor
  EXPECT_NEAR(glass.glassDim({1, 1, 1}), 0.92, 1e-12);  // capped
  EXPECT_NEAR((LookStyle{LookStyle::Kind::glass, true}).glassDim({0, 0, 0}), 0.72, 1e-12);

  EXPECT_NEAR(IslandGlassBody::lift(63), 0.35, 1e-12);
  EXPECT_NEAR(IslandGlassBody::lift(123), 0.675, 1e-12);
  EXPECT_EQ(IslandGlassBody::lift(400), 1);
  EXPECT_EQ(IslandGlassBody::lift(NAN), 0.35);
  // An unknown backdrop gives half the strength, 0.55 * 0.5; the nearly black one below gives a
  // twentieth.
  EXPECT_NEAR(IslandGlassBody::rimStrength(0.55, 310, std::nullopt), 0.275, 1e-12);
  EXPECT_NEAR(IslandGlassBody::rimStrength(0.55, 310, BackdropLight{0.01, 0, 0}), 0.0275, 1e-12);
  EXPECT_LE(IslandGlassBody::rimStrength(0.55, 310, BackdropLight{0, 0, 0}), 0.005);
  EXPECT_EQ(IslandGlassBody::rimBand(20), 0);
  EXPECT_EQ(IslandGlassBody::rimBand(48), 0.5);
}

TEST(IslandGlassBodyTest, WhichBodiesDraw) {
  IslandFrame f;
  f.isEmpty = false;
  f.width = 200;
  f.height = 80;
  f.housingHeight = 32;
  const LookStyle frosted{LookStyle::Kind::frosted, false}, glass{LookStyle::Kind::glass, false};
  EXPECT_TRUE(IslandGlassBody::draws(f, frosted));
  EXPECT_FALSE(IslandGlassBody::draws(f, glass));  // no live glass here
  EXPECT_FALSE(IslandGlassBody::draws(f, {}));
  auto hanging = f;
  // A body one point taller than its housing and still wearing shoulders is not drawn.
  hanging.shoulder = 0.5;
  hanging.height = 33;
  EXPECT_FALSE(IslandGlassBody::draws(hanging, frosted));
  auto empty = f;
  empty.isEmpty = true;
  EXPECT_FALSE(IslandGlassBody::draws(empty, frosted));
}

}  // namespace
}  // namespace halvo
