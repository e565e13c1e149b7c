/*
 * Checks the orb at two levels: pose and gradient values by number, and the rendered view by
 * comparing pixels before and after the harness clock advances.
 */
#include "kit/AgentOrb.hpp"

#include <gtest/gtest.h>

#include "kit/LoopTimeline.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using Motion = AgentOrb::Motion;

TEST(AgentOrbTest, PoseForEachMotion) {
  struct Case {
    Motion motion;
    std::optional<double> t;
    double angle, scale;
  };
  // Idle and waiting turn once in 7 s, working in 1.5 s and calm in 16 s, so idle at 3.5 s is at
  // 180 degrees. Angles wrap: 7 s gives 0 and -1.75 s gives 270. Waiting also swells to 1.12 at
  // 1.1 s and is back at 1 by 2.2 s; no time gives angle 0.
  const Case cases[] = {
      {Motion::still, 3.0, 0, 1},          {Motion::idle, 3.5, 180, 1},   {Motion::idle, 7.0, 0, 1},
      {Motion::working, 0.75, 180, 1},     {Motion::calm, 4.0, 90, 1},    {Motion::waiting, 1.1, 1.1 / 7 * 360, 1.12},
      {Motion::waiting, 2.2, 2.2 / 7 * 360, 1.0}, {Motion::idle, -1.75, 270, 1}, {Motion::working, std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    auto p = AgentOrb::pose(c.t, c.motion);
    EXPECT_NEAR(p.angle, c.angle, 1e-6) << static_cast<int>(c.motion) << " at " << c.t.value_or(-99);
    EXPECT_NEAR(p.scale, c.scale, 1e-6) << static_cast<int>(c.motion) << " at " << c.t.value_or(-99);
  }
}

TEST(AgentOrbTest, ZeruziColours) {
  auto ramp = Palette::agentGradient(Palette::Agent::zeruzi);
  EXPECT_EQ(ramp[1], PaletteColor::rgb255(0xE8, 0x83, 0x5C));
  EXPECT_EQ(ramp[2], PaletteColor::rgb255(0xB6, 0x4C, 0x2C));
}

// The orb's turning: rendered frames differ while it runs and stay equal when it may not.
struct OrbBox {
  AgentOrb orb;
  ui::View body(ui::Ctx&) const { return ui::View(orb).background(ui::Color::black()); }
};

std::vector<double> sampleRow(ui::test::Harness& h) {
  std::vector<double> out;
  // Eight samples, x 4 to 25, each the sum of red and blue; a change that keeps every sum goes
  // unseen.
  for (int x = 4; x < 28; x += 3) out.push_back(h.pixel(x, 10).r + h.pixel(x, 10).b);
  return out;
}

TEST(AgentOrbTest, TurnsOnlyWhileTheLoopMayRun) {
  struct Case {
    const char* what;
    Motion motion;
    bool visible;
    bool reduceMotion;
    std::optional<bool> lowPower;
    bool turns;
  };
  // Each row after the first changes one input of it, so a failure points at one condition.
  const Case cases[] = {
      {"working", Motion::working, true, false, std::nullopt, true},
      {"still", Motion::still, true, false, std::nullopt, false},
      {"hidden", Motion::working, false, false, std::nullopt, false},
      {"reduced motion", Motion::working, true, true, std::nullopt, false},
      {"low power", Motion::working, true, false, true, false},
  };
  for (const auto& c : cases) {
    ui::EnvValues env;
    env.set(ui::env::reduceMotion, c.reduceMotion);
    env.set(kitenv::pinnedLowPower, c.lowPower);
    ui::test::Harness h(OrbBox{{Palette::Agent::codex, 32, c.motion, c.visible}}, {32, 32}, env);
    h.settle();
    auto before = sampleRow(h);
    // At 1.5 s a turn, 0.4 s moves the working orb 96 degrees, well short of a full turn that
    // would look the same.
    h.advance(0.4);
    auto after = sampleRow(h);
    EXPECT_EQ(before != after, c.turns) << c.what;
  }
}

}  // namespace
}  // namespace halvo
