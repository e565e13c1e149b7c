// Module readings: each module's rule on the edges that change its mark, value, key or
// amber flag, the refresh intervals, the one-line text, and the host's watching (one start
// and one stop per host, the observer told, a code-host monitor of each host's own).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "features/shelf/ShelfManager.hpp"
#include "platform/CalendarStore.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/PeekReadingView.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using Tone = PeekReading::Tone;

namespace {

// Each test builds its own set, so no state passes between tests. The timer's lambda holds this,
// so moving clock moves both the timer and the instant read() passes on. A copied or moved Feeds
// would leave its timer on the first one's clock.
struct Feeds {
  double clock = 1'000'000;
  // Declared before s, so it is built before the shelf that takes it and destroyed after s.
  platform::ManualClock wall;
  PeekReading::Sources s;
  Feeds() {
    s.timer = std::make_shared<TimerManager>([this] { return clock; });
    s.meetings = std::make_shared<MeetingManager>();
    s.power = std::make_shared<PowerMonitor>();
    s.deviceBattery = std::make_shared<DeviceBatteryManager>();
    s.shelf = std::make_shared<ShelfManager>(std::filesystem::temp_directory_path(), wall);
    s.vidloRec = std::make_shared<VidloRecMonitor>();
    s.parloRec = std::make_shared<ParloRecMonitor>();
    s.codeHost = std::make_shared<CodeHostMonitor>();
    s.system = std::make_shared<SystemMonitor>();
    s.reminders = std::make_shared<RemindersStore>();
    s.toggles = std::make_shared<QuickTogglesStore>();
    s.notes = std::make_shared<QuickNotesStore>();
    s.weather = std::make_shared<WeatherService>();
    s.hosts = std::make_shared<HostsStore>();
    s.audio = std::make_shared<AudioSwitcherStore>();
    s.notifications = std::make_shared<NotificationMirror>();
    s.zeruzi = std::make_shared<ZeruziSession>();
    s.copilot = std::make_shared<CopilotStore>();
  }
  PeekReading read(NotchTab tab) const { return PeekReading::make(tab, s, clock); }
};

PeekReading::Ring ringOf(const PeekReading& r) {
  auto* ring = std::get_if<PeekReading::Ring>(&r.mark);
  EXPECT_NE(ring, nullptr) << r.text();
  return ring ? *ring : PeekReading::Ring{-1, Tone::ink};
}

TEST(PeekReading, TimerRingTurnsAmberInTheLastMinuteOnly) {
  // 60 s left is already amber and 61 s is not. At 0 the ring goes back to ink, so a finished
  // timer does not stay amber.
  struct Case {
    double remaining;
    Tone tone;
    bool amber;
    const char* value;
  } cases[] = {{60, Tone::amber, true, "1:00"}, {61, Tone::ink, false, "1:01"}, {0, Tone::ink, false, "0:00"}};
  for (const auto& c : cases) {
    Feeds f;
    f.s.timer->start(600);
    // Leaves exactly c.remaining on a 600 s timer: for 61 the clock moves 539 s, and the expected
    // fraction is 1 - 61/600, about 0.898. The ring fills as time passes.
    f.clock += 600 - c.remaining;
    const auto r = f.read(NotchTab::timer);
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ringOf(r).tone, c.tone);
    EXPECT_EQ(r.amber, c.amber);
    EXPECT_EQ(r.value, c.value);
    EXPECT_NEAR(ringOf(r).fraction, 1 - c.remaining / 600, 1e-9);
  }
  Feeds f;
  EXPECT_EQ(f.read(NotchTab::timer).text(), "Ready");
  f.s.timer->start(120);
  f.clock += 30;
  f.s.timer->pause();
  // These 500 s fall inside the pause and must not count: 120 - 30 leaves 90 s, which reads 1:30.
  f.clock += 500;
  const auto paused = f.read(NotchTab::timer);
  EXPECT_EQ(paused.text(), "1:30 paused") << "a paused timer holds its remainder";
  // A paused value does not change, so the slow 30 s interval is enough; a running timer needs a
  // redraw each second.
  EXPECT_EQ(PeekReading::refreshInterval(NotchTab::timer, f.s), 30.0);
  f.s.timer->resume();
  EXPECT_EQ(PeekReading::refreshInterval(NotchTab::timer, f.s), 1.0);
  // A remaining fraction past 1 (a clock that ran back) is an empty ring.
  f.clock -= 1000;
  // With 90 s left at the resume, 1000 s back makes 1090 s left of 120. Unclamped, 1 - 1090/120
  // would be about -8.
  EXPECT_EQ(ringOf(f.read(NotchTab::timer)).fraction, 0);
}

TEST(PeekReading, BatteryAndCpuRingsByLevel) {
  // Under 20 is amber, 20 itself is not, and charging outranks low: 19 turns green and drops the
  // flag. Levels outside 0 to 100 are clamped before text and ring are made, so -5 reads 0% and
  // counts as low.
  struct Case {
    std::optional<int> percent;
    bool charging;
    const char* text;
    Tone tone;
    double fraction;
    bool amber;
  } cases[] = {
      {19, false, "19%", Tone::amber, 0.19, true},     {19, true, "19% charging", Tone::green, 0.19, false},
      {20, false, "20%", Tone::ink, 0.2, false},       {150, false, "100%", Tone::ink, 1, false},
      {-5, false, "0%", Tone::amber, 0, true},
  };
  for (const auto& c : cases) {
    Feeds f;
    f.s.power->batteryPercent = c.percent;
    f.s.power->isCharging = c.charging;
    const auto r = f.read(NotchTab::batteryHealth);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.text(), c.text);
    EXPECT_EQ(ringOf(r).tone, c.tone);
    EXPECT_NEAR(ringOf(r).fraction, c.fraction, 1e-9);
    EXPECT_EQ(r.amber, c.amber);
  }
  Feeds none;
  EXPECT_EQ(none.read(NotchTab::batteryHealth).text(), "No battery");

  // The tone goes by the unrounded load: 0.849 and 0.85 both read 85%, but only the second is red.
  // Half a percent rounds up to 1%, 1.7 is clamped to a full ring, and NaN reads the same as no
  // sample yet.
  struct Load {
    std::optional<double> cpu;
    const char* text;
    Tone tone;
    double fraction;
  } loads[] = {{0.849, "85% CPU", Tone::ink, 0.849}, {0.85, "85% CPU", Tone::red, 0.85},
               {0.005, "1% CPU", Tone::ink, 0.005},  {1.7, "100% CPU", Tone::red, 1},
               {NAN, "CPU sampling", Tone::ink, 0},  {std::nullopt, "CPU sampling", Tone::ink, 0}};
  for (const auto& l : loads) {
    Feeds f;
    f.s.system->cpu = l.cpu;
    const auto r = f.read(NotchTab::glances);
    SCOPED_TRACE(l.text);
    EXPECT_EQ(r.text(), l.text);
    EXPECT_EQ(ringOf(r).tone, l.tone);
    EXPECT_NEAR(ringOf(r).fraction, l.fraction, 1e-9);
  }
}

TEST(PeekReading, CountsAndStatesOfTheListModules) {
  // One set is carried through the whole test and earlier values stay in place, so the order of
  // the steps matters: several of them check which of two values held at once wins.
  Feeds f;
  using Kind = CodeHostMonitor::LoadState::Kind;
  EXPECT_EQ(f.read(NotchTab::hosts).text(), "No hosts");
  f.s.hosts->configHosts = std::vector<SSHConfigHost>{{"a", {}, {}, {}}};
  EXPECT_EQ(f.read(NotchTab::hosts).text(), "1 host");
  EXPECT_EQ(f.read(NotchTab::codeHosting).text(), "No PRs");
  f.s.codeHost->state = CodeHostMonitor::LoadState{Kind::loading, {}};
  EXPECT_EQ(f.read(NotchTab::codeHosting).text(), "PRs checking");
  // The state is still loading here. Pull requests already held are shown in place of "checking".
  f.s.codeHost->prs = std::vector<CodeHostMonitor::PR>{{1, 7, "t", "a", "r", "u", CodeHostMonitor::CIState::running}};
  EXPECT_EQ(f.read(NotchTab::codeHosting).text(), "1 PR CI running");
  // The first request is still running, so this shows that one failure outranks a running check in
  // the summary.
  f.s.codeHost->prs.modify([](auto& prs) { prs.push_back({2, 8, "u", "a", "r", "u", CodeHostMonitor::CIState::failed}); });
  EXPECT_EQ(f.read(NotchTab::codeHosting).text(), "2 PRs CI failed");
  // Both requests are still in the list, yet the error takes the reading over.
  f.s.codeHost->state = CodeHostMonitor::LoadState{Kind::error, "HTTP 502"};
  EXPECT_EQ(f.read(NotchTab::codeHosting).text(), "GitHub unavailable") << "the message is not shown";
  f.s.codeHost->state = CodeHostMonitor::LoadState{Kind::needsToken, {}};
  EXPECT_EQ(f.read(NotchTab::codeHosting).text(), "GitHub not connected");

  EXPECT_EQ(f.read(NotchTab::todo).text(), "Todo not connected");
  f.s.reminders->access = RemindersStore::Access::granted;
  EXPECT_EQ(f.read(NotchTab::todo).text(), "All clear");
  // The last field marks a reminder as done: of the two only milk is open, which gives "1 left".
  f.s.reminders->reminders = std::vector<RemindersStore::Reminder>{{"1", "milk", false}, {"2", "eggs", true}};
  EXPECT_EQ(f.read(NotchTab::todo).text(), "1 left");
  // The reminders stay in the store, so refused access must win over a count that could still be
  // made.
  f.s.reminders->access = RemindersStore::Access::denied;
  EXPECT_EQ(f.read(NotchTab::todo).text(), "Todo no access");

  EXPECT_EQ(f.read(NotchTab::shelf).text(), "Empty");
  f.s.shelf->items = std::vector<ShelfManager::Item>{{platform::Uuid::random(), "/tmp/a.png", {}, false},
                                                     {platform::Uuid::random(), "/tmp/b.txt", {}, false}};
  EXPECT_EQ(f.read(NotchTab::shelf).text(), "2 items");

  EXPECT_EQ(f.read(NotchTab::notes).text(), "No notes");
  // The title is the first line with any text, trimmed: the second note starts with a line break
  // and spaces, and only "Groceries" is left of it.
  f.s.notes->notes = std::vector<QuickNotesStore::Note>{{platform::Uuid::random(), "  \n ", "", 0, 0},
                                                             {platform::Uuid::random(), "\n  Groceries \nmilk", "", 0, 0}};
  EXPECT_EQ(f.read(NotchTab::notes).text(), "Groceries") << "a blank note is passed over";

  EXPECT_EQ(f.read(NotchTab::developer).text(), "No sessions");
  EXPECT_EQ(f.read(NotchTab::settings).text(), "Settings");
  EXPECT_EQ(f.read(NotchTab::codes).text(), "Authenticator");
}

TEST(PeekReading, DevicesOutputsTogglesNotificationsAndWeather) {
  using Device = DeviceBatteryManager::Device;
  Feeds f;
  EXPECT_EQ(f.read(NotchTab::bluetooth).text(), "Nothing connected");
  f.s.deviceBattery->devices = std::vector<Device>{{"aa", "Keys", Device::Kind::keyboard, "", {}, {}, {}, {}}};
  EXPECT_EQ(f.read(NotchTab::bluetooth).text(), "1 connected") << "no level: the count";
  // The buds carry 40, 19 and 90. The lowest part speaks for the whole device, so they come before
  // the mouse although the mouse is listed first.
  f.s.deviceBattery->devices = std::vector<Device>{
      {"aa", "Mouse", Device::Kind::mouse, "", {}, {}, {}, 20},
      {"bb", "Buds", Device::Kind::airpods, "", 40, 19, 90, {}},
  };
  auto low = f.read(NotchTab::bluetooth);
  EXPECT_EQ(low.text(), "Buds 19%") << "the lowest first once one is under 20";
  EXPECT_TRUE(low.amber);
  EXPECT_EQ(std::get<PeekReading::Glyph>(low.mark).paths, moduleIconPaths(NotchTab::audioSwitcher));
  // The right bud was the 19. At 60 the buds' lowest part is 40, so the mouse's 20 is now the
  // lowest level of all and nothing is amber.
  f.s.deviceBattery->devices.modify([](auto& d) { d[1].right = 60; });
  auto fine = f.read(NotchTab::bluetooth);
  EXPECT_EQ(fine.text(), "Mouse 20%") << "a device at exactly 20 % is not low";
  EXPECT_FALSE(fine.amber);

  EXPECT_EQ(f.read(NotchTab::audioSwitcher).text(), "No output");
  // The default is looked up by id, not by place in the list. Output 3 exists but has no name, and
  // reads the same as having no output.
  f.s.audio->outputs = std::vector<AudioSwitcherStore::AudioDevice>{{3, ""}, {4, "Speakers"}};
  f.s.audio->defaultOutput = 3;
  EXPECT_EQ(f.read(NotchTab::audioSwitcher).text(), "No output") << "an unnamed default";
  f.s.audio->defaultOutput = 4;
  const auto out = f.read(NotchTab::audioSwitcher);
  // The name is not in the value, and text() adds no stray space for the empty part.
  EXPECT_EQ(out.value, "");
  EXPECT_EQ(out.text(), "Speakers");

  EXPECT_EQ(f.read(NotchTab::quickToggles).text(), "Light");
  f.s.toggles->isDark = true;
  const auto dark = f.read(NotchTab::quickToggles);
  EXPECT_EQ(dark.text(), "Dark");
  EXPECT_EQ(std::get<PeekReading::Glyph>(dark.mark).paths, WeatherService::glyphPaths(0, false));

  EXPECT_EQ(f.read(NotchTab::notifications).text(), "Notifications off");
  // The reason given with the state follows the module's name, where the off state has a fixed
  // word.
  f.s.notifications->state = NotificationMirror::State{NotificationMirror::State::Kind::unavailable, "no bus"};
  EXPECT_EQ(f.read(NotchTab::notifications).text(), "Notifications no bus");
  f.s.notifications->state = NotificationMirror::State{NotificationMirror::State::Kind::loaded, {}};
  EXPECT_EQ(f.read(NotchTab::notifications).text(), "Quiet");
  f.s.notifications->items = std::vector<NotificationMirror::Item>{{"1", "org.gnome.Mail", "", "", "", f.clock}};
  EXPECT_EQ(f.read(NotchTab::notifications).value, "Mail") << "an empty title reads the app's name";

  EXPECT_EQ(f.read(NotchTab::weather).text(), "Weather reading the sky");
  f.s.weather->status = WeatherService::Status::unavailable;
  EXPECT_EQ(f.read(NotchTab::weather).text(), "Weather unavailable");
  WeatherService::Weather night;
  night.temp = 22;
  night.condition = "Clear";
  night.isDay = false;
  // The status is still unavailable. Weather once held is shown all the same.
  f.s.weather->weather = night;
  const auto w = f.read(NotchTab::weather);
  EXPECT_EQ(w.text(), "22\u00b0 Clear");
  EXPECT_EQ(std::get<PeekReading::Glyph>(w.mark).paths, WeatherService::glyphPaths(1, false));
}

TEST(PeekReading, CalendarZeruziAndSiblings) {
  Feeds f;
  EXPECT_EQ(f.read(NotchTab::calendar).text(), "Calendar not connected");
  f.s.meetings->calendarAccess = MeetingManager::CalendarAccess::granted;
  EXPECT_EQ(f.read(NotchTab::calendar).text(), "Nothing scheduled");
  // Offsite has started and is still going on, so only its all-day flag keeps it from being read
  // first. Standup is 300 s ahead, which gives 5m and amber.
  f.s.meetings->upcomingEvents = std::vector<MeetingManager::EventInfo>{
      {"0", "Offsite", f.clock - 100, f.clock + 86400, std::nullopt, {}, true},
      {"1", "Standup", f.clock + 300, f.clock + 1200, std::nullopt, {}, false}};
  auto soon = f.read(NotchTab::calendar);
  EXPECT_EQ(soon.text(), "Standup in 5m") << "all-day events are passed over";
  EXPECT_TRUE(soon.amber);
  // 100 s past Standup's start and well before its end at 1200 s.
  f.clock += 400;
  EXPECT_EQ(f.read(NotchTab::calendar).key, "In progress");
  EXPECT_EQ(PeekReading::refreshInterval(NotchTab::calendar, f.s), 30.0);
  f.s.meetings->calendarAccess = MeetingManager::CalendarAccess::denied;
  // The clock is now 5400 s on, past the end of Standup, so no meeting in progress is left to show
  // and the refused access is what reads.
  f.clock += 5000;
  EXPECT_EQ(f.read(NotchTab::calendar).text(), "Calendar no access");

  EXPECT_EQ(f.read(NotchTab::quickAI).text(), "Zeruzi idle") << "availability not yet probed";
  // Unset and false are different answers: before the probe the module reads idle, and only a
  // definite false reads as not installed.
  f.s.copilot->zeruziAvailable = false;
  EXPECT_EQ(f.read(NotchTab::prompter).text(), "Zeruzi not installed");
  // zeruziAvailable is still false here, so a running session outranks it. The quick AI and
  // prompter tabs read the same session and flag.
  f.s.zeruzi->running = true;
  EXPECT_EQ(f.read(NotchTab::quickAI).text(), "Zeruzi working");

  EXPECT_EQ(f.read(NotchTab::vidloRec).text(), "Vidlo not installed");
  f.s.parloRec->installed = [] { return true; };
  const auto ready = f.read(NotchTab::parloRec);
  EXPECT_EQ(ready.text(), "Ready to record");
  EXPECT_EQ(ready.mark, PeekReading::Mark(PeekReading::Dot{Tone::ink, false}));
  // The start lies 50 s ahead of the clock, so the elapsed time would be -50 s without the clamp
  // to zero.
  f.s.vidloRec->state = BeaconState::rollingSinceEpoch(f.clock + 50);
  const auto future = f.read(NotchTab::vidloRec);
  EXPECT_EQ(future.text(), "Recording 0:00") << "a start in the future counts as none elapsed";
  EXPECT_EQ(future.mark, PeekReading::Mark(PeekReading::Dot{Tone::red, true}));
  EXPECT_EQ(PeekReading::refreshInterval(NotchTab::vidloRec, f.s), 1.0);
  // No interval means no timed redraw: an idle recorder, like the hosts list below, changes only
  // when its source does.
  EXPECT_EQ(PeekReading::refreshInterval(NotchTab::parloRec, f.s), std::nullopt);
  f.s.parloRec->state = BeaconState::paused(125);
  EXPECT_EQ(f.read(NotchTab::parloRec).text(), "Paused 2:05");
  EXPECT_EQ(PeekReading::refreshInterval(NotchTab::hosts, f.s), std::nullopt);
}

TEST(PeekReading, MakingAReadingChangesNothingAndRepeats) {
  Feeds f;
  f.s.power->batteryPercent = 50;
  // Reads every tab twice at the same clock. The counters after the loop show that making a
  // reading neither starts a watcher nor refreshes the toggles, which is left to the host view.
  for (const auto tab : allNotchTabs) {
    const auto a = f.read(tab), b = f.read(tab);
    EXPECT_EQ(a, b) << toString(tab);
  }
  EXPECT_EQ(f.s.weather->watchers(), 0);
  EXPECT_EQ(f.s.system->watchers(), 0);
  EXPECT_EQ(f.s.toggles->refreshes, 0);
  PeekReading empty;
  EXPECT_EQ(empty.text(), "");
  empty.key = "";
  empty.value = "Zeruzi";
  EXPECT_EQ(empty.text(), "Zeruzi");
}

// The host starts its module's service once while watched and stops it once, also when it
// leaves the screen; the observer hears both.
// A recording's pulsing dot blinks with the wall clock (lit the first 0.8 s of each 1.6 s
// from 2001-01-01 UTC) in record red, and holds lit when the face is told to reduce motion.
TEST(PeekReadingFace, ARecordingDotBlinksOnTheWallClockUnlessMotionIsReduced) {
  // A narrow band around the solid colour: edge pixels blended with the 0.06 background lose too
  // much red to count.
  auto recordRed = [](ui::Color c) { return c.r > 0.86 && c.r < 0.96 && c.g > 0.28 && c.g < 0.37 && c.b > 0.25 && c.b < 0.33; };
  struct Case {
    bool reduce;
    double phase;  // seconds into the blink
    bool lit;
  };
  const Case cases[] = {{false, 0.6, true}, {false, 1.4, false}, {true, 1.4, true}};
  for (const auto& c : cases) {
    PeekReading r;
    r.mark = PeekReading::Dot{Tone::red, true};
    r.value = "1:05";
    ui::test::Harness h(ui::ZStack({ui::View(ui::Color{0.06, 0.06, 0.06, 1}), ui::View(PeekReadingFace{r, c.reduce})}), {80, 40});
    h.settle();
    // Where the harness's clock stands in the 1.6 s cycle. 978307200 is 2001-01-01 UTC in seconds
    // since 1970.
    const double at = std::fmod(std::chrono::duration<double>(h.clock().wallNow().time_since_epoch()).count() - 978307200, 1.6);
    // Moves on to the wanted phase. c.phase - at can be negative, and adding two whole cycles
    // keeps fmod's result from being so: at 1.0 with phase 0.6 it advances 2.8 mod 1.6 = 1.2 s, to
    // 2.2, which is 0.6 into the next cycle.
    h.advance(std::fmod(c.phase - at + 3.2, 1.6));
    int n = 0;
    for (double y = 0; y < 40; y += 1)
      for (double x = 0; x < 80; x += 1) n += recordRed(h.pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(n >= 12, c.lit) << c.phase << (c.reduce ? " reduced" : "") << ": " << n;
  }
}

TEST(PeekReadingHost, WatchingStartsAndStopsTheServiceOnce) {
  Feeds f;
  // Copies the struct but not the services: the pointers are shared, so f.s.weather below is the
  // very object the hosts use.
  auto sources = std::make_shared<PeekReading::Sources>(f.s);
  auto watching = std::make_shared<platform::Published<bool>>(false);
  auto shown = std::make_shared<platform::Published<bool>>(true);
  std::vector<std::pair<NotchTab, bool>> heard;
  // The body reads both published values, so setting either one redraws it. Clearing shown takes
  // all three hosts out of the tree while watching stays true.
  struct Root {
    std::shared_ptr<platform::Published<bool>> watching, shown;
    ui::View body(ui::Ctx&) const {
      if (!shown->get()) return ui::View(ui::Color::clear());
      return ui::VStack({ui::View(PeekReadingView{NotchTab::weather, watching->get()}),
                         ui::View(PeekReadingView{NotchTab::codeHosting, watching->get()}),
                         ui::View(PeekReadingView{NotchTab::codeHosting, watching->get()})});
    }
  };
  ui::test::Harness h(ui::View(Root{watching, shown})
                          .environmentObject(sources)
                          .env(stageenv::peekReadingWatch,
                               std::optional<PeekReadingWatch>(PeekReadingWatch{[&](NotchTab t, bool on) {
                                 heard.emplace_back(t, on);
                               }})),
                      {300, 140});
  h.settle();
  EXPECT_EQ(f.s.weather->watchers(), 0) << "not watched: nothing starts";
  EXPECT_TRUE(heard.empty());
  watching->set(true);
  h.settle();
  EXPECT_EQ(f.s.weather->watchers(), 1);
  // One call for each host, the two on the same module included.
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_EQ(f.s.codeHost->state.peek().kind, CodeHostMonitor::LoadState::Kind::idle)
      << "the shared monitor is not the hosts' own";
  EXPECT_EQ(h.findAll(ui::test::byText("GitHub")).size(), 2u) << "each host's own monitor needs a token";
  h.settle();
  EXPECT_EQ(f.s.weather->watchers(), 1) << "a redraw does not start it again";
  shown->set(false);
  h.settle();
  EXPECT_EQ(f.s.weather->watchers(), 0) << "leaving the screen stops it";
  // Three starts and three stops. More would mean a host that reported twice, by the redraw or on
  // leaving.
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard.back().second, false);
}

// A reading on a timeline redraws one interval after the host came on screen, not on the
// wall clock's multiples of it, and is made at that firing's instant.
TEST(PeekReadingHost, ATimedReadingCountsFromWhenItAppearsAndReadsAtTheFiring) {
  const double t0 = 1'767'225'600;  // the harness's wall start, a multiple of 30 s
  Feeds f;
  f.s.meetings->calendarAccess = MeetingManager::CalendarAccess::granted;
  const auto standup = [](double start) {
    return std::vector<MeetingManager::EventInfo>{{"1", "Standup", start, start + 1800, std::nullopt, {}, false}};
  };
  f.s.meetings->upcomingEvents = standup(t0 + 325);
  auto sources = std::make_shared<PeekReading::Sources>(f.s);
  auto shown = std::make_shared<platform::Published<bool>>(false);
  struct Gate {
    std::shared_ptr<platform::Published<bool>> shown;
    ui::View body(ui::Ctx&) const {
      return shown->get() ? ui::View(PeekReadingView{NotchTab::calendar, false}) : ui::View(ui::Color::clear());
    }
  };
  ui::test::Harness h(ui::View(Gate{shown}).environmentObject(sources), {300, 40});
  // Puts the host's appearance 20 s off the wall clock's multiples of 30, so its own firing at t0
  // + 50 can be told from one at t0 + 30.
  h.advance(20);
  shown->set(true);  // on screen at t0 + 20, 305 s before the start
  h.settle();
  // 305 s is 5 whole minutes, rounded down. The key and the value are drawn as separate texts, so
  // the value is looked for alone.
  EXPECT_TRUE(h.exists(ui::test::byText("in 5m")));
  // Now t0 + 35. A redraw at t0 + 30 would have had 295 s left and read "in 4m".
  h.advance(15);
  EXPECT_TRUE(h.exists(ui::test::byText("in 5m"))) << "no redraw at the wall clock's t0 + 30";
  // Now t0 + 55. The firing at t0 + 50 had 275 s left.
  h.advance(20);
  EXPECT_TRUE(h.exists(ui::test::byText("in 4m"))) << "redrawn at t0 + 50";
  h.advance(10);
  // The two instants must give different minutes for this to prove anything: 250 s reads 4m, while
  // 235 s, counted from the present t0 + 65, would read 3m.
  f.s.meetings->upcomingEvents = standup(t0 + 300);  // 250 s after the firing, 235 s after the clock
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("in 4m"))) << "a change between firings reads at the last one";
  // Now t0 + 85. The next firing, at t0 + 80, has 220 s left.
  h.advance(20);
  EXPECT_TRUE(h.exists(ui::test::byText("in 3m")));
}

// Watching the to-do module reloads the reminders when access is full; any other status is
// left as the store had it (never asked for, never written from here).
TEST(PeekReadingHost, WatchingToDosReloadsOnlyWithFullAccess) {
  struct Case {
    const char* name;
    platform::CalendarAuthorization status;
    std::size_t shown;
    const char* reading;
  };
  const Case cases[] = {{"full", platform::CalendarAuthorization::fullAccess, 1, "1 left"},
                        {"unanswered", platform::CalendarAuthorization::notDetermined, 0, "not connected"},
                        {"refused", platform::CalendarAuthorization::denied, 0, "not connected"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feeds f;
    platform::MemoryCalendarStore tasks;
    tasks.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true}}, "inbox");
    platform::CalendarTask milk;
    milk.identifier = "t1";
    milk.listID = "inbox";
    milk.title = "Buy milk";
    tasks.setTasks({milk});
    // Set directly on the store and not through a request, so requests() stays at 0 unless
    // watching asks.
    tasks.setAuthorization(c.status);
    RemindersStore::Services services;
    services.store = &tasks;
    services.now = [&f] { return f.clock; };
    f.s.reminders = std::make_shared<RemindersStore>(services);
    auto sources = std::make_shared<PeekReading::Sources>(f.s);
    ui::test::Harness h(ui::View(PeekReadingView{NotchTab::todo, true}).environmentObject(sources), {300, 40});
    h.settle();
    EXPECT_EQ(tasks.requests(), 0) << "watching never asks for access";
    const bool full = c.status == platform::CalendarAuthorization::fullAccess;
    // A refused status also leaves access unknown, not denied, which is why that case reads "not
    // connected" and not "no access".
    EXPECT_EQ(f.s.reminders->access.peek(), full ? RemindersStore::Access::granted : RemindersStore::Access::unknown);
    EXPECT_EQ(f.s.reminders->reminders.peek().size(), c.shown);
    EXPECT_TRUE(h.exists(ui::test::byText(c.reading)));
  }
}

}  // namespace
