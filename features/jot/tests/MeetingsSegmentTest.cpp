// The meetings segment over calendars in memory: the row's time label and highlight, the
// form's starting values and what it hands on, adding (to the calendar or as Halvo's own),
// the refused edit and delete, the notch held open while a form is, and the Parlo door.
#include "features/jot/MeetingsSegment.hpp"

#include <gtest/gtest.h>

#include "features/calendar/screens/CalendarScreen.hpp"
#include "features/jot/AddMeetingForm.hpp"
#include "features/jot/tests/JotFixture.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/NotchTab.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using namespace jottest;
using ui::test::byId;
using ui::test::byLabel;
using ui::test::byText;
using Info = MeetingManager::EventInfo;
using Composer = MeetingsSegmentModel::Composer;

const GridCalendar kUTC{"en_US", "UTC"};

Info meeting(double start, double end) {
  Info e;
  e.id = "m";
  e.title = "Sync";
  e.start = start;
  e.end = end;
  return e;
}

TEST(EventRowLabel, CountsDownToNowThenEnds) {
  const double now = kMonday;
  struct Case {
    const char* name;
    double start, end;
    bool isNow;
    std::string label;
  } cases[] = {
      {"three minutes before", now + 180, now + 1800, false, "in 3m"},
      {"two minutes before turns now", now + 120, now + 1800, true, "Now"},
      {"just past two minutes", now + 121, now + 1800, false, "in 2m"},
      {"an hour less a second", now + 3599, now + 7200, false, "in 59m"},
      {"an hour or more shows the clock", now + 3600, now + 7200, false, "11:00 AM"},
      {"tomorrow shows no day", now + kDay - 3600, now + kDay, false, "9:00 AM"},
      {"under way", now - 600, now + 600, true, "Now"},
      {"the end is not now", now - 1800, now, false, "Ended"},
  };
  for (const auto& c : cases) {
    const auto e = meeting(c.start, c.end);
    EXPECT_EQ(EventRow::isNow(e, now), c.isNow) << c.name;
    EXPECT_EQ(EventRow::timeLabel(e, now, c.isNow, kUTC, "en_US"), c.label) << c.name;
  }
}

TEST(MeetingFormValues, StartHandOnAndResolveTheLink) {
  const double now = kMonday;
  struct Start {
    const char* name;
    std::optional<Info> initial;
    std::optional<double> suggested;
    AddMeetingForm::Values values;
  } starts[] = {
      {"adding", std::nullopt, std::nullopt, {"", "", now + 900, 30}},
      {"adding on a suggested start", std::nullopt, now + 7200, {"", "", now + 7200, 30}},
      {"editing twenty minutes", [&] { auto e = meeting(now, now + 1200); e.joinURL = "https://zoom.us/j/1"; return e; }(),
       now + 7200, {"Sync", "https://zoom.us/j/1", now, 20}},
      {"editing two minutes", meeting(now, now + 120), std::nullopt, {"Sync", "", now, 5}},
      {"an end before the start", meeting(now, now - 600), std::nullopt, {"Sync", "", now, 5}},
  };
  for (const auto& c : starts) EXPECT_EQ(AddMeetingForm::startingValues(c.initial, c.suggested, now), c.values) << c.name;

  struct Title {
    std::string typed, handed;
  } titles[] = {{"  Sync  ", "Sync"}, {"\tPlan\t", "Plan"}, {"   ", ""}, {"Two\nlines ", "Two\nlines"}, {"\n", "\n"},
                // Spaces of every width: a title of no-break spaces is blank, a line break
                // (of any kind) stays the title's own.
                {"\u00A0", ""}, {" \u3000Sync\u3000\t", "Sync"}, {"\u00A0\u2003\u202F", ""}, {"\u2028", "\u2028"}};
  for (const auto& t : titles) {
    EXPECT_EQ(AddMeetingForm::trimmedTitle(t.typed), t.handed) << t.typed;
    EXPECT_EQ(AddMeetingForm::canSave(t.typed), !t.handed.empty()) << t.typed;
  }

  struct Link {
    std::string typed;
    std::optional<std::string> handed;
  } links[] = {
      {"Join: https://example.com/agenda then https://meet.google.com/abc-defg-hij ok",
       "https://meet.google.com/abc-defg-hij"},
      {"  room four  ", "  room four  "},
      {" \t ", std::nullopt},
      {"\u00A0\u3000", std::nullopt},
      {"\u00A0room four", "\u00A0room four"},
      {"", std::nullopt},
      {"file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const auto& l : links) EXPECT_EQ(AddMeetingForm::resolvedLink(l.typed), l.handed) << l.typed;
}

struct MeetingsSegmentTest : Segment {
  platform::MemoryCalendarStore calendars;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>();
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::shared_ptr<MeetingManager> meetings;
  std::vector<std::string> logged;
  bool parlo = false;

  MeetingsSegmentTest() {
    calendars.setCalendars({{"work", "Work", platform::CalendarColor{0.3, 0.6, 1}, true},
                            {"holidays", "Holidays", platform::CalendarColor{0.9, 0.3, 0.3}, false}},
                           "work");
  }

  void open(platform::CalendarAuthorization access, std::vector<platform::CalendarEvent> events = {}) {
    calendars.setAuthorization(access);
    calendars.setEvents(std::move(events));
    MeetingManager::Services s;
    s.store = &calendars;
    s.now = [this] { return wall(); };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    meetings = MeetingManager::make(std::move(s), std::nullopt);
    meetings->refreshAccess();
    meetings->refresh();
    show(ui::View(MeetingsSegment{services()}));
  }
  MeetingsSegmentModel::Services services() {
    MeetingsSegmentModel::Services s;
    s.meetings = meetings;
    s.vm = vm;
    s.parloInstalled = [this] { return parlo; };
    s.now = [this] { return wall(); };
    s.calendar = kUTC;
    s.locale = "en_US";
    return s;
  }
  platform::CalendarEvent event(std::string id, std::string calendar, std::string title, double start, double end,
                                std::optional<std::string> url = std::nullopt) {
    platform::CalendarEvent e;
    e.identifier = std::move(id);
    e.calendarID = calendar;
    e.title = std::move(title);
    e.start = start;
    e.end = end;
    e.url = std::move(url);
    e.calendarWritable = calendar != "holidays";
    return e;
  }
  void typeInto(const std::string& field, const std::string& text) {
    h->tap(byLabel(field));
    h->type(text);
    settle();
  }
  void refreshed() {
    meetings->refresh();
    settle();
  }
};

TEST_F(MeetingsSegmentTest, APastedInviteWithoutAccessIsKeptInHalvoWithJustItsLinkAndTheNotchIsHeldMeanwhile) {
  open(platform::CalendarAuthorization::denied);
  EXPECT_TRUE(h->exists(byText("Calendar access needed"))) << "an empty list without access asks for it";
  EXPECT_FALSE(h->exists(byText("Record a meeting in Parlo")));
  h->tap(byLabel("Add"));
  advance(jot::animationSeconds);
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "an open form holds the notch";
  EXPECT_TRUE(h->exists(byText("No Calendar access, so this saves in Halvo only. Grant it in Settings, under Permissions, "
                               "and new events go to your real calendar.")));
  ASSERT_TRUE(h->exists(byId(ui::ViewId("meeting-confirm"))));
  typeInto("Title", "  Sync  ");
  typeInto("Paste a Zoom / Meet link (optional)", "Hi! Join at https://meet.google.com/abc-defg-hij today");
  snap("meetings-add-form");
  h->tap(byId(ui::ViewId("meeting-confirm")));
  advance(jot::animationSeconds);
  EXPECT_EQ(h->find(byLabel("Add")).label(), "Add") << "the heading reads Add again";
  EXPECT_FALSE(vm->pinnedOpen.peek());
  ASSERT_EQ(meetings->manualMeetings.peek().size(), 1u);
  const auto& kept = meetings->manualMeetings.peek()[0];
  EXPECT_EQ(kept.title, "Sync");
  EXPECT_EQ(kept.link, std::optional<std::string>("https://meet.google.com/abc-defg-hij"));
  EXPECT_EQ(kept.start, kMonday + AddMeetingForm::startLeadSeconds);
  EXPECT_EQ(kept.durationMinutes, 30);
  EXPECT_TRUE(calendars.stored().empty());
  EXPECT_TRUE(h->exists(byText("Halvo only")));
  EXPECT_TRUE(h->exists(byLabel("Join")));
  const auto row = h->get(byId(ui::ViewId("meeting:" + kept.id.toString()))).frame();
  const auto bar = h->pixel(row.minX() + 1, row.midY());
  EXPECT_NEAR(bar.r, 1.0, 0.05) << "Halvo's own meetings carry the orange bar";
  EXPECT_NEAR(bar.g, 159 / 255.0, 0.05);
  EXPECT_NEAR(bar.b, 63 / 255.0, 0.05);
  EXPECT_TRUE(h->exists(byText("in 14m"))) << "a quarter hour from the first look, a moment ago";
  EXPECT_EQ(h->find(byText("1")).text(), "1") << "the heading counts the list";
  snap("meetings-halvo-only");
}

TEST_F(MeetingsSegmentTest, WithAccessAMeetingGoesToTheCalendarAndAStatedModelRefusesItOnce) {
  open(platform::CalendarAuthorization::fullAccess);
  EXPECT_TRUE(h->exists(byText("Nothing upcoming")));
  snap("meetings-empty");
  h->tap(byLabel("Add"));
  settle();
  EXPECT_TRUE(h->exists(byText("Saves to your calendar and syncs everywhere.")));
  typeInto("Title", "Design review");
  h->tap(byId(ui::ViewId("meeting-confirm")));
  refreshed();
  ASSERT_EQ(calendars.stored().size(), 1u);
  EXPECT_EQ(calendars.stored()[0].title, "Design review");
  EXPECT_EQ(calendars.stored()[0].end - calendars.stored()[0].start, 30 * 60);
  EXPECT_TRUE(meetings->manualMeetings.peek().empty());
  EXPECT_FALSE(h->exists(byText("Halvo only")));

  // A model over a fixed list that is not a sandbox takes nothing, from either road.
  auto model = MeetingsSegmentModel::make(services());
  meetings->statedEvents = std::vector<Info>{};
  logged.clear();
  model->toggleComposer();
  model->saveNew("Sync", kMonday + 900, 30, std::nullopt);
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo calendar: adding a meeting refused (this manager holds stated events, "
                                             "and never writes this Mac's own)"});
  EXPECT_EQ(calendars.stored().size(), 1u);
  EXPECT_TRUE(meetings->manualMeetings.peek().empty());
  EXPECT_EQ(model->composer.peek(), Composer::closed());
}

// The row's redraws count from when it was built, each at its own instant, not on the wall
// clock's half-minute marks.
TEST_F(MeetingsSegmentTest, TheRowRedrawsEveryThirtySecondsFromWhenItWasBuilt) {
  h->clock().setWall(std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long long>(kMonday) + 20)));
  const double built = wall();
  open(platform::CalendarAuthorization::fullAccess, {event("std", "work", "Standup", built + 125, built + 1800)});
  EXPECT_TRUE(h->exists(byText("in 2m")));
  advance(10);  // 10:00:30, a mark of the wall clock; the meeting counts as now since 5 s
  EXPECT_TRUE(h->exists(byText("in 2m"))) << "no redraw before thirty seconds from the build";
  advance(20);
  EXPECT_TRUE(h->exists(byText("Now"))) << "thirty seconds after the build";
}

// A tap anywhere in the row's rectangle opens its editor, out to the rounded corners.
TEST_F(MeetingsSegmentTest, TheRowsWholeRectangleTakesTheTapItsCornersToo) {
  open(platform::CalendarAuthorization::fullAccess, {event("std", "work", "Standup", kMonday + 3600, kMonday + 4500)});
  ASSERT_EQ(meetings->upcomingEvents.peek().size(), 1u);
  const std::string id = meetings->upcomingEvents.peek()[0].id;
  struct Corner {
    const char* name;
    bool right, bottom;
  } corners[] = {{"top left", false, false}, {"top right", true, false}, {"bottom left", false, true}, {"bottom right", true, true}};
  for (const auto& c : corners) {
    const auto row = h->get(byId(ui::ViewId("meeting:" + id))).frame();
    h->tapAt({c.right ? row.maxX() - 0.5 : row.minX() + 0.5, c.bottom ? row.maxY() - 0.5 : row.minY() + 0.5});
    advance(jot::animationSeconds);
    ASSERT_TRUE(h->exists(byId(ui::ViewId("meeting-form:" + id)))) << c.name;
    h->tap(byLabel("Close"));
    advance(jot::animationSeconds);
    ASSERT_FALSE(h->exists(byId(ui::ViewId("meeting-form:" + id))));
  }
}

TEST_F(MeetingsSegmentTest, ARefusedEditKeepsTheFormWithWhatWasTypedAndARefusedDeleteIsLogged) {
  open(platform::CalendarAuthorization::fullAccess,
       {event("hol", "holidays", "Holiday", kMonday + 7200, kMonday + 9000),
        event("std", "work", "Standup", kMonday + 60, kMonday + 960, "https://zoom.us/j/42")});
  EXPECT_TRUE(h->exists(byText("Now"))) << "a minute before the start counts as now";
  EXPECT_TRUE(h->exists(byLabel("Join")));
  snap("meetings-now-join");
  // A read-only calendar's event: no delete, but it opens the editor; its save is refused.
  EXPECT_EQ(h->findAll(byLabel("Delete event")).size(), 1u);
  h->tap(byText("Holiday"));
  advance(jot::animationSeconds);
  EXPECT_TRUE(vm->pinnedOpen.peek());
  EXPECT_TRUE(h->exists(byLabel("Save")));
  typeInto("Title", " party");
  h->tap(byId(ui::ViewId("meeting-confirm")));
  settle();
  EXPECT_TRUE(h->exists(byText(CalendarWords::changeRefused))) << "the form says why";
  EXPECT_TRUE(h->exists(byText("Holiday party"))) << "and keeps what was typed";
  EXPECT_TRUE(vm->pinnedOpen.peek());
  snap("meetings-edit-refused");
  // Another row's editor replaces it, unsaved, and the refusal goes with it.
  h->tap(byText("Standup"));
  settle();
  EXPECT_FALSE(h->exists(byText(CalendarWords::changeRefused)));
  EXPECT_EQ(h->find(byText("https://zoom.us/j/42")).text(), "https://zoom.us/j/42");
  h->tap(byLabel("Close"));
  advance(jot::animationSeconds);
  EXPECT_FALSE(vm->pinnedOpen.peek());
  EXPECT_EQ(calendars.stored()[0].title, "Holiday");

  calendars.failNextWrite("the calendar is busy");
  advance(1);  // the rows are back in their places
  const double dim = light(h->get(byLabel("Delete event")).frame());
  pointAt(byText("Standup"));
  snap("meetings-hover-delete");
  // Full opacity shows the button's own plate: a change either way, not a brightening.
  EXPECT_GT(std::abs(light(h->get(byLabel("Delete event")).frame()) - dim), 0.01) << "the row did not follow the notch's pointer";
  logged.clear();
  h->tap(byLabel("Delete event"));
  refreshed();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("the calendar is busy"), std::string::npos) << logged[0];
  EXPECT_TRUE(h->exists(byText("Standup"))) << "the row stays";
  h->tap(byLabel("Delete event"));
  refreshed();
  EXPECT_FALSE(h->exists(byText("Standup")));
}

TEST_F(MeetingsSegmentTest, LeavingTheScreenLetsTheNotchGoAndAGoneEventHidesItsForm) {
  parlo = true;
  open(platform::CalendarAuthorization::fullAccess, {event("std", "work", "Standup", kMonday + 3600, kMonday + 4500)});
  ASSERT_TRUE(h->exists(byText("Record a meeting in Parlo")));
  h->tap(byText("Standup"));
  settle();
  ASSERT_TRUE(vm->pinnedOpen.peek());
  calendars.setEvents({});
  refreshed();
  EXPECT_FALSE(h->exists(byId(ui::ViewId("meeting-confirm")))) << "no form for an event no longer listed";
  EXPECT_TRUE(h->exists(byLabel("Close")));
  EXPECT_TRUE(vm->pinnedOpen.peek());
  show(ui::View(ui::EmptyView()));
  EXPECT_FALSE(vm->pinnedOpen.peek());

  show(ui::View(MeetingsSegment{services()}));
  EXPECT_TRUE(h->exists(byLabel("Add"))) << "a segment built again starts closed";
  h->tap(byText("Record a meeting in Parlo"));
  settle();
  EXPECT_EQ(vm->tab(), NotchTab::parloRec);
}

// The form alone, adding or editing, handing its values to `added`.
struct MeetingFormTest : Segment {
  struct Added {
    std::string title;
    double start;
    std::int64_t minutes;
    std::optional<std::string> link;
  };
  std::vector<Added> added;
  void open(std::optional<Info> initial) {
    AddMeetingForm form;
    form.initial = std::move(initial);
    form.now = [this] { return wall(); };
    form.calendar = kUTC;
    form.locale = "en_US";
    form.onAdd = [this](const std::string& t, double start, std::int64_t m, const std::optional<std::string>& l) {
      added.push_back({t, start, m, l});
    };
    show(ui::View(form));
  }
  bool amberBarUnder(const ui::Rect& r) {
    const auto c = h->pixel(r.midX(), r.maxY() - jot::barRaise - jot::barHeight / 2);
    return c.r > 0.85 && c.g > 0.55 && c.g < 0.8 && c.b < 0.4;
  }
};

TEST_F(MeetingFormTest, AddingPicksADayFromTodayOnAndStartsAfreshAfterEachAdd) {
  open(std::nullopt);
  EXPECT_TRUE(h->exists(byText("Today")));
  const auto confirm = byId(ui::ViewId("meeting-confirm"));
  EXPECT_FALSE(amberBarUnder(h->get(confirm).frame())) << "no bar while the title is blank";
  h->tap(byLabel("Day"));
  advance(jot::animationSeconds);
  ASSERT_TRUE(h->exists(byId(ui::ViewId("meeting-month"))));
  snap("meetings-form-month");
  h->tap(byLabel("Sunday, March 1, 2026"));
  settle();
  EXPECT_TRUE(h->exists(byId(ui::ViewId("meeting-month")))) << "a day before today takes no click";
  h->tap(byLabel("Thursday, March 5, 2026"));
  advance(jot::animationSeconds);
  EXPECT_FALSE(h->exists(byId(ui::ViewId("meeting-month")))) << "a picked day closes the month";
  EXPECT_TRUE(h->exists(byText("Thu, Mar 5")));
  EXPECT_TRUE(h->exists(byText("10:15 AM"))) << "the time of day stays";

  h->tap(byLabel("Length"));
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"15 min", "30 min", "45 min", "60 min"}));
  chooseFromMenu("45 min");
  h->tap(byLabel("Title"));
  h->type("  Sync  ");
  settle();
  EXPECT_TRUE(amberBarUnder(h->get(confirm).frame())) << "a ready Add carries the amber bar";
  h->tap(confirm);
  settle();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].title, "Sync");
  EXPECT_EQ(added[0].start, kMonday + 3 * kDay + 900);
  EXPECT_EQ(added[0].minutes, 45);
  EXPECT_EQ(added[0].link, std::nullopt);
  EXPECT_TRUE(h->exists(byText("Today"))) << "a fresh start a quarter hour on";
  EXPECT_TRUE(h->exists(byText("45 min"))) << "the length is kept";
  EXPECT_FALSE(h->exists(byText("  Sync  ")));
  h->tap(confirm);
  settle();
  EXPECT_EQ(added.size(), 1u) << "a blank title adds nothing";
}

TEST_F(MeetingFormTest, EditingOffersEveryDayShowsAnOddLengthAndClearsNothing) {
  Info e = meeting(kMonday + 3600, kMonday + 3600 + 20 * 60);
  e.joinURL = "https://zoom.us/j/7";
  open(e);
  EXPECT_TRUE(h->exists(byText("20 min")));
  h->tap(byLabel("Day"));
  settle();
  h->tap(byLabel("Sunday, March 1, 2026"));
  advance(jot::animationSeconds);
  EXPECT_TRUE(h->exists(byText("Sun, Mar 1")));
  h->tap(byLabel("Save"));
  settle();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].start, kMonday - kDay + 3600);
  EXPECT_EQ(added[0].minutes, 20);
  EXPECT_EQ(added[0].link, std::optional<std::string>("https://zoom.us/j/7"));
  EXPECT_TRUE(h->exists(byText("https://zoom.us/j/7"))) << "nothing is cleared after a save";
  EXPECT_TRUE(h->exists(byText("Sun, Mar 1")));
}

}  // namespace
}  // namespace halvo
