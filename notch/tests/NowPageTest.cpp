// The Now page: the wash colour brought to its ground, the art flight judged once from the
// island's height and the closed notch's last pane, the panes put back to the player, and
// the washed card drawn with a fake player under shell/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/LoopTimeline.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/NowPage.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using O = SharedFlight::Origin;

std::string nowPageArtifact(const std::string& name) { return halvo::test::shellArtifact(name); }

// With kGround passed in, a colour is scaled so its strongest channel lands on 24/255 and alpha
// becomes 1: {1, 0.5, 0.25, 0.3} gives 24, 12 and 6 over 255. Black has no channel to scale up and
// comes back unchanged, its 0.4 alpha included. A missing wash and a wash without a colour share
// the same near-black fallback.
TEST(NowWash, TheDeepColourIsBroughtToItsGround) {
  const double g = NowWash::kGround;
  const struct {
    std::optional<NowWashPicture> wash;
    PaletteColor colour;
  } cases[] = {
      {std::nullopt, {20 / 255.0, 20 / 255.0, 22 / 255.0, 1}},
      {NowWashPicture{nullptr, std::nullopt}, {20 / 255.0, 20 / 255.0, 22 / 255.0, 1}},
      {NowWashPicture{nullptr, PaletteColor{0, 0, 0, 0.4}}, {0, 0, 0, 0.4}},
      {NowWashPicture{nullptr, PaletteColor{1, 0.5, 0.25, 0.3}}, {24 / 255.0, 12 / 255.0, 6 / 255.0, 1}},
  };
  for (const auto& c : cases) {
    const auto got = NowWash::colour(c.wash, g);
    EXPECT_NEAR(got.r, c.colour.r, 1e-9);
    EXPECT_NEAR(got.g, c.colour.g, 1e-9);
    EXPECT_NEAR(got.b, c.colour.b, 1e-9);
    EXPECT_NEAR(got.a, c.colour.a, 1e-9);
  }
  // The picture's side comes out larger than the card: 853.4 is 1.7 times the 502 width.
  EXPECT_NEAR(NowWash::pictureSide({502, 190}), 853.4, 1e-9);
}

// The height limit is exclusive: 170 no longer flies, 169.9 still does, and an unknown height
// counts as no flight. The two side circles are origins in either case; a remembered last pane is
// appended after them.
TEST(NowPage, TheArtFliesOnlyWhileTheIslandIsStillGrowing) {
  EXPECT_EQ(NowPage::artFlight(std::nullopt, "music"), std::nullopt);
  EXPECT_EQ(NowPage::artFlight(170, "music"), std::nullopt);
  const auto both = NowPage::artFlight(169.9, std::nullopt);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->pane, "now");
  EXPECT_EQ(both->from, (std::vector<O>{O::circle(IslandSide::left), O::circle(IslandSide::right)}));
  EXPECT_EQ(both->spring, (SpringConfig{0.5, 0.72}));
  EXPECT_EQ(NowPage::artFlight(40, "music")->from,
            (std::vector<O>{O::circle(IslandSide::left), O::circle(IslandSide::right), O::pane("music")}));
}

// Four vertical bands, each 8 pixels wide, alternating two opaque colours: x 0 to 7 takes the
// second value, x 8 to 15 the first.
std::shared_ptr<const ImageBitmap> stripes() {
  auto b = std::make_shared<ImageBitmap>();
  b->width = b->height = 32;
  b->pixels.resize(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) b->pixels[y * 32 + x] = (x / 8) % 2 ? 0xFFE0603Au : 0xFF3A60E0u;
  return b;
}

// Stands in for the player behind NowMusic. The callbacks capture this, so the object must stay
// where it was built and outlive the page; the tests declare it before the harness, which is
// therefore destroyed first.
struct FakeMusic {
  std::shared_ptr<NowMusic> music = std::make_shared<NowMusic>();
  platform::Published<bool> active{true};
  int players = 0;
  // Every flight handed to body, in call order, so a test can compare the first draw with the
  // settled one.
  std::vector<NowArtFlight> seen;
  FakeMusic() {
    music->albumWash = [] { return std::optional<NowWashPicture>(NowWashPicture{stripes(), PaletteColor{1, 0.5, 0.25, 1}}); };
    music->hasActiveSession = [this] { return active.get(); };
    music->showPlayer = [this] { ++players; };
    music->body = [this](const NowArtFlight& f) {
      seen.push_back(f);
      return HStack(VAlign::center, 14,
                    {View(Shape::roundedRect(12).fill(Color::rgb255(224, 96, 58))).frame(120, 120),
                     VStack(HAlign::leading, 4, {Text("Midnight City").foregroundColor(Color::white()),
                                                 Text("M83").foregroundColor(Color::white(0.6))}),
                     Spacer()})
          .padding(35);
    };
  }
};

// Hosts the page so a test can drive it from outside: visible changes only the loopsVisible
// environment value and keeps the page in the tree, while shown set to false takes the page out
// altogether.
struct Visibility {
  std::shared_ptr<NowMusic> music;
  std::shared_ptr<IslandModel> island;
  std::shared_ptr<platform::Published<bool>> visible;
  std::shared_ptr<platform::Published<bool>> shown;
  View body(Ctx&) const {
    if (!shown->get()) return EmptyView();
    return View(NowPage{})
        .frame(502, 190)
        .env(kitenv::loopsVisible, visible->get())
        .env(shellenv::islandModel, island)
        .environmentObject(music);
  }
};

TEST(NowPage, JudgesOnceAndPutsThePanesBackWhenHiddenInactiveOrGone) {
  FakeMusic fake;
  auto d = std::make_unique<ManualFrameDriver>();
  ShellIsland shellIsland(std::move(d), false, 200, 32);
  auto island = shellIsland.model();
  // Has to come before the harness builds the page: the flight is judged once, and without a
  // remembered pane its origins would be the two circles alone.
  ClosedFaceMemory::memory(island)->show("music", 200 * 32);
  auto visible = std::make_shared<platform::Published<bool>>(true);
  auto shown = std::make_shared<platform::Published<bool>>(true);
  ui::test::Harness h(View(Visibility{fake.music, island, visible, shown}).background(Color::black()), Size{522, 210});
  h.settle();
  ASSERT_TRUE(h.writePNG(nowPageArtifact("now-page.png")));
  ASSERT_FALSE(fake.seen.empty());
  // The island is housing-sized as the page shows: the art flies, from the bubbles or the music wings.
  const auto last = fake.seen.back();
  // By now the judgement is over and its result stays in context; the music pane is last because
  // artFlight appends it.
  EXPECT_FALSE(last.judging);
  ASSERT_TRUE(last.context);
  EXPECT_EQ(last.context->from.back(), O::pane("music"));
  // The washed card: ground colour and the picture over it inside; the corners clear.
  const auto mid = h.pixel(480, 180);
  EXPECT_GT(mid.a, 0.95);
  EXPECT_LT(h.pixel(1, 1).r + h.pixel(1, 1).g + h.pixel(1, 1).b, 0.01);
  EXPECT_TRUE(h.exists(ui::test::byLabel("Now playing")));
  EXPECT_TRUE(h.exists(ui::test::byText("Midnight City")));

  EXPECT_EQ(fake.players, 0);  // the initial values reset nothing
  visible->set(false);
  h.settle();
  EXPECT_EQ(fake.players, 1);
  // Coming back into view must not reset the panes again, so the count stays at 1; only the turn
  // to hidden counts.
  visible->set(true);
  h.settle();
  EXPECT_EQ(fake.players, 1);
  fake.active.set(false);
  h.settle();
  EXPECT_EQ(fake.players, 2);
  // Gone.
  shown->set(false);
  // The page is visible but its session already inactive here, so the third reset can come only
  // from its removal.
  h.settle();
  EXPECT_EQ(fake.players, 3);
}

// A null island model gives no height to judge from. The first draw still arrives with judging
// set, and the settled one has judging cleared and no context, so the body isn't left waiting for
// a flight.
TEST(NowPage, WithoutAnIslandNothingFlies) {
  FakeMusic fake;
  auto visible = std::make_shared<platform::Published<bool>>(true);
  auto shown = std::make_shared<platform::Published<bool>>(true);
  ui::test::Harness h(View(Visibility{fake.music, nullptr, visible, shown}), Size{502, 190});
  h.settle();
  ASSERT_FALSE(fake.seen.empty());
  EXPECT_TRUE(fake.seen.front().judging);
  EXPECT_FALSE(fake.seen.back().judging);
  EXPECT_EQ(fake.seen.back().context, std::nullopt);
}

}  // namespace
}  // namespace halvo
