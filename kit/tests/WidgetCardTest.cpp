// The widget card: its ground per look and the weather gradients by pixel, the clip with no
// ground, the jiggle wave and the grip's arc as tables, and the arranging chrome drawn
// into $HALVO_ARTIFACT_DIR/widgets/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "kit/views/WidgetCard.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("widgets");
  return (base / name).string();
}

void expectNear(const Color& c, double r, double g, double b, const std::string& what) {
  EXPECT_NEAR(c.r * 255, r, 1.5) << what;
  EXPECT_NEAR(c.g * 255, g, 1.5) << what;
  EXPECT_NEAR(c.b * 255, b, 1.5) << what;
}

// A 120-point card on black, under the given look.
View cardOnBlack(WidgetCard card, LookStyle::Kind look) {
  return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(card).frame(120, 120).padding(10)})
      .env(kitenv::lookStyle, LookStyle{look, false});
}

TEST(WidgetCard, StandardGroundResolvesByTheLookWhenDrawn) {
  struct Case {
    LookStyle::Kind look;
    double r, g, b;  // over black
  };
  const Case cases[] = {
      {LookStyle::Kind::classic, 20, 20, 22},
      {LookStyle::Kind::glass, 255 * 0.075, 255 * 0.075, 255 * 0.075},
      {LookStyle::Kind::frosted, 255 * 0.07, 255 * 0.07, 255 * 0.07},
  };
  for (const auto& c : cases) {
    test::Harness h(cardOnBlack(WidgetCard{WidgetGround::standard(), 22, false, View(Color::clear())}, c.look), {140, 140});
    h.settle();
    expectNear(h.pixel(70, 70), c.r, c.g, c.b, "centre, look " + std::to_string(int(c.look)));
    // The continuous corner leaves the card's very corner unpainted.
    expectNear(h.pixel(11, 11), 0, 0, 0, "corner");
  }
}

TEST(WidgetCard, NoGroundStillClipsTheFaceToTheCorners) {
  WidgetCard card{WidgetGround::standard(), 22, true, View(Color{1, 0, 0, 1})};
  test::Harness h(cardOnBlack(card, LookStyle::Kind::classic), {140, 140});
  h.settle();
  expectNear(h.pixel(70, 70), 255, 0, 0, "face");
  expectNear(h.pixel(11, 11), 0, 0, 0, "clipped corner");
  WidgetCard plain{WidgetGround::standard(), 22, true, View(Color::clear())};
  test::Harness bare(cardOnBlack(plain, LookStyle::Kind::classic), {140, 140});
  bare.settle();
  expectNear(bare.pixel(70, 70), 0, 0, 0, "no ground behind a clear face");
}

TEST(WidgetCard, WeatherGradientsRunTopToBottom) {
  struct Case {
    const std::vector<PaletteColor>* palette;
    double top[3], bottom[3];
    const char* png;
  };
  const Case cases[] = {
      {&WidgetGround::dayPalette(), {44, 107, 208}, {90, 160, 238}, "weather-card-day.png"},
      {&WidgetGround::nightPalette(), {8, 19, 48}, {28, 45, 98}, "weather-card-night.png"},
  };
  for (const auto& c : cases) {
    test::Harness h(cardOnBlack(WidgetCard{WidgetGround::gradient(*c.palette), 22, false, View(Color::clear())},
                                LookStyle::Kind::classic),
                    {140, 140});
    h.settle();
    expectNear(h.pixel(70, 10.5), c.top[0], c.top[1], c.top[2], std::string(c.png) + " top");
    expectNear(h.pixel(70, 129.5), c.bottom[0], c.bottom[1], c.bottom[2], std::string(c.png) + " bottom");
    h.writePNG(artifact(c.png));
  }
}

TEST(WidgetCard, DayOrNightByTheHour) {
  const std::pair<int, bool> cases[] = {{5, false}, {6, true}, {12, true}, {18, true}, {19, false}, {0, false}, {23, false}};
  for (auto [hour, day] : cases) EXPECT_EQ(WidgetGround::dayByHour(hour), day) << hour;
}

TEST(WidgetJiggle, TriangleWaveAroundTheDelay) {
  const double delay = 0.15;
  struct Case {
    std::optional<double> t;
    double degrees;
  };
  const Case cases[] = {
      {delay, -0.55},        {delay + 0.13, 0},      {delay + 0.26, 0.55}, {delay + 0.52, -0.55},
      {delay - 0.13, 0},     {delay - 0.26, 0.55},   {std::nullopt, 0},    {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(WidgetJiggle::angle(c.t, delay), c.degrees, 1e-9) << (c.t ? *c.t : -1);
  EXPECT_DOUBLE_EQ(WidgetJiggle::stagger(0), 0);
  EXPECT_DOUBLE_EQ(WidgetJiggle::stagger(6), 0.30);
  EXPECT_DOUBLE_EQ(WidgetJiggle::stagger(7), 0);
}

TEST(WidgetGripMark, ArcUsesTheShorterSide) {
  // 30 × 20: unit 20 / 26; the arc runs from right of the centre to below it.
  const Path p = WidgetGripMark::arc({0, 0, 30, 20});
  const Rect b = p.bounds();
  const double u = 20.0 / 26;
  EXPECT_NEAR(b.maxX(), 21.5 * u, 0.05);
  EXPECT_NEAR(b.maxY(), 21.5 * u, 0.05);
  EXPECT_NEAR(b.minX(), 9.5 * u, 0.05);
  EXPECT_NEAR(b.minY(), 9.5 * u, 0.05);
  EXPECT_DOUBLE_EQ(WidgetGripMark::scale(true), 1.25);
  EXPECT_DOUBLE_EQ(WidgetGripMark::scale(false), 1.0);
}

TEST(WidgetRemoveBadge, AnnouncesItsLabelAndRunsItsAction) {
  int removed = 0;
  test::Harness h(View(WidgetRemoveBadge{"Remove Calendar", [&] { ++removed; }}).padding(10), {60, 60});
  h.settle();
  h.tap(test::byLabel("Remove Calendar"));
  EXPECT_EQ(removed, 1);
}

TEST(WidgetJiggle, EditingCardRocksAndARestingOneStaysLevel) {
  auto chrome = [](bool editing, Color face = Color::clear()) {
    View card = View(WidgetCard{WidgetGround::standard(), 22, false, View(face)})
                    .frame(120, 120)
                    .modifier(WidgetJiggle{editing, 0});
    std::vector<View> layers{card};
    if (editing) {
      layers.push_back(View(WidgetRemoveBadge{"Remove Notes", [] {}}).offset(-7, -7));
      layers.push_back(View(WidgetGripMark{false}).offset(90, 90));
    }
    return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}),
                                            ZStack(Alignment::topLeading(), layers).frame(120, 120, Alignment::topLeading()).padding(20)});
  };
  test::Harness rocking(chrome(true), {160, 160});
  rocking.advance(0.5);
  rocking.writePNG(artifact("card-editing.png"));
  // A white face shows the tilt at the card's right edge: the level edge is at x = 140.
  test::Harness levelWhite(chrome(false, Color{1, 1, 1, 1}), {160, 160});
  test::Harness tiltedWhite(chrome(true, Color{1, 1, 1, 1}), {160, 160});
  levelWhite.advance(0.5);
  tiltedWhite.advance(0.5);
  int differs = 0;
  for (double y = 50; y < 110; y += 2)
    if (std::fabs(levelWhite.pixel(140.5, y).r - tiltedWhite.pixel(140.5, y).r) > 0.05 ||
        std::fabs(levelWhite.pixel(139.5, y).r - tiltedWhite.pixel(139.5, y).r) > 0.05)
      ++differs;
  EXPECT_GT(differs, 0) << "the editing card is rotated";
  // The badge's grey circle straddles the corner, the grip sits in the bottom-right.
  expectNear(rocking.pixel(20, 20), 72, 72, 74, "badge at the corner");
}

}  // namespace
}  // namespace halvo
