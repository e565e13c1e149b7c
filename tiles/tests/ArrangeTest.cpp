// Arranging the stage: the pull arithmetic of a grip, the session's pull, the driver's
// live stage depth, and through the stage's own views a drag that reorders seats, a pulled
// grip that resizes a tile, a refused size's badge, the armed remove badge and a long
// press into arranging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pager/ResizeMath.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "tiles/Arrange.hpp"
#include "tiles/Dock.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;
using platform::Rect;

namespace {

// Puts the pictures of this file together in the "stage" artifact folder.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("stage");
  return (base / name).string();
}

// A pull as it stands when the grip has just been pressed: the drawn size equals the starting size
// and the hand is at (100, 100), so a later hand position less 100 is the distance pulled. The tab
// must have a largest layout, because the result is dereferenced straight away.
ResizeMath::Pull pullOf(NotchTab tab, TileSize size, double w0, double h0) {
  ResizeMath::Pull p;
  p.tab = tab;
  p.start = {100, 100};
  p.w0 = p.width = w0;
  p.h0 = p.height = h0;
  const auto largest = largestSeatLayout(tab);
  p.largest = {largest->first, largest->second};
  p.size = size;
  return p;
}

TEST(ResizeMath, PullsSnapAndAskEachSizeOnce) {
  // A 1×1 notes tile pulled 200 pt right: drawn 358 + 17 × 0.22, snapped to 2×1, asked once.
  auto p = pullOf(NotchTab::notes, {1, 1}, 175, 84);
  EXPECT_EQ(p.move({300, 100}), (TileSize{2, 1}));
  EXPECT_NEAR(p.width, 361.74, 1e-9);
  // The hand moved sideways only, so the height is untouched.
  EXPECT_EQ(p.height, 84);
  // Stands in for the store's answer: the pull remembers the one size that was turned down, so
  // that small movements of the hand do not repeat the question.
  p.refused = TileSize{2, 1};
  EXPECT_FALSE(p.move({301, 100})) << "a refused size is not asked again";
  EXPECT_FALSE(p.move({100, 100})) << "back at the current size";
  EXPECT_FALSE(p.refused) << "coming back clears the refusal";
  // With the refusal cleared by the way back, the same distance asks for the same size again.
  EXPECT_EQ(p.move({300, 100}), (TileSize{2, 1}));

  // At 2×1, pulled back: 250 pt (1.41 cells) keeps 2 columns, 200 pt (1.137) gives 1.
  auto q = pullOf(NotchTab::notes, {2, 1}, 358, 84);
  // 358 less 108 leaves 250 pt. A column with its gap is 175 + 8 = 183 pt, so (250 + 8) / 183 =
  // 1.41. Plain rounding would already give 1; keeping 2 stops the size from flickering when the
  // hand hovers near the middle. At 200 pt, 208 / 183 = 1.137 is far enough to let go.
  EXPECT_FALSE(q.move({100 - 108, 100}));
  EXPECT_EQ(q.move({100 - 158, 100}), (TileSize{1, 1}));
  // Left beyond its own width the tile shrinks by 0.22 of the overshoot only.
  auto r = pullOf(NotchTab::notes, {1, 1}, 175, 84);
  // Only the drawn width matters here: 50 pt of overshoot becomes 11 pt, so the tile is drawn 164
  // pt wide.
  r.move({50, 100});
  EXPECT_NEAR(r.width, 175 - 50 * 0.22, 1e-9);

  platform::testing::LogLines log;
  // A position that is not a number asks for nothing and is logged, so it cannot spread into the
  // drawn size.
  EXPECT_FALSE(r.move({NAN, 3}));
  EXPECT_TRUE(log.mention("Halvo: a resize got a non-finite hand position (nan, 3); notes keeps the size it has"));
  EXPECT_EQ(gripSizesText(NotchTab::quickAI), "1 \u00d7 1, 2 \u00d7 1, 2 \u00d7 2, 4 \u00d7 1");
  EXPECT_EQ(gripSizesText(NotchTab::settings), "none");
  EXPECT_EQ(gripHelpText(NotchTab::notes), "Pull to resize Notes. It lands on a size it knows: 1 \u00d7 1, 2 \u00d7 1, 1 \u00d7 2, 2 \u00d7 2");
}

// Members are built from top to bottom and destroyed in reverse, and the order is needed: the loop
// uses the clock, the stores use the defaults, the grid reads the modes, and the view model takes
// all of them. The harness comes last, so its views go before anything they refer to. The log
// comes first, to catch what the others write while being made.
struct ArrangeFixture : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>(*defaults, modes->modes.peek());
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  // The stage on screen, whose grid made its own arrange session.
  std::shared_ptr<StageState> stage;
  std::unique_ptr<ui::test::Harness> h;

  // Writes to the mode that is current, the same one the tests read back from.
  void seat(std::vector<Seat> seats) { grid->setSeats(std::move(seats), modes->current()); }
  std::vector<NotchTab> order() const {
    std::vector<NotchTab> out;
    for (const auto& s : grid->seats(modes->current())) out.push_back(s.tab);
    return out;
  }
  // Builds the stage over its dock with the fixture's own stores and loop, handed over as plain
  // pointers, so the fixture must outlive the harness. The height adds up to 268 + 8 + 36 and
  // twice 8 of padding, 328 of the 330 pt; the width is exactly 724 + 16.
  void show() {
    StageServices s;
    s.vm = vm;
    s.grid = grid.get();
    s.modes = modes.get();
    s.loop = &loop;
    s.reduceMotion = [] { return false; };
    // Hands the stage's state to the tests, which need its arrange session; until the stage is
    // shown there is none to use.
    s.made = [this](const std::shared_ptr<StageState>& made) { stage = made; };
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(),
                   {ui::View(ui::Color{0, 0, 0, 1}),
                    ui::VStack(ui::HAlign::leading, 8, {ui::View(Stage{s}).frame(724, 268, ui::Alignment::topLeading()), ui::View(Dock{s}).frame(724, 36)})
                        .padding(8)}),
        ui::Size{740, 330});
    h->settle();
  }
  // Moves two clocks in step, frame by frame: the manual clock behind the loop's timers and the
  // harness's own time for animations. Moving only one would leave timers or drawing behind. The
  // step is rounded up to 16,667 µs, so 0.6 s takes 36 frames and a timer due at 0.6 s has come
  // due. The small tolerance keeps rounding in the sum from adding a frame.
  void wait(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
      clock.advance(std::chrono::microseconds(16667));
      loop.runUntilIdle();
      h->advance(1.0 / 60);
    }
    h->settle();
  }
};

TEST_F(ArrangeFixture, TheSessionsPullAndTheLiveStageDepth) {
  // The calendar fills the first row, so notes starts the second at 84 + 8 = 92 pt, the position
  // given to the grips below.
  seat({{NotchTab::calendar, {4, 1}}, {NotchTab::notes, {1, 1}}});
  vm->setArranging(true);
  show();
  // Refusals: a drag in hand, a pull under way, a module without sizes.
  stage->arrange->pickUp(NotchTab::calendar, {10, 10}, {0, 0, 724, 84});
  EXPECT_FALSE(stage->arrange->beginResize(NotchTab::notes, 1, 1, {0, 0}, {0, 92, 175, 84}));
  EXPECT_TRUE(log.mention("Halvo: Arrange ignored a grip on notes while calendar is in hand"));
  // Ends the drag, so that the next refusal is about the missing sizes and not about the tile in
  // hand.
  stage->arrange->drop(false);
  EXPECT_FALSE(stage->arrange->beginResize(NotchTab::settings, 1, 1, {0, 0}, {0, 92, 175, 84}));
  EXPECT_TRUE(log.mention("Halvo: refused to resize settings: it declares no tile size"));

  // Notes in row 1 of a two-row stage (176 pt): a live height of 120 pt reaches 216 pt.
  ResizeDriver driver{NotchTab::notes, {0, 92, 175, 84}, *stage->arrange, *vm, false};
  ASSERT_TRUE(driver.begin({100, 130}));
  EXPECT_FALSE(stage->arrange->beginResize(NotchTab::calendar, 4, 1, {0, 0}, {0, 0, 724, 84}));
  EXPECT_TRUE(log.mention("Halvo: Arrange ignored a grip on calendar while notes is still being pulled"));
  EXPECT_EQ(vm->liveStageHeight.peek(), 92 + 84 + 4) << "the pulled tile's own foot, below the packed rows";
  // 36 pt down makes the tile 84 + 36 = 120 pt high, and its foot 92 + 120 + 4 = 216.
  driver.update({100, 130 + 36});
  EXPECT_NEAR(stage->arrange->resize.peek().pull->height, 120, 1e-9);
  EXPECT_NEAR(*vm->liveStageHeight.peek(), 216, 1e-9);
  // A live height of 70 pt (pulled up past its smallest size) leaves the packed stage.
  driver.update({100, 130 - 14 / 0.22});
  EXPECT_NEAR(stage->arrange->resize.peek().pull->height, 70, 1e-9);
  EXPECT_EQ(vm->liveStageHeight.peek(), 176);
  // Pulled 200 pt right: 2×1, accepted by the store, counted once.
  const auto [asked, outcome] = driver.update({300, 130});
  EXPECT_EQ(asked, (TileSize{2, 1}));
  EXPECT_EQ(outcome, ResizeDriver::Outcome::accepted);
  EXPECT_EQ(grid->seatOfTab(NotchTab::notes, modes->current())->size, (TileSize{2, 1}));
  EXPECT_EQ(stage->arrange->resize.peek().seatChanges, 1);
  EXPECT_EQ(stage->arrange->endResize(false), NotchTab::notes);
  EXPECT_TRUE(stage->arrange->suppressesClick()) << "the click that ends a pull opens nothing";
  EXPECT_EQ(stage->arrange->resize.peek().releasing, NotchTab::notes);
  // The release state is cleared by a timer on the loop. Time has to pass and the loop has to run;
  // 400 ms is enough for it.
  clock.advance(std::chrono::milliseconds(400));
  loop.runUntilIdle();
  EXPECT_FALSE(stage->arrange->resize.peek().releasing);

  // Outside arranging, or for a tab not seated, the grip does nothing.
  vm->setArranging(false);
  EXPECT_FALSE((ResizeDriver{NotchTab::notes, {}, *stage->arrange, *vm, false}.begin({0, 0})));
  EXPECT_TRUE(log.mention("Halvo: a grip was pulled on notes while Arrange is off; ignoring it"));
  vm->setArranging(true);
  EXPECT_FALSE((ResizeDriver{NotchTab::hosts, {}, *stage->arrange, *vm, false}.begin({0, 0})));
  EXPECT_TRUE(log.mention("Halvo: a grip was pulled on hosts, which is not seated in \u2039Home\u203a"));
}

TEST_F(ArrangeFixture, DraggingAndPullingOnTheStage) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}});
  vm->setArranging(true);
  show();
  wait(0.6);
  // The timer dragged over the calendar's cell takes the calendar's place.
  h->drag(ui::test::byLabel("Pomodoro"), -300, 0, 8);
  wait(0.4);
  EXPECT_EQ(order(), (std::vector<NotchTab>{NotchTab::timer, NotchTab::calendar, NotchTab::notes}));
  h->writePNG(artifact("arrange-after-drag.png"));

  // The timer's grip pulled 200 pt right: 2×1.
  const auto grip = ui::test::byLabel(gripHelpText(NotchTab::timer));
  ASSERT_TRUE(h->exists(grip));
  h->press(grip);
  // The grip's place is read once, after the press. It moves as the tile grows, so reading it
  // again at each step would add that growth to the pull.
  const auto at = h->get(grip).frame();
  for (int i = 1; i <= 10; ++i) h->moveTo({at.midX() + 20.0 * i, at.midY()});
  // The grip is still held, which is when the badge with the size is on screen; the picture and
  // the check must come before the release.
  wait(0.25);
  h->writePNG(artifact("arrange-grip-pulled.png"));
  EXPECT_TRUE(h->exists(ui::test::byText("2 \u00d7 1")));
  h->release();
  wait(0.5);
  EXPECT_EQ(grid->seatOfTab(NotchTab::timer, modes->current())->size, (TileSize{2, 1}));
}

TEST_F(ArrangeFixture, AFullStageRefusesTheGripsSizeAndShowsItsBadge) {
  std::vector<Seat> seats = {{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}};
  // The calendar takes two cells, the timer and notes one each, and these eight one each: 12
  // cells, the whole of three rows of four. A 2×1 timer would need a thirteenth.
  for (const auto tab : {NotchTab::weather, NotchTab::hosts, NotchTab::glances, NotchTab::bluetooth, NotchTab::developer,
                         NotchTab::codeHosting, NotchTab::audioSwitcher, NotchTab::batteryHealth})
    seats.push_back({tab, {1, 1}});
  seat(seats);
  vm->setArranging(true);
  show();
  wait(0.6);
  const auto grip = ui::test::byLabel(gripHelpText(NotchTab::timer));
  h->press(grip);
  const auto at = h->get(grip).frame();
  for (int i = 1; i <= 10; ++i) h->moveTo({at.midX() + 20.0 * i, at.midY()});
  wait(0.25);
  h->writePNG(artifact("arrange-grip-no-room.png"));
  // The refused size's badge is amber.
  EXPECT_TRUE(h->exists(ui::test::byText("2 \u00d7 1 \u00b7 no room")));
  EXPECT_TRUE(log.mention("Halvo: timer cannot be 2x1 in \u2039Home\u203a: a fourth row would be needed"));
  h->release();
  wait(0.5);
  // The refusal left the store untouched, so after the release the tile is back at the size it
  // had.
  EXPECT_EQ(grid->seatOfTab(NotchTab::timer, modes->current())->size, (TileSize{1, 1}));
}

TEST_F(ArrangeFixture, TheRemoveBadgeArmsThenConfirms) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
  vm->setArranging(true);
  show();
  wait(0.6);
  h->tap(ui::test::byLabel("Remove Pomodoro from Home"));
  wait(0.2);
  h->writePNG(artifact("arrange-badge-armed.png"));
  // The armed badge is red.
  const auto badge = h->get(ui::test::byLabel("Click again to remove Pomodoro from Home")).frame();
  // Taken 3 pt in from the left edge, on the badge's fill. High red alone would also fit white, so
  // green has to be low as well.
  const auto red = h->pixel(badge.minX() + 3, badge.midY());
  EXPECT_GT(red.r, 0.7);
  EXPECT_LT(red.g, 0.45);
  // With the 0.2 s already waited this is 3.3 s since the tap, past the 3 s the arm lasts. The two
  // taps that follow have no wait between them, so the second falls within the arm and removes the
  // tile.
  wait(3.1);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Remove Pomodoro from Home"))) << "the arm lapses after 3 s";
  h->tap(ui::test::byLabel("Remove Pomodoro from Home"));
  h->tap(ui::test::byLabel("Click again to remove Pomodoro from Home"));
  EXPECT_FALSE(grid->isSeated(NotchTab::timer, modes->current()));
}

// Each grid owns its arrange session: one built again (back from a module) starts clean,
// and a redraw of the same grid keeps the one it has.
TEST_F(ArrangeFixture, AGridBuiltAgainStartsWithASessionOfItsOwn) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
  show();
  wait(0.6);
  const auto first = stage->arrange;
  ASSERT_TRUE(first);
  // Leaves a mark on the first session, so a session carried over could be recognised by it.
  EXPECT_EQ(first->armRemove(NotchTab::timer, false), ArrangeMath::RemoveArm::Outcome::armed);
  vm->selectTab(NotchTab::calendar);
  wait(0.8);
  // Confirms that the grid really left the screen; otherwise the check for a new session would
  // prove nothing.
  ASSERT_FALSE(stage->machine.peek().gridShown);
  vm->switchToHomeSurface();
  wait(0.8);
  ASSERT_TRUE(stage->machine.peek().gridShown);
  ASSERT_TRUE(stage->arrange);
  EXPECT_NE(stage->arrange, first);
  // Only 1.6 s have passed since arming, less than the 3 s after which an arm lapses, so its
  // absence shows a new session and not an expired one.
  EXPECT_FALSE(stage->arrange->state.peek().removeArm.tab);
  const auto second = stage->arrange;
  vm->setArranging(true);
  wait(0.5);
  EXPECT_EQ(stage->arrange, second) << "a redraw of the same grid keeps its session";
}

TEST_F(ArrangeFixture, ALongPressEntersArrangingWithoutOpeningTheTile) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
  show();
  wait(0.6);
  h->press(ui::test::byLabel("Pomodoro"));
  // The button is still down: the hold itself switches Arrange on, without waiting for the
  // release.
  wait(0.52);
  EXPECT_TRUE(vm->arranging());
  EXPECT_EQ(stage->arrange->state.peek().pulsing, NotchTab::timer);
  h->release();
  h->settle();
  EXPECT_EQ(vm->surface(), PanelSurface::home) << "the release after a long press opens nothing";
}

TEST_F(ArrangeFixture, APressThatWandersIsNoLongPress) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
  show();
  wait(0.6);
  const auto tile = h->get(ui::test::byLabel("Pomodoro")).frame();
  h->pressAt({tile.midX(), tile.midY()});
  // Held for 0.6 s afterwards, longer than the 0.52 s that is enough in the test above, so the 6
  // pt of travel is what keeps it from counting.
  h->moveTo({tile.midX() + 6, tile.midY()});
  wait(0.6);
  EXPECT_FALSE(vm->arranging()) << "a press that travelled 6 pt is no hold";
  EXPECT_FALSE(stage->arrange->state.peek().pulsing);
  h->release();
  h->settle();
}

}  // namespace
