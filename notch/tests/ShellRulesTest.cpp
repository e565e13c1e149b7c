// The closed panes' choice, keys and shapes, the shell surfaces' keys and size rules, and
// the director driving the island's springs and side circles on a hand-driven loop.
#include <gtest/gtest.h>

#include <cmath>

#include "codes/offer/CodeOffer.hpp"
#include "drop/model/DropActivity.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using Depth = ClosedFace::Depth;
using PK = ClosedPanes::Pane::Kind;
using Side = ClosedLayout::Side;

// Tests spell out pane keys by hand, so the id stays fixed at "dl". The byte counts give 42 of
// 100, and the state can be chosen because it decides the last part of the key.
LiveActivity shellRulesDownload(ActivityContent::Download::State state = ActivityContent::Download::State::running) {
  LiveActivity a;
  a.id = "dl";
  a.priority = 50;
  ActivityContent::Download d;
  d.name = "report.pdf";
  d.state = state;
  d.bytesSoFar = 42;
  d.totalBytes = 100;
  a.content = d;
  return a;
}
// The volume stands for the kinds that have no peek: its content gets no peek size, so its wings
// stay up at the peek depth.
LiveActivity shellRulesVolume() {
  LiveActivity a;
  a.id = "hud.volume";
  a.content = ActivityContent::Volume{{0.5, false}};
  return a;
}
// The sides and the hidden-music flag keep their defaults, so the wings are all that decides the
// pane. A test that wants sides too adds them to the result.
ClosedLayout shellRulesWings(LiveActivity a) {
  ClosedLayout l;
  l.wings.kind = ClosedLayout::Wings::Kind::activity;
  l.wings.activity = std::move(a);
  return l;
}
// The wings are left at their default kind, which gives the bare housing at the closed depth.
// Either side or the hidden-music flag can be added without leaving the housing layout.
ClosedLayout housing(std::optional<Side> left = {}, std::optional<Side> right = {}, bool hiddenMusic = false) {
  ClosedLayout l;
  l.left = std::move(left);
  l.right = std::move(right);
  l.hiddenMusic = hiddenMusic;
  return l;
}
ClosedLayout music() {
  ClosedLayout l;
  l.wings.kind = ClosedLayout::Wings::Kind::music;
  return l;
}
Side activitySide(LiveActivity a) { return Side{Side::Kind::activity, false, std::move(a)}; }
// With no activity in it, an art side adds nothing to the set of shown activities.
Side artSide() { return Side{Side::Kind::musicArt, true, std::nullopt}; }

// Depth is weighed before layout: the drop bay wins over whatever is showing. At the peek depth an
// activity gets its own peek if its kind has a peek size, or else stays in its wings. A housing
// peeks music when it has the art beside it or music is hidden, and falls back to the glance
// otherwise, even with an activity at its side.
TEST(ClosedPanes, PaneForEveryLayoutAndDepth) {
  struct Case {
    const char* name;
    ClosedLayout layout;
    Depth depth;
    PK pane;
  };
  const Case cases[] = {
      {"drop bay wins over wings", shellRulesWings(shellRulesDownload()), Depth::dropBay, PK::dropBay},
      {"drop bay wins over housing", housing(), Depth::dropBay, PK::dropBay},
      {"drop bay wins over music", music(), Depth::dropBay, PK::dropBay},
      {"closed activity", shellRulesWings(shellRulesDownload()), Depth::closed, PK::activityWings},
      {"closed housing", housing(), Depth::closed, PK::housing},
      {"closed music", music(), Depth::closed, PK::musicWings},
      {"peek download", shellRulesWings(shellRulesDownload()), Depth::peek, PK::activityPeek},
      {"peek volume keeps its wings", shellRulesWings(shellRulesVolume()), Depth::peek, PK::activityWings},
      {"peek housing with music art", housing(artSide()), Depth::peek, PK::musicPeek},
      {"peek housing with music hidden", housing({}, {}, true), Depth::peek, PK::musicPeek},
      {"peek housing with an activity side", housing(activitySide(shellRulesDownload())), Depth::peek, PK::glance},
      {"peek bare housing", housing(), Depth::peek, PK::glance},
      {"peek music", music(), Depth::peek, PK::musicPeek},
  };
  for (const auto& c : cases) EXPECT_EQ(ClosedPanes::pane(c.layout, c.depth).kind, c.pane) << c.name;
}

// A key is the pane's form, the activity's id, its kind and a phase word. Running and paused share
// "live", so pausing a download keeps its key, while finishing turns it into "done". Volume has no
// phase word but keeps the colon, hence "wings:hud.volume:volume:".
TEST(ClosedPanes, KeysCarryTheActivityAndItsPhase) {
  using S = ActivityContent::Download::State;
  struct Case {
    ClosedPanes::Pane pane;
    const char* key;
  };
  const Case cases[] = {
      {ClosedPanes::Pane::wings(shellRulesDownload(S::running)), "wings:dl:download:live"},
      {ClosedPanes::Pane::wings(shellRulesDownload(S::paused)), "wings:dl:download:live"},
      {ClosedPanes::Pane::wings(shellRulesDownload(S::finished)), "wings:dl:download:done"},
      {ClosedPanes::Pane::peek(shellRulesDownload()), "peek:dl:download:live"},
      {ClosedPanes::Pane::wings(shellRulesVolume()), "wings:hud.volume:volume:"},
      {ClosedPanes::Pane::of(PK::housing), "housing"},
      {ClosedPanes::Pane::of(PK::musicWings), "music"},
      {ClosedPanes::Pane::of(PK::musicPeek), "music-peek"},
      {ClosedPanes::Pane::of(PK::glance), "glance"},
      {ClosedPanes::Pane::of(PK::dropBay), "drop"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pane.key(), c.key);
  // The wings key leaves out both the form and the phase, so it holds steady from the start of a
  // download to its end. A housing with music art answers "music" as music wings would be named,
  // and one with just an activity at its side answers an empty string.
  EXPECT_EQ(ClosedPanes::wingsKey(shellRulesWings(shellRulesDownload())), "dl:download");
  EXPECT_EQ(ClosedPanes::wingsKey(housing(artSide())), "music");
  EXPECT_EQ(ClosedPanes::wingsKey(housing(activitySide(shellRulesVolume()))), "");
  // Two wings of one activity whose content changed are different panes.
  auto later = shellRulesDownload();
  // Id, kind and state are the same, so both panes have the key "wings:dl:download:live"; just the
  // bytes moved from 42 to 60. Equality looks at the content and the key does not, so neither can
  // stand in for the other.
  later.content = ActivityContent::Download{"report.pdf", S::running, 60, 100};
  EXPECT_NE(ClosedPanes::Pane::wings(shellRulesDownload()), ClosedPanes::Pane::wings(later));

  // One activity sits in the wings and another at the right, with art at the left, so two entries
  // come back from three places. They are written as id, kind and phase, without the "wings:" or
  // "peek:" in front.
  const auto shown = ClosedPanes::shownActivities(
      [] {
        auto l = shellRulesWings(shellRulesDownload());
        l.right = activitySide(shellRulesVolume());
        l.left = artSide();
        return l;
      }());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown.contains("dl:download:live"));
  EXPECT_TRUE(shown.contains("hud.volume:volume:"));
}

// A Drop send that finishes uploading is a new pane, so its arrival light runs again.
TEST(ClosedPanes, DropKeysFollowTheDropPhase) {
  DropTransfer t;
  t.id = "s1";
  t.phase = {DropSendPhase::Case::sending, 1, 4, {}, std::nullopt};
  LiveActivity a;
  a.id = "drop.s1";
  a.content = ActivityContent{DropActivity{t}};
  // The phase part of a drop key has colons of its own: after "wings:", the id "drop.s1" and the
  // kind "drop" comes "send:s1:going". Splitting a key on colons would therefore not give a fixed
  // number of parts.
  EXPECT_EQ(ClosedPanes::Pane::wings(a).key(), "wings:drop.s1:drop:send:s1:going");
  t.phase.kind = DropSendPhase::Case::uploaded;
  a.content = ActivityContent{DropActivity{t}};
  EXPECT_EQ(ClosedPanes::Pane::wings(a).key(), "wings:drop.s1:drop:send:s1:up");
}

TEST(ClosedPanes, ShapesOfThePanes) {
  const IslandHousing h{200, 32, 10};
  // A peek or a bay has no height of its own until its content reports one, so its target carries
  // this starting height marked as measured. Housing and wings declare the housing's 32 instead.
  const auto measured = ShellSurface::Height::measured(ClosedPanes::kUnmeasuredPaneHeight);
  const double side = ClosedPanes::wingSide(shellRulesDownload().content, ActivityFaceTable{});
  struct Case {
    const char* name;
    ClosedPanes::Pane pane;
    ShellSurface::BayTiles bay;
    ShellSurface::Target target;
  };
  // The housing's 200 loses an inset of 14 to give 186, and wings add their side twice: music has
  // 186 + 2 × 42 = 270. The bay stays at 540 with two or three tiles and widens to 620 with the
  // fourth.
  const Case cases[] = {
      {"housing", ClosedPanes::Pane::of(PK::housing), {}, {186, ShellSurface::Height::declared(32), 10}},
      {"music wings", ClosedPanes::Pane::of(PK::musicWings), {}, {270, ShellSurface::Height::declared(32), 17}},
      {"download wings", ClosedPanes::Pane::wings(shellRulesDownload()), {}, {186 + 2 * side, ShellSurface::Height::declared(32), 17}},
      {"music peek", ClosedPanes::Pane::of(PK::musicPeek), {}, {420, measured, 27}},
      {"glance", ClosedPanes::Pane::of(PK::glance), {}, {452, measured, 27}},
      {"download peek", ClosedPanes::Pane::peek(shellRulesDownload()), {}, {452, measured, 28}},
      {"bay of the fixed tiles", ClosedPanes::Pane::of(PK::dropBay), {}, {540, measured, 32}},
      {"bay with Send", ClosedPanes::Pane::of(PK::dropBay), {true, false}, {540, measured, 32}},
      {"bay with Send and Keep", ClosedPanes::Pane::of(PK::dropBay), {true, true}, {620, measured, 32}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pane.target(h, ActivityFaceTable{}, c.bay), c.target) << c.name;
  // A housing narrower than the inset gives no negative width.
  EXPECT_EQ(ClosedPanes::Pane::of(PK::housing).target({10, 20, 5}, ActivityFaceTable{}).width, 0);
  // The wing side is the kind's minimum or the wider word plus its 11-point margin.
  const auto m = ClosedPanes::wingMeasure(shellRulesDownload().content, ActivityFaceTable{});
  // The wider word is rounded up before the margin is added, so a fraction of a point never cuts
  // it. Words of 40.2 and 31 would give 41 + 11 = 52, unless the kind's minimum is larger.
  EXPECT_EQ(side, std::max(m.minimumSide, std::ceil(std::max(m.leading, m.trailing)) + 11));
  // Two tiles are always there, and Send and Keep add one each.
  EXPECT_EQ(ClosedPanes::bayTileCount({}), 2);
  EXPECT_EQ(ClosedPanes::bayTileCount({true, true}), 4);
}

// An empty peek size is an answer, not a failure: it tells the pane choice to keep the wings. The
// size can depend on the content's state and not just its kind, as the prompt and the code offer
// below show.
TEST(ClosedPanes, PeekSizesByKind) {
  EXPECT_EQ(ClosedPanes::peekSize(shellRulesDownload().content), (ShellSurface::ScreenShape{452, 28}));
  EXPECT_FALSE(ClosedPanes::peekSize(shellRulesVolume().content));
  EXPECT_FALSE(ClosedPanes::peekSize(ActivityContent{AgentPrompt{}}));  // a permission keeps its wings
  AgentPrompt question;
  // Holding a list of questions is what turns the prompt from a permission into something with a
  // peek; one default question is enough.
  question.prompt.kind = std::vector<Question>{Question{}};
  EXPECT_EQ(ClosedPanes::peekSize(ActivityContent{question}), (ShellSurface::ScreenShape{480, 28}));
  CodeOffer offer;
  offer.accounts = {{"a", "A", "", CodeOfferHue::blue, std::nullopt}, {"b", "B", "", CodeOfferHue::blue, std::nullopt}};
  EXPECT_EQ(ClosedPanes::peekSize(ActivityContent{offer}), (ShellSurface::ScreenShape{480, 28}));
  EXPECT_EQ(ClosedPanes::phaseWord(ActivityContent{offer}), "pick");
  // The two accounts are still in the offer, but once it is filling there is nothing left to pick,
  // so the peek goes and the phase word changes with it.
  offer.state = CodeOffer::State::of(CodeOffer::State::Kind::filling);
  EXPECT_FALSE(ClosedPanes::peekSize(ActivityContent{offer}));
  EXPECT_EQ(ClosedPanes::phaseWord(ActivityContent{offer}), "filling");
}

TEST(ShellSurfaces, KeysAndSizeRules) {
  const IslandHousing h{200, 32, 10};
  const double g = DS::Layout::tallestPanel();
  // Pages and screens may be 50 taller than the tallest panel, and at least 622. A tallest panel
  // of 560 gives 622, one of 600 gives 650.
  const double p = std::max(g + 50, 622.0);
  using H = ShellSurface::Height;
  struct Case {
    ShellSurface surface;
    const char* key;
    ShellSurface::Target target;
  };
  // A card's key leaves out its stage, so "card:x" stays the same surface while its width goes
  // from 580 to 540 to 440. First-run steps and notices do carry theirs, so moving between them is
  // a change of surface.
  const Case cases[] = {
      {ShellSurface::page("a"), "page", {530, H::measured(p), 34}},
      {ShellSurface::screen(WidgetKind::notes), "screen:notes", {660, H::measured(p), 34}},
      {ShellSurface::screen(WidgetKind::music), "screen:music", {540, H::measured(p), 34}},
      {ShellSurface::screen(WidgetKind::cloud), "screen:cloud", {580, H::measured(p), 34}},
      {ShellSurface::card("x", "question"), "card:x", {580, H::measured(g), 34}},
      {ShellSurface::card("x", "allow"), "card:x", {540, H::measured(g), 32}},
      {ShellSurface::card("x", "working"), "card:x", {440, H::measured(g), 26}},
      {ShellSurface::firstRun(0), "firstRun:0", {470, H::measured(g), 34}},
      {ShellSurface::firstRun(2), "firstRun:2", {710, H::measured(g), 34}},
      {ShellSurface::notice("review"), "notice:review", {580, H::measured(g), 34}},
      {ShellSurface::notice("passwordsFirstRun"), "notice:passwordsFirstRun", {480, H::measured(g), 34}},
      {ShellSurface::notice("day2"), "notice:day2", {470, H::measured(g), 34}},
      {ShellSurface::legacyOpen(PanelSurface::home, NotchTab::nowPlaying), "legacy", {760, H::declared(400), 30}},
      {ShellSurface::snap(), "snap", {580, H::measured(g), 32}},
      {ShellSurface::cameraCheck(), "cameraCheck", {570, H::measured(p), 34}},
      {ShellSurface::closed(housing(), Depth::peek), "closed",
       {452, H::measured(ClosedPanes::kUnmeasuredPaneHeight), 27}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.surface.key(), c.key);
    // The 400 passed in shows up in the legacy row alone, as a declared height. The other rows
    // take a ceiling or the pane's starting height and wait to be measured.
    EXPECT_EQ(c.surface.target(h, ActivityFaceTable{}, 400), c.target) << c.key;
  }
  // Both pages have the key "page" yet compare unequal, so code that asks whether the surface
  // changed must choose between key and equality on purpose.
  EXPECT_NE(ShellSurface::page("a"), ShellSurface::page("b"));
  // A shape published for the screen applies.
  EXPECT_EQ(ShellSurface::screen(WidgetKind::notes).target(h, ActivityFaceTable{}, 400, ShellSurface::ScreenShape{700, 20}),
            (ShellSurface::Target{700, H::measured(p), 20}));
  // Infinite, undefined and negative heights give no measurement at all, which keeps them out of
  // the springs. Zero is the lowest height that passes.
  EXPECT_FALSE(SurfaceMeasurement::of("page", INFINITY));
  EXPECT_FALSE(SurfaceMeasurement::of("page", NAN));
  EXPECT_FALSE(SurfaceMeasurement::of("page", -1));
  EXPECT_EQ(SurfaceMeasurement::of("page", 0), (SurfaceMeasurement{"page", 0}));
}

// A director over a panel model and an island on a hand-driven frame driver.
struct DirectorFixture : ::testing::Test, halvo::test::PanelFixture {
  // Borrowed from the island, which owns the driver, so it is valid only as long as the island
  // lives.
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  // Declared after the island, so it is destroyed first and never outlives the model it was given.
  std::unique_ptr<ShellDirector> director;
  DirectorFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    // The pointer has to be taken before the move, which leaves d empty.
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_unique<ShellDirector>(vm, island->model());
  }
  IslandModel& model() { return *island->model(); }
  // At most 600 frames of 1/60 s, ten seconds in all. It stops as soon as the driver does, and the
  // limit keeps a spring that never rests from hanging the test.
  void settle() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
  }
};

TEST_F(DirectorFixture, APostedDownloadGrowsTheIslandToItsWings) {
  EXPECT_EQ(model().widthSpring().target(), 186);  // the housing, jumped to at creation
  EXPECT_EQ(model().widthSpring().value(), 186);
  const auto before = director->presented();
  // Setting the closed layout is enough to move the springs here, with no call to judge. The drop
  // bay and the open surface provider are followed by one in the tests below.
  vm->setClosedLayout(shellRulesWings(shellRulesDownload()));
  const double side = ClosedPanes::wingSide(shellRulesDownload().content, ActivityFaceTable{});
  EXPECT_EQ(model().widthSpring().target(), 186 + 2 * side);
  EXPECT_EQ(model().widthSpring().config(), (SpringConfig{0.5, 0.72}));   // growing
  EXPECT_EQ(model().heightSpring().config(), (SpringConfig{0.56, 0.8}));
  EXPECT_EQ(director->presented(), before);  // the closed key stays "closed"
  settle();
  EXPECT_NEAR(model().widthSpring().value(), 186 + 2 * side, 0.5);
  EXPECT_FALSE(driver->running);  // at rest the driver pauses
  vm->setClosedLayout(housing());
  EXPECT_EQ(model().widthSpring().config(), (SpringConfig{0.46, 0.84}));  // shrinking
  EXPECT_EQ(model().heightSpring().config(), (SpringConfig{0.38, 0.9}));
}

// A kind with a row in the table the director was given is sized by its row; a kind
// without one keeps the notch's own measure.
TEST_F(DirectorFixture, TheWingsOfAKindWithARowTakeTheRowsMeasure) {
  ActivityFaceRow wide;
  // The first number is the minimum side and the two words are empty, so the side is the larger of
  // 150 and 0 + 11. The island's target becomes 186 + 2 × 150 = 486.
  wide.measure = [](const ActivityContent&) { return WingMeasure{150, 0, 0}; };
  auto faces = std::make_shared<ActivityFaceTable>();
  faces->add(ActivityContent::Kind::volume, wide);
  // Assigning straight away would build the new director while the old one was still alive on the
  // same panel model and island. The reset makes sure just one drives the springs.
  director.reset();
  director = std::make_unique<ShellDirector>(vm, island->model(), faces);
  struct Case {
    const char* name;
    LiveActivity activity;
    double side;
  };
  const Case cases[] = {
      {"a kind with a row", shellRulesVolume(), 150},
      {"a kind without one", shellRulesDownload(), ClosedPanes::wingSide(shellRulesDownload().content, ActivityFaceTable{})},
  };
  for (const auto& c : cases) {
    vm->setClosedLayout(shellRulesWings(c.activity));
    EXPECT_EQ(model().widthSpring().target(), 186 + 2 * c.side) << c.name;
  }
}

TEST_F(DirectorFixture, SideCirclesAtTheClosedDepthOnly) {
  vm->setClosedLayout(housing(artSide(), activitySide(shellRulesVolume())));
  for (auto side : {IslandSide::left, IslandSide::right}) {
    EXPECT_EQ(model().sideSprings(side).radius->target(), 14);
    EXPECT_EQ(model().sideSprings(side).gap->target(), 21);  // radius + gap 7
  }
  // The layout still has both its sides; the depth alone folds the circles to radius 0 and draws
  // their gap in to -12.
  vm->dropBay.set(true);
  director->judge();
  for (auto side : {IslandSide::left, IslandSide::right}) {
    EXPECT_EQ(model().sideSprings(side).radius->target(), 0);
    EXPECT_EQ(model().sideSprings(side).gap->target(), -12);
  }
  // The bay is taken away again, so depth and layout would bring the circles back. A radius still
  // at 0 can then come from this flag alone.
  director->rendersSides = false;
  vm->dropBay.set(false);
  director->judge();
  EXPECT_EQ(model().sideSprings(IslandSide::left).radius->target(), 0);
}

TEST_F(DirectorFixture, OpenSurfacesWaitForTheirMeasurement) {
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  vm->open(std::nullopt);
  director->judge();
  EXPECT_EQ(director->surface(), ShellSurface::page("home"));
  EXPECT_TRUE(director->fromNotch());
  EXPECT_FALSE(director->fadesWhole());
  EXPECT_EQ(director->presented(), 1);
  EXPECT_FALSE(director->presentedHeight());
  EXPECT_EQ(model().widthSpring().target(), 186);  // nothing moves until measured
  EXPECT_EQ(director->change(), FocusIn::Change::first);
  // The measurement names the surface it belongs to, and "screen:notes" is not the "page" being
  // shown.
  director->measured(SurfaceMeasurement{"screen:notes", 300});  // another surface's: ignored
  EXPECT_EQ(model().widthSpring().target(), 186);
  // 5000 is far over the page's ceiling, so the height stops there while the width takes the
  // page's 530. This first accepted measurement also turns the change from first to growing.
  director->measured(SurfaceMeasurement{"page", 5000});
  EXPECT_EQ(director->change(), FocusIn::Change::growing);
  EXPECT_EQ(model().widthSpring().target(), 530);
  EXPECT_EQ(model().heightSpring().target(), std::max(DS::Layout::tallestPanel() + 50, 622.0));  // the ceiling
  // Another page keeps the key: nothing about the presentation changes.
  vm->openSurfaceProvider = [] { return ShellSurface::page("work"); };
  director->judge();
  // The presentation count follows the key: "home" to "work" stays at 1 and keeps the measurement,
  // while the codes screen makes it 2 and drops it.
  EXPECT_EQ(director->presented(), 1);
  EXPECT_TRUE(director->measurement());
  // Into the codes screen the whole pane fades; the page's measurement goes.
  vm->openSurfaceProvider = [] { return ShellSurface::screen(WidgetKind::codes); };
  director->judge();
  EXPECT_TRUE(director->fadesWhole());
  EXPECT_FALSE(director->fromNotch());
  EXPECT_FALSE(director->measurement());
  EXPECT_EQ(director->presented(), 2);
  // Setting the override it already holds does not judge.
  int told = 0;
  director->willPresent = [&](const ShellSurface&, const ShellSurface&) { ++told; };
  // The provider still answers with the codes screen, so the override is what puts the snap
  // surface in front.
  director->setOverride(ShellSurface::snap());
  EXPECT_EQ(told, 1);
  director->setOverride(ShellSurface::snap());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(director->surface(), ShellSurface::snap());
}

TEST_F(DirectorFixture, ALiveStageJumpsAndAClosedWindowRefusesOnce) {
  vm->liveStageHeight.set(300);
  vm->setClosedLayout(shellRulesWings(shellRulesDownload()));
  // No frame has run since the layout was set, so value and target can be equal only if the spring
  // jumped. The live stage height is cleared afterwards to bring back ordinary motion.
  EXPECT_EQ(model().widthSpring().value(), model().widthSpring().target());
  vm->liveStageHeight.set(std::nullopt);
  model().invalidate();
  // Counting starts here, so earlier log lines stay out of the tally. Three layout changes then
  // meet the invalidated island, and a single line is expected for them.
  const auto lines = log.lines.size();
  vm->setClosedLayout(housing());
  vm->setClosedLayout(shellRulesWings(shellRulesVolume()));
  vm->setClosedLayout(housing());
  std::size_t refusals = 0;
  for (std::size_t i = lines; i < log.lines.size(); ++i)
    refusals += log.lines[i].find("invalidated island") != std::string::npos;
  EXPECT_EQ(refusals, 1u);
}

TEST_F(DirectorFixture, ClosedPeeksTakeTheHeightTheirIslandRemembers) {
  vm->setClosedLayout(housing());
  vm->peek();
  director->judge();
  ASSERT_EQ(director->closedPane()->kind, PK::glance);
  EXPECT_EQ(model().heightSpring().target(), ClosedPanes::kUnmeasuredPaneHeight);
  // The report carries the pane's key and the width it was measured at, besides the measurement
  // itself. The height goes to the spring and into the memory under "glance".
  director->measuredPane("glance", director->target().width, SurfaceMeasurement{"closed", 150});
  EXPECT_EQ(model().heightSpring().target(), 150);
  EXPECT_EQ(director->memory()->heights.at("glance"), 150);

  // The glance's late report, landing once a download's peek has taken its place, is the
  // glance's: the peek keeps the height it had.
  vm->setClosedLayout(shellRulesWings(shellRulesDownload()));
  director->judge();
  const auto peek = director->closedPane();
  // The rest of the test means something only if a different, measured pane has replaced the
  // glance, so this stops it early otherwise.
  ASSERT_TRUE(peek && peek->isMeasured() && peek->key() != "glance");
  const double peekHeight = director->memory()->height(peek->key());
  const double peekTarget = model().heightSpring().target();
  // Both panes belong to the surface "closed", so the measurement's own key cannot tell them
  // apart; the pane key does. The glance's memory moves from 150 to 170, and the spring keeps its
  // target.
  director->measuredPane("glance", 300, SurfaceMeasurement{"closed", 170});
  EXPECT_EQ(director->memory()->heights.at("glance"), 170);
  EXPECT_EQ(director->memory()->height(peek->key()), peekHeight);
  EXPECT_EQ(model().heightSpring().target(), peekTarget);
}

}  // namespace
}  // namespace halvo
