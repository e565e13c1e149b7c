// The stage's machine (what it shows and how each change moves), its layout packer and
// the zoom's poses, origin and clip.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tests/LogLines.hpp"
#include "tiles/StageLayout.hpp"
#include "tiles/StageMachine.hpp"

using namespace halvo;
using platform::Rect;

namespace {

// A line counts when it contains the part anywhere, so a message is found whatever stands before
// or after it.
struct LogLines : platform::testing::LogLines {
  int count(const std::string& part) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
};

using Intent = StageMachine::Intent;
// The tab of a home intent is only filler for these tests. Going home from weather, further down,
// fades even though calendar has a seat, so the exit follows the module that leaves and not this
// field.
Intent home(bool card = false, std::string mode = "home") { return {StageSurface::home, NotchTab::calendar, card, mode}; }
Intent module(NotchTab tab, std::string mode = "home") { return {StageSurface::module, tab, false, mode}; }

// Two 175-point columns and the 8-point gap between them make 358. The middle, 179, is the focus
// point the zoom tests expect.
const Rect kCalendarSeat{0, 0, 358, 84};
// The seat lookup handed to apply. Tabs other than calendar and timer have no seat here, which is
// what sends weather home with a fade instead of a zoom.
std::optional<Rect> seats(NotchTab t) {
  if (t == NotchTab::calendar) return kCalendarSeat;
  if (t == NotchTab::timer) return Rect{366, 0, 175, 84};
  return std::nullopt;
}

TEST(StageMachine, StartsFromTheIntent) {
  StageMachine onModule(module(NotchTab::calendar));
  ASSERT_TRUE(onModule.live);
  // A machine that starts on a module has nothing to move from, so the module is simply in place.
  EXPECT_EQ(onModule.live->entrance, ZoomTransition::Entrance::settled());
  EXPECT_FALSE(onModule.gridShown);
  StageMachine onCard(home(true));
  EXPECT_FALSE(onCard.gridShown);
  EXPECT_TRUE(onCard.cardShown);
  StageMachine onGrid(home());
  EXPECT_TRUE(onGrid.gridShown);
  EXPECT_EQ(onGrid.gridEntrance, StageEntrance::open());
}

// The full round trip. The machine runs no timer here: apply returns a plan with the delays, and
// the test calls dropGrid and dropLeaving itself where those delays would have run out.
TEST(StageMachine, ZoomsOutOfATileAndBackIntoItsSeat) {
  StageMachine m(home());
  auto plan = m.apply(module(NotchTab::calendar), kCalendarSeat, seats, false);
  ASSERT_TRUE(m.live);
  EXPECT_EQ(m.live->entrance, ZoomTransition::Entrance::zoom(kCalendarSeat));
  ASSERT_TRUE(m.gridExit);
  EXPECT_EQ(*m.gridExit, StageMachine::GridExit::underZoom({NotchTab::calendar, 179}));
  EXPECT_EQ(plan.motion, StageMachine::zoomIn());
  EXPECT_EQ(plan.dropGridAfter, 0.34);
  // The delays are optionals, so this checks that no drop is planned at all, not that the delay is
  // zero.
  EXPECT_FALSE(plan.dropLeavingAfter);
  m.dropGrid();
  EXPECT_FALSE(m.gridShown);

  // The id has to be copied now: going home empties live, and the exit is then looked up by this
  // id.
  const auto id = m.live->id;
  plan = m.apply(home(), std::nullopt, seats, false);
  EXPECT_FALSE(m.live);
  ASSERT_TRUE(m.leaving);
  EXPECT_EQ(m.exit(id), ZoomTransition::Exit::zoom(kCalendarSeat));
  EXPECT_EQ(m.gridEntrance, StageEntrance::zoomedOut({NotchTab::calendar, 179}));
  EXPECT_TRUE(m.gridShown);
  // Going home to the grid raises this count, as do the mode change and the closed card in the
  // table below. It stays 0 when a module gives way to a card.
  EXPECT_EQ(m.zoomOuts, 1);
  EXPECT_EQ(plan.motion, StageMachine::zoomOut());
  EXPECT_EQ(plan.dropLeavingAfter, 0.30);
  EXPECT_FALSE(plan.dropGridAfter);
  m.dropLeaving();
  // With live already empty, the leaving module was the last one to draw.
  EXPECT_TRUE(m.shown().empty());
}

// The transition table: from a state, an intent, what the machine becomes and how it moves.
TEST(StageMachine, TransitionTable) {
  struct Case {
    const char* name;
    // A function rather than a machine, so each row starts from a freshly built state.
    std::function<StageMachine()> from;
    Intent intent;
    std::optional<Rect> origin;
    std::optional<StageMotion> motion;
    // Rows are filled by position and both fields have the same type, so a swapped pair would
    // still compile. The delay for the leaving module comes first, the one for the grid second.
    std::optional<double> dropLeaving, dropGrid;
    std::function<void(const StageMachine&)> check;
  };
  auto grid = [] { return StageMachine(home()); };
  // The grid is dropped before the state is handed out. Otherwise its pending drop would show up
  // in the plan of the next apply and blur what the row tests.
  auto onCalendar = [] {
    StageMachine m(home());
    m.apply(module(NotchTab::calendar), kCalendarSeat, seats, false);
    m.dropGrid();
    return m;
  };
  auto onCard = [] {
    StageMachine m(home());
    m.apply(home(true), std::nullopt, seats, false);
    m.dropGrid();
    return m;
  };
  const std::vector<Case> cases = {
      {"no origin docks in and fades the grid", grid, module(NotchTab::weather), std::nullopt,
       StageMachine::dockEntrance(), std::nullopt, 0.14,
       [](const StageMachine& m) {
         // Without an origin rectangle there is nothing to zoom from, so the module docks in and
         // the grid fades instead of sliding under a zoom.
         EXPECT_EQ(m.live->entrance, ZoomTransition::Entrance::dock());
         EXPECT_EQ(*m.gridExit, StageMachine::GridExit::fade());
       }},
      {"the same module changes nothing", onCalendar, module(NotchTab::calendar, "work"), kCalendarSeat, std::nullopt,
       std::nullopt, std::nullopt, [](const StageMachine& m) { EXPECT_EQ(m.live->modeID, "home"); }},
      {"another module swaps", onCalendar, module(NotchTab::timer), Rect{366, 0, 175, 84}, StageMachine::dockEntrance(),
       0.14, std::nullopt,
       [](const StageMachine& m) {
         EXPECT_EQ(m.leaving->exit, ZoomTransition::Exit::swap());
         // An origin alone does not make a zoom. The timer comes with one, but the grid is already
         // gone and another module is on screen, so it docks in.
         EXPECT_EQ(m.live->entrance, ZoomTransition::Entrance::dock());
         EXPECT_EQ(m.shown().size(), 2u);
       }},
      {"a module right after a card docks in", onCard, module(NotchTab::calendar), kCalendarSeat,
       StageMachine::dockEntrance(), std::nullopt, std::nullopt,
       [](const StageMachine& m) {
         EXPECT_FALSE(m.cardShown);
         EXPECT_EQ(m.live->entrance, ZoomTransition::Entrance::dock());
       }},
      {"home in another mode fades and recascades", onCalendar, home(false, "work"), std::nullopt, StageMachine::fade(),
       0.18, std::nullopt,
       [](const StageMachine& m) {
         // Calendar has a seat, yet the mode differs from the one it was opened in, so it fades in
         // 0.18 s instead of zooming back in 0.30 s.
         EXPECT_EQ(m.gridEntrance, StageEntrance::recascade());
         EXPECT_EQ(m.zoomOuts, 1);
       }},
      {"home with a card fades into the card", onCalendar, home(true), std::nullopt, StageMachine::fade(), 0.18,
       std::nullopt,
       [](const StageMachine& m) {
         EXPECT_TRUE(m.cardShown);
         // The grid does not return under the card, so its entrance is still the one from the
         // start.
         EXPECT_EQ(m.gridEntrance, StageEntrance::open());
         EXPECT_EQ(m.zoomOuts, 0);
       }},
      {"a card opens over the grid", grid, home(true), std::nullopt, StageMachine::cardGridFade(), std::nullopt, 0.14,
       [](const StageMachine& m) { EXPECT_TRUE(m.cardShown); }},
      {"the card closes", onCard, home(), std::nullopt, StageMachine::fade(), std::nullopt, std::nullopt,
       [](const StageMachine& m) {
         EXPECT_EQ(m.gridEntrance, StageEntrance::recascade());
         EXPECT_EQ(m.zoomOuts, 1);
         EXPECT_TRUE(m.gridShown);
       }},
      {"another card shows nothing new", onCard, home(true, "work"), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, [](const StageMachine& m) { EXPECT_FALSE(m.gridShown); }},
      {"a mode change on the grid shows nothing new", grid, home(false, "work"), std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, [](const StageMachine& m) { EXPECT_EQ(m.zoomOuts, 0); }},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure below, including those raised inside its check function.
    SCOPED_TRACE(c.name);
    auto m = c.from();
    const auto plan = m.apply(c.intent, c.origin, seats, false);
    EXPECT_EQ(plan.motion, c.motion);
    EXPECT_EQ(plan.dropLeavingAfter, c.dropLeaving);
    EXPECT_EQ(plan.dropGridAfter, c.dropGrid);
    c.check(m);
    // Invariants after every apply.
    EXPECT_EQ(m.live.has_value(), c.intent.surface == StageSurface::module);
    // The leaving and the live module can be on screen together and exits are looked up by id, so
    // the two ids must differ.
    if (m.leaving && m.live) {
      EXPECT_NE(m.leaving->presentation.id, m.live->id);
    }
    // A bare home shows the grid, so an exit left over from an earlier zoom must be gone. Home
    // with a card may still carry one.
    if (c.intent.surface == StageSurface::home && !c.intent.cardOpen) {
      EXPECT_FALSE(m.gridExit);
    }
  }
}

TEST(StageMachine, RestartedCountdownsAndReducedDrops) {
  StageMachine m(home());
  m.apply(module(NotchTab::calendar), kCalendarSeat, seats, false);
  // Applying the live module's intent again still answers the pending grid drop.
  auto plan = m.apply(module(NotchTab::calendar), kCalendarSeat, seats, false);
  EXPECT_FALSE(plan.motion);
  // The whole 0.34 s again, not a remainder: apply is given no time to subtract.
  EXPECT_EQ(plan.dropGridAfter, 0.34);
  // Swapping while a module leaves keeps only the newest leaving one.
  m.apply(module(NotchTab::timer), std::nullopt, seats, false);
  const auto firstLeaving = m.leaving->presentation.id;
  plan = m.apply(module(NotchTab::weather), std::nullopt, seats, true);
  EXPECT_NE(m.leaving->presentation.id, firstLeaving);
  // With reduced motion both delays become 0.12 s, in place of 0.14 for the swap and 0.34 for the
  // grid, whose drop is still pending from the first zoom.
  EXPECT_EQ(plan.dropLeavingAfter, 0.12);
  EXPECT_EQ(plan.dropGridAfter, 0.12);
  // Back home before the grid was dropped: the exit is cancelled, no new entrance.
  plan = m.apply(home(), std::nullopt, seats, false);
  EXPECT_TRUE(m.gridShown);
  EXPECT_FALSE(m.gridExit);
  EXPECT_EQ(m.gridEntrance, StageEntrance::open());
  // A tab without a seat fades back.
  EXPECT_EQ(m.leaving->exit, ZoomTransition::Exit::fade());
}

TEST(ZoomTransition, OriginPosesAndClip) {
  LogLines log;
  const Rect seat{183, 0, 175, 84};
  // Without a seat there is no origin, even when a rectangle is given.
  EXPECT_EQ(ZoomTransition::origin(Rect{190, 10, 20, 20}, std::nullopt), std::nullopt);
  EXPECT_EQ(ZoomTransition::origin(std::nullopt, seat), seat);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ZoomTransition::origin(Rect{190, 10, 20, 20}, seat), (Rect{190, 10, 20, 20}));
  // The seat ends at x 358 and y 84, so a rectangle at (600, 200) lies wholly outside it. The seat
  // is used instead and the miss is logged.
  EXPECT_EQ(ZoomTransition::origin(Rect{600, 200, 10, 10}, seat), seat);
  EXPECT_EQ(log.count("Halvo: the zoom origin (600, 200, 10, 10) misses the seat (183, 0, 175, 84); zooming from "
                      "the seat as drawn"),
            1);

  using P = ZoomTransition::Pose;
  EXPECT_EQ(P::entering(ZoomTransition::Entrance::zoom(seat), false), (P{0, 0.7, 0, 1}));
  EXPECT_EQ(P::entering(ZoomTransition::Entrance::dock(), false), (P{1, 0, 6, 0.985}));
  EXPECT_EQ(P::leaving(ZoomTransition::Exit::zoom(seat), false), (P{0, 0.5, 0, 1}));
  for (const auto& p : {P::entering(ZoomTransition::Entrance::zoom(seat), true),
                        P::entering(ZoomTransition::Entrance::dock(), true),
                        P::leaving(ZoomTransition::Exit::zoom(seat), true), P::leaving(ZoomTransition::Exit::fade(), true)})
    EXPECT_EQ(p, (P{1, 0, 0, 1})) << "reduced motion changes only opacity";
  EXPECT_EQ(P::entering(ZoomTransition::Entrance::settled(), false), P::rest());

  const Rect bounds{0, 0, 724, 268};
  // Progress is held to 0...1: -1 gives the seat and 3 the full bounds. NaN falls back to the
  // seat.
  EXPECT_EQ(ZoomTransition::clipRect(seat, bounds, -1), seat);
  EXPECT_EQ(ZoomTransition::clipRect(seat, bounds, NAN), seat);
  EXPECT_EQ(ZoomTransition::clipRect(seat, bounds, 3), bounds);
  // Halfway, each edge is midway between seat and bounds: x 183 / 2 = 91.5, width (175 + 724) / 2
  // = 449.5, height (84 + 268) / 2 = 176.
  EXPECT_EQ(ZoomTransition::clipRect(seat, bounds, 0.5), (Rect{91.5, 0, 449.5, 176}));
}

TEST(StageLayout, PacksFramesAndLogsRefusalsOnce) {
  LogLines log;
  const std::vector<Seat> repeated = {{NotchTab::calendar, {2, 1}}, {NotchTab::notes, {1, 1}}, {NotchTab::calendar, {1, 1}}};
  // The key is made from the list as given, with its order and repeats, before any seat is
  // refused.
  EXPECT_EQ(seatListKey(repeated), "calendar:2x1,notes:1x1,calendar:1x1");
  const StageLayout a(repeated, false);
  const StageLayout b(repeated, false);
  // Two layouts of the same list log one line between them, so a stage laid out again does not
  // repeat the warning.
  EXPECT_EQ(log.count("Halvo: calendar is seated twice on one stage; drawing the first seat only"), 1);
  ASSERT_EQ(a.tiles.size(), 2u);
  EXPECT_EQ(a.tiles[0], (StageLayout::Tile{NotchTab::calendar, {2, 1}, {0, 0, 358, 84}, 0}));
  EXPECT_EQ(a.tiles[1], (StageLayout::Tile{NotchTab::notes, {1, 1}, {366, 0, 175, 84}, 1}));
  EXPECT_EQ(a, b);

  const StageLayout empty({}, false);
  EXPECT_TRUE(empty.tiles.empty());
  EXPECT_EQ(empty.placement.rows, 0);
  // No rows, yet the stage keeps the height of one.
  EXPECT_EQ(empty.stageHeight(), 84);
  EXPECT_EQ(StageLayout({}, true).placement.ghost, (SeatGrid::Cell{0, 0}));

  const StageLayout odd({{NotchTab::weather, {7, 0}}}, false);
  // A 7x0 seat is brought to 4x1: four columns of 175 and three gaps of 8 make 724.
  EXPECT_EQ(odd.tiles[0].frame, (Rect{0, 0, 724, 84}));

  std::vector<Seat> twelve, eleven, fiveWide;
  // The tabs must differ, since a repeated one would be refused and leave the grid short.
  for (std::size_t i = 0; i < 12; ++i) twelve.push_back({allNotchTabs[i], {1, 1}});
  eleven.assign(twelve.begin(), twelve.begin() + 11);
  for (std::size_t i = 0; i < 5; ++i) fiveWide.push_back({allNotchTabs[i], {4, 1}});
  const StageLayout full(twelve, true);
  EXPECT_FALSE(full.placement.ghost);
  EXPECT_EQ(full.stageHeight(), 268);
  // Eleven single cells fill two rows of four and three cells of the third, so the free one is
  // column 3, row 2, counted from zero. Twelve leave no room for a ghost.
  EXPECT_EQ(StageLayout(eleven, true).placement.ghost, (SeatGrid::Cell{3, 2}));
  const StageLayout tall(fiveWide, false);
  EXPECT_EQ(tall.placement.rows, 5);
  EXPECT_EQ(tall.stageHeight(), 268);
  // Rows are 92 apart, 84 plus the gap of 8, so the fourth starts at 276, below the stage's 268.
  // The height is clamped to three rows, but the tiles past it keep their frames.
  EXPECT_EQ(tall.tiles[3].frame.minY(), 276);
  EXPECT_EQ(tall.tiles[4].frame.minY(), 368);
  EXPECT_GE(log.count("Halvo: DS.Layout.stageHeight got 5 cells, outside 1...3; clamped to 3"), 1);

  // The index counts kept seats.
  const StageLayout afterRepeat({{NotchTab::notes, {1, 1}}, {NotchTab::notes, {1, 1}}, {NotchTab::timer, {1, 1}}}, false);
  // Timer is third in the list, but the second notes is refused, so its index is 1 and not 2.
  EXPECT_EQ(afterRepeat.tiles[1].index, 1);
}

}  // namespace
