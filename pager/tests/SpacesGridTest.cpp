#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "pager/PlateFlights.hpp"
#include "pager/SpacesGrid.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "TestLog.hpp"

using namespace halvo;
using K = WidgetKind;
using S = WidgetSize;

// ---- Geometry --------------------------------------------------------------------------

TEST(SpacesGridGeometry, SeatsOnFourColumnsOf118WithTenPointGaps) {
  EXPECT_EQ(SpacesGridGeometry::kPitch, 128);
  EXPECT_EQ(SpacesGridGeometry::kWidth, 502);
  EXPECT_EQ(SpacesGridGeometry::kMaxRows, 3);
  const struct {
    S size;
    double w, h;
  } seats[] = {{S::small, 118, 118}, {S::medium, 246, 118}, {S::large, 246, 246}, {S::wide, 502, 118}};
  for (const auto& c : seats) {
    EXPECT_EQ(SpacesGrid::seatSize(c.size).width, c.w) << letter(c.size);
    EXPECT_EQ(SpacesGrid::seatSize(c.size).height, c.h) << letter(c.size);
  }
  EXPECT_EQ(SpacesGrid::height(0), 0);
  EXPECT_EQ(SpacesGrid::height(3), 374);
}

TEST(SpacesGridGeometry, SeatFrameIsMeasuredFromThePageCentreAndTop) {
  const std::vector<SpaceWidget> page{{K::music, S::medium}, {K::weather, S::small}, {K::calendar, S::large},
                                      {K::notes, S::small}};
  // Calendar does not fit beside weather: first fit puts it at column 0 of row 1, and
  // notes in the free seat of row 0.
  const struct {
    K kind;
    bool band;
    platform::Rect want;
  } cases[] = {
      {K::music, false, {-251, 44, 246, 118}},
      {K::weather, false, {256 - 251, 44, 118, 118}},
      {K::calendar, true, {-251, 98 + 128, 246, 246}},
      {K::notes, false, {384 - 251, 44, 118, 118}},
  };
  for (const auto& c : cases) {
    const auto f = SpacesGrid::seatFrame(c.kind, page, c.band);
    ASSERT_TRUE(f) << toString(c.kind);
    EXPECT_EQ(*f, c.want) << toString(c.kind);
  }
  EXPECT_FALSE(SpacesGrid::seatFrame(K::cloud, page, false));
}

TEST(SpacesGridGeometry, InterpolatedRectClampsItsProgressAndKeepsSidesAtLeastOne) {
  const platform::Rect a{0, 0, 0, 10}, b{100, 50, 0, 30};
  const struct {
    double progress;
    platform::Rect want;
  } cases[] = {{0.5, {50, 25, 1, 20}}, {-1, {0, 0, 1, 10}}, {NAN, {0, 0, 1, 10}}, {2, {100, 50, 1, 30}}};
  for (const auto& c : cases) EXPECT_EQ(interpolatedRect(a, b, c.progress), c.want) << c.progress;
}

TEST(SpacesGridGeometry, StretchGivesWayAtMostFortyPastEachBound) {
  const struct {
    double w, h, wantW, wantH;
  } cases[] = {{300, 200, 300, 200}, {118, 246, 118, 246}, {502, 118, 502, 118}};
  for (const auto& c : cases) {
    const auto s = SpacesLayout::stretch(c.w, c.h);
    EXPECT_EQ(s.width, c.wantW);
    EXPECT_EQ(s.height, c.wantH);
  }
  // Far past each bound: never beyond 40 over or under.
  for (double far : {1e3, 1e6, 1e12}) {
    const auto big = SpacesLayout::stretch(502 + far, 246 + far);
    EXPECT_GT(big.width, 502);
    EXPECT_LT(big.width, 542);
    EXPECT_LT(big.height, 286);
    const auto small = SpacesLayout::stretch(118 - far, 118 - far);
    EXPECT_LT(small.width, 118);
    EXPECT_GT(small.width, 78);
    EXPECT_GT(small.height, 78);
  }
  // The formula at one point: 40 × (1 − 1 / (100 × 0.55 / 40 + 1)).
  EXPECT_NEAR(SpacesLayout::stretch(602, 118).width, 502 + 40 * (1 - 1 / (100 * 0.55 / 40 + 1)), 1e-9);
}

TEST(SpacesGridGeometry, NearestSizeCostsWidthPlusOnePointTwoHeightTiesToTheEarlier) {
  const std::vector<S> all{S::small, S::medium, S::large, S::wide};
  const struct {
    double w, h;
    std::vector<S> allowed;
    std::optional<S> want;
  } cases[] = {
      {246, 246, all, S::large},
      {182, 118, all, S::small},  // 64 from both small and medium: the earlier
      {246, 246, {S::small, S::medium}, S::medium},  // notes never becomes large
      {502, 246, all, S::wide},  // wide 1.2 × 128 = 153.6 beats large's 256
      {100, 100, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest(c.w, c.h, c.allowed), c.want) << c.w << "x" << c.h;
}

TEST(SpacesGridGeometry, BestArrangementByCentreDistanceTiesToTheLowestIndexAndNeverAFourthRow) {
  const std::vector<SpaceWidget> home{{K::music, S::medium},    {K::weather, S::small},  {K::calendar, S::small},
                                      {K::batteries, S::small}, {K::controls, S::small}, {K::reminders, S::medium}};
  // Weather pulled over the first seat goes first.
  auto best = SpacesGrid::bestArrangement(K::weather, home, {59, 59});
  ASSERT_TRUE(best);
  EXPECT_EQ(best->front(), (SpaceWidget{K::weather, S::small}));
  // Left where it is, it keeps the order.
  EXPECT_EQ(SpacesGrid::bestArrangement(K::weather, home, {256 + 59, 59}), home);
  // Batteries two seats right of its own: index 1, 4 and 5 are all 128 away; 1 wins.
  best = SpacesGrid::bestArrangement(K::batteries, home, {256 + 59, 128 + 59});
  ASSERT_TRUE(best);
  EXPECT_EQ((*best)[1].kind, K::batteries);
  EXPECT_FALSE(SpacesGrid::bestArrangement(K::cloud, home, {0, 0}));
  // A full page: only orders in three rows are taken, so the wide one never lands where a
  // fourth row would follow.
  std::vector<SpaceWidget> full{{K::system, S::wide}, {K::music, S::medium}, {K::weather, S::small},
                                {K::notes, S::small}, {K::drop, S::wide}};
  for (double y : {0.0, 100.0, 200.0, 300.0, 400.0}) {
    const auto b = SpacesGrid::bestArrangement(K::weather, full, {59, y});
    ASSERT_TRUE(b);
    EXPECT_LE(SpacesLayout::rows(*b), 3) << y;
  }
}

TEST(SpacesGridGeometry, TextsOfTheBadgeTheGripAndTheRefusals) {
  EXPECT_EQ(stretchBadgeText(S::large, true), "Large");
  EXPECT_EQ(stretchBadgeText(S::medium, false), "Medium \u00B7 no room");
  EXPECT_EQ(resizeHelp(K::calendar), "Drag to resize. Calendar comes small, medium or large.");
  EXPECT_EQ(resizeHelp(K::notes), "Drag to resize. Notes comes small or medium.");
  EXPECT_EQ(resizeHelp(K::cloud), "Drag to resize. Cloud comes small, medium, large or wide.");
  const struct {
    SpacesEditResult r;
    const char* sentence;
  } sentences[] = {
      {SpacesEditResult::full, "This space is full. Remove or shrink one first."},
      {SpacesEditResult::sizeNotAllowed, "Notes does not come in that size."},
      {SpacesEditResult::alreadyOnPage, "Notes is already on this page."},
      {SpacesEditResult::notOnPage, "Notes is not on this page."},
      {SpacesEditResult::unknownPage, "This page is gone. Pick another one."},
      {SpacesEditResult::unreadableSave, "Halvo could not read all of how this page was saved, so it was left as it is."},
  };
  for (const auto& c : sentences) EXPECT_EQ(message(c.r, K::notes), c.sentence);
}

// ---- The grid and its hosts on the manual clock -------------------------------------------

namespace {
struct PageGridFixture : ::testing::Test {
  pagertest::LogLines log;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  bool arranging = false, gallery = false;
  std::vector<std::string> toasts;
  std::vector<K> opened;
  int haptics = 0;
  bool withUndo = true;
  platform::Published<std::optional<K>> restoring;
  platform::Published<std::map<K, WidgetArrival>> arrivals;
  std::shared_ptr<ToastCenter> center = ToastCenter::make(1.9, mainQueueScheduler(loop));
  std::shared_ptr<UndoOffer> undo = UndoOffer::make(center, mainQueueScheduler(loop));
  PagerHost host;
  std::shared_ptr<SpacesGridState> grid;
  HalvoMode home = HalvoMode::home();

  void SetUp() override {
    host.modes = &modes;
    host.spaces = &spaces;
    host.arranging = [this] { return arranging; };
    host.setArranging = [this](bool on) { arranging = on; };
    host.setGallery = [this](bool on) { gallery = on && arranging; };
    host.toast = [this](const std::string& t) { toasts.push_back(t); };
    host.haptic = [this] { ++haptics; };
    host.openWidget = [this](K k) {
      opened.push_back(k);
      return k == K::music ? WidgetOpened::nothingPlaying : WidgetOpened::opened;
    };
    host.undo = [this] { return withUndo ? undo : nullptr; };
    host.restoringWidget = &restoring;
    grid = SpacesGridState::make(host, loop, home, &arrivals, [](K) {});
  }
  void wait(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  std::vector<K> order() const {
    std::vector<K> out;
    for (const auto& w : spaces.widgets(home)) out.push_back(w.kind);
    return out;
  }
  std::string saved() const {
    const auto d = defaults->dataForKey("spaces.v1.home");
    return d ? std::string(d->begin(), d->end()) : std::string();
  }
  // A press on a card that goes down, moves by each translation in turn and comes up.
  void pressMoves(K kind, std::vector<platform::Size> steps, bool release = true) {
    grid->pressChanged(kind, {0, 0});
    for (auto s : steps) grid->pressChanged(kind, s);
    if (release) grid->pressEnded(kind);
  }
};
}  // namespace

TEST_F(PageGridFixture, AHoldOfHalfASecondStartsArrangingAndAClickOpensTheWidget) {
  grid->pressChanged(K::calendar, {0, 0});
  wait(0.49);
  EXPECT_FALSE(arranging);
  wait(0.01);
  EXPECT_TRUE(arranging);
  EXPECT_TRUE(grid->popping.peek().count(K::calendar)) << "the hold pops as arranging comes on";
  grid->pressEnded(K::calendar);
  EXPECT_TRUE(opened.empty()) << "releasing a held card raises nothing";
  wait(0.13);
  EXPECT_FALSE(grid->popping.peek().count(K::calendar));

  // Out of arranging: a click opens, the music widget with nothing playing says so; a
  // click in arranging mode does nothing.
  arranging = false;
  pressMoves(K::calendar, {{1, 1}});
  pressMoves(K::music, {});
  EXPECT_EQ(opened, (std::vector<K>{K::calendar, K::music}));
  EXPECT_EQ(toasts, (std::vector<std::string>{"Nothing is playing right now."}));
  // A quick drag before the hold raises nothing, not even at release, and the hold never fires.
  pressMoves(K::calendar, {{10, 0}, {40, 0}});
  wait(1);
  EXPECT_FALSE(arranging);
  EXPECT_FALSE(grid->moving.peek());
  EXPECT_EQ(opened.size(), 2u);
  // Non-finite pointer positions are dropped.
  grid->pressChanged(K::calendar, {0, 0});
  grid->pressChanged(K::calendar, {NAN, 5});
  grid->pressChanged(K::calendar, {INFINITY, 0});
  grid->pressEnded(K::calendar);
  EXPECT_EQ(opened.size(), 3u) << "only the finite press counted: a click";
}

TEST_F(PageGridFixture, ADragPastFourPointsMovesTheWidgetAndWritesTheOrder) {
  const auto before = order();
  arranging = true;
  // Exactly 4 points is not a drag yet.
  pressMoves(K::weather, {{-4, 0}}, false);
  EXPECT_FALSE(grid->moving.peek());
  grid->pressChanged(K::weather, {-5, 0});
  ASSERT_TRUE(grid->moving.peek());
  EXPECT_EQ(grid->phase(K::weather), WidgetPhase::lifted);
  // The origin minus the travel: the widget stays exactly where it was.
  const auto seat = SpacesLayout::frame(S::small, 2, 0);
  EXPECT_EQ(grid->shownFrame({K::weather, S::small}, seat), seat);
  EXPECT_EQ(order(), before) << "the change that starts a move raises no move";
  for (double dx = -50; dx >= -256; dx -= 50) grid->pressChanged(K::weather, {dx, 0});
  grid->pressChanged(K::weather, {-256, 0});
  EXPECT_EQ(order().front(), K::weather);
  EXPECT_NE(saved().find(R"([{"kind":"weather","size":"S"},{"kind":"music","size":"M"})"), std::string::npos) << saved();
  // Under the pointer while the others slide: shown at origin + travel.
  EXPECT_EQ(grid->shownFrame({K::weather, S::small}, {}).minX(), 256 + 5 - 256);
  grid->pressEnded(K::weather);
  EXPECT_FALSE(grid->moving.peek());
  EXPECT_EQ(grid->phase(K::weather), WidgetPhase::landing);
  wait(0.59);
  EXPECT_EQ(grid->landing.peek(), K::weather);
  wait(0.02);
  EXPECT_FALSE(grid->landing.peek());
  // Leaving arranging mid-drag drops it and writes nothing more.
  const auto written = saved();
  pressMoves(K::weather, {{10, 0}}, false);
  ASSERT_TRUE(grid->moving.peek());
  arranging = false;
  grid->arrangingChanged(false);
  EXPECT_FALSE(grid->moving.peek());
  EXPECT_EQ(saved(), written);
}

TEST_F(PageGridFixture, AHoldThenDragMovesOutsideArrangingToo) {
  grid->pressChanged(K::weather, {0, 0});
  wait(0.5);
  ASSERT_TRUE(arranging);
  grid->pressChanged(K::weather, {-5, 0});
  EXPECT_TRUE(grid->moving.peek());
  grid->pressChanged(K::weather, {-261, 1});
  EXPECT_EQ(order().front(), K::weather);
}

TEST_F(PageGridFixture, AWidgetThatChangesPlacesKeepsItsCardAndSlidesThere) {
  arranging = true;
  ui::test::Harness h(ui::View(SpacesGridView{grid}), {502, 246});
  h.advance(0.5);
  const auto music = ui::test::byText(std::string(title(K::music)));
  const double from = h.get(music).frame().minX();
  // Weather dragged two seats left: music gives way one seat right.
  pressMoves(K::weather, {{-5, 0}, {-256, 0}}, false);
  ASSERT_EQ(order().front(), K::weather);
  h.advance(0.1);
  EXPECT_EQ(h.findAll(music).size(), 1u) << "no copy of the card left behind";
  const double mid = h.get(music).frame().minX();
  EXPECT_GT(mid, from + 1) << "sliding, not left behind";
  EXPECT_LT(mid, from + 127) << "sliding, not jumped";
  h.advance(1.5);
  EXPECT_NEAR(h.get(music).frame().minX(), from + 128, 0.5);
}

// A plate flying to the screen takes its widget along; one coming back to the page stands in
// only for the card's ground until it lands, so the face shows beneath it. The host reads as
// one button.
TEST_F(PageGridFixture, AFlightToThePageHidesOnlyTheGroundAndOneToTheScreenTheWidget) {
  const std::string layout = R"([{"kind":"weather","size":"S"}])";
  spaces.restore(home, platform::Bytes(layout.begin(), layout.end()));
  host.flights = PlateFlights::make(loop);
  auto onPage = SpacesGridState::make(host, loop, home, &arrivals, [](K) {});
  ui::test::Harness h(ui::View(SpacesGridView{onPage}).frame(502, 118, ui::Alignment::topLeading()), {502, 118});
  h.advance(0.5);
  const auto weather = ui::test::byLabel(std::string(title(K::weather)));
  ASSERT_TRUE(h.exists(weather));
  EXPECT_TRUE(h.get(weather).traits() & ui::AccessibilityTrait::button);
  // The card's ground, low in its middle where the face draws nothing.
  const auto ground = [&h] { return h.pixel(59, 100); };
  const auto resting = ground();
  host.flights->start(K::weather, PlateFlight::Leg::toPage, {0, 0, 300, 200}, platform::Rect{0, 0, 118, 118});
  h.advance(0.1);
  EXPECT_DOUBLE_EQ(h.get(weather).opacity(), 1.0) << "the face shows as the plate comes back";
  EXPECT_GT(std::abs(ground().r - resting.r) + std::abs(ground().g - resting.g) + std::abs(ground().b - resting.b), 0.1)
      << "no ground under the flying plate";
  host.flights->start(K::weather, PlateFlight::Leg::toScreen, {0, 0, 118, 118}, std::nullopt);
  h.advance(0.1);
  EXPECT_DOUBLE_EQ(h.get(weather).opacity(), 0.0) << "the widget goes with its plate";
  host.flights->clear();
  h.advance(0.1);
  EXPECT_DOUBLE_EQ(h.get(weather).opacity(), 1.0);
  EXPECT_LT(std::abs(ground().r - resting.r), 0.02) << "the ground is back";
}

// The tour's blue ring marks the one widget it points at, and the tour hears whether the
// page is Home.
TEST_F(PageGridFixture, TheTourRingsOnlyTheWidgetItPointsAtOnHome) {
  const auto blue = [](ui::Color c) { return c.r < 0.15 && c.g > 0.4 && c.g < 0.6 && c.b > 0.9; };
  struct Case {
    HalvoMode page;
    bool ringed;
  };
  for (const auto& c : {Case{HalvoMode::home(), true}, Case{HalvoMode::work(), false}}) {
    SCOPED_TRACE(c.page.id);
    std::vector<bool> asked;
    host.coachesWidget = [&](K k, bool onHome) {
      asked.push_back(onHome);
      return onHome && k == K::music;
    };
    const std::string layout = R"([{"kind":"music","size":"M"},{"kind":"weather","size":"S"}])";
    spaces.restore(c.page, platform::Bytes(layout.begin(), layout.end()));
    ASSERT_EQ(spaces.widgets(c.page).size(), 2u);
    auto onPage = SpacesGridState::make(host, loop, c.page, &arrivals, [](K) {});
    ui::test::Harness h(ui::View(SpacesGridView{onPage}).frame(502, 246, ui::Alignment::topLeading()), {502, 246});
    h.advance(0.5);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), c.page.id == "home");
    // Just outside music's right edge (the ring stands 3 pt out), and beside the next widget.
    EXPECT_EQ(blue(h.pixel(247.5, 59)), c.ringed);
    EXPECT_FALSE(blue(h.pixel(256 + 118 + 1.5, 59)));  // weather's right edge
  }
}

TEST_F(PageGridFixture, StretchingToLargeOnAFullPageSaysNoRoomAndWritesNothing) {
  ASSERT_EQ(spaces.add(K::system, S::wide, home, false), SpacesEditResult::done);
  const auto written = saved();
  arranging = true;
  grid->stretch(K::reminders, {0, 0});
  EXPECT_EQ(grid->badgeText(), "Medium");
  grid->stretch(K::reminders, {0, 128});
  EXPECT_EQ(grid->badgeText(), "Large \u00B7 no room");
  EXPECT_EQ(saved(), written);
  EXPECT_EQ(haptics, 0);
  // The shown frame follows the pull, rubber-banded past the largest seat.
  const auto f = grid->shownFrame({K::reminders, S::medium}, {});
  EXPECT_EQ(f.height(), 246);
  grid->stretch(K::reminders, {2000, 2000});
  EXPECT_LT(grid->shownFrame({K::reminders, S::medium}, {}).width(), 542);
  grid->stretchEnd(K::reminders);
  EXPECT_FALSE(grid->stretching.peek());
  EXPECT_FALSE(grid->badgeText());
  EXPECT_EQ(grid->landing.peek(), K::reminders);
}

TEST_F(PageGridFixture, AStretchThatFitsResizesTicksThenTheFirstTimerEndsTheTick) {
  arranging = true;
  ui::test::Harness h(ui::View(SpacesGridView{grid}), {502, 374});
  h.settle();
  grid->stretch(K::reminders, {0, 128});
  EXPECT_EQ(spaces.widgets(home).back(), (SpaceWidget{K::reminders, S::large}));
  EXPECT_EQ(grid->badgeText(), "Large");
  EXPECT_EQ(haptics, 1);
  EXPECT_EQ(grid->ticking.peek(), K::reminders);
  h.settle();
  EXPECT_EQ(grid->popping.peek().at(K::reminders), WidgetPop::snap);
  // The outline stands on the new seat; the start size stays for the whole pull.
  EXPECT_EQ(grid->outline()->height(), 246);
  wait(0.1);
  grid->stretch(K::reminders, {0, 0});  // back to medium within 0.2 s
  EXPECT_EQ(spaces.widgets(home).back().size, S::medium);
  EXPECT_EQ(haptics, 2);
  wait(0.1);
  EXPECT_FALSE(grid->ticking.peek()) << "the first tick's timer still names reminders";
  // A notes widget pulled to a large seat becomes, and stays, medium.
  grid->stretchEnd(K::reminders);
  ASSERT_EQ(spaces.add(K::notes, S::small, home, false), SpacesEditResult::done);
  grid->stretch(K::notes, {128, 128});
  EXPECT_EQ(grid->badgeText(), "Medium");
  EXPECT_EQ(spaces.widgets(home).back(), (SpaceWidget{K::notes, S::medium}));
  // A drag cannot start while a stretch runs.
  grid->moveBegan(K::weather, {10, 0});
  EXPECT_FALSE(grid->moving.peek());
}

// The card pops on any change of its size it sees, not only on its own grip's: a size
// written from elsewhere (the settings' page editor, another notch) pops it too.
TEST_F(PageGridFixture, ASizeChangedElsewherePopsTheCardForItsOwnMoment) {
  ui::test::Harness h(ui::View(SpacesGridView{grid}), {502, 374});
  h.settle();
  EXPECT_TRUE(grid->popping.peek().empty()) << "showing the page pops nothing";
  ASSERT_EQ(spaces.resize(K::reminders, S::large, home), SpacesEditResult::done);
  h.settle();
  ASSERT_TRUE(grid->popping.peek().count(K::reminders));
  EXPECT_EQ(grid->popping.peek().at(K::reminders), WidgetPop::snap);
  EXPECT_EQ(grid->popping.peek().size(), 1u) << "only the resized card pops";
  EXPECT_EQ(haptics, 0) << "no tick: the grip was not pulled";
  wait(0.13);
  EXPECT_FALSE(grid->popping.peek().count(K::reminders));
}

TEST_F(PageGridFixture, RemoveThenUndoPutsItBackAtItsIndexAndSize) {
  const auto before = spaces.widgets(home);
  arranging = true;
  grid->remove(K::calendar);
  EXPECT_EQ(order(), (std::vector<K>{K::music, K::weather, K::batteries, K::controls, K::reminders}));
  ASSERT_TRUE(undo->current());
  EXPECT_EQ(undo->current()->message, "Calendar removed from Home");
  EXPECT_EQ(undo->current()->action, "Undo");
  wait(4.9);
  undo->accept();
  EXPECT_EQ(spaces.widgets(home), before);
  EXPECT_EQ(restoring.peek(), K::calendar);
  wait(0.6);
  EXPECT_FALSE(restoring.peek());
  // After five seconds the offer is gone and the removal stands.
  grid->remove(K::calendar);
  wait(5.01);
  EXPECT_FALSE(undo->current());
  EXPECT_EQ(spaces.widgets(home).size(), before.size() - 1);
}

TEST_F(PageGridFixture, UndoAfterThePageFilledOrTheWidgetCameBackSaysWhy) {
  ASSERT_EQ(spaces.add(K::system, S::wide, home, false), SpacesEditResult::done);
  grid->remove(K::reminders);
  ASSERT_EQ(spaces.add(K::drop, S::medium, home, false), SpacesEditResult::done);
  undo->accept();
  EXPECT_EQ(toasts.back(), "Reminders can't go back: this space is full. Remove or shrink one first.");
  EXPECT_EQ(log.count("Halvo pages: Undo could not put Reminders back on \u2039Home\u203A (full)"), 1);

  grid->remove(K::calendar);
  ASSERT_EQ(spaces.add(K::calendar, S::small, home, false), SpacesEditResult::done);
  undo->accept();
  EXPECT_EQ(toasts.back(), "Calendar is already on this page.");
}

TEST_F(PageGridFixture, WithoutAnUndoOfferTheRemovalStandsWithItsLine) {
  withUndo = false;
  home.title = "Ho\u2039me\u203A";
  grid->setPage(home);
  grid->remove(K::weather);
  EXPECT_EQ(order().size(), 5u);
  EXPECT_EQ(log.count("Halvo pages: Weather was removed from \u2039Ho<me>\u203A with no shell to offer Undo"), 1);
  // A kind not on the page: nothing removed, nothing said.
  grid->remove(K::cloud);
  EXPECT_EQ(log.count("with no shell to offer Undo"), 1);
}

TEST_F(PageGridFixture, ArrivalsCountOnlyOnTheirOwnPage) {
  arrivals.set({{K::shelf, WidgetArrival{"work", platform::Rect{10, 200, 94, 94}}}});
  EXPECT_EQ(grid->phase(K::shelf), WidgetPhase::resting);
  EXPECT_FALSE(grid->atTile(K::shelf));
  arrivals.set({{K::weather, WidgetArrival{"home", platform::Rect{10, 200, 94, 94}}}});
  EXPECT_EQ(grid->phase(K::weather), WidgetPhase::arriving);
  EXPECT_TRUE(grid->atTile(K::weather));
  EXPECT_EQ(grid->shownFrame({K::weather, S::small}, {256, 0, 118, 118}), (platform::Rect{10, 200, 94, 94}));
  arrivals.set({{K::weather, WidgetArrival{"home", std::nullopt}}});
  EXPECT_EQ(grid->shownFrame({K::weather, S::small}, {256, 0, 118, 118}), (platform::Rect{256, 0, 118, 118}));
}

namespace halvo {
namespace {

// A control of the face that took the press: its click is its own, a hold still arranges.
TEST_F(PageGridFixture, AClaimedPressOpensNothingButItsHoldStillArranges) {
  arranging = false;
  grid->pressClaimed(K::calendar);
  pressMoves(K::calendar, {});
  EXPECT_TRUE(opened.empty()) << "the face's control took the click";
  pressMoves(K::calendar, {});
  EXPECT_EQ(opened, (std::vector<K>{K::calendar})) << "the claim was for one press";
  grid->pressClaimed(K::calendar);
  grid->pressChanged(K::calendar, {0, 0});
  wait(0.5);
  EXPECT_TRUE(arranging);
  grid->pressEnded(K::calendar);
}

}  // namespace
}  // namespace halvo
