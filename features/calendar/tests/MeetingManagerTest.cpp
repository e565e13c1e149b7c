// The meetings model on a manual clock over calendars in memory: the current meeting's
// road on the closed notch, the Halvo-only meetings and their file, the calendar writes.
#include "features/calendar/MeetingManager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "activity/LiveActivityCoordinator.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using platform::CalendarEvent;

double secondsOf(platform::Clock::WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

CalendarEvent calendarEvent(std::string id, std::string title, double start, double minutes,
                            std::optional<std::string> url = std::nullopt) {
  CalendarEvent e;
  e.identifier = std::move(id);
  e.calendarID = "personal";
  e.title = std::move(title);
  e.start = start;
  e.end = start + minutes * 60;
  e.url = std::move(url);
  return e;
}

// A loop on a manual clock; the calendar read runs inline so each refresh applies at once.
struct Road : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryCalendarStore store;
  platform::MemorySoundPlayer sounds;
  platform::testing::TempDir home;
  std::shared_ptr<LiveActivityCoordinator> coordinator = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  std::optional<bool> chimeSetting;
  bool launched = true;
  std::vector<std::string> opened, logged;
  std::shared_ptr<MeetingManager> manager;
  int reads = 0;  // clock reads: one per refresh while no meeting is current

  double t0() const { return secondsOf(clock.wallNow()); }

  std::shared_ptr<MeetingManager> make() {
    MeetingManager::Services s;
    s.coordinator = coordinator;
    s.store = &store;
    s.loop = &loop;
    s.sounds = &sounds;
    s.chimeSetting = [this] { return chimeSetting; };
    s.launchFinished = [this] { return launched; };
    s.now = [this] {
      ++reads;
      return secondsOf(clock.wallNow());
    };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    auto m = MeetingManager::make(std::move(s), home / "meetings.json");
    m->openURL = [this](const std::string& url) { opened.push_back(url); };
    m->refreshAccess();
    return m;
  }

  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }

  std::optional<LiveActivity> shown() const {
    for (const auto& a : coordinator->activities())
      if (a.id == "meeting") return a;
    return std::nullopt;
  }
};

TEST_F(Road, AMeetingWithALinkComesAheadIsRaisedWithOneChimeJoinsAndEnds) {
  const double start = t0() + 20 * 60;  // "10:00", the clock at 09:40
  store.setEvents({calendarEvent("standup", "Standup", start, 30, "https://meet.google.com/abc-defg-hij")});
  manager = make();
  manager->start();
  EXPECT_FALSE(manager->current.peek());
  EXPECT_FALSE(shown());

  advance(5 * 60);  // 09:45
  ASSERT_TRUE(manager->current.peek());
  EXPECT_EQ(manager->current.peek()->title, "Standup");
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->priority, 50);
  EXPECT_EQ(shown()->urgentTab, NotchTab::calendar);
  EXPECT_TRUE(sounds.played().empty());

  advance(13 * 60);  // 09:58
  EXPECT_EQ(shown()->priority, 80);
  EXPECT_EQ(sounds.played(), std::vector<std::string>{"message-new-instant"});
  advance(60);
  EXPECT_EQ(sounds.played().size(), 1u);

  EXPECT_TRUE(coordinator->perform(ActivityAction(ActivityAction::Plain::join), *shown()).isActed());
  EXPECT_EQ(opened, std::vector<std::string>{"https://meet.google.com/abc-defg-hij"});
  EXPECT_TRUE(shown()) << "Join leaves the activity until the next choice";

  advance(31 * 60);  // past 10:30
  EXPECT_FALSE(manager->current.peek());
  EXPECT_FALSE(shown());
}

TEST_F(Road, TheRefreshRunsEveryFifteenSecondsWhileRunningAndOnlyThen) {
  // The lead time opens 7 s after a tick: the meeting shows at the next one, not before.
  const double start = t0() + 20 * 60 + 7;
  store.setEvents({calendarEvent("standup", "Standup", start, 30, "https://meet.google.com/abc-defg-hij")});
  manager = make();
  manager->start();
  manager->start();  // a second start adds no second timer
  const int atStart = reads;
  advance(5 * 60 + 7);
  EXPECT_FALSE(manager->current.peek()) << "the lead time opened between two refreshes";
  EXPECT_EQ(reads - atStart, 20) << "one refresh per 15 s, from one timer";
  advance(7);
  EXPECT_FALSE(manager->current.peek());
  advance(1);
  EXPECT_TRUE(manager->current.peek()) << "shown at the next 15-second refresh";

  manager->stop();
  const int atStop = reads;
  advance(10 * 60);
  EXPECT_EQ(reads, atStop) << "a stopped manager refreshes no more";
}

TEST_F(Road, ACalendarChangeRefreshesAtOnceWithoutWaitingForTheTimer) {
  manager = make();
  manager->start();
  advance(60);
  EXPECT_FALSE(manager->current.peek());
  store.setEvents({calendarEvent("sync", "Sync", t0() + 5 * 60, 30, "https://zoom.us/j/7")});
  loop.runUntilIdle();
  EXPECT_TRUE(manager->current.peek()) << "the store's change is the refresh";
}

TEST_F(Road, LaterKeepsTheMeetingAwayUntilItsStartWindowOpens) {
  const double start = t0() + 14 * 60;
  store.setEvents({calendarEvent("review", "Review", start, 30, "https://zoom.us/j/42")});
  manager = make();
  manager->start();
  ASSERT_TRUE(shown());
  EXPECT_TRUE(coordinator->perform(ActivityAction(ActivityAction::Plain::later), *shown()).isActed());
  EXPECT_FALSE(shown());
  advance(10 * 60);  // start - 4 min: same key, still away
  EXPECT_FALSE(shown());
  advance(2 * 60 + 15);  // start - 1:45
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->priority, 80);
  EXPECT_EQ(sounds.played().size(), 1u);
}

TEST_F(Road, AChangedMeetingIsPostedAgainSilentlyAndAMovedOneChimesAgain) {
  const double start = t0() + 60;
  store.setEvents({calendarEvent("m", "Review", start, 30, "https://zoom.us/j/1")});
  manager = make();
  manager->start();
  EXPECT_EQ(sounds.played().size(), 1u);
  std::vector<std::string> posted;
  auto watch = coordinator->activitiesChanged().connect([&] {
    if (auto a = shown()) posted.push_back(a->content.as<MeetingManager::Meeting>()->title);
  });
  store.setEvents({calendarEvent("m", "Review (room 4)", start, 30, "https://zoom.us/j/1")});
  EXPECT_EQ(posted, std::vector<std::string>{"Review (room 4)"}) << "one refresh for the change notice";
  EXPECT_EQ(sounds.played().size(), 1u) << "no chime for a change of details";
  advance(15);
  EXPECT_EQ(posted.size(), 1u) << "the timer's refresh posts nothing new";

  store.setEvents({calendarEvent("m", "Review (room 4)", start + 600, 30, "https://zoom.us/j/1")});
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->priority, 50) << "moved out of its start window";
  advance(540);  // to the moved start less two minutes
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->priority, 80);
  EXPECT_EQ(sounds.played().size(), 2u) << "the new start chimes once more";
}

TEST_F(Road, AnAccessRequestRefreshesWhenGrantedAndKeepsTheRefusalsReason) {
  store.setAuthorization(platform::CalendarAuthorization::notDetermined);
  store.setEvents({calendarEvent("m", "Sync", t0() + 600, 30)});
  manager = make();
  EXPECT_EQ(manager->calendarAccess.peek(), MeetingManager::CalendarAccess::unknown);
  store.answerRequests(false, "the folder cannot be read");
  manager->requestAccess();
  EXPECT_EQ(manager->calendarAccess.peek(), MeetingManager::CalendarAccess::denied);
  EXPECT_TRUE(manager->accessRequestFailed.peek());
  EXPECT_EQ(manager->accessRequestError.peek(), "the folder cannot be read");
  EXPECT_TRUE(manager->upcomingEvents.peek().empty());
  store.answerRequests(true);
  manager->requestAccess();
  EXPECT_EQ(manager->calendarAccess.peek(), MeetingManager::CalendarAccess::granted);
  EXPECT_FALSE(manager->accessRequestFailed.peek());
  EXPECT_FALSE(manager->accessRequestError.peek());
  ASSERT_EQ(manager->upcomingEvents.peek().size(), 1u) << "a granted request refreshes";
}

TEST_F(Road, AManagerOfStatedEventsNeverAsksForAccess) {
  store.setAuthorization(platform::CalendarAuthorization::notDetermined);
  manager = make();
  manager->statedEvents = std::vector<MeetingManager::EventInfo>{};
  store.answerRequests(false, "the folder cannot be read");
  manager->requestAccess();
  EXPECT_EQ(manager->calendarAccess.peek(), MeetingManager::CalendarAccess::unknown);
  EXPECT_FALSE(manager->accessRequestFailed.peek()) << "nothing was asked, so nothing was refused";
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo calendar: asking for calendar access refused (this manager holds stated events)");
}

TEST_F(Road, TheChimeSoundsOnlyAfterLaunchAndUnlessSwitchedOff) {
  struct Case {
    std::optional<bool> setting;
    bool launched;
    std::size_t chimes;
  } cases[] = {{std::nullopt, true, 1}, {true, true, 1}, {false, true, 0}, {std::nullopt, false, 0}};
  for (const auto& c : cases) {
    platform::MemorySoundPlayer own;
    MeetingManager::Services s;
    s.coordinator = coordinator;
    s.sounds = &own;
    s.chimeSetting = [&] { return c.setting; };
    s.launchFinished = [&] { return c.launched; };
    s.now = [this] { return t0(); };
    auto m = MeetingManager::make(std::move(s), std::nullopt);
    m->publishMeeting(MeetingManager::Meeting{"In progress", clock.wallNow() - 5min, clock.wallNow() + 25min,
                                              "https://zoom.us/j/1", "#3DC46E"});
    EXPECT_EQ(own.played().size(), c.chimes) << c.setting.value_or(true) << " " << c.launched;
    EXPECT_EQ(shown()->priority, 80);
  }
}

TEST_F(Road, TheCurrentMeetingIsTheEarliestJoinableOneWithinTheLeadTime) {
  struct Case {
    const char* what;
    std::vector<CalendarEvent> events;
    std::optional<std::string> current;
  };
  const double t = t0();
  const std::vector<Case> cases = {
      {"15 minutes exactly", {calendarEvent("a", "A", t + 900, 30, "https://zoom.us/j/1")}, "A"},
      {"15 minutes and a second", {calendarEvent("a", "A", t + 901, 30, "https://zoom.us/j/1")}, std::nullopt},
      {"ended at the refresh", {calendarEvent("a", "A", t - 1800, 30, "https://zoom.us/j/1")}, std::nullopt},
      {"ends a second later", {calendarEvent("a", "A", t - 1799, 30, "https://zoom.us/j/1")}, "A"},
      {"in progress before starting soon",
       {calendarEvent("b", "Soon", t + 300, 30, "https://zoom.us/j/2"), calendarEvent("a", "Now", t - 60, 30, "https://zoom.us/j/1")},
       "Now"},
      {"no link in progress, a link soon",
       {calendarEvent("a", "Linkless", t - 60, 30), calendarEvent("b", "Linked", t + 600, 30, "https://zoom.us/j/2")},
       "Linked"},
      {"a file: link never joins", {calendarEvent("a", "A", t + 60, 30, "file:///etc/passwd")}, std::nullopt},
  };
  for (const auto& c : cases) {
    store.setEvents(c.events);
    auto m = make();
    m->refresh();
    if (c.current) {
      ASSERT_TRUE(m->current.peek()) << c.what;
      EXPECT_EQ(m->current.peek()->title, *c.current) << c.what;
    } else {
      EXPECT_FALSE(m->current.peek()) << c.what;
    }
  }
}

TEST_F(Road, UpcomingHoldsTheEarliestFiftyWithoutAllDayEventsCalendarFirstOnEqualStarts) {
  const double t = t0();
  std::vector<CalendarEvent> events;
  for (int i = 59; i >= 0; --i) {
    std::string id = "e";
    id += std::to_string(i);
    events.push_back(calendarEvent(id, "E", t + 3600 + i * 600, 30));
  }
  auto allDay = calendarEvent("day", "Holiday", t - 600, 24 * 60);
  allDay.isAllDay = true;
  events.push_back(allDay);
  store.setEvents(events);
  manager = make();
  manager->addManualMeeting("Mine", t + 3600, 30, std::nullopt);
  const auto& up = manager->upcomingEvents.peek();
  ASSERT_EQ(up.size(), 50u);
  EXPECT_EQ(up[0].id, "e0-" + MeetingManager::startKey(t + 3600)) << "the calendar event before the Halvo one";
  EXPECT_TRUE(up[1].isManual);
  EXPECT_EQ(up.back().id, "e48-" + MeetingManager::startKey(t + 3600 + 48 * 600));
  for (const auto& e : up) EXPECT_NE(e.title, "Holiday");
}

TEST_F(Road, AnOlderRefreshArrivingLateIsDropped) {
  manager = make();
  const double t = t0();
  MeetingManager::EventInfo newer, older;
  newer.id = newer.title = "newer";
  older.id = older.title = "older";
  newer.start = older.start = t + 60;
  newer.end = older.end = t + 600;
  manager->applyRefresh({newer}, t, 2);
  manager->applyRefresh({older}, t, 1);
  ASSERT_EQ(manager->upcomingEvents.peek().size(), 1u);
  EXPECT_EQ(manager->upcomingEvents.peek()[0].title, "newer");
}

TEST_F(Road, WithoutAccessAMeetingIsKeptInHalvoAloneAndSurvivesARelaunch) {
  const double start = 700000000.25 + kSecondsFrom1970To2001;
  clock.setWall(Date(std::chrono::seconds(static_cast<long long>(start)) - 10min));
  store.setAuthorization(platform::CalendarAuthorization::denied);
  manager = make();
  EXPECT_EQ(manager->calendarAccess.peek(), MeetingManager::CalendarAccess::denied);
  manager->addMeeting("Standup", start, 30, "  zoom.us/j/1 ");
  ASSERT_EQ(manager->manualMeetings.peek().size(), 1u);
  EXPECT_EQ(manager->manualMeetings.peek()[0].link, "https://zoom.us/j/1");
  EXPECT_TRUE(store.stored().empty());

  const std::string text = fileText(home / "meetings.json");
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_NE(text.find(R"("link":"https:\/\/zoom.us\/j\/1")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("start":700000000.25)"), std::string::npos) << text;

  auto relaunched = make();
  relaunched->refresh();
  ASSERT_EQ(relaunched->upcomingEvents.peek().size(), 1u);
  const auto& row = relaunched->upcomingEvents.peek()[0];
  EXPECT_TRUE(row.isManual);
  EXPECT_EQ(row.joinURL, "https://zoom.us/j/1");
  EXPECT_EQ(row.color, ui::Color::rgb255(255, 159, 63));
  EXPECT_EQ(relaunched->current.peek()->title, "Standup");

  // Kept six days after its end, gone at the first refresh past seven.
  clock.setWall(Date(std::chrono::seconds(static_cast<long long>(start + 1800))) + 24h * 6);
  relaunched->refresh();
  EXPECT_EQ(relaunched->manualMeetings.peek().size(), 1u);
  clock.setWall(Date(std::chrono::seconds(static_cast<long long>(start + 1800))) + 24h * 7 + 1s);
  relaunched->refresh();
  EXPECT_TRUE(relaunched->manualMeetings.peek().empty());
  EXPECT_EQ(fileText(home / "meetings.json"), "[]");
}

TEST_F(Road, AHalvoMeetingJoinsByItsStoredLinkWhenThatIsAnAddress) {
  store.setAuthorization(platform::CalendarAuthorization::denied);
  manager = make();
  const double t = t0();
  struct Case {
    const char* title;
    const char* typed;
    std::optional<std::string> joins;
  } cases[] = {
      {"Room", "room 4", std::nullopt},  // stored "https://room 4": no address
      {"Quoted", "https://example.com/a\"b", std::nullopt},
      {"App", "zoommtg://zoom.us/join?confno=1", "zoommtg://zoom.us/join?confno=1"},
      {"File", "file:///home/me/agenda.txt", "file:///home/me/agenda.txt"},
      {"Web", "HTTPS://example.com/room", "HTTPS://example.com/room"},
      {"Bare", "zoom.us/j/1", "https://zoom.us/j/1"},
  };
  double start = t + 60;
  for (const auto& c : cases) manager->addManualMeeting(c.title, start += 60, 30, c.typed);
  const auto& up = manager->upcomingEvents.peek();
  ASSERT_EQ(up.size(), std::size(cases));
  for (std::size_t i = 0; i < up.size(); ++i) {
    EXPECT_EQ(up[i].title, cases[i].title);
    EXPECT_EQ(up[i].joinURL, cases[i].joins) << cases[i].typed;
  }
  ASSERT_TRUE(manager->current.peek());
  EXPECT_EQ(manager->current.peek()->title, "App") << "the first one with a link that joins";
  EXPECT_EQ(manager->current.peek()->joinURL, "zoommtg://zoom.us/join?confno=1");
}

TEST_F(Road, AFileThatDoesNotReadLoadsNothingAndIsKeptAsideAtTheNextSave) {
  {
    std::ofstream out(home / "meetings.json");
    out << R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"Old","start":1.5}])";
  }
  manager = make();
  EXPECT_TRUE(manager->manualMeetings.peek().empty());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("Halvo calendar: the Halvo-only meetings did not load (meetings.json does not read: ", 0), 0u)
      << logged[0];
  manager->addManualMeeting("New", t0() + 60, 30, std::nullopt);
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    if (entry.path().filename().string().starts_with("meetings.json.unreadable")) {
      ++aside;
      EXPECT_NE(fileText(entry.path()).find("\"Old\""), std::string::npos);
    }
  EXPECT_EQ(aside, 1);
  EXPECT_NE(fileText(home / "meetings.json").find("\"New\""), std::string::npos);
}

TEST_F(Road, CalendarWritesKeepFiveMinutesAndFallBackToHalvoWithTheCallersValues) {
  manager = make();
  const double t = t0() + 3600;
  struct Case {
    std::int64_t minutes;
    double length;
  } cases[] = {{0, 300}, {3, 300}, {5, 300}, {6, 360}};
  for (const auto& c : cases) {
    ASSERT_TRUE(manager->addEvent("Sync", t, c.minutes, "meet.google.com/x"));
    const auto e = store.stored().back();
    EXPECT_EQ(e.end - e.start, c.length) << c.minutes;
    EXPECT_EQ(e.url, "https://meet.google.com/x");
  }
  // A link that is no address is saved without a URL, so the event reads back with no Join.
  ASSERT_TRUE(manager->addEvent("Review", t, 30, "room 4"));
  EXPECT_FALSE(store.stored().back().url);
  store.failNextWrite("the disk is full");
  manager->addMeeting("Fallback", t, 3, std::nullopt);
  EXPECT_EQ(logged.back(), "Halvo calendar: an event was not saved (the disk is full)");
  ASSERT_EQ(manager->manualMeetings.peek().size(), 1u);
  EXPECT_EQ(manager->manualMeetings.peek()[0].durationMinutes, 3);

  store.setCalendars({{"team", "Team", std::nullopt, false}, {"own", "Own", std::nullopt, true}}, std::nullopt);
  ASSERT_TRUE(manager->addEvent("Into the first writable", t, 30, std::nullopt));
  EXPECT_EQ(store.stored().back().calendarID, "own");
  store.setCalendars({{"team", "Team", std::nullopt, false}}, std::nullopt);
  EXPECT_FALSE(manager->addEvent("Nowhere", t, 30, std::nullopt));
}

TEST_F(Road, ChangeAndDeleteTouchOneOccurrenceAndRefuseReadOnlyCalendarsQuietly) {
  const double t = t0() + 3600;
  auto first = calendarEvent("weekly", "Weekly", t, 30, "https://zoom.us/j/1");
  auto second = calendarEvent("weekly", "Weekly", t + 7 * 86400, 30, "https://zoom.us/j/1");
  store.setEvents({first, second});
  manager = make();
  EXPECT_FALSE(manager->changeEvent("weekly", t + 1, "Moved", t + 600, 30, std::nullopt)) << "a second off";
  EXPECT_TRUE(manager->findEvent("weekly", t + 0.5));
  ASSERT_TRUE(manager->changeEvent("weekly", t, "Moved", t + 600, 30, std::nullopt));
  auto stored = store.stored();
  EXPECT_EQ(stored[0].title, "Moved");
  EXPECT_EQ(stored[0].start, t + 600);
  EXPECT_FALSE(stored[0].url) << "no link removes it";
  EXPECT_EQ(stored[1].start, t + 7 * 86400);
  ASSERT_TRUE(manager->deleteEvent("weekly", t + 7 * 86400));
  EXPECT_EQ(store.stored().size(), 1u);

  store.setCalendars({{"personal", "Personal", std::nullopt, false}}, "personal");
  logged.clear();
  EXPECT_FALSE(manager->changeEvent("weekly", t + 600, "Again", t, 30, std::nullopt));
  EXPECT_FALSE(manager->deleteEvent("weekly", t + 600));
  EXPECT_TRUE(logged.empty());

  store.setAuthorization(platform::CalendarAuthorization::writeOnly);
  EXPECT_FALSE(manager->findEvent("weekly", t + 600));
}

TEST_F(Road, AnAllDayEventMovesToTheNewDayAndKeepsItsLength) {
  auto p = clock.wallNow();
  const std::time_t now = std::chrono::system_clock::to_time_t(p);
  std::tm parts{};
  localtime_r(&now, &parts);
  parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
  parts.tm_mday += 2;
  parts.tm_isdst = -1;
  const double day = static_cast<double>(std::mktime(&parts));
  auto trip = calendarEvent("trip", "Trip", day, 2 * 24 * 60);
  trip.isAllDay = true;
  store.setEvents({trip});
  manager = make();
  ASSERT_TRUE(manager->changeEvent("trip", day, "Trip", day + 3 * 86400 + 15 * 3600, 30, std::nullopt));
  const auto e = store.stored()[0];
  EXPECT_TRUE(e.isAllDay);
  EXPECT_EQ(e.end - e.start, 2 * 86400);
  EXPECT_EQ(e.start, day + 3 * 86400);
}

TEST_F(Road, AManagerOfStatedEventsNeverWritesTheCalendarsAndASandboxedOneKeepsAddsInMemory) {
  manager = make();
  MeetingManager::EventInfo fixed;
  fixed.id = "fixed";
  fixed.title = "Fixed";
  fixed.start = t0() + 600;
  fixed.end = t0() + 1200;
  manager->statedEvents = std::vector<MeetingManager::EventInfo>{fixed};
  EXPECT_FALSE(manager->addEvent("New", t0() + 60, 30, std::nullopt));
  manager->addManualMeeting("Mine", t0() + 60, 30, std::nullopt);
  EXPECT_TRUE(store.stored().empty());
  EXPECT_TRUE(manager->manualMeetings.peek().empty());
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "Halvo calendar: adding an event refused (this manager holds stated events, and never writes this Mac's own)");
  EXPECT_EQ(logged[1], "Halvo calendar: adding a Halvo meeting refused (this manager holds stated events, and never writes this Mac's own)");
  manager->refresh();
  ASSERT_EQ(manager->upcomingEvents.peek().size(), 1u) << "the stated events, not the store's";

  manager->sandboxed = true;
  ASSERT_TRUE(manager->addEvent("Sandboxed", t0() + 60, 3, "zoom.us/j/9"));
  ASSERT_EQ(manager->statedEvents->size(), 2u);
  const auto& added = manager->statedEvents->back();
  EXPECT_TRUE(added.id.starts_with("sandbox-"));
  EXPECT_EQ(added.end - added.start, 300);
  EXPECT_EQ(added.joinURL, "https://zoom.us/j/9");
  EXPECT_TRUE(store.stored().empty());
}

TEST_F(Road, KeysNameTheStartInSecondsSince2001) {
  manager = make();
  const double start = 700000000 + kSecondsFrom1970To2001;
  clock.setWall(Date(std::chrono::seconds(static_cast<long long>(start))) - 10min);
  MeetingManager::Meeting m{"Key", Date(std::chrono::seconds(static_cast<long long>(start))),
                            Date(std::chrono::seconds(static_cast<long long>(start))) + 30min, "https://zoom.us/j/1", ""};
  manager->publishMeeting(m);
  EXPECT_EQ(manager->publishedKey, "700000000-false");
  clock.setWall(Date(std::chrono::seconds(static_cast<long long>(start))) - 1min);
  manager->publishMeeting(m);
  EXPECT_EQ(manager->publishedKey, "700000000-true");
  EXPECT_EQ(manager->joinChimedKey, "700000000");
  manager->stop();
  EXPECT_FALSE(manager->publishedKey);
  EXPECT_EQ(manager->joinChimedKey, "700000000");
}

TEST_F(Road, OtherActionsOnTheMeetingAreRefusedWithTheirName) {
  manager = make();
  LiveActivity a;
  a.id = "meeting";
  a.content = MeetingManager::Meeting{"M", clock.wallNow(), clock.wallNow() + 30min, "https://zoom.us/j/1", ""};
  EXPECT_EQ(manager->handleMeetingAction(ActivityAction(ActivityAction::Plain::dismiss), a).refusal,
            "a meeting has no dismiss");
  a.content = ActivityContent::Listening{};
  EXPECT_EQ(manager->handleMeetingAction(ActivityAction(ActivityAction::Plain::join), a).refusal, "it is not a meeting");
}

TEST_F(Road, DayListsAndMonthMarksIncludeAllDayAndEndedEventsAndHalvoMeetings) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
  std::tm parts{};
  localtime_r(&now, &parts);
  parts.tm_mday = 12;
  parts.tm_hour = 0;
  parts.tm_min = parts.tm_sec = 0;
  parts.tm_isdst = -1;
  const double twelfth = static_cast<double>(std::mktime(&parts));
  auto holiday = calendarEvent("h", "Holiday", twelfth, 24 * 60);
  holiday.isAllDay = true;
  store.setEvents({calendarEvent("m", "Meeting", twelfth + 9 * 3600, 30), holiday});
  manager = make();
  manager->addManualMeeting("Mine", twelfth + 3600, 30, std::nullopt);
  std::set<int> marks;
  manager->markedDays(twelfth + 3600, [&](std::set<int> d) { marks = std::move(d); });
  std::vector<MeetingManager::EventInfo> day;
  manager->events(twelfth + 3600, [&](std::vector<MeetingManager::EventInfo> l) { day = std::move(l); });
  loop.runUntilIdle();
  EXPECT_EQ(marks, std::set<int>{12});
  ASSERT_EQ(day.size(), 3u);
  EXPECT_EQ(day[0].title, "Holiday");
  EXPECT_EQ(day[1].title, "Mine");
  EXPECT_EQ(day[2].title, "Meeting");
}

}  // namespace
}  // namespace halvo
