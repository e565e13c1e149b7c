// The setup card's pictures and choice cards, drawn offscreen into
// $HALVO_ARTIFACT_DIR/notices/ and probed for their sizes, rings and fills.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/controls/MockChoiceCard.hpp"
#include "notch/SetupSketch.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace uitest = ui::test;

std::string artifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "notices";
  std::filesystem::create_directories(base);
  return (base / (name + ".png")).string();
}

bool amber(const Color& c) { return c.r > 0.85 && c.g > 0.55 && c.g < 0.8 && c.b < 0.4; }
// The pointer's 60 % white over the grey ground.
bool pointerInk(const Color& c) { return c.r > 0.65; }

TEST(SetupSketchTest, EachKindDrawsItsNotchAtItsSize) {
  struct Case {
    SetupSketch::Kind kind;
    bool showsNotch;
    double width, height;
  } const cases[] = {
      {SetupSketch::Kind::idle, false, 26, 7},  {SetupSketch::Kind::idle, true, 28, 10},
      {SetupSketch::Kind::hover, false, 60, 7}, {SetupSketch::Kind::hover, true, 60, 10},
      {SetupSketch::Kind::click, false, 64, 20}, {SetupSketch::Kind::click, true, 64, 20},
  };
  for (const auto& c : cases) {
    // On a mid grey, the black notch shows where it is drawn; its top edge meets the top.
    uitest::Harness h(View(SetupSketch{c.kind, c.showsNotch}).frame(120, 40).background(Shape::rect().fill(Color::rgb255(128, 128, 128))),
                      {120, 40});
    h.settle();
    double minX = 1e9, maxX = -1, maxY = -1;
    for (double x = 0; x < 120; ++x)
      for (double y = 0; y < 40; ++y)
        if (h.pixel(x, y).r < 0.05) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          maxY = std::max(maxY, y);
        }
    const int kind = static_cast<int>(c.kind);
    EXPECT_NEAR(maxX - minX + 1, c.width - 2, 1.01) << kind << c.showsNotch;  // inside its 1-pt hairline
    EXPECT_NEAR(maxY + 1, c.height - 1, 1.01) << kind << c.showsNotch;
    EXPECT_NEAR((minX + maxX + 1) / 2, 60, 1) << "centred: " << kind;
    // The pointer sits over the hover and click sketches, below the notch.
    int pointer = 0;
    for (double x = 0; x < 120; ++x)
      for (double y = 0; y < 40; ++y) pointer += pointerInk(h.pixel(x, y));
    EXPECT_EQ(pointer > 0, c.kind != SetupSketch::Kind::idle) << kind;
  }
}

TEST(MockChoiceCardTest, TheChoiceInForceWearsTheRingAndTheWholeCardTakesTheClick) {
  int clicks[2] = {0, 0};
  auto row = [&](int selected) {
    return HStack(VAlign::center, 8,
                  {View(MockChoiceCard{"Click", std::string("A hover peeks, a click opens"), std::nullopt, selected == 0,
                                       40, [&] { ++clicks[0]; }, View(SetupSketch{SetupSketch::Kind::click, false})})
                       .frame(176, std::nullopt)
                       .id(ViewId(std::string("click"))),
                   View(MockChoiceCard{"Hover", std::string("Rest on it a moment to open"), std::string("Recommended"),
                                       selected == 1, 40, [&] { ++clicks[1]; },
                                       View(SetupSketch{SetupSketch::Kind::hover, false})})
                       .frame(176, std::nullopt)
                       .id(ViewId(std::string("hover")))})
        .padding(12)
        .frame(400, 140, Alignment::topLeading())
        .background(Shape::rect().fill(Color::black()));
  };
  uitest::Harness h(row(1), {400, 140});
  h.advance(0.5);
  h.writePNG(artifact("setup-opens"));
  const auto hover = h.get(uitest::byId(ViewId(std::string("hover")))).frame();
  const auto click = h.get(uitest::byId(ViewId(std::string("click")))).frame();
  auto ring = [&](Rect r) {
    int n = 0;
    for (double y = r.minY() + 12; y < r.maxY() - 12; ++y) n += amber(h.pixel(r.minX() + 0.5, y));
    return n;
  };
  EXPECT_GT(ring(hover), 10) << "the amber ring of the choice in force";
  EXPECT_EQ(ring(click), 0);
  EXPECT_TRUE(h.exists(uitest::byText("Recommended")));

  // A click on the inset margin, outside the picture and the words, counts once.
  h.tapAt({click.midX(), click.maxY() - 3});
  h.settle();
  EXPECT_EQ(clicks[0], 1);
  EXPECT_EQ(clicks[1], 0);

  // The fill lightens under the pointer, as it is for the selected card.
  const Point ground{click.minX() + 4, click.midY()};
  const double rest = h.pixel(ground.x, ground.y).r;
  h.hover(uitest::byId(ViewId(std::string("click"))));
  h.advance(0.3);
  EXPECT_GT(h.pixel(ground.x, ground.y).r, rest + 0.005);
  EXPECT_NEAR(h.pixel(ground.x, ground.y).r, h.pixel(hover.minX() + 4, hover.midY()).r, 0.01);
  h.unhover();
  h.advance(0.3);
  EXPECT_NEAR(h.pixel(ground.x, ground.y).r, rest, 0.005);
}

TEST(MockChoiceCardTest, WithoutCaptionOrTagOnlyTheTitleSitsUnderThePicture) {
  uitest::Harness h(View(MockChoiceCard{"Nothing", std::nullopt, std::nullopt, false, 40, [] {},
                                        View(SetupSketch{SetupSketch::Kind::idle, true})})
                        .frame(176, std::nullopt)
                        .id(ViewId(std::string("card")))
                        .padding(12)
                        .background(Shape::rect().fill(Color::black())),
                    {200, 120});
  h.settle();
  const auto title = h.get(uitest::byText("Nothing")).frame();
  EXPECT_NEAR(title.midX(), 100, 1) << "the title stays centred";
  // The well, 8 pt, the title and the insets: no room for a caption or tag line.
  const auto card = h.get(uitest::byId(ViewId(std::string("card")))).frame();
  EXPECT_NEAR(card.height(), 9 + 40 + 8 + title.height() + 8, 1);
}

}  // namespace
}  // namespace halvo
