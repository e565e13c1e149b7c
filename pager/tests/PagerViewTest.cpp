#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "pager/PagerView.hpp"
#include "platform/UserDefaults.hpp"
#include "kit/views/VolumeEar.hpp"
#include "kit/ProgressRing.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "TestLog.hpp"

using namespace halvo;

namespace {
std::string artifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "pager";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

// One notch's pager over in-memory defaults, on a manual clock the test moves.
struct PagerFixture : ::testing::Test {
  pagertest::LogLines log;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::Published<std::optional<std::string>> pageID;
  platform::Published<bool> menu{false};
  bool arranging = false, gallery = false, player = false, reduce = false;
  std::optional<std::string> autoChose;
  std::vector<std::string> toasts;
  int haptics = 0;
  std::optional<std::string> meeting;
  std::shared_ptr<PagerState> state;
  std::unique_ptr<ui::test::Harness> h;

  void SetUp() override {
    PagerHost host;
    host.modes = &modes;
    host.spaces = &spaces;
    host.pageID = &pageID;
    host.pageMenuOpen = &menu;
    host.hasActivePlayer = [this] { return player; };
    host.arranging = [this] { return arranging; };
    host.setArranging = [this](bool on) { arranging = on; if (!on) gallery = false; };
    host.gallery = [this] { return gallery; };
    host.setGallery = [this](bool on) { gallery = on && arranging; };
    host.autoChosePage = [this] { return autoChose; };
    host.notchWidth = [] { return 185.0; };
    host.showingPage = [] { return true; };
    host.surfaceDescription = [] { return std::string("page"); };
    host.haptic = [this] { ++haptics; };
    host.reduceMotion = [this] { return reduce; };
    host.toast = [this](const std::string& t) { toasts.push_back(t); };
    host.meetingRow = [this]() -> std::optional<ui::View> {
      if (!meeting) return std::nullopt;
      return ui::View(ui::Text(*meeting)).frame(502, 40);
    };
    state = std::make_shared<PagerState>(host, loop, clock);
    mount();
  }
  void mount() {
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0, 0, 0, 1}), ui::View(PagerView{state})}),
        ui::Size{530, 540});
    h->settle();
    step(0);
  }
  void step(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      clock.advance(std::chrono::microseconds(16667));
      loop.runUntilIdle();
      h->advance(1.0 / 60);
    }
    loop.runUntilIdle();
    h->settle();
  }
  double now() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }
  PagerSwipe::Input wheel(double dx) const { return {dx, 0, PagerSwipe::Stage::wheel, now(), true, false}; }
  PagerSwipe::Input phased(PagerSwipe::Stage s, double dx) const { return {dx, 0, s, now(), true, false}; }
  bool white(double x, double y) {
    const auto c = h->pixel(x, y);
    return c.r > 0.9 && c.g > 0.9 && c.b > 0.9;
  }
};
}  // namespace

TEST_F(PagerFixture, HomeLandsWithItsPlatesOnTheCellGridAndTheCurrentDot) {
  EXPECT_EQ(state->currentID(), "home");
  EXPECT_TRUE(h->exists(ui::test::byText("Home")));
  ASSERT_TRUE(h->writePNG(artifact("home.png")));
  // Plates at x = 14 + col * 128, y = 44 + row * 128; the gaps between them stay dark.
  const auto plateTone = h->pixel(14 + 256 + 60, 44 + 100);
  const auto gapTone = h->pixel(14 + 246 + 5, 44 + 100);
  EXPECT_GT(plateTone.r, gapTone.r + 0.05);
  EXPECT_GT(h->pixel(14 + 3, 44 + 128 + 60).r, h->pixel(14 + 3, 44 + 118 + 5).r + 0.05);
  // The current dot: an 18 x 6 white capsule left of the second, dimmer dot, once the
  // dots have come in.
  step(1.0);
  const double dotsY = 44 + 246 + 12 + 7;
  const double first = 265 - (18 + 6 + 6 * 2) / 2.0 + 9;
  EXPECT_TRUE(white(first, dotsY));
  EXPECT_TRUE(white(first - 7, dotsY));
  EXPECT_FALSE(white(first, dotsY + 4));
  EXPECT_EQ(state->panelHeight(), 246 + 44 + 12 + 14 + 10);
}

TEST_F(PagerFixture, TwelveWheelNotchesTurnToWorkWithOneLine) {
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(state->onScroll(wheel(-10)));
  EXPECT_EQ(pageID.peek(), "work");
  EXPECT_EQ(haptics, 1);
  EXPECT_EQ(log.count("Halvo input: swipe ended on page 'home': turned to 'Work' (the wheel went past 110 pt; moved -120 pt, 0 pt/s)"), 1);
  EXPECT_TRUE(state->onScroll(wheel(-10)));  // the lock after a wheel turn
  step(1.0);
  EXPECT_FALSE(state->moving());
  EXPECT_EQ(state->trackX.peek(), -542);
  // At rest nothing asks for frames: the loop has nothing pending.
  const auto drawn = state->watch().trackDrawn.size();
  step(0.5);
  EXPECT_EQ(state->watch().trackDrawn.size(), drawn);
  ASSERT_TRUE(h->writePNG(artifact("work.png")));
  EXPECT_TRUE(h->exists(ui::test::byText("Work")));

  // Seven notches and a pause settle past 60 pt.
  for (int i = 0; i < 7; ++i) state->onScroll(wheel(-10));
  step(0.2);
  EXPECT_EQ(pageID.peek(), "code");
  EXPECT_EQ(log.count("(the wheel paused; moved -70 pt, 0 pt/s)"), 1);
}

TEST_F(PagerFixture, SwipesFollowTheFingersRubberBandAndLand) {
  state->onScroll(phased(PagerSwipe::Stage::began, -2));
  for (int i = 0; i < 10; ++i) {
    clock.advance(std::chrono::milliseconds(10));
    state->onScroll(phased(PagerSwipe::Stage::changed, -20));
  }
  h->settle();
  EXPECT_NEAR(state->trackX.peek(), -202, 1e-9);
  ASSERT_TRUE(h->writePNG(artifact("mid-swipe.png")));
  state->onScroll(phased(PagerSwipe::Stage::ended, 0));
  EXPECT_EQ(pageID.peek(), "work");
  EXPECT_EQ(log.count("Halvo input: swipe began on page 'home' (page): taken, sideways first"), 1);
  EXPECT_EQ(log.count("Halvo input: swipe ended on page 'home': turned to 'Work' (the fingers lifted; moved -202 pt,"), 1);
  step(0.1);
  const auto duringTurn = state->watch().trackDrawn.size();
  EXPECT_GT(duringTurn, 0u);
  step(1.5);
  EXPECT_EQ(state->trackX.peek(), -542);

  // Back on Home, a pull to the right is banded and never shows more than 0.225 of a page.
  state->goTo(0, 0);
  step(1.5);
  EXPECT_TRUE(state->watch().trackDrawn.size() < 200u);  // the last turn's offsets only
  state->onScroll(phased(PagerSwipe::Stage::began, 5));
  for (int i = 0; i < 20; ++i) {
    clock.advance(std::chrono::milliseconds(10));
    state->onScroll(phased(PagerSwipe::Stage::changed, 30));
  }
  h->settle();
  EXPECT_GT(state->trackX.peek(), 60);
  EXPECT_LT(state->trackX.peek(), 0.225 * 542);
  ASSERT_TRUE(h->writePNG(artifact("rubber-band.png")));
  // The lift never came: 0.8 s later the swipe settles back.
  step(1.0);
  EXPECT_EQ(pageID.peek(), "home");
  EXPECT_EQ(log.count("snapped back (the lift never came in 0.8 s;"), 1);
  step(1.0);
  EXPECT_EQ(state->trackX.peek(), 0);
}

TEST_F(PagerFixture, KeysDotsAndTheTurnSpring) {
  EXPECT_EQ(state->watch().pages.peek(), (std::map<std::string, bool>{{"home", true}, {"work", false}}));
  EXPECT_TRUE(state->key(KeyRouter::Right{}));
  EXPECT_EQ(pageID.peek(), "work");
  EXPECT_EQ(state->watch().pages.peek(),
            (std::map<std::string, bool>{{"home", false}, {"work", true}, {"code", false}}));
  EXPECT_TRUE(state->key(KeyRouter::Left{}));
  EXPECT_TRUE(state->key(KeyRouter::Left{}));  // the first page again: no tap
  EXPECT_EQ(pageID.peek(), "home");
  EXPECT_EQ(haptics, 2);
  EXPECT_FALSE(state->key(KeyRouter::Space{}));
  step(1.0);
  // With reduced motion a turn is the short 0.16-s spring and takes no speed along.
  reduce = true;
  state->goTo(1, 5000);
  step(0.4);
  EXPECT_FALSE(state->moving());
  EXPECT_EQ(state->trackX.peek(), -542);
  state->goTo(0, 0);
  step(0.25);
  reduce = false;
  h->tap(ui::test::byLabel("Page 3"));
  EXPECT_EQ(pageID.peek(), "code");
  step(1.0);
  // A removed mode's page falls back to the first mode page at once.
  const auto gym = modes.createMode("Gym", {});
  pageID.set(gym.id);
  step(1.0);
  EXPECT_EQ(state->trackX.peek(), -3 * 542);
  modes.deleteMode(gym.id);
  step(0.02);
  EXPECT_EQ(pageID.peek(), "home");
  EXPECT_EQ(state->trackX.peek(), 0);
}

TEST_F(PagerFixture, TheVolumeEarCoversTheHeadersRightSideWhileTheVolumeChanges) {
  h = std::make_unique<ui::test::Harness>(
      ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0, 0, 0, 1}),
                                               ui::View(PagerView{state}).env(kitenv::openVolume, std::optional(VolumeLevel{0.43, false}))}),
      ui::Size{530, 540});
  h->settle();
  step(0.5);
  ASSERT_TRUE(h->exists(ui::test::byLabel("Volume 43 percent")));
  const auto ear = h->get(ui::test::byLabel("Volume 43 percent")).frame();
  const auto more = h->get(ui::test::byLabel("More")).frame();
  EXPECT_GT(ear.minX(), 265) << "the ear stands right of the notch, where More is";
  EXPECT_LT(std::abs(ear.midY() - more.midY()), 12);
  ASSERT_TRUE(h->writePNG(artifact("header-volume-ear.png")));
  mount();
  EXPECT_FALSE(h->exists(ui::test::byLabel("Volume 43 percent"))) << "no ear without a volume change";
}

TEST_F(PagerFixture, HeaderReasonMenuAndNowPlayingDot) {
  modes.setAuto(true);
  modes.applyAutoPick("home", " meeting soon ");
  autoChose = "home";
  mount();
  EXPECT_TRUE(h->exists(ui::test::byText("Meeting soon")));
  ASSERT_TRUE(h->writePNG(artifact("header-reason.png")));
  EXPECT_EQ(state->sideWidth(), 152.5);

  h->tap(ui::test::byLabel("More"));
  EXPECT_TRUE(menu.peek());
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Edit Home")));
  EXPECT_TRUE(h->exists(ui::test::byText("Ask Zeruzi")));
  ASSERT_TRUE(h->writePNG(artifact("page-menu.png")));
  h->tap(ui::test::byText("Edit Home"));
  EXPECT_FALSE(menu.peek());
  EXPECT_TRUE(arranging);

  arranging = false;
  player = true;
  mount();
  EXPECT_EQ(state->pages().count(), 4);
  pageID.set("now");
  step(1.0);
  ASSERT_TRUE(h->writePNG(artifact("dots-now-playing.png")));
  EXPECT_EQ(state->trackX.peek(), 542);
}

TEST_F(PagerFixture, AWidgetThatExistsDrawsItselfOnItsPlateAndAClickOpensIt) {
  std::vector<WidgetKind> opened;
  state->host().widgetContent = [](WidgetKind kind, WidgetSize) -> std::optional<ui::View> {
    if (kind != WidgetKind::weather) return std::nullopt;
    return ui::View(ui::Text("21° and clear"));
  };
  state->host().openWidget = [&](WidgetKind kind) { opened.push_back(kind); };
  mount();
  EXPECT_TRUE(h->exists(ui::test::byText("21° and clear")));
  EXPECT_FALSE(h->exists(ui::test::byText("Weather")));
  EXPECT_TRUE(h->exists(ui::test::byText("Calendar"))) << "the others keep their titled plates";
  h->tapAt({14 + 256 + 59, 44 + 100});
  h->tapAt({14 + 384 + 59, 44 + 100});
  EXPECT_EQ(opened, (std::vector<WidgetKind>{WidgetKind::weather, WidgetKind::calendar}));
}

TEST_F(PagerFixture, GalleryAddsRefusalsAndShakes) {
  arranging = true;
  gallery = true;
  mount();
  EXPECT_TRUE(h->exists(ui::test::byText("Done")));
  h->tap(ui::test::byLabel("Add Now Playing"));
  EXPECT_EQ(toasts.back(), "Now Playing is already on this page.");
  EXPECT_EQ(state->galleryShake.peek()->count, 1);
  step(0.05);
  ASSERT_TRUE(h->writePNG(artifact("gallery-shake-1.png")));
  step(0.05);
  ASSERT_TRUE(h->writePNG(artifact("gallery-shake-2.png")));
  h->tap(ui::test::byLabel("Add Now Playing"));
  EXPECT_EQ(state->galleryShake.peek()->count, 2);
  step(0.5);
  EXPECT_EQ(state->shakeX.peek(), 0);

  h->tap(ui::test::byLabel("Add Shelf"));
  EXPECT_EQ(state->arrivals.peek().count(WidgetKind::shelf), 1u);
  // The new plate starts on its tile and flies to its cell: from is let go a frame later.
  ASSERT_TRUE(state->arrivals.peek().at(WidgetKind::shelf).from);
  h->settle();
  step(1.0 / 30);
  ASSERT_TRUE(state->arrivals.peek().count(WidgetKind::shelf));
  EXPECT_FALSE(state->arrivals.peek().at(WidgetKind::shelf).from);
  step(0.1);
  ASSERT_TRUE(h->writePNG(artifact("gallery-fly-in.png")));
  const auto saved = defaults->dataForKey("spaces.v1.home");
  ASSERT_TRUE(saved);
  EXPECT_NE(std::string(saved->begin(), saved->end()).find(R"({"kind":"shelf","size":"S"})"), std::string::npos);
  step(0.6);
  EXPECT_TRUE(state->arrivals.peek().empty());
  ASSERT_TRUE(h->writePNG(artifact("gallery.png")));
  for (const char* kind : {"Add Clipboard", "Add System", "Add Notes", "Add Pull requests", "Add Focus timer"})
    h->tap(ui::test::byLabel(kind));
  EXPECT_EQ(toasts.back(), "This space is full. Remove or shrink one first.");
  h->tap(ui::test::byLabel("Done editing"));
  EXPECT_FALSE(arranging);
}

TEST_F(PagerFixture, TheMeetingRowAndTheDotsComeInWithTheFocusIn) {
  meeting = "Standup";
  mount();
  EXPECT_TRUE(h->exists(ui::test::byText("Standup")));
  EXPECT_EQ(state->panelHeight(), 246 + 98 + 12 + 14 + 10);
  // Both start faded and settle in, the row first.
  const auto row = h->get(ui::test::byText("Standup"));
  const auto dots = h->get(ui::test::byType<PageDots>());
  EXPECT_LT(row.opacity(), 0.5);
  EXPECT_LT(dots.opacity(), 0.5);
  step(1.0);
  ASSERT_TRUE(h->writePNG(artifact("meeting-row.png")));
  EXPECT_NEAR(h->get(ui::test::byText("Standup")).opacity(), 1, 0.01);
  EXPECT_NEAR(h->get(ui::test::byType<PageDots>()).opacity(), 1, 0.01);
  // Editing a page hides the row and gives its room back.
  arranging = true;
  mount();
  EXPECT_FALSE(h->exists(ui::test::byText("Standup")));
  EXPECT_EQ(state->panelHeight(), 246 + 44 + 12 + 14 + 10);
}
