// The shell's layers drawn offscreen: the housing, the hint pill of an idle notch-less
// island, a download's wings and peek, the glance on a fixed clock, the drop bay with a
// hot tile and the open page; written under shell/ with probes on ink, pill and page.
// The glance's own words (greeting, next meeting, weather mark) and its pieces and line
// entrances drawn alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "kit/Glyph.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string shellRenderArtifact(const std::string& name) { return halvo::test::shellArtifact(name); }

// tm_year counts from 1900 and tm_mon from zero, so this is 5 January 2026. mktime reads the
// fields as local time, and tm_isdst of -1 leaves it to work out daylight saving, so a reader that
// takes the local hour gets 9 in any time zone and the greeting stays a morning one.
platform::Clock::WallTime nineInTheMorning() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// One download for both pictures that need it, the wings and the peek. It is still running, at 42
// million of 100 million, so the drawing shows a part-way state.
LiveActivity shellRenderDownload() {
  LiveActivity a;
  a.id = "dl";
  a.content = ActivityContent::Download{"report.pdf", ActivityContent::Download::State::running, 42'000'000,
                                        100'000'000, 1.5e6, {}};
  return a;
}

// Drives the real model, director and island by hand, so a picture is taken only once the motion
// has run out. The island owns the frame driver and `driver` merely points into it, so it is good
// only as long as the island lives. The shell likewise holds a bare pointer to `wall`; the tests
// keep their harnesses as locals, which are gone before the fixture's members.
struct ShellPicture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  platform::ManualClock wall{nineInTheMorning()};

  ShellPicture() {
    auto d = std::make_unique<ManualFrameDriver>();
    // The raw pointer has to be taken before the move on the next line, which leaves `d` empty.
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_shared<ShellDirector>(vm, island->model());
    shell->clock = &wall;
    // The same 880 as the width of the harness in draw(), which puts the centre of the island at x
    // = 440. The pixel probes below are written as offsets from that centre.
    shell->panelWidth = [] { return 880.0; };
    shell->glance = [] {
      GlanceFacts f;
      f.firstName = greetingName("Ann Lee");
      f.sky = GlanceFacts::Sky{21, 2, true};
      f.batteryPercent = 84;
      return f;
    };
  }
  // Steps the island's animation at 60 frames a second until its driver stops. The cap of 600
  // steps is ten seconds of island time, so a motion that never settles can't hang the test. The
  // delivery comes after the loop and happens even when no frame had to run.
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
  // Draws the root as the panel would, writes it and hands the harness back for probes.
  std::unique_ptr<ui::test::Harness> draw(const std::string& name, double height = 300) {
    // The island rests before the view is built, so the first layout starts from a settled frame.
    // Building and settling the view, and the work queued on the loop, can set the island moving
    // again, hence the second rest further down. A PNG that fails to write is reported but the
    // harness is still returned, so the caller's probes run as well.
    rest();
    auto h = std::make_unique<ui::test::Harness>(View(ShellRootView{vm, director, shell}), Size{880, height});
    h->settle();
    loop.runUntilIdle();
    rest();
    h->advance(1.5);  // the pieces' entrances
    h->settle();
    EXPECT_TRUE(h->writePNG(shellRenderArtifact(name))) << name;
    return h;
  }
  // Alpha is tested along with the colour because an empty pixel may also have all its channels at
  // zero; without it, bare background could pass for the island's ink.
  static bool black(Color c) { return c.r < 0.05 && c.g < 0.05 && c.b < 0.05 && c.a > 0.95; }
};

// One model and one director go through all the states in turn, so each step starts from what the
// one before left set and the order matters. Each picture gets a new harness, and the inner blocks
// drop the old one before the state changes again.
TEST_F(ShellPicture, TheClosedPanesAndTheOpenPage) {
  // A notched screen at rest: the housing's ink in the middle, nothing beside it.
  {
    auto h = draw("housing.png", 120);
    EXPECT_TRUE(black(h->pixel(440, 10)));
    // x = 580 is 140 right of the centre, beyond the half width of 100 the island was built with,
    // so it must stay see-through.
    EXPECT_LT(h->pixel(440 + 140, 10).a, 0.05);
  }
  // A download's wings widen the island beside the housing.
  vm->setClosedLayout([] {
    ClosedLayout l;
    l.wings.kind = ClosedLayout::Wings::Kind::activity;
    l.wings.activity = shellRenderDownload();
    return l;
  }());
  {
    auto h = draw("download-wings.png", 120);
    // x = 320 is 20 points outside the resting half width of 100, so it can be black only if the
    // island has really widened.
    EXPECT_TRUE(black(h->pixel(440 - 120, 10)));
  }
  // The download layout is still set from the step above, so this is a peek at the same activity.
  // The director judges before the drawing so that its decision is in place when the island is
  // first brought to rest. Nothing is probed here; the check is that the picture gets written.
  vm->peek();
  director->judge();
  draw("download-peek.png", 260);
  // The glance on a fixed clock.
  vm->setClosedLayout(ClosedLayout{});
  director->judge();
  {
    auto h = draw("glance.png", 200);
    EXPECT_TRUE(h->exists(ui::test::byText("Good morning, Ann.")));
    // A body 452 wide about 440 runs from 214 to 666, so x = 220 lies just 6 points inside its
    // left edge. A narrower island would miss it.
    EXPECT_TRUE(black(h->pixel(440 - 220, 20)));  // 452 wide
  }
  // The drop bay: with no Drop or Cloud store at hand, Shelf and Ask Zeruzi.
  director->bayTiles = [] { return ShellSurface::BayTiles{true, true}; };
  // The tiles are provided before the flag goes up and the director judges, so the bay has its
  // tiles when it is chosen.
  vm->dropBay.set(true);
  director->judge();
  {
    auto h = draw("drop-bay.png", 200);
    // 620 wide about 440 runs from 130 to 750, and x = 140 is 10 points inside.
    EXPECT_TRUE(black(h->pixel(440 - 300, 20)));  // 620 wide
    EXPECT_TRUE(h->exists(ui::test::byText("Ask Zeruzi")));
    EXPECT_FALSE(h->exists(ui::test::byText("Keep in Cloud")));
    // A file held over Ask Zeruzi: that tile lights, its neighbour stays dim.
    DropPayload file;
    file.fileURLs = {"file:///tmp/report.pdf"};
    h->dragFiles(ui::test::byText("Ask Zeruzi"), DragEvent::Kind::enter, file);
    h->dragFiles(ui::test::byText("Ask Zeruzi"), DragEvent::Kind::move, file);
    // Gives the highlight 0.3 seconds to come up before the fill is sampled.
    h->advance(0.3);
    h->settle();
    EXPECT_TRUE(h->writePNG(shellRenderArtifact("drop-bay-hot.png")));
    const auto zeruzi = h->get(ui::test::byText("Ask Zeruzi")).frame();
    const auto shelf = h->get(ui::test::byText("Shelf")).frame();
    // Both samples sit 40 left of the label's middle and 6 above its top, so they read the tile's
    // fill rather than its text and differ only in which tile is under the drag. The accepted
    // reds, 0.14 to 0.20 and 0.04 to 0.10, don't overlap, so two tiles lit alike would fail.
    const auto hot = h->pixel(zeruzi.midX() - 40, zeruzi.minY() - 6), cold = h->pixel(shelf.midX() - 40, shelf.minY() - 6);
    EXPECT_NEAR(hot.r, 0.17, 0.03) << "the hot tile's fill";
    EXPECT_NEAR(cold.r, 0.07, 0.03) << "the other tile's";
  }
  // The flag is lowered before the page opens, so the director doesn't judge the page with the bay
  // still asked for.
  vm->dropBay.set(false);
  // The open page surface.
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  vm->open(std::nullopt);
  director->judge();
  // Reports the page's height by hand, 240, which leaves the probes at y = 150 well within the
  // body.
  director->measured(SurfaceMeasurement{"page", 240});
  {
    auto h = draw("page-open.png", 320);
    // 530 wide about 440 runs from 175 to 705. x = 185 is 10 points inside and x = 160, probed
    // next, is 15 outside, so the pair pins the width from both sides.
    EXPECT_TRUE(black(h->pixel(440 - 255, 150)));  // 530 wide
    EXPECT_LT(h->pixel(440 - 280, 150).a, 0.05);
  }
}

TEST_F(ShellPicture, AnIdleIslandOnAScreenWithoutANotchShowsItsHintPill) {
  // A second panel fixture whose model is replaced by one on an external screen's geometry. The
  // grid, modes and loop handed to that model are the ones of the test's own fixture, not those of
  // `external`.
  halvo::test::PanelFixture external;
  external.vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::external()), grid, modes, loop);
  auto d = std::make_unique<ManualFrameDriver>();
  auto* drv = d.get();
  ShellIsland ext(std::move(d), false, 200, 24);
  auto dir = std::make_shared<ShellDirector>(external.vm, ext.model());
  // No frames are stepped here: the island stays as it was built and its state is just delivered
  // once.
  drv->deliver();
  // Set before the root view is built, so its first layout already sees the pill style.
  shell->idleStyle = [] { return ExternalNotchStyle::pill; };
  ui::test::Harness h(View(ShellRootView{external.vm, dir, shell}), Size{880, 60});
  h.settle();
  ASSERT_TRUE(h.writePNG(shellRenderArtifact("hint-pill.png")));
  // 52 × 7 of black at 0.62 near the top, nothing of the body.
  const auto c = h.pixel(440, 4);
  // The accepted alpha, 0.54 to 0.70, is what tells the pill from the body, whose ink would be
  // close to 1. At 52 wide the pill runs from 414 to 466, so the next probe, at x = 470, is 4
  // points past its end, and the one at y = 14 is below it.
  EXPECT_NEAR(c.a, 0.62, 0.08);
  EXPECT_LT(h.pixel(440 + 30, 4).a, 0.05);
  EXPECT_LT(h.pixel(440, 14).a, 0.05);
}

// The island counts as idle only while it is no wider than it rests on its housing
// (housing width - 13.5) and no taller than the housing; then a screen with a notch, or
// the full style, still draws the body.
TEST(IslandLayerRule, TheBodyDrawsOnceTheIslandOutgrowsItsHousing) {
  // With this housing the limits are a width of 190 - 13.5 = 176.5 and a height of 33 + 0.5 =
  // 33.5.
  const IslandHousing housing{190, 33, 10};
  // The first field says whether the screen has a notch. `notched` keeps the pill style on
  // purpose: its case shows that a notch gets the body drawn whatever the idle style asks for.
  const ExternalIdle pill{false, ExternalNotchStyle::pill}, hidden{false, ExternalNotchStyle::hidden},
      full{false, ExternalNotchStyle::full}, notched{true, ExternalNotchStyle::pill};
  // Sets just what the rule is tested on and leaves the rest of the frame at its defaults. The
  // radius goes to one side circle, which is enough to have the body drawn.
  const auto frame = [](double width, double bodyHeight, double sideRadius = 0) {
    IslandFrame f;
    f.width = width;
    f.bodyHeight = bodyHeight;
    f.sides[1].radius = sideRadius;
    return f;
  };
  // The cases come in pairs around each limit, and a value exactly on it still counts as idle:
  // 176.5 against 176.6, 33.5 against 33.6, 0.4 against 0.5. For a housing 10 wide the subtraction
  // would give -3.5, yet a width of 0.5 is idle and 0.6 is not, so the width limit never falls
  // below 0.5. That floor takes over below 14, since 14 - 13.5 = 0.5.
  const struct {
    const char* what;
    IslandFrame frame;
    IslandHousing housing;
    ExternalIdle idle;
    bool drawn;
  } cases[] = {
      {"resting on the housing", frame(176, 33), housing, pill, false},
      {"at housing width - 13.5", frame(176.5, 33), housing, hidden, false},
      {"just past it", frame(176.6, 33), housing, pill, true},
      {"a sliver wider than the pill but idle-sized", frame(120, 20), housing, pill, false},
      {"taller than the housing + 0.5", frame(176, 33.6), housing, pill, true},
      {"at the housing + 0.5", frame(176, 33.5), housing, pill, false},
      {"a side circle above 0.4", frame(176, 33, 0.5), housing, hidden, true},
      {"a side circle of 0.4", frame(176, 33, 0.4), housing, hidden, false},
      {"on a notched screen", frame(176, 33), housing, notched, true},
      {"in the full style", frame(176, 33), housing, full, true},
      {"a housing narrower than 14, any width", frame(0.6, 5), IslandHousing{10, 33, 5}, hidden, true},
      {"a housing narrower than 14, no width", frame(0.5, 5), IslandHousing{10, 33, 5}, hidden, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IslandLayer::drawn(c.frame, c.housing, c.idle), c.drawn) << c.what;
}

// Under a look other than classic the drawn body gets its glass: clear ink with no
// shoulder left, none at all while the island is no taller than the housing + 1, else a
// solid band to the housing (37 at least) fading out 26 points lower.
TEST(IslandLayerRule, TheCanvasInkOverTheGlassBody) {
  const auto frame = [](double shoulder, double height, double housingHeight, bool empty = false) {
    IslandFrame f;
    f.isEmpty = empty;
    f.shoulder = shoulder;
    f.height = height;
    f.housingHeight = housingHeight;
    return f;
  };
  const auto all = IslandCanvas::Parts::all(), sweep = IslandCanvas::Parts::sweep();
  const LookStyle classic{}, frosted{LookStyle::Kind::frosted, false};
  using Ink = IslandCanvas::Ink;
  // No value means no glass ink at all, which is a different answer from Ink::clear(). A band
  // starts at the larger of 37 and the housing height and ends 26 later: 32 gives 37 to 63, 44
  // gives 44 to 70. A height that is not a number falls back to 37 instead of spreading into the
  // band. A shoulder of 0.05 already counts as gone, and a height of 33 over a housing of 32 is
  // still too low for a band.
  const struct {
    const char* what;
    IslandFrame frame;
    IslandCanvas::Parts parts;
    LookStyle look;
    std::optional<Ink> ink;
  } cases[] = {
      {"the classic look", frame(0, 200, 32), all, classic, std::nullopt},
      {"a layer without the body", frame(0, 200, 32), sweep, frosted, std::nullopt},
      {"an empty frame", frame(0, 200, 32, true), all, frosted, std::nullopt},
      {"no shoulder", frame(0.05, 200, 32), all, frosted, Ink::clear()},
      {"a shoulder, no taller than the housing + 1", frame(7, 33, 32), all, frosted, std::nullopt},
      {"a shoulder, taller, a low housing", frame(7, 40, 32), all, frosted, Ink::band(37, 63)},
      {"a shoulder, taller, a deep housing", frame(3, 80, 44), all, frosted, Ink::band(44, 70)},
      {"a housing height not finite", frame(3, 80, NAN), all, frosted, Ink::band(37, 63)},
  };
  for (const auto& c : cases) EXPECT_EQ(IslandLayer::glassInk(c.frame, c.parts, c.look), c.ink) << c.what;
}

// ---- The glance

using std::chrono::hours;
using std::chrono::minutes;

// Locale and zone are fixed, so the expected words don't depend on the machine that runs the
// tests.
const GridCalendar kGlanceUtc{"en_US", "UTC"};
// Thursday 1 January 2026, 09:00 UTC.
const Date kGlanceNine = Date{} + std::chrono::seconds(1767258000);

TEST(GlanceWords, TheGreetingFollowsTheHourAndTheFirstName) {
  // The hours stand on both sides of each change: 4 and 5, 11 and 12, 16 and 17, with 0 and 23 for
  // the ends of the day. Without a name the comma goes too, and the closing mark stays.
  const struct {
    int hour;
    std::optional<std::string> name;
    std::string words;
  } cases[] = {
      {0, "Ann", "Still up, Ann?"},        {4, std::nullopt, "Still up?"},   {5, "Ann", "Good morning, Ann."},
      {11, std::nullopt, "Good morning."}, {12, "Ann", "Good afternoon, Ann."}, {16, std::nullopt, "Good afternoon."},
      {17, "Ann", "Good evening, Ann."},   {23, std::nullopt, "Good evening."},
  };
  for (const auto& c : cases) EXPECT_EQ(greetingWords(c.hour, c.name), c.words) << c.hour;
  // A first word of a single character is taken as an initial and gives no name, so the greeting
  // goes without one. Length is counted in characters as seen: an E with a combining accent is two
  // code points but still one character, while the same accent in a longer name is kept.
  const struct {
    std::string full;
    std::optional<std::string> first;
  } names[] = {{"Ann Lee", "Ann"},
               {"  Ann   Lee ", "Ann"},
               {"J Smith", std::nullopt},
               {"", std::nullopt},
               {"   ", std::nullopt},
               // White space of every width splits; a letter and its accent are one character.
               {"\u5c71\u7530\u3000\u592a\u90ce", "\u5c71\u7530"},
               {"Ann\u00a0Lee", "Ann"},
               {"E\u0301 Smith", std::nullopt},
               {"Jo\u0301 Smith", "Jo\u0301"}};
  for (const auto& n : names) EXPECT_EQ(greetingName(n.full), n.first) << "'" << n.full << "'";
}

// The order of the events is kept as given, which the case of two equal starts relies on.
GlanceFacts glanceGranted(std::vector<GlanceFacts::Event> events) {
  GlanceFacts f;
  f.calendarAccess = GlanceFacts::Access::granted;
  f.events = std::move(events);
  return f;
}

TEST(GlanceWords, TheNextMeetingIsToldByItsDayInTheCalendarsWords) {
  // Runs from 8:30 to 9:15, so at nine it has begun but not ended.
  const GlanceFacts::Event standup{"Standup", kGlanceNine - minutes(30), kGlanceNine + minutes(15)};
  const GlanceFacts::Event ended{"Breakfast", kGlanceNine - hours(2), kGlanceNine - hours(1)};
  const GlanceFacts::Event review{"Review", kGlanceNine + hours(5), kGlanceNine + hours(6)};
  const GlanceFacts::Event sync{"Sync", kGlanceNine + hours(5), kGlanceNine + hours(6)};
  const GlanceFacts::Event tomorrow{"Planning", kGlanceNine + hours(24), kGlanceNine + hours(25)};
  // 49 hours after Thursday at nine is Saturday at ten, the first of these days that is told by
  // its weekday.
  const GlanceFacts::Event saturday{"Offsite", kGlanceNine + hours(48 + 1), kGlanceNine + hours(48 + 3)};
  // The first case lists the later meeting first, so the choice must go by start time and not by
  // place in the list. The last two leave a meeting in the list and change just the access, which
  // shows that access is decided before any event is looked at.
  const struct {
    const char* what;
    GlanceFacts facts;
    std::string words;
  } cases[] = {
      {"a meeting in progress still counts", glanceGranted({review, standup}), "Standup at 8:30 AM."},
      {"an ended one is skipped", glanceGranted({ended, review}), "Review at 2:00 PM."},
      {"only ended ones", glanceGranted({ended}), "Nothing else on your calendar today."},
      {"equal starts: the first listed", glanceGranted({sync, review}), "Sync at 2:00 PM."},
      {"tomorrow", glanceGranted({tomorrow}), "Planning tomorrow at 9:00 AM."},
      {"the day after: its weekday", glanceGranted({saturday}), "Offsite Saturday at 10:00 AM."},
      {"not connected, whatever is listed", [&] {
         auto f = glanceGranted({review});
         f.calendarAccess = GlanceFacts::Access::unknown;
         return f;
       }(),
       "Your calendar isn't connected yet."},
      {"refused, whatever is listed", [&] {
         auto f = glanceGranted({review});
         f.calendarAccess = GlanceFacts::Access::denied;
         return f;
       }(),
       "Halvo can't see your calendars."},
  };
  for (const auto& c : cases) EXPECT_EQ(nextMeetingWords(c.facts, kGlanceNine, kGlanceUtc), c.words) << c.what;
  // The time is the locale's short style, not a fixed twelve-hour clock.
  EXPECT_EQ(nextMeetingWords(glanceGranted({review}), kGlanceNine, GridCalendar{"de_DE", "UTC"}), "Review at 14:00.");
}

TEST(GlanceWords, TheSkyMarkFollowsTheWeatherCodeByDayAndNight) {
  // Day and night matter for codes 0 to 3 only; 45 and 48 give the same cloud either way. 44,
  // right beside 45, gives rain, so the cloud belongs to those exact codes rather than to a range
  // around them.
  const struct {
    int code;
    bool day;
    Glyph glyph;
  } cases[] = {{0, true, Glyph::sun},   {1, false, Glyph::moon},       {2, true, Glyph::cloudSun}, {3, false, Glyph::cloudMoon},
               {45, true, Glyph::cloud}, {48, false, Glyph::cloud},    {44, true, Glyph::rain},    {61, true, Glyph::rain},
               {95, false, Glyph::rain}};
  for (const auto& c : cases) EXPECT_EQ(glanceSkyGlyph(c.code, c.day), c.glyph) << c.code << (c.day ? " day" : " night");
}

// Draws the glance pane alone, with no island or director. The provider reads `facts` through the
// fixture each time it is called, so a test fills them in before it draws.
struct GlanceDrawn : ::testing::Test {
  platform::ManualClock wall{kGlanceNine};
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  GlanceFacts facts;
  GlanceDrawn() {
    shell->clock = &wall;
    shell->glance = [this] { return facts; };
  }
  // Returns the harness without settling it or moving its time, because the entrance test has to
  // step through the delays from zero. The pane is 452 wide, which puts its middle, and that of
  // the 200 wide housing, at x = 226.
  std::unique_ptr<ui::test::Harness> draw(FocusIn::Change arrival = FocusIn::Change::first) {
    IslandHousing housing;
    housing.width = 200;
    housing.height = 32;
    return std::make_unique<ui::test::Harness>(View(GlancePane{housing, 452, arrival, shell}).background(Color::black()), Size{452, 140});
  }
};

TEST_F(GlanceDrawn, TheSkyAndPowerPiecesDrawTheirMarks) {
  facts.firstName = "Ann";
  facts.sky = GlanceFacts::Sky{21, 0, true};
  facts.batteryPercent = 5;
  facts.charging = true;
  auto h = draw();
  h->settle();
  // Long enough for the entrances to finish, so the picture shows the pieces in full.
  h->advance(1.5);
  h->settle();
  EXPECT_TRUE(h->writePNG(halvo::test::shellArtifact("glance-sky-charging.png")));
  EXPECT_TRUE(h->exists(ui::test::byText("21\u00B0")));
  EXPECT_TRUE(h->exists(ui::test::byText("5%")));
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("\u26A1"))) << "the bolt is a mark, not a character";
  const auto marks = h->findAll(ui::test::byType<GlyphDrawing>());
  // An assertion that ends the test, since the lines below index both marks and would read past
  // the end if one were not found.
  ASSERT_EQ(marks.size(), 2u) << "the sun and the bolt";
  for (const auto& m : marks) EXPECT_TRUE(m.isHidden());
  const auto sun = marks[0].frame(), bolt = marks[1].frame();
  EXPECT_LT(sun.midX(), 226) << "the sky stands left of the notch";
  EXPECT_GT(bolt.midX(), 226) << "the power right of it";
  EXPECT_NEAR(bolt.width(), 7.7, 0.5);
}

// The facts are left at their defaults. The same 1.5 seconds pass as in the test above, so a piece
// that merely came in late would still be caught.
TEST_F(GlanceDrawn, WithoutWeatherOrBatteryNeitherPieceShows) {
  auto h = draw();
  h->settle();
  h->advance(1.5);
  h->settle();
  EXPECT_TRUE(h->findAll(ui::test::byType<GlyphDrawing>()).empty());
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("%")));
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("\u00B0")));
}

TEST_F(GlanceDrawn, TheMeetingLineEntersJustAfterTheGreeting) {
  facts.firstName = "Ann";
  // Each row gives the delay before the greeting starts for one kind of arrival. For the first,
  // the opacity is read at 0.042, before the 0.052 delay, and again at 0.067, 0.015 after it.
  const struct {
    FocusIn::Change arrival;
    double greeting;
  } cases[] = {{FocusIn::Change::first, 0.052}, {FocusIn::Change::growing, 0.112}, {FocusIn::Change::shrinking, 0.082}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.arrival));
    // A new harness for every arrival, so its time starts from zero again.
    auto h = draw(c.arrival);
    h->settle();
    // Each greeting that carries a name has it after a comma, the late-night one included, so this
    // finds the line at any hour.
    const auto greeting = ui::test::byTextContaining(", Ann");  // the hour is the local one
    const auto meeting = ui::test::byText("Your calendar isn't connected yet.");
    h->advance(c.greeting - 0.01);
    h->settle();
    EXPECT_EQ(h->get(greeting).opacity(), 0) << "before its delay";
    h->advance(0.025);  // past the greeting's delay, before the meeting line's
    h->settle();
    EXPECT_GT(h->get(greeting).opacity(), 0);
    // Still exactly zero 0.015 seconds after the greeting's delay, so the two lines can't share
    // one delay.
    EXPECT_EQ(h->get(meeting).opacity(), 0);
    h->advance(1.5);
    h->settle();
    EXPECT_NEAR(h->get(meeting).opacity(), 1, 1e-3);
  }
}

}  // namespace
}  // namespace halvo
