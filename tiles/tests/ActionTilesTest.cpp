// The tiles with one-tap actions or live state: agents (allow, deny, the waiting count),
// audio output (switch to the next), battery (low colouring, health rows), calendar (rows
// by size, Join's window, amber within ten minutes) and code hosting (CI summary); with a
// picture of each at every face size and empty.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "kit/controls/KitHover.hpp"
#include "tiles/AgentsTile.hpp"
#include "tiles/AudioOutTile.hpp"
#include "tiles/BatteryTile.hpp"
#include "tiles/CalendarTile.hpp"
#include "tiles/CodeHostingTile.hpp"
#include "tiles/Stage.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/tests/TilePictures.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "tiles/tests/TileZone.hpp"

using namespace halvo;
using Event = MeetingManager::EventInfo;
using CI = CodeHostMonitor::CIState;

namespace {

using tilepictures::picture;

// Whether any pixel of the node is amber rather than grey ink.
bool amberIn(ui::test::Harness& h, const ui::NodeRef& n) {
  // Scans the node's frame in one-point steps and stops at the first amber pixel. Grey has equal
  // channels, so its red minus blue is 0, while amber has much more red than blue; the 0.3 margin
  // leaves room for a slightly tinted grey. One amber pixel is enough, so the frame passed in must
  // not overlap amber that belongs to something else.
  const auto f = n.frame();
  for (double y = f.origin.y; y < f.origin.y + f.size.height; y += 1)
    for (double x = f.origin.x; x < f.origin.x + f.size.width; x += 1) {
      const auto p = h.pixel(x, y);
      if (p.r - p.b > 0.3) return true;
    }
  return false;
}

// Tool and summary are fixed because the tests tell requests apart by id and repository. The
// transcript is left unset, so such a request belongs to no session until a test fills it in.
PendingApproval approval(const std::string& id, const std::string& repo, AgentKind agent = AgentKind::zeruziCode) {
  PendingApproval p;
  p.id = id;
  p.tool = "Bash";
  p.summary = "npm test";
  p.repo = repo;
  p.agent = agent;
  return p;
}

// Sets no terminal target, so a test that wants a jump button has to add one itself.
AgentSession session(const std::string& id, const std::string& repo, AgentStatus status, AgentKind agent = AgentKind::codex) {
  AgentSession s;
  s.id = id;
  s.repo = repo;
  s.status = status;
  s.agent = agent;
  return s;
}

TEST(AgentsTile, SummariesWideFacesAndSessionLines) {
  using Kind = StatusDot::Kind;
  // Two requests share a repository, so the count and the names differ: 3 requests, but only two
  // repositories in the text.
  const std::vector<PendingApproval> three{approval("1", "api"), approval("2", "api"), approval("3", "web")};
  const auto waiting = AgentsTileFace::summary(three, {});
  EXPECT_EQ(waiting, (AgentsTileFace::Summary{Kind::waiting, 3, "waiting", "api \u00b7 web"})) << "a repository named once";
  // The wide face carries the first request whole and the rest as a number: 3 waiting less the one
  // shown leaves 2.
  EXPECT_EQ(AgentsTileFace::wide(three, {}), AgentsTileFace::Wide(AgentsTileFace::Pending{three[0], 2}));

  std::vector<AgentSession> five;
  // Five sessions are more than the wide face has lines for, so its list is cut to 2 while the
  // summary still speaks of sessions in the plural.
  for (int i = 0; i < 5; ++i) five.push_back(session("s" + std::to_string(i), "r" + std::to_string(i), AgentStatus::idle));
  EXPECT_EQ(AgentsTileFace::summary({}, five).label, "sessions");
  EXPECT_EQ(std::get<AgentsTileFace::Sessions>(AgentsTileFace::wide({}, five)).list.size(), 2u);
  // A count of 1 takes the singular "session"; both 5 above and 0 below take the plural.
  const std::vector<AgentSession> one{session("s", "api", AgentStatus::waiting)};
  EXPECT_EQ(AgentsTileFace::summary({}, one), (AgentsTileFace::Summary{Kind::idle, 1, "session", "api"}))
      << "a waiting session alone keeps the dot idle";
  // With nothing to name, the detail is absent rather than an empty text.
  EXPECT_EQ(AgentsTileFace::summary({}, {}), (AgentsTileFace::Summary{Kind::idle, 0, "sessions", std::nullopt}));
  EXPECT_EQ(AgentsTileFace::wide({}, {}), AgentsTileFace::Wide(AgentsTileFace::Empty{}));

  // The request is tied to the session through its transcript, "t1", which equals the session's
  // id. The request's own id, "9", plays no part, and sharing the repository is not what this case
  // sets up. The session's status is running, so the word "waiting" can only come from the
  // request.
  auto asked = approval("9", "api");
  asked.transcript = "t1";
  const auto running = session("t1", "api", AgentStatus::running);
  EXPECT_EQ(AgentsTileFace::line(running, {asked}), (AgentsTileFace::SessionLine{Kind::waiting, "api \u00b7 codex", "waiting"}))
      << "a session its pending request names is waiting";
  // The same session without the request falls back to its own status.
  EXPECT_EQ(AgentsTileFace::line(running, {}).word, "running");
  // The first appearance sets the place, so b stays ahead of a; a sorted set would give a, b and
  // shuffle the repositories in the summary.
  EXPECT_EQ(uniqueInOrder({"b", "a", "b"}), (std::vector<std::string>{"b", "a"}));
}

TEST(AgentsTile, AllowAndDenyTheFirstRequest) {
  // The content below only reports a decision through its callback. Nothing here takes the decided
  // request off the list, so the tap on Deny still meets request 1 and both entries carry that id.
  std::vector<std::pair<std::string, bool>> decided;
  AgentsTileContent c{{2, 1}, {approval("1", "api"), approval("2", "api"), approval("3", "web")}, {},
                      [&](const std::string& id, bool allow) { decided.emplace_back(id, allow); }, {}, {}};
  auto h = picture(ui::View(c), {2, 1}, "agents-pending");
  // The same arithmetic as the wide summary: three pending, one of them drawn with its buttons,
  // two left over.
  EXPECT_TRUE(h->exists(ui::test::byText("2 more waiting")));
  h->tap(ui::test::byText("Allow"));
  h->tap(ui::test::byText("Deny"));
  EXPECT_EQ(decided, (std::vector<std::pair<std::string, bool>>{{"1", true}, {"1", false}}));
  // The one-cell face is given the same three requests but no callbacks, and shows the count and
  // its word.
  auto unit = picture(ui::View(AgentsTileContent{{1, 1}, c.pending, {}, {}, {}, {}}), {1, 1}, "agents-pending");
  EXPECT_TRUE(unit->exists(ui::test::byText("waiting")));
  EXPECT_TRUE(unit->exists(ui::test::byText("3")));
}

TEST(AudioOutTile, PairsAndSwitching) {
  using D = AudioSwitcherStore::AudioDevice;
  const std::vector<D> outs{{1, "Speakers"}, {2, "Headset"}};
  // The pair is the current device and the one a click switches to. With 1 as the default, the
  // next in the list is 2.
  EXPECT_EQ(AudioOutTile::outputPair(outs, 1), (AudioOutTile::OutputPair{outs[0], outs[1]}));
  // Id 7 matches no output, so there is no current device to name, yet the first output is still
  // offered and a click has somewhere to go.
  EXPECT_EQ(AudioOutTile::outputPair(outs, 7), (AudioOutTile::OutputPair{std::nullopt, outs[0]})) << "an unknown default";
  // With one output there is nothing to switch to, so the second half of the pair is absent; the
  // tile's "only output" text further down is this case on screen.
  EXPECT_EQ(AudioOutTile::outputPair({outs[0]}, 1), (AudioOutTile::OutputPair{outs[0], std::nullopt}));
  EXPECT_EQ(AudioOutTile::deviceName(3, {{3, ""}}), std::nullopt);

  // A sound server in memory: the tile reads it as it appears and switches through it.
  struct Server {
    std::vector<D> outputs;
    std::uint32_t current = 1;
  };
  // Held by a shared pointer that the backend's functions copy, so they and the test look at one
  // server. The test can change its outputs later and the next read through the store finds the
  // change.
  auto server = std::make_shared<Server>(Server{outs, 1});
  AudioSwitcherStore::Backend backend;
  backend.outputs = [server] { return server->outputs; };
  // The one input has id 9, the id the default input reports below; the two have to match for the
  // small face to name the microphone.
  backend.inputs = [] { return std::vector<D>{{9, "Webcam"}}; };
  backend.defaultOutput = [server] { return server->current; };
  backend.defaultInput = [] { return 9u; };
  // Writes the id to the field that the default output is read from, so a read after the switch
  // gives the new device, just as a real sound server would.
  backend.setOutput = [server](std::uint32_t id) {
    server->current = id;
    return 0;
  };
  auto store = std::make_shared<AudioSwitcherStore>(backend);
  int haptics = 0;
  // With hover haptics switched off, the counter must stay at 0 through the whole press. The
  // second hook counts calls, so a tile that ignored the setting would be caught.
  KitHooks::hoverHapticsEnabled = [] { return false; };
  KitHooks::perform = [&](bool) { ++haptics; };
  auto h = picture(ui::View(AudioOutTile{{2, 1}, store}), {2, 1}, "audio");
  // The tile on screen is registered with the store as its one watcher; the harness has to stay
  // alive for this to hold.
  EXPECT_EQ(store->watchers(), 1);
  EXPECT_TRUE(h->get(ui::test::byLabel("Make Headset the output")));
  // Before the tap Speakers is current and Headset is next. After it Headset is current and last
  // in the list, so the next device wraps round to Speakers, which the label then names.
  h->tap(ui::test::byLabel("Make Headset the output"));
  h->settle();
  EXPECT_EQ(store->defaultOutput.peek(), 2u);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Make Speakers the output"))) << "clicks alternate the first two";
  EXPECT_EQ(haptics, 0) << "hover haptics off: none";
  // The hooks are shared by the whole process and the second one refers to this test's local
  // counter. Left in place, a hover in a later test would write to a variable that no longer
  // exists.
  KitHooks::hoverHapticsEnabled = nullptr;
  KitHooks::perform = nullptr;
  auto unit = picture(ui::View(AudioOutTile{{1, 1}, store}), {1, 1}, "audio");
  EXPECT_TRUE(unit->exists(ui::test::byText("Mic: Webcam")));
  // Headset is the current output since the tap, so removing Speakers leaves a list that holds the
  // current device and nothing else. The tile made next finds this when it reads the store on
  // appearing.
  server->outputs = {{2, "Headset"}};
  auto only = picture(ui::View(AudioOutTile{{2, 1}, store}), {2, 1}, "");
  EXPECT_TRUE(only->exists(ui::test::byText("The only output right now")));
  // A store made without a backend has no devices to report, which gives the pictures of the empty
  // faces.
  auto empty = std::make_shared<AudioSwitcherStore>();
  for (const auto s : {TileSize{1, 1}, TileSize{2, 1}}) picture(ui::View(AudioOutTile{s, empty}), s, "audio-empty");
}

TEST(BatteryTile, ReadingsAndLowColouring) {
  // The slower, fuller reading that the live percentage is laid over. Its 77 is unlike the other
  // percentages in the table, so a case that shows 77 must have taken it from here.
  BatteryHealthStore::BatteryInfo info;
  info.hasBattery = true;
  info.chargePercent = 77;
  info.chargingState = "On battery";
  info.timeRemaining = "1:20";
  // Each case pairs a live percentage with the charging flag. 15 is low on battery but not while
  // charging, and 20 is already not low, so the limit excludes 20 itself. With no live percentage
  // the 77 from the info is used, and 140 is held to 100. The charging flag alone turns "left"
  // into "to full", even though the info says it is on battery.
  struct Case {
    std::optional<int> percent;
    bool charging;
    int shown;
    bool low;
    const char* time;
  } cases[] = {{15, false, 15, true, "1:20 left"}, {15, true, 15, false, "1:20 to full"}, {20, false, 20, false, "1:20 left"},
               {std::nullopt, false, 77, false, "1:20 left"}, {140, false, 100, false, "1:20 left"}};
  for (const auto& c : cases) {
    const auto r = BatteryFace::reading(c.percent, c.charging, info);
    // Stops the test here if there is no reading, since the lines below dereference it.
    ASSERT_TRUE(r);
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(r->percent, c.shown);
    EXPECT_EQ(r->low(), c.low);
    EXPECT_EQ(r->timeLine, c.time);
  }
  EXPECT_EQ(BatteryFace::timeLine(std::string(""), false), std::nullopt);
  // An info left at its defaults reports no battery, and without a live percentage there is no
  // reading at all. A live percentage is enough to make one, with its state taken from the
  // charging flag.
  BatteryHealthStore::BatteryInfo desktop;
  EXPECT_EQ(BatteryFace::reading(std::nullopt, false, desktop), std::nullopt);
  EXPECT_EQ(BatteryFace::reading(50, true, desktop)->state, "Charging");

  // Neither store has been given a reading or a reader yet, so this loop has to run before both
  // are filled in below.
  auto power = std::make_shared<PowerMonitor>();
  auto health = std::make_shared<BatteryHealthStore>();
  for (const auto s : {TileSize{1, 1}, TileSize{2, 1}}) {
    auto h = picture(ui::View(BatteryTile{s, power, health}), s, "battery-empty");
    EXPECT_TRUE(h->exists(ui::test::byText("No battery on this Mac")));
  }
  int reads = 0;
  // Counts its calls, so the test can tell that showing the tile led to a fresh read. It starts
  // from the info above, adds the two health figures the rows display, and drops the remaining
  // time so that the low colour has to land on the state text.
  health->reader = [&] {
    ++reads;
    BatteryHealthStore::BatteryInfo i = info;
    i.healthPercent = 87;
    i.cycleCount = 412;
    i.timeRemaining = std::nullopt;
    return i;
  };
  // The live 15 takes precedence over the 77 in the info, and that is what makes the battery low
  // here and the state text amber.
  power->batteryPercent = 15;
  auto wide = picture(ui::View(BatteryTile{{2, 1}, power, health}), {2, 1}, "battery");
  EXPECT_GE(reads, 1) << "shown: the battery is read again";
  EXPECT_TRUE(wide->exists(ui::test::byText("87%")));
  EXPECT_TRUE(wide->exists(ui::test::byText("412")));
  // Only this text's own frame is searched, so amber elsewhere on the tile, such as in the charge
  // itself, cannot satisfy the check.
  const auto state = wide->get(ui::test::byText("On battery"));
  EXPECT_TRUE(amberIn(*wide, state)) << "no time line: the state is amber";
  picture(ui::View(BatteryTile{{1, 1}, power, health}), {1, 1}, "battery");
}

TEST(CalendarTile, RowsDurationsAndJoinWindow) {
  // Width does not set the limit alone in proportion: two cells give 3 rows, four give 4, and a
  // single cell gives 1.
  EXPECT_EQ(CalendarFace::rowLimit({2, 1}), 3);
  EXPECT_EQ(CalendarFace::rowLimit({4, 1}), 4);
  EXPECT_EQ(CalendarFace::rowLimit({1, 1}), 1);
  // Times are plain seconds. The first two stand for today's events and the third, at 90,000 s or
  // 25 hours, for one on the following day.
  const Event a{"a", "A", 100, 200, std::nullopt, {}, false}, b{"b", "B", 300, 400, std::nullopt, {}, false};
  const Event t{"t", "T", 90'000, 91'000, std::nullopt, {}, false};
  // Today's events come first and the limit cuts them: with room for one row, b is dropped and the
  // later event is not considered. The flag in a row is true only where the later event stands in
  // because today has none, as in the next check.
  EXPECT_EQ(CalendarFace::rows({a, b}, t, 1), (std::vector<CalendarFace::Row>{{a, false}}));
  EXPECT_EQ(CalendarFace::rows({}, t, 3), (std::vector<CalendarFace::Row>{{t, true}}));
  EXPECT_TRUE(CalendarFace::rows({}, std::nullopt, 3).empty());
  // A limit of 0 gives no rows even with events at hand.
  EXPECT_TRUE(CalendarFace::rows({a}, t, 0).empty());
  // The function takes a start and an end in seconds, so each span is multiplied by 60. 90 minutes
  // split into 1h 30m, and an exact hour leaves out the minutes.
  struct Span {
    double minutes;
    const char* text;
  } spans[] = {{90, "1h 30m"}, {60, "1h"}, {45, "45m"}, {0.5, ""}};
  for (const auto& s : spans) EXPECT_EQ(CalendarFace::durationText(0, s.minutes * 60), s.text);
  EXPECT_EQ(CalendarFace::clockText(-1, 0), "");
  EXPECT_EQ(CalendarFace::clockText(NAN, 0), "");
  // Noon UTC on Saturday 2 January 2027: the same day in every zone the tests run in.
  struct Day {
    // The locale is passed in, so the expected order of day and month does not depend on the
    // settings of the machine that runs the test.
    const char* locale;
    const char* text;
  } days[] = {{"en_US", "Sat, Jan 2"}, {"en_GB", "Sat, 2 Jan"}, {"de_DE", "Sa., 2. Jan."}, {"fr_FR", "sam. 2 janv."}};
  for (const auto& d : days) EXPECT_EQ(CalendarFace::dayText(1'798'891'200, d.locale), d.text) << d.locale;

  // A half-hour meeting with a link. 90 s ahead Join shows and 150 s ahead it does not, so the
  // window opens between the two. It stays open during the meeting up to 11,799 and closes at
  // 11,800, the end itself being outside.
  Event meet{"m", "Standup", 10'000, 11'800, std::string("https://meet.example/abc"), {}, false};
  EXPECT_TRUE(CalendarFace::showsJoin({meet, false}, 10'000 - 90));
  EXPECT_FALSE(CalendarFace::showsJoin({meet, false}, 10'000 - 150));
  EXPECT_TRUE(CalendarFace::showsJoin({meet, false}, 11'799));
  EXPECT_FALSE(CalendarFace::showsJoin({meet, false}, 11'800));
  // The flag marks a row for a later day. Such a row offers no Join, even at an instant that would
  // otherwise be inside the window.
  EXPECT_FALSE(CalendarFace::showsJoin({meet, true}, 10'000));
}

// The harness's wall clock starts at 2026-01-01T00:00:00Z; events are placed from there.

// The clock of an event's day in a zone that changes its clocks: a reading the spring
// change skips shows the change-over, the next time that exists; one the autumn change
// reads twice shows the first of the two.
TEST(CalendarTile, TheClockOnADayTheClocksChange) {
  // The formatter takes its default zone once per process: let it take the process's own,
  // so the tests after this one are not left in Berlin.
  (void)MeetingReading::shortTime(0);
  // A named local, so the zone lasts until the test ends; a temporary would be destroyed at the
  // end of its own statement.
  const halvo::tiletest::TileZone zone("Europe/Berlin");
  using namespace std::chrono;
  // Builds the expected instants from the calendar date in UTC, without the local zone rules, so
  // the expectations cannot share an error with the conversion under test.
  const auto utc = [](year_month_day day, int hour, int minute) {
    return static_cast<double>(duration_cast<seconds>((sys_days(day) + hours(hour) + minutes(minute)).time_since_epoch()).count());
  };
  // Berlin went forward at 01:00 UTC on 29 March 2026 (02:00 became 03:00) and goes back
  // at 01:00 UTC on 25 October 2026 (03:00 becomes 02:00).
  const double spring = utc(2026y / March / 29, 10, 0), autumn = utc(2026y / October / 25, 11, 0);
  struct Case {
    const char* what;
    // The clock reading in minutes after midnight, an instant on the day it belongs to, and the
    // instant it should stand for.
    double minutes, on, shows;
  };
  // Adding the minutes to midnight is not enough on these days. In spring midnight is 23:00 UTC
  // the day before, so 210 minutes would give 02:30 UTC, an hour after the right 01:30. In autumn
  // midnight is 22:00 UTC, so 180 minutes would give 01:00 UTC, an hour before the right 02:00.
  // For 02:30 in autumn the first reading is still two hours ahead of UTC, hence 00:30.
  const Case cases[] = {
      {"01:59, before the gap", 119, spring, utc(2026y / March / 29, 0, 59)},
      {"02:00, the gap's start", 120, spring, utc(2026y / March / 29, 1, 0)},
      {"02:30, in the gap", 150, spring, utc(2026y / March / 29, 1, 0)},
      {"02:59, the gap's last minute", 179, spring, utc(2026y / March / 29, 1, 0)},
      {"03:30, after the gap", 210, spring, utc(2026y / March / 29, 1, 30)},
      {"02:30, read twice", 150, autumn, utc(2026y / October / 25, 0, 30)},
      {"03:00, after the repeat", 180, autumn, utc(2026y / October / 25, 2, 0)},
  };
  for (const auto& c : cases) {
    const auto at = CalendarFace::clockInstant(c.minutes, c.on);
    ASSERT_TRUE(at) << c.what;
    EXPECT_EQ(*at, c.shows) << c.what << ": " << (*at - c.shows) / 60 << " min off";
    // The text must come from the same instant, so a skipped 02:30 reads as 03:00 on the tile
    // rather than as a time that never occurred.
    EXPECT_EQ(CalendarFace::clockText(c.minutes, c.on), MeetingReading::shortTime(c.shows)) << c.what;
  }
}

TEST(CalendarTile, FacesJoinAndAmber) {
  const double t0 = 1'767'225'600;
  auto meetings = std::make_shared<MeetingManager>();
  meetings->calendarAccess = MeetingManager::CalendarAccess::granted;
  std::vector<std::string> opened;
  // Records the address in place of opening it, so the tap on Join can be checked by what it would
  // have opened.
  meetings->openURL = [&](const std::string& url) { opened.push_back(url); };
  for (const auto s : {TileSize{1, 1}, TileSize{2, 1}, TileSize{1, 2}, TileSize{2, 2}, TileSize{4, 1}})
    picture(ui::View(CalendarTile{s, meetings, {}}), s, "calendar-empty");
  // Placed from the harness's start: Standup begins in 90 s, inside the Join window and the amber
  // range, and the others an hour or more ahead. The all-day event covers the whole day, including
  // now. Without it four timed events remain, one more than the 2×1 face has rows for.
  meetings->upcomingEvents = std::vector<Event>{
      {"1", "Standup", t0 + 90, t0 + 1890, std::string("https://meet.example/abc"), ui::Color::rgb255(90, 160, 240), false},
      {"2", "Design review", t0 + 3600, t0 + 7200, std::nullopt, ui::Color::rgb255(240, 120, 90), false},
      {"3", "Lunch", t0 + 4 * 3600, t0 + 5 * 3600, std::nullopt, ui::Color::rgb255(120, 200, 120), false},
      {"4", "Offsite", t0, t0 + 86400, std::nullopt, {}, true},
      {"5", "1:1", t0 + 6 * 3600, t0 + 6.5 * 3600, std::nullopt, ui::Color::rgb255(200, 150, 240), false}};
  for (const auto s : {TileSize{1, 1}, TileSize{2, 1}, TileSize{1, 2}, TileSize{2, 2}, TileSize{4, 1}}) {
    auto h = picture(ui::View(CalendarTile{s, meetings, {}}), s, "calendar");
    EXPECT_FALSE(h->exists(ui::test::byText("Offsite"))) << "an all-day event never shows";
  }
  auto wide = picture(ui::View(CalendarTile{{2, 1}, meetings, {}}), {2, 1}, "");
  EXPECT_TRUE(wide->exists(ui::test::byText("Lunch")));
  EXPECT_FALSE(wide->exists(ui::test::byText("1:1"))) << "three rows at 2×1";
  auto list = picture(ui::View(CalendarTile{{2, 2}, meetings, {}}), {2, 2}, "");
  // Only Standup has a link and is near enough, so there is one Join to hit and one address to
  // expect.
  list->tap(ui::test::byText("Join"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://meet.example/abc"}));
  auto chips = picture(ui::View(CalendarTile{{3, 1}, meetings, {}}), {3, 1}, "");
  EXPECT_TRUE(chips->exists(ui::test::byText("1:1"))) << "3×1 draws the four chips";
  auto unit = picture(ui::View(CalendarTile{{1, 1}, meetings, {}}), {1, 1}, "");
  // 90 s to go reads as 1 minute: the part minute is dropped, not rounded up to 2.
  const auto line = unit->get(ui::test::byText("Standup \u00b7 in 1m"));
  EXPECT_TRUE(amberIn(*unit, line)) << "starting within ten minutes: amber";
  auto later = picture(ui::View(CalendarTile{{2, 1}, meetings, {}}), {2, 1}, "");
  // Standup is amber in this same tile, so the search is kept to the frame of the later event's
  // title.
  EXPECT_FALSE(amberIn(*later, later->get(ui::test::byText("Design review")))) << "an hour ahead: not amber";
  // The expected text is worked out from the event's own start in the zone the test runs in, so it
  // holds on any machine.
  EXPECT_TRUE(unit->exists(ui::test::byText(CalendarFace::clockText(CalendarFace::minuteOfDay(t0 + 90), t0 + 90))));
}

// The tile redraws every 30 s counted from when it came on screen, not on the wall clock's
// :00 and :30, and each redraw reads the events at that firing's instant.
TEST(CalendarTile, RedrawsThirtySecondsAfterItAppearsAtThatInstant) {
  // Since this is a multiple of 30 s, wall-clock ticks would fall at t0 + 30 and t0 + 60. A tile
  // that appears at t0 + 20 should instead redraw at t0 + 50 and t0 + 80, so the two schedules can
  // be told apart.
  const double t0 = 1'767'225'600;  // the harness's wall start, a multiple of 30 s
  auto meetings = std::make_shared<MeetingManager>();
  meetings->calendarAccess = MeetingManager::CalendarAccess::granted;
  // One half-hour event with a fixed id. The title can change, so a text with the new title proves
  // that the new list was drawn.
  const auto standup = [](const std::string& title, double start) {
    return std::vector<Event>{{"1", title, start, start + 1800, std::nullopt, ui::Color::rgb255(90, 160, 240), false}};
  };
  meetings->upcomingEvents = standup("Standup", t0 + 325);
  auto shown = std::make_shared<platform::Published<bool>>(false);
  // Keeps the tile out of the tree until the flag is set. Reading the flag inside the body makes
  // the change rebuild the view, so the test decides the moment the tile's own count begins.
  struct Gate {
    std::shared_ptr<platform::Published<bool>> shown;
    std::shared_ptr<MeetingManager> meetings;
    ui::View body(ui::Ctx&) const {
      if (!shown->get()) return ui::View(ui::Color::clear());
      return ui::View(CalendarTile{{1, 1}, meetings, {}}).frame(151, 64);
    }
  };
  ui::test::Harness h(ui::View(Gate{shown, meetings}), {151, 64});
  h.advance(20);
  shown->set(true);  // on screen at t0 + 20, 305 s before the start
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("Standup \u00b7 in 5m")));
  // Now t0 + 35. A redraw at t0 + 30 would have had 295 s to go and shown 4m, so 5m proves that
  // none took place.
  h.advance(15);
  EXPECT_TRUE(h.exists(ui::test::byText("Standup \u00b7 in 5m"))) << "no redraw at the wall clock's t0 + 30";
  h.advance(20);
  EXPECT_TRUE(h.exists(ui::test::byText("Standup \u00b7 in 4m"))) << "redrawn at t0 + 50, 275 s before the start";
  // Now t0 + 65, midway between the firings at t0 + 50 and t0 + 80. From the last firing the moved
  // event is 250 s away, or 4m; from the current time it would be 235 s, or 3m.
  h.advance(10);
  // Moved to t0 + 300 at t0 + 65: 250 s from the last firing (235 s from the clock).
  meetings->upcomingEvents = standup("Stand-up", t0 + 300);
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("Stand-up \u00b7 in 4m"))) << "the change is drawn at the firing's instant";
  h.advance(20);
  EXPECT_TRUE(h.exists(ui::test::byText("Stand-up \u00b7 in 3m"))) << "t0 + 80: 220 s";
}

TEST(CodeHostingTile, SummariesAndFaces) {
  using Kind = CodeHostMonitor::LoadState::Kind;
  // One pull request for each CI state that matters, with the failed one first, the running one
  // second and the passed one third; later checks pick them by that order.
  const std::vector<CodeHostMonitor::PR> three{{1, 482, "Faster cold start", "a", "r", "u", CI::failed},
                                               {2, 483, "Docs", "a", "r", "u", CI::running},
                                               {3, 484, "Bump deps", "a", "r", "u", CI::passed}};
  // One failure outweighs the running and passed checks, and an empty list has no CI state at all.
  EXPECT_EQ(CodeHostingTile::aggregateCI(three), CI::failed);
  EXPECT_EQ(CodeHostingTile::aggregateCI({}), CI::none);
  // A missing token hides even a list that is already there, whereas an error does not. With no
  // pull requests to fall back on, loading and error each get a face of their own, and the error's
  // text is passed on.
  EXPECT_EQ(CodeHostingTile::summary({Kind::needsToken, {}}, three), CodeHostingTile::Summary(CodeHostingTile::NoToken{}));
  EXPECT_EQ(CodeHostingTile::summary({Kind::error, "x"}, three), CodeHostingTile::Summary(CodeHostingTile::List{3, CI::failed}))
      << "earlier pull requests stay after a failed refresh";
  EXPECT_EQ(CodeHostingTile::summary({Kind::loading, {}}, {}), CodeHostingTile::Summary(CodeHostingTile::Checking{}));
  EXPECT_EQ(CodeHostingTile::summary({Kind::error, "HTTP 502"}, {}),
            CodeHostingTile::Summary(CodeHostingTile::Unavailable{"HTTP 502"}));

  auto monitor = std::make_shared<CodeHostMonitor>();
  auto noToken = picture(ui::View(CodeHostingTile{{2, 1}, monitor}), {2, 1}, "code-hosting-empty");
  EXPECT_TRUE(noToken->exists(ui::test::byText("Connect GitHub to see pull requests"))) << "outside the live app: no token";
  picture(ui::View(CodeHostingTile{{1, 1}, monitor}), {1, 1}, "code-hosting-empty");
  // What a fetch published after the tile came on screen (outside the live app it asks for a token).
  auto fetched = [&monitor](std::vector<CodeHostMonitor::PR> prs, TileSize s, const std::string& name) {
    auto h = picture(ui::View(CodeHostingTile{s, monitor}), s, "");
    monitor->prs = std::move(prs);
    // The default state clears the missing token, which would otherwise win over the list just
    // set.
    monitor->state = CodeHostMonitor::LoadState{};
    h->settle();
    h->advance(1.0);
    // Without a name the harness is returned for checks alone and no picture is written.
    if (name.empty()) return h;
    std::string file = "tile-";
    file += name;
    file += "-";
    file += s.text();
    file += ".png";
    h->writePNG((tilepictures::stageArtifacts() / file).string());
    return h;
  };
  auto list = fetched(three, {2, 1}, "code-hosting");
  EXPECT_TRUE(list->exists(ui::test::byText("#483")));
  EXPECT_FALSE(list->exists(ui::test::byText("#484"))) << "the first two rows";
  auto unit = fetched(three, {1, 1}, "code-hosting");
  EXPECT_TRUE(unit->exists(ui::test::byText("CI failed")));
  // The second entry by itself: a count of one reads "PR open", and its running check becomes the
  // summary.
  auto one = fetched({three[1]}, {1, 1}, "");
  EXPECT_TRUE(one->exists(ui::test::byText("PR open")));
  EXPECT_TRUE(one->exists(ui::test::byText("CI running")));
}

// Coming on screen starts the refresh even behind an open module; outside the live app a start
// shows as the monitor asking for a token, so a tile that never started stays idle.
TEST(CodeHostingTile, ComingOnScreenStartsTheRefreshEvenWhileBackgrounded) {
  using Kind = CodeHostMonitor::LoadState::Kind;
  auto monitor = std::make_shared<CodeHostMonitor>();
  // Starts as true, so the tile first appears already behind an open module.
  auto behind = std::make_shared<platform::Published<bool>>(true);
  // The flag is read in the body, so changing it rebuilds the tile's environment without making a
  // new tile or monitor.
  struct Root {
    std::shared_ptr<CodeHostMonitor> monitor;
    std::shared_ptr<platform::Published<bool>> behind;
    ui::View body(ui::Ctx&) const {
      return ui::View(CodeHostingTile{{2, 1}, monitor}).env(stageenv::backgrounded, behind->get());
    }
  };
  ui::test::Harness h(ui::View(Root{monitor, behind}), {334, 64});
  h.settle();
  EXPECT_EQ(monitor->state.peek().kind, Kind::needsToken) << "started on coming on screen";
  // Wipes the trace of the first start. Without this the last check would pass on the state left
  // from before, even if coming back started nothing.
  monitor->state = CodeHostMonitor::LoadState{};
  behind->set(false);
  h.settle();
  EXPECT_EQ(monitor->state.peek().kind, Kind::needsToken) << "started again when the stage comes back";
}

TEST(ModuleTiles, AgentsPictures) {
  for (const auto s : {TileSize{1, 1}, TileSize{2, 1}}) picture(ui::View(AgentsTileContent{s, {}, {}, {}, {}, {}}), s, "agents-empty");
  auto running = session("s1", "halvo", AgentStatus::running, AgentKind::zeruziCode);
  // Set before the session is copied into the list below; a change made afterwards would not reach
  // the copy. The other session has no target, which is why just one jump button is expected.
  running.termTarget = TerminalJumper::Target{};
  const std::vector<AgentSession> two{running, session("s2", "site", AgentStatus::waiting)};
  for (const auto s : {TileSize{1, 1}, TileSize{2, 1}}) {
    auto h = picture(ui::View(AgentsTileContent{s, {}, two, {}, {}, {}}), s, "agents");
    // Only the wide face lists sessions line by line, so the line's wording and its button are
    // checked there alone.
    if (!isUnit(s)) {
      EXPECT_TRUE(h->exists(ui::test::byText("needs you")));
      EXPECT_EQ(h->findAll(ui::test::byTypeName("QuietIconButton")).size(), 1u) << "a jump for the running session only";
    }
  }
}

}  // namespace
