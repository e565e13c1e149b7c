#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "pager/PagerView.hpp"
#include "pager/SpacesGrid.hpp"
#include "platform/UserDefaults.hpp"
#include "kit/views/VolumeEar.hpp"
#include "kit/views/WidgetCard.hpp"
#include "kit/ProgressRing.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "ui/detail/Impls.hpp"
#include "TestLog.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

namespace {
std::string pagerViewArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("pager");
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
  bool arranging = false, gallery = false, reduce = false;
  platform::Published<bool> player{false};
  std::optional<std::string> autoChose;
  std::vector<std::string> toasts;
  int haptics = 0;
  std::optional<std::string> meeting;
  std::optional<Tint> album;
  std::shared_ptr<PagerState> state;
  std::unique_ptr<ui::test::Harness> h;

  void SetUp() override {
    PagerHost host;
    host.modes = &modes;
    host.spaces = &spaces;
    host.pageID = &pageID;
    host.pageMenuOpen = &menu;
    host.hasActivePlayer = [this] { return player.get(); };
    host.albumTint = [this] { return album; };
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
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("home.png")));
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

// For assistive tools the pager is one container named for the current page, its rows
// still reachable inside it; a turn renames it.
TEST_F(PagerFixture, ThePagerIsOneContainerNamedForTheCurrentPage) {
  const ui::test::Query container{[](const ui::detail::Node& n) {
                                    auto* a = ui::detail::implAs<ui::detail::A11yImpl>(n.view.get());
                                    return a && a->kind == ui::detail::A11yImpl::Kind::element &&
                                           a->children == ui::AccessibilityChildren::contain;
                                  },
                                  "containing element"};
  auto pagerNamed = [&](const std::string& title) -> std::optional<ui::Rect> {
    for (const auto& n : h->findAll(container))
      if (n.label() == title) return n.frame();
    return std::nullopt;
  };
  const auto column = pagerNamed("Home");
  ASSERT_TRUE(column) << h->tree();
  EXPECT_GE(column->height(), state->panelHeight() - 0.5) << "the whole column, not one row";
  EXPECT_TRUE(h->exists(ui::test::byText("Home"))) << "the header's title stays reachable";
  state->goTo(1, 0);
  step(1.0);
  ASSERT_NE(state->currentID(), "home");
  EXPECT_FALSE(pagerNamed("Home"));
  EXPECT_TRUE(pagerNamed(state->currentPage(state->pages())->title)) << h->tree();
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
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("work.png")));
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
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("mid-swipe.png")));
  state->onScroll(phased(PagerSwipe::Stage::ended, 0));
  EXPECT_EQ(pageID.peek(), "work");
  EXPECT_EQ(log.count("Halvo input: swipe began on page 'home' (page): taken, sideways first"), 1);
  EXPECT_EQ(log.count("Halvo input: swipe ended on page 'home': turned to 'Work' (the fingers lifted; moved -202 pt,"), 1);
  step(0.1);
  // Every offset the track stood at is on the record: the fingers' own, then the landing's.
  const auto& drawn = state->watch().trackDrawn;
  const auto fingers = std::find(drawn.begin(), drawn.end(), -202.0);
  ASSERT_NE(fingers, drawn.end()) << "the fingers' last move";
  const auto fingersAt = static_cast<std::size_t>(fingers - drawn.begin());
  ASSERT_GE(fingersAt, 9u) << "with the nine before it";
  EXPECT_LT(drawn.back(), -202);
  step(1.5);
  EXPECT_EQ(state->trackX.peek(), -542);
  EXPECT_EQ(drawn.back(), -542);

  // Back on Home, a pull to the right is banded and never shows more than 0.225 of a page.
  const auto beforeTurnBack = drawn.size();
  state->goTo(0, 0);
  step(1.5);
  EXPECT_GT(drawn.size(), beforeTurnBack);
  EXPECT_EQ(drawn[fingersAt], -202) << "a new turn keeps what the earlier ones drew";
  const auto beforeSwipe = drawn.size();
  state->onScroll(phased(PagerSwipe::Stage::began, 5));
  for (int i = 0; i < 20; ++i) {
    clock.advance(std::chrono::milliseconds(10));
    state->onScroll(phased(PagerSwipe::Stage::changed, 30));
  }
  h->settle();
  EXPECT_GT(state->trackX.peek(), 60);
  EXPECT_LT(state->trackX.peek(), 0.225 * 542);
  EXPECT_GT(drawn.size(), beforeSwipe) << "a new swipe's began keeps the record";
  EXPECT_EQ(drawn[beforeSwipe - 1], 0);
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("rubber-band.png")));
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
  const auto beforeJump = state->watch().trackDrawn.size();
  modes.deleteMode(gym.id);
  step(0.02);
  EXPECT_EQ(pageID.peek(), "home");
  EXPECT_EQ(state->trackX.peek(), 0);
  ASSERT_EQ(state->watch().trackDrawn.size(), beforeJump + 1) << "the jump is drawn once, without a spring";
  EXPECT_EQ(state->watch().trackDrawn.back(), 0);
}

// A page chosen elsewhere slides on the motion setting's own spring, whatever spring the
// turn before it used: 0.16 s under reduce motion, 0.36 s otherwise.
TEST_F(PagerFixture, APageChosenElsewhereSlidesOnTheSpringOfTheMotionSetting) {
  // Under reduce motion, before any turn: most of the way within a tenth of a second.
  reduce = true;
  pageID.set("work");
  step(0.1);
  EXPECT_LT(state->trackX.peek(), -0.8 * 542);
  step(1.0);
  ASSERT_EQ(state->trackX.peek(), -542);
  // After a turn under reduce motion, with it off again: the slower 0.36-s spring.
  state->goTo(0, 0);
  step(1.0);
  ASSERT_EQ(state->trackX.peek(), 0);
  reduce = false;
  pageID.set("work");
  step(0.1);
  EXPECT_GT(state->trackX.peek(), -0.7 * 542);
  step(1.0);
  EXPECT_EQ(state->trackX.peek(), -542);
}

// A pager shown again on another page stands on it at once: nothing slides in from the
// page the last showing left.
TEST_F(PagerFixture, ShownAgainOnAnotherPageItStandsThereAtOnce) {
  struct Shown {
    std::shared_ptr<platform::Published<bool>> on;
    std::shared_ptr<PagerState> state;
    ui::View body(ui::Ctx&) const { return on->get() ? ui::View(PagerView{state}) : ui::View(ui::EmptyView()); }
  };
  auto on = std::make_shared<platform::Published<bool>>(true);
  h = std::make_unique<ui::test::Harness>(ui::View(Shown{on, state}), ui::Size{530, 540});
  step(0.1);
  ASSERT_EQ(state->trackX.peek(), 0);
  on->set(false);
  step(0.1);
  pageID.set("work");
  loop.runUntilIdle();
  on->set(true);
  h->settle();
  loop.runUntilIdle();
  EXPECT_EQ(state->trackX.peek(), -542);
  EXPECT_FALSE(state->moving());
}

// The Now page lives on the player: when it comes or goes under the pager the track
// follows at once, to the page the current id now names.
TEST_F(PagerFixture, ThePlayerComingOrGoingMovesTheTrackToTheCurrentPage) {
  player.set(true);
  pageID.set("now");
  step(1.0);
  ASSERT_EQ(state->trackX.peek(), 542);
  player.set(false);
  loop.runUntilIdle();
  EXPECT_EQ(state->currentID(), "home") << "the Now page is gone; the first mode's page stands in";
  EXPECT_EQ(state->trackX.peek(), 0) << "a jump, not a page off";
  EXPECT_FALSE(state->moving());
  // A player arriving on Home leaves Home where it stands.
  player.set(true);
  step(1.0);
  EXPECT_EQ(state->currentID(), "home");
  EXPECT_EQ(state->trackX.peek(), 0);
  EXPECT_TRUE(h->exists(ui::test::byText("Home")));
}

// The plates' namespace is the one the pager is drawn under; a pager drawn under none
// clears what an earlier showing told.
TEST_F(PagerFixture, ShowingThePagerTellsTheWatchThePlatesNamespaceItIsDrawnUnder) {
  struct Case {
    std::optional<ui::Namespace> drawnUnder;
    std::map<std::string, std::string> told;
  } cases[] = {{ui::Namespace{"widgets#7"}, {{"pager", "widgets#7"}}}, {std::nullopt, {}}};
  for (const auto& c : cases) {
    h.reset();
    state->watch().setNamespace("earlier", "pager");
    h = std::make_unique<ui::test::Harness>(ui::View(PagerView{state}).env(kitenv::widgetNamespace, c.drawnUnder),
                                            ui::Size{530, 540});
    h->settle();
    step(0);
    EXPECT_EQ(state->watch().namespaces.peek(), c.told);
  }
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
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("header-volume-ear.png")));
  mount();
  EXPECT_FALSE(h->exists(ui::test::byLabel("Volume 43 percent"))) << "no ear without a volume change";
}

TEST_F(PagerFixture, HeaderReasonMenuAndNowPlayingDot) {
  modes.setAuto(true);
  modes.applyAutoPick("home", " meeting soon ");
  autoChose = "home";
  mount();
  EXPECT_TRUE(h->exists(ui::test::byText("Meeting soon")));
  // The title and its reason come in on their focus-in, then rest.
  EXPECT_LT(h->get(ui::test::byText("Meeting soon")).opacity(), 0.5);
  step(0.6);
  EXPECT_NEAR(h->get(ui::test::byText("Meeting soon")).opacity(), 1, 1e-3);
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("header-reason.png")));
  EXPECT_EQ(state->sideWidth(), 152.5);

  h->tap(ui::test::byLabel("More"));
  EXPECT_TRUE(menu.peek());
  step(0.6);  // the card's arrival
  EXPECT_TRUE(h->exists(ui::test::byText("Edit Home")));
  EXPECT_TRUE(h->exists(ui::test::byText("Ask Zeruzi")));
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("page-menu.png")));
  h->tap(ui::test::byText("Edit Home"));
  EXPECT_FALSE(menu.peek());
  EXPECT_TRUE(arranging);

  arranging = false;
  player.set(true);
  mount();
  EXPECT_EQ(state->pages().count(), 4);
  pageID.set("now");
  step(1.0);
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("dots-now-playing.png")));
  EXPECT_EQ(state->trackX.peek(), 542);
}

// A press anywhere on the pages or the dots shuts the page menu.
TEST_F(PagerFixture, APressOnThePagesOrTheDotsClosesThePageMenu) {
  step(1.0);
  const ui::Rect dots = h->get(ui::test::byTypeName("PageDots")).frame();
  const struct {
    const char* where;
    ui::Point at;
  } presses[] = {{"a page", {200, 200}}, {"the dots", {dots.minX() + 2, dots.midY()}}};
  for (const auto& p : presses) {
    h->tap(ui::test::byLabel("More"));
    ASSERT_TRUE(menu.peek()) << p.where;
    step(0.6);
    h->pressAt(p.at);
    h->release();
    step(0.1);
    EXPECT_FALSE(menu.peek()) << p.where;
  }
}

// The Now playing dot wears the album's tint, or the neutral one without an album.
TEST_F(PagerFixture, TheNowPlayingDotWearsTheAlbumTint) {
  player.set(true);
  for (const auto& [tint, red] : {std::pair{std::optional<Tint>(Tint::of({1, 0.1, 0.1, 1})), true},
                                  std::pair{std::optional<Tint>(), false}}) {
    album = tint;
    mount();
    pageID.set("now");
    step(1.0);
    const ui::Rect dots = h->get(ui::test::byTypeName("PageDots")).frame();
    bool reddish = false, whitish = false;
    for (double x = dots.minX(); x < dots.maxX(); x += 0.5)
      for (double y = dots.minY(); y < dots.maxY(); y += 0.5) {
        const auto c = h->pixel(x, y);
        reddish = reddish || (c.r > 0.7 && c.g < 0.45 && c.b < 0.45);
        whitish = whitish || (c.r > 0.9 && c.g > 0.9 && c.b > 0.9);
      }
    EXPECT_EQ(reddish, red);
    if (!red) {
      EXPECT_TRUE(whitish) << "the neutral tint is white";
    }
  }
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("dots-now-playing-neutral.png")));
}

// Every row of the page menu closes it and reaches the host's door it names.
TEST_F(PagerFixture, EachPageMenuRowClosesTheMenuAndDoesItsAction) {
  std::vector<std::string> done;
  state->host().updateAvailable = [] { return true; };
  state->host().openSettingsWindow = [&](std::optional<std::string> section) {
    std::string line = "settings at ";
    line += section.value_or("none");
    done.push_back(line);
  };
  state->host().openTab = [&](NotchTab tab) { done.push_back(tab == NotchTab::quickAI ? "assistant" : "another tab"); };
  state->host().closePanel = [&] { done.push_back("notch closed"); };
  struct Case {
    const char* row;
    std::vector<std::string> effects;
  };
  const Case cases[] = {
      {"Ask Zeruzi", {"assistant"}},
      {"Settings", {"notch closed", "settings at music"}},
      {"Update available", {"notch closed", "settings at general"}},
  };
  for (const auto& c : cases) {
    done.clear();
    mount();
    h->tap(ui::test::byLabel("More, an update is available"));
    h->settle();
    ASSERT_TRUE(h->exists(ui::test::byText(c.row))) << c.row;
    h->tap(ui::test::byText(c.row));
    EXPECT_FALSE(menu.peek()) << c.row;
    EXPECT_EQ(done, c.effects) << c.row;
  }
  state->host().updateAvailable = [] { return false; };
  mount();
  h->tap(ui::test::byLabel("More"));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Settings")));
  EXPECT_FALSE(h->exists(ui::test::byText("Update available"))) << "no update row while none waits";
}

TEST_F(PagerFixture, AWidgetThatExistsDrawsItselfOnItsPlateAndAClickOpensIt) {
  std::vector<WidgetKind> opened;
  state->host().widgetContent = [](WidgetKind kind, WidgetSize) -> std::optional<ui::View> {
    if (kind != WidgetKind::weather) return std::nullopt;
    return ui::View(ui::Text("21° and clear"));
  };
  state->host().openWidget = [&](WidgetKind kind) {
    opened.push_back(kind);
    return WidgetOpened::opened;
  };
  mount();
  EXPECT_TRUE(h->exists(ui::test::byText("21° and clear")));
  EXPECT_FALSE(h->exists(ui::test::byText("Weather")));
  EXPECT_TRUE(h->exists(ui::test::byText("Calendar"))) << "the others keep their titled plates";
  h->tapAt({14 + 256 + 59, 44 + 100});
  h->tapAt({14 + 384 + 59, 44 + 100});
  EXPECT_EQ(opened, (std::vector<WidgetKind>{WidgetKind::weather, WidgetKind::calendar}));
}

// A face enters once, with its widget (or a new size); what goes on around the pages
// (the menu opening and closing, Edit, a page turning current) leaves it standing sharp.
TEST_F(PagerFixture, TheFacesKeepTheirEntranceAsTheMenuOpensAndThePagesTurn) {
  state->host().widgetContent = [](WidgetKind kind, WidgetSize) -> std::optional<ui::View> {
    return ui::View(ui::Text("face of " + std::string(title(kind))));
  };
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the menu opens", [&] { state->toggleMenu(); }},
      {"the menu closes", [&] {
         state->toggleMenu();
         step(0.6);
         state->closeMenu();
       }},
      {"Edit from the menu", [&] {
         state->toggleMenu();
         step(0.6);
         state->edit();
       }},
      {"the wheel turns to Work", [&] {
         for (int i = 0; i < 12; ++i) state->onScroll(wheel(-10));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    arranging = false;
    pageID.set(std::nullopt);
    mount();
    step(0.5);
    // The pages built before keep their faces standing: as many faces stand sharp and
    // whole as there were (a page coming into reach is built then, and may be entering).
    const auto before = h->findAll(ui::test::byTextContaining("face of ")).size();
    ASSERT_GE(before, 6u);
    c.act();
    h->settle();
    h->advance(1.0 / 60);
    std::size_t standing = 0;
    std::string entering;
    for (const auto& f : h->findAll(ui::test::byTextContaining("face of "))) {
      if (f.blur() < 0.01 && f.opacity() > 0.99) ++standing;
      else entering += " " + f.text();
    }
    EXPECT_GE(standing, before) << "entering again:" << entering;
  }
}

namespace {
std::string pageArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("pages");
  return (base / name).string();
}
double lum(const ui::Color& c) { return (c.r + c.g + c.b) / 3; }

// The pager with the notch's Undo offer and a restoring widget, for editing pages.
struct PageEditFixture : PagerFixture {
  std::shared_ptr<ToastCenter> center = ToastCenter::make(1.9, mainQueueScheduler(loop));
  std::shared_ptr<UndoOffer> undo = UndoOffer::make(center, mainQueueScheduler(loop));
  platform::Published<std::optional<WidgetKind>> restoring;
  void SetUp() override {
    PagerFixture::SetUp();
    state->host().undo = [this] { return undo; };
    state->host().restoringWidget = &restoring;
    state->host().setGallery = [this](bool on) { gallery = on && arranging; };
  }
  // The grid stands 14 in and 44 down in the column.
  static ui::Point at(double x, double y) { return {14 + x, 44 + y}; }
  std::vector<WidgetKind> order() {
    std::vector<WidgetKind> out;
    for (const auto& w : spaces.widgets(HalvoMode::home())) out.push_back(w.kind);
    return out;
  }
  // A sideways wheel over the gallery's strip.
  void scrollGallery(double dx) {
    const auto strip = h->get(ui::test::byLabel("Shelf") | ui::test::byLabel("Shelf, already on this page")).frame();
    h->host().scroll({{strip.midX(), strip.midY()}, dx, 0, 0});
    h->settle();
  }
  void holdAt(ui::Point p) {
    h->pressAt(p);
    step(0.52);
  }
};
}  // namespace

TEST_F(PageEditFixture, AHeldPageArrangesWithBadgesAndGripsAndADraggedWidgetLifts) {
  ASSERT_TRUE(h->writePNG(pageArtifact("page-rest.png")));
  EXPECT_FALSE(h->exists(ui::test::byLabel("Remove Calendar")));
  // A 0.5-s hold on calendar (column 3 of row 0) turns arranging on.
  holdAt(at(384 + 59, 59));
  EXPECT_TRUE(arranging);
  h->release();
  mount();
  step(0.5);
  ASSERT_TRUE(h->writePNG(pageArtifact("arranging.png")));
  // Each widget has its badge at its top-left corner and its grip at the bottom right.
  const auto badge = h->get(ui::test::byLabel("Remove Calendar")).frame();
  EXPECT_NEAR(badge.minX(), 14 + 384 - 7, 1.5);
  EXPECT_NEAR(badge.minY(), 44 - 7, 1.5);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Drag to resize. Calendar comes small, medium or large.")));
  // Probe: the badge's grey disc, drawn over the dark page.
  EXPECT_GT(lum(h->pixel(badge.midX() - 6, badge.midY())), 0.2);

  // Weather (column 2) dragged two seats left: lifted, ringed, and the order written.
  const auto start = at(256 + 59, 59);
  h->pressAt(start);
  for (int i = 1; i <= 4; ++i) {
    h->moveTo({start.x - 64.0 * i, start.y + 30});
    step(1.0 / 60);
  }
  step(0.6);
  EXPECT_EQ(order().front(), WidgetKind::weather);
  const auto saved = defaults->dataForKey("spaces.v1.home");
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::string(saved->begin(), saved->end()).find(R"([{"kind":"weather","size":"S"})"), 0u);
  ASSERT_TRUE(h->writePNG(pageArtifact("lifted-mid-drag.png")));
  // Probe the lift ring, 1 pt outside the card's seat at x = 64 of the grid: brighter than
  // the card's own ground beside it.
  EXPECT_GT(lum(h->pixel(14 + 64 - 1 + 0.5, 100)), lum(h->pixel(14 + 64 + 6, 100)) + 0.05);
  h->release();
  step(0.7);
  EXPECT_FALSE(state->grid(HalvoMode::home())->landing.peek());
  ASSERT_TRUE(h->writePNG(pageArtifact("arranging-after-drop.png")));
}

TEST_F(PageEditFixture, TheGripStretchesToTheNearestSizeAndTheBadgeSaysWhenThereIsNoRoom) {
  ASSERT_EQ(spaces.add(WidgetKind::system, WidgetSize::wide, HalvoMode::home(), false), SpacesEditResult::done);
  const auto before = defaults->dataForKey("spaces.v1.home");
  arranging = true;
  mount();
  step(0.5);
  // Reminders is medium at column 2 of row 1; its grip sits 30 in from its bottom right.
  const auto grip = h->get(ui::test::byLabel("Drag to resize. Reminders comes small, medium or large.")).frame();
  const double titleTop = h->get(ui::test::byText("Reminders")).frame().minY();
  h->pressAt({grip.midX(), grip.midY()});
  for (int i = 1; i <= 4; ++i) {
    h->moveTo({grip.midX(), grip.midY() + 32.0 * i});
    step(1.0 / 60);
  }
  step(0.3);
  EXPECT_TRUE(h->exists(ui::test::byText("Large \u00B7 no room")));
  // The stretched card lays its face out anew at its frame: the title stays at its top.
  EXPECT_NEAR(h->get(ui::test::byText("Reminders")).frame().minY(), titleTop, 2);
  ASSERT_TRUE(h->writePNG(pageArtifact("stretch-no-room.png")));
  EXPECT_EQ(defaults->dataForKey("spaces.v1.home"), before) << "a stretch with no room writes nothing";
  h->release();
  step(0.7);
  EXPECT_FALSE(h->exists(ui::test::byText("Large \u00B7 no room")));
}

TEST_F(PageEditFixture, TheBadgeRemovesAndUndoPutsItBack) {
  arranging = true;
  mount();
  step(0.5);
  h->tap(ui::test::byLabel("Remove Weather"));
  // Part-way out: the card is still drawn, shrunk, faded and blurred.
  step(0.2);
  ASSERT_TRUE(h->exists(ui::test::byLabel("Weather")));
  const auto leaving = h->get(ui::test::byLabel("Weather"));
  EXPECT_LT(leaving.scale(), 0.95);
  EXPECT_LT(leaving.opacity(), 0.95);
  EXPECT_GT(leaving.blur(), 0.5) << "the removed widget does not blur out";
  ASSERT_TRUE(h->writePNG(pageArtifact("widget-leaving.png")));
  step(0.8);
  EXPECT_FALSE(h->exists(ui::test::byLabel("Weather")));
  EXPECT_EQ(order(), (std::vector<WidgetKind>{WidgetKind::music, WidgetKind::calendar, WidgetKind::batteries,
                                              WidgetKind::controls, WidgetKind::reminders}));
  ASSERT_TRUE(undo->current());
  EXPECT_EQ(undo->current()->message, "Weather removed from Home");
  undo->accept();
  step(0.1);
  EXPECT_EQ(order()[1], WidgetKind::weather);
  EXPECT_EQ(restoring.peek(), WidgetKind::weather);
  EXPECT_LT(h->get(ui::test::byLabel("Weather")).scale(), 0.98) << "the widget put back grows in";
  step(0.6);
  EXPECT_FALSE(restoring.peek());
}

// A widget that changes size changes its face: the new one comes in from clear and blurred
// while the old one focuses out.
TEST_F(PageEditFixture, ANewSizeBringsInANewFace) {
  arranging = true;
  mount();
  step(0.5);
  ASSERT_EQ(spaces.resize(WidgetKind::reminders, WidgetSize::small, HalvoMode::home()), SpacesEditResult::done);
  step(1.0 / 60);
  const auto faces = h->findAll(ui::test::byLabel("Reminders"));
  ASSERT_FALSE(faces.empty());
  double mostBlur = 0;
  for (int i = 0; i < 6; ++i) {
    step(1.0 / 60);
    for (const auto& n : h->findAll(ui::test::byTextContaining("Reminders")))
      mostBlur = std::max(mostBlur, n.blur());
  }
  EXPECT_GT(mostBlur, 0.5) << "the face changed at once";
  ASSERT_TRUE(h->writePNG(pageArtifact("face-changing.png")));
  step(1.0);
  for (const auto& n : h->findAll(ui::test::byTextContaining("Reminders"))) EXPECT_NEAR(n.blur(), 0, 1e-6);
}

TEST_F(PageEditFixture, AnEmptyPageSaysSoAndItsActionOpensTheGallery) {
  const auto gym = modes.createMode("Gym", {});
  pageID.set(gym.id);
  step(1.0);
  mount();
  step(1.0);
  ASSERT_TRUE(h->exists(ui::test::byText("This page has no widgets yet.")));
  ASSERT_TRUE(h->writePNG(pageArtifact("empty-page.png")));
  h->tap(ui::test::byText("Add a widget"));
  EXPECT_TRUE(arranging);
  EXPECT_TRUE(gallery);
  mount();
  step(0.5);
  EXPECT_FALSE(h->exists(ui::test::byText("This page has no widgets yet."))) << "arranging shows the empty grid";
  EXPECT_EQ(state->grid(gym)->widgets().size(), 0u);
}

// Each time the gallery comes on it refreshes what is known of the sibling apps; its
// previews sit on their kind's own ground (weather's blue, not the plain card fill).
TEST_F(PageEditFixture, TheGalleryRefreshesTheSiblingsAndShowsEachPreviewOnItsGround) {
  int refreshed = 0;
  state->host().refreshSiblings = [&] { ++refreshed; };
  state->host().weatherIsDay = [] { return std::optional<bool>(true); };
  arranging = true;
  mount();
  step(0.5);
  EXPECT_EQ(refreshed, 0) << "no gallery, no refresh";
  gallery = true;
  mount();
  step(1.5);
  EXPECT_EQ(refreshed, 1);
  const auto weatherTile = [&] { return h->get(ui::test::byLabel("Weather, already on this page")).frame(); };
  for (int i = 0; i < 8 && weatherTile().maxX() > 520; ++i) {
    scrollGallery(104 * 3);
    step(0.3);
  }
  const auto tile = weatherTile();
  ASSERT_LT(tile.maxX(), 520);
  const auto ground = h->pixel(tile.minX() + 47, tile.minY() + 80);
  EXPECT_GT(ground.b, ground.r + 0.08) << "the weather preview is not on its blue ground";
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-grounds.png")));
  gallery = false;
  mount();
  step(0.5);
  gallery = true;
  mount();
  step(0.5);
  EXPECT_EQ(refreshed, 2) << "coming on again refreshes again";
}

// Each tile shakes on its own: a refusal of another kind meanwhile shakes that tile too and
// leaves the first one's shake running to its end.
TEST_F(PageEditFixture, ARefusalOfAnotherKindMidShakeShakesBothTilesEachItsOwnWay) {
  arranging = true;
  gallery = true;
  mount();
  step(1.5);
  scrollGallery(104 * 8);
  step(0.3);
  const auto music = ui::test::byLabel("Now Playing, already on this page");
  std::optional<ui::test::Query> other;
  std::string otherTitle;
  for (WidgetKind k : GalleryView::order()) {
    if (k == WidgetKind::music) continue;
    const std::string t(title(k));
    const auto q = ui::test::byLabel(t + ", already on this page");
    if (auto n = h->find(q); n && n.frame().minX() >= 14 && n.frame().maxX() <= 516) {
      other = q;
      otherTitle = t;
      break;
    }
  }
  ASSERT_TRUE(other) << "no second placed tile in view";
  const double musicAt = h->get(music).frame().minX(), otherAt = h->get(*other).frame().minX();
  // The second refusal comes 0.05 s into music's shake, before its swing to the right.
  h->tap(music);
  step(0.05);
  h->tap(*other);
  EXPECT_EQ(toasts.back(), otherTitle + " is already on this page.");
  step(0.1);
  EXPECT_LT(h->get(*other).frame().minX(), otherAt - 1) << "the second tile runs its own shake";
  step(0.067);
  EXPECT_GT(h->get(music).frame().minX(), musicAt + 1) << "the first tile keeps its own shake, not snapped back";
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-shake-two.png")));
  step(0.6);
  EXPECT_NEAR(h->get(music).frame().minX(), musicAt, 0.05);
  EXPECT_NEAR(h->get(*other).frame().minX(), otherAt, 0.05);
}

TEST_F(PageEditFixture, TheGalleryScrollsThroughAllKindsDimsThePlacedAndShakesARefusal) {
  arranging = true;
  gallery = true;
  mount();
  step(1.5);
  // Codes first, marked new; all 22 tiles, the placed ones said so.
  const auto codes = h->get(ui::test::byLabel("Authenticator, new")).frame();
  const auto shelf = h->get(ui::test::byLabel("Shelf")).frame();
  EXPECT_LT(codes.minX(), shelf.minX());
  EXPECT_TRUE(h->exists(ui::test::byText("New")));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Now Playing, already on this page")));
  int tiles = 0;
  for (WidgetKind k : GalleryView::order()) {
    const std::string t(title(k));
    if (h->exists(ui::test::byLabel(t)) || h->exists(ui::test::byLabel(t + ", already on this page")) ||
        h->exists(ui::test::byLabel(t + ", new")))
      ++tiles;
  }
  EXPECT_EQ(tiles, 22);
  EXPECT_EQ(GalleryView::addSize(WidgetKind::agents), WidgetSize::medium);
  EXPECT_EQ(GalleryView::addSize(WidgetKind::notes), WidgetSize::small);
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-new.png")));

  // A placed tile is dimmed: scroll it into view and compare it with an open one.
  scrollGallery(104 * 8);
  step(0.3);
  const auto music = h->get(ui::test::byLabel("Now Playing, already on this page")).frame();
  ui::Rect focus;
  for (const auto& n : h->findAll(ui::test::byLabel("Focus timer")))
    if (n.frame().minY() > 300) focus = n.frame();
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-placed.png")));
  EXPECT_LT(lum(h->pixel(music.minX() + 47, music.minY() + 80)) + 0.02, lum(h->pixel(focus.minX() + 47, focus.minY() + 80)))
      << music.minX() << "," << music.minY() << " " << focus.minX() << "," << focus.minY();

  // A refused add says why and shakes that tile.
  const auto musicTile = ui::test::byLabel("Now Playing, already on this page");
  const double musicAt = h->get(musicTile).frame().minX();
  h->tap(musicTile);
  EXPECT_EQ(toasts.back(), "Now Playing is already on this page.");
  EXPECT_EQ(state->galleryShake.peek(), (GalleryShake{WidgetKind::music, 1}));
  step(0.1);
  EXPECT_LT(h->get(musicTile).frame().minX(), musicAt - 1);
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-shake.png")));
  step(0.5);
  EXPECT_NEAR(h->get(musicTile).frame().minX(), musicAt, 0.05);

  // Scrolled to its end, Cloud is there to add; it flies in from its tile.
  scrollGallery(5000);
  step(0.3);
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-end.png")));
  const auto cloud = h->get(ui::test::byLabel("Cloud")).frame();
  EXPECT_LE(cloud.maxX(), 14 + 502 + 1);
  h->tap(ui::test::byLabel("Cloud"));
  ASSERT_TRUE(state->arrivals.peek().count(WidgetKind::cloud));
  const auto from = state->arrivals.peek().at(WidgetKind::cloud).from;
  ASSERT_TRUE(from) << "the tile's frame was measured";
  EXPECT_GT(from->minY(), 246) << "from the gallery below the grid";
  step(0.1);
  ASSERT_TRUE(h->writePNG(pageArtifact("gallery-fly-in.png")));
  // Still below the track on its way up, the widget shows over the dots and the gallery.
  const auto below = h->pixel(297, 385);
  EXPECT_GT(below.r + below.g + below.b, 0.1) << "the flying widget is drawn below the track";
  step(0.6);
  EXPECT_TRUE(state->arrivals.peek().empty());
  EXPECT_EQ(spaces.widgets(HalvoMode::home()).back(), (SpaceWidget{WidgetKind::cloud, WidgetSize::small}));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Cloud, already on this page")));
}

TEST_F(PageEditFixture, ATileWithNoMeasuredFrameAddsWithoutAFlight) {
  arranging = true;
  mount();
  // The store's new layout is written under the add's own spring.
  std::optional<ui::Animation> written;
  auto watch = platform::track([&] { (void)spaces.layouts.get(); }, [&] {
    const auto* t = ui::currentTransaction();
    written = t ? t->animation : std::nullopt;
  });
  state->add(WidgetKind::shelf, WidgetSize::small, platform::Rect{});
  ASSERT_TRUE(state->arrivals.peek().count(WidgetKind::shelf));
  EXPECT_FALSE(state->arrivals.peek().at(WidgetKind::shelf).from) << "it appears in its seat";
  EXPECT_EQ(written, ui::Animation::spring(0.46, 0.84));
  const auto grid = state->grid(HalvoMode::home());
  const auto seat = SpacesLayout::frame(WidgetSize::small, 0, 2);
  EXPECT_EQ(grid->shownFrame({WidgetKind::shelf, WidgetSize::small}, seat), seat);
  // Adding on the Now page is refused with its sentence.
  player.set(true);
  pageID.set("now");
  state->add(WidgetKind::notes, WidgetSize::small, platform::Rect{});
  EXPECT_EQ(toasts.back(), "Pick a space to add it to.");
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
  ASSERT_TRUE(h->writePNG(pagerViewArtifact("meeting-row.png")));
  EXPECT_NEAR(h->get(ui::test::byText("Standup")).opacity(), 1, 0.01);
  EXPECT_NEAR(h->get(ui::test::byType<PageDots>()).opacity(), 1, 0.01);
  // Editing a page hides the row and gives its room back.
  arranging = true;
  mount();
  EXPECT_FALSE(h->exists(ui::test::byText("Standup")));
  EXPECT_EQ(state->panelHeight(), 246 + 44 + 12 + 14 + 10);
}
