// The calendar page over the meetings model and calendars in memory: adding a meeting from
// the form, Halvo-only rows without access, a refused change, and each access sentence.
// The pictures go to $HALVO_ARTIFACT_DIR/calendar/.
#include "features/calendar/screens/CalendarScreen.hpp"

#include "features/calendar/CalendarDay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>


#include "notch/ModeStore.hpp"
#include "notch/NotchGeometry.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "features/calendar/screens/tests/CalendarPageFixture.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using calendartest::artifact;
using calendartest::kNow;



struct Page : ::testing::Test {
  platform::MemoryCalendarStore store;
  std::vector<std::string> logged;
  std::shared_ptr<MeetingManager> meetings;
  std::shared_ptr<CalendarScreenModel> model;

  void open(platform::CalendarAuthorization access) {
    meetings = calendartest::meetingsOver(store, access, [this](const std::string& l) { logged.push_back(l); });
    model = std::make_shared<CalendarScreenModel>(meetings, [] { return kNow; });
    model->view = CalendarMode::upcoming;
  }

  std::unique_ptr<test::Harness> show() {
    auto h = calendartest::harnessAt(
        kNow, View(CalendarScreen{model}).padding(14).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))), Size{560, 420});
    h->settle();
    return h;
  }

  void typeInto(test::Harness& h, const std::string& placeholder, const std::string& text) {
    h.tap(test::byText(placeholder));
    h.type(text);
    h.settle();
  }
};

TEST_F(Page, ANewMeetingTypedInTheFormGoesToTheCalendarWithItsLink) {
  open(platform::CalendarAuthorization::fullAccess);
  auto h = show();
  EXPECT_TRUE(h->exists(test::byText("Nothing in the next two weeks.")));
  h->writePNG(artifact("page-empty"));
  h->tap(test::byLabel("New event"));
  h->settle();
  ASSERT_TRUE(h->exists(test::byText("Saves to your calendar and syncs everywhere.")));
  typeInto(*h, "Title", "Design review");
  typeInto(*h, "Paste a Zoom, Meet or Teams link (optional)", "agenda https://docs.example/a meet.google.com/abc-defg-hij");
  h->advance(1);  // the form fades in
  h->writePNG(artifact("form-new"));
  h->tap(test::byText("Add"));
  h->settle();
  const auto stored = store.stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].title, "Design review");
  EXPECT_EQ(stored[0].url, "http://meet.google.com/abc-defg-hij") << "the meeting link, not the document, as found";
  EXPECT_EQ(stored[0].start, kNow + 15 * 60) << "the next quarter hour";
  EXPECT_EQ(stored[0].end - stored[0].start, 30 * 60);
  EXPECT_FALSE(model->formOpen.peek());
}

TEST_F(Page, WithoutAccessTheMeetingIsHalvoOnlyWithJoinAndOrangeBar) {
  open(platform::CalendarAuthorization::denied);
  auto h = show();
  EXPECT_TRUE(h->exists(test::byText("Halvo can't see your calendars.")));
  EXPECT_FALSE(h->exists(test::byText("Nothing in the next two weeks."))) << "the access state, not the empty one";
  h->tap(test::byLabel("New event"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byTextContaining("saves in Halvo only")));
  typeInto(*h, "Title", "Standup");
  typeInto(*h, "Paste a Zoom, Meet or Teams link (optional)", "zoom.us/j/1");
  h->key(Key::returnKey);
  h->settle();
  ASSERT_EQ(meetings->manualMeetings.peek().size(), 1u);
  EXPECT_EQ(meetings->manualMeetings.peek()[0].link, "http://zoom.us/j/1") << "the link the scanner found, unchanged";
  ASSERT_TRUE(h->exists(test::byText("Halvo only")));
  ASSERT_TRUE(h->exists(test::byText("Join")));
  EXPECT_FALSE(h->exists(test::byText("Halvo can't see your calendars."))) << "the list shows the Halvo-only meeting instead";
  h->writePNG(artifact("rows-halvo-only"));
  // The month has nothing to show without the calendars; the day has the meeting.
  model->setView(CalendarMode::month);
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("Halvo can't see your calendars.")));
  EXPECT_FALSE(h->exists(test::byId(ViewId("month-grid"))));
  model->setView(CalendarMode::day);
  h->settle();
  EXPECT_FALSE(h->exists(test::byText("Halvo can't see your calendars.")));
  EXPECT_TRUE(h->exists(test::byText("Standup")));
  model->setView(CalendarMode::upcoming);
  h->settle();
  // The colour bar of the row: the Halvo-only orange.
  const auto row = h->get(test::byText("Standup"));
  bool orange = false;
  for (double x = 14; x < 40 && !orange; x += 0.5) {
    const auto c = h->pixel(x, row.frame().midY());
    orange = c.r > 0.95 && c.g > 0.55 && c.g < 0.70 && c.b < 0.15;
  }
  EXPECT_TRUE(orange) << "no orange bar beside the row";
}

TEST_F(Page, ARefusedChangeKeepsTheFormWithItsSentence) {
  auto e = calendartest::event("holiday", "holidays", "Team offsite", kNow + 3600, kNow + 7200);
  store.setCalendars({{"holidays", "Holidays", platform::CalendarColor{0.2, 0.4, 0.9}, false}}, std::nullopt);
  store.setEvents({e});
  open(platform::CalendarAuthorization::fullAccess);
  auto h = show();
  h->writePNG(artifact("page-upcoming"));
  h->tap(test::byText("Team offsite"));
  h->settle();
  ASSERT_TRUE(model->formOpen.peek());
  EXPECT_TRUE(h->exists(test::byText("Delete event")));
  h->advance(1);  // the form fades in
  h->writePNG(artifact("form-edit"));
  h->tap(test::byText("Save"));
  h->settle();
  EXPECT_TRUE(model->formOpen.peek());
  EXPECT_TRUE(h->exists(
      test::byText("Couldn't change that event. It may be in a read-only calendar (subscriptions and holidays are).")));
  h->advance(1);  // the form fades in
  h->writePNG(artifact("form-refused"));
  h->tap(test::byText("Cancel"));
  h->settle();
  EXPECT_FALSE(model->formOpen.peek());
  EXPECT_FALSE(model->failure.peek());
}

TEST_F(Page, TheDayPillOpensTheMonthAndAPickedDayKeepsTheTimeAndClosesIt) {
  open(platform::CalendarAuthorization::fullAccess);
  auto h = show();
  h->tap(test::byLabel("New event"));
  h->settle();
  const double start = model->draft.peek().start;
  h->tap(test::byText("Today"));
  h->settle();
  EXPECT_FALSE(h->exists(test::byText("Title"))) << "the grid stands in for the fields";
  h->advance(1);  // the form fades in
  h->writePNG(artifact("form-day-picker"));
  const auto calendar = GridCalendar::current();
  auto dayLabelOf = [&](double seconds) {
    return calendar.fullDate(Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds))));
  };
  h->tap(test::byLabel(dayLabelOf(kNow)));
  h->settle();
  EXPECT_EQ(model->draft.peek().start, start);
  EXPECT_FALSE(h->exists(test::byText("Title"))) << "the day already chosen changes no start: the grid stays";
  h->tap(test::byLabel(dayLabelOf(kNow - 86400)));
  h->settle();
  EXPECT_EQ(model->draft.peek().start, start) << "a new meeting starts no earlier than today";
  h->tap(test::byLabel(dayLabelOf(kNow + 2 * 86400)));
  h->settle();
  EXPECT_EQ(model->draft.peek().start, start + 2 * 86400) << "the day moves, its time stays";
  EXPECT_TRUE(h->exists(test::byText("Title"))) << "choosing a day closes the grid";
}

// The page last redrew at 23:59:50 and the clock reads ten seconds past midnight: the
// month's day panel, and the day pill and first day of a form opened before midnight,
// follow the clock, not that redraw.
TEST_F(Page, JustPastMidnightTheDayPanelAndTheFormReadTheClock) {
  open(platform::CalendarAuthorization::fullAccess);
  const double lateEvening = CalendarDay::dayStart(kNow, 1) - 10, pastMidnight = lateEvening + 20;
  double now = lateEvening;
  model = std::make_shared<CalendarScreenModel>(meetings, [&now] { return now; });
  model->view = CalendarMode::month;
  auto lateHarness = [&] {
    now = lateEvening;
    return calendartest::harnessAt(
        lateEvening, View(CalendarScreen{model}).padding(14).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
        Size{560, 420});
  };
  auto pastMidnightOn = [&](test::Harness& h) {
    now = pastMidnight;
    h.clock().setWall(calendartest::wallAt(now));
  };

  auto month = lateHarness();
  pastMidnightOn(*month);
  model->pickDay(now);
  month->advance(1);  // the grid's days fade in
  EXPECT_TRUE(month->exists(test::byText("Today"))) << month->tree();
  EXPECT_FALSE(month->exists(test::byText("Tomorrow")));
  month->writePNG(artifact("month-past-midnight"));
  month.reset();

  auto form = lateHarness();
  form->tap(test::byLabel("New event"));
  form->settle();
  const double start = model->draft.peek().start;
  ASSERT_EQ(start, CalendarDay::dayStart(kNow, 1)) << "at 23:59:50 the next quarter hour is midnight";
  ASSERT_TRUE(form->exists(test::byText("Tomorrow")));
  pastMidnightOn(*form);
  typeInto(*form, "Title", "Standup");
  EXPECT_TRUE(form->exists(test::byText("Today"))) << form->tree();
  EXPECT_FALSE(form->exists(test::byText("Tomorrow")));
  form->advance(1);  // the form fades in
  form->writePNG(artifact("form-past-midnight"));
  form->tap(test::byText("Today"));
  form->settle();
  const auto calendar = GridCalendar::current();
  form->tap(test::byLabel(calendar.fullDate(Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(lateEvening))))));
  form->settle();
  EXPECT_EQ(model->draft.peek().start, start) << "yesterday is no longer a day to start on";
}

TEST_F(Page, NewEventStartsFromThePagesLastRedraw) {
  open(platform::CalendarAuthorization::fullAccess);
  // The page last redrew at 10:14:40; "New event" is pressed at 10:15:05, before the next.
  const double redrawn = CalendarDay::dayStart(kNow, 0) + 10 * 3600 + 14 * 60 + 40;
  double now = redrawn;
  model = std::make_shared<CalendarScreenModel>(meetings, [&now] { return now; });
  model->view = CalendarMode::day;
  auto page = calendartest::harnessAt(redrawn, View(CalendarScreen{model}), Size{560, 420});
  now = redrawn + 25;
  page->tap(test::byLabel("New event"));
  page->settle();
  EXPECT_EQ(model->draft.peek().start, redrawn + 20) << "the quarter hour after the page's instant, 10:15";
}

TEST_F(Page, DeleteArmsOnTheFirstClickAndStaysArmedAfterARefusal) {
  auto e = calendartest::event("holiday", "holidays", "Team offsite", kNow + 3600, kNow + 7200);
  store.setCalendars({{"holidays", "Holidays", platform::CalendarColor{0.2, 0.4, 0.9}, false}}, std::nullopt);
  store.setEvents({e});
  open(platform::CalendarAuthorization::fullAccess);
  auto h = show();
  h->tap(test::byText("Team offsite"));
  h->settle();
  h->tap(test::byText("Delete event"));
  h->settle();
  EXPECT_EQ(store.stored().size(), 1u);
  EXPECT_FALSE(model->failure.peek()) << "the first click only arms";
  h->tap(test::byText("Delete for real?"));
  h->settle();
  ASSERT_TRUE(model->failure.peek()) << "a read-only calendar refuses";
  EXPECT_TRUE(h->exists(test::byText("Delete for real?"))) << "still armed: the next click tries again";
}

TEST_F(Page, TheNotchStaysOpenWhileTheFormIsOpenAlsoAfterARefusal) {
  auto e = calendartest::event("holiday", "holidays", "Team offsite", kNow + 3600, kNow + 7200);
  store.setCalendars({{"holidays", "Holidays", std::nullopt, false}}, std::nullopt);
  store.setEvents({e});
  open(platform::CalendarAuthorization::fullAccess);
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*defaults), loop);
  auto held = calendartest::harnessAt(kNow, View(CalendarScreen{model}).environmentObject(vm), Size{560, 420});
  auto& h = *held;
  h.settle();
  EXPECT_FALSE(vm->pinnedOpen.peek());
  h.tap(test::byText("Team offsite"));
  h.settle();
  EXPECT_TRUE(vm->pinnedOpen.peek());
  h.tap(test::byText("Save"));
  h.settle();
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "a refused change keeps the notch held";
  h.tap(test::byText("Cancel"));
  h.settle();
  EXPECT_FALSE(vm->pinnedOpen.peek());
}

// A notch over its own loop, for the page's holds on it: keys, pin and screen.
struct PageOnNotch : Page {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<NotchViewModel> vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                                            std::make_shared<HomeGridStore>(),
                                                            std::make_shared<ModeStore>(*defaults), loop);
};

TEST_F(PageOnNotch, ThePageTakesTheKeysWhileShownAndEscapeClosesOnlyItsForm) {
  open(platform::CalendarAuthorization::fullAccess);
  vm->surfaceKeysOwner = NotchViewModel::SurfaceKeysOwner{"earlier", "another page"};
  vm->surfaceKeys = [](const KeyRouter::Key&) { return true; };
  auto held = calendartest::harnessAt(kNow, View(CalendarScreen{model}).environmentObject(vm), Size{560, 420});
  auto& h = *held;
  h.settle();
  ASSERT_TRUE(vm->surfaceKeysOwner);
  EXPECT_EQ(vm->surfaceKeysOwner->name, "calendar screen") << "the page takes the keys from whoever held them";
  EXPECT_EQ(vm->handleKey(KeyRouter::Escape{}), KeyOutcome::escape) << "no form: Escape is the notch's";
  model->newMeeting();
  h.settle();
  ASSERT_TRUE(vm->pinnedOpen.peek());
  EXPECT_EQ(vm->handleKey(KeyRouter::Letter{"a"}), KeyOutcome::unhandled);
  EXPECT_TRUE(model->formOpen.peek());
  EXPECT_EQ(vm->handleKey(KeyRouter::Escape{}), KeyOutcome::bySurface);
  EXPECT_FALSE(model->formOpen.peek());
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "closing by Escape lets the notch go";

  // Leaving gives the keys back only while they are still the page's.
  model->screenDisappeared();
  EXPECT_FALSE(vm->surfaceKeysOwner);
  EXPECT_FALSE(vm->surfaceKeys);
  model->screenAppeared();
  vm->surfaceKeysOwner = NotchViewModel::SurfaceKeysOwner{"later", "codes"};
  model->screenDisappeared();
  ASSERT_TRUE(vm->surfaceKeysOwner);
  EXPECT_EQ(vm->surfaceKeysOwner->id, "later") << "a page that took the keys since keeps them";
}

// Each page on screen keeps its own view and form: two notches' pages part, and a page made
// anew reads the view stored last.
TEST_F(Page, EachPageOnScreenHasItsOwnViewAndForm) {
  open(platform::CalendarAuthorization::fullAccess);
  auto defaults = platform::UserDefaults::inMemory();
  auto make = [&] { return std::make_shared<CalendarScreenModel>(meetings, [] { return kNow; }, defaults.get()); };
  test::Harness first(View(CalendarScreen{nullptr, make}), Size{560, 420});
  test::Harness second(View(CalendarScreen{nullptr, make}), Size{560, 420});
  first.settle();
  second.settle();
  first.tap(test::byText("Upcoming"));
  first.tap(test::byLabel("New event"));
  first.settle();
  second.settle();
  EXPECT_TRUE(first.exists(test::byLabel("Close the form")));
  EXPECT_TRUE(second.exists(test::byLabel("New event"))) << "the other page's form stays closed";
  EXPECT_FALSE(second.exists(test::byText("Nothing in the next two weeks."))) << "and its view stays the day";
  EXPECT_EQ(defaults->stringForKey("calendar.view.v6"), "upcoming");
  test::Harness later(View(CalendarScreen{nullptr, make}), Size{560, 420});
  later.settle();
  EXPECT_TRUE(later.exists(test::byText("Nothing in the next two weeks."))) << "a new page reads the stored view";
  EXPECT_TRUE(later.exists(test::byLabel("New event")));
}

// A delete the calendar refuses from the list keeps the row and says why on the notch's toasts.
TEST_F(PageOnNotch, ARefusedDeleteFromTheListIsSaidOnTheToasts) {
  store.setCalendars({{"work", "Work", std::nullopt, true}}, std::nullopt);
  store.setEvents({calendartest::event("sync", "work", "Sync", kNow + 3600, kNow + 5400)});
  open(platform::CalendarAuthorization::fullAccess);
  std::vector<std::string> toasts;
  vm->sayToast = [&toasts](const std::string& t) { toasts.push_back(t); };
  auto held = calendartest::harnessAt(kNow, View(CalendarScreen{model}).environmentObject(vm), Size{560, 420});
  auto& h = *held;
  h.settle();
  h.hover(test::byText("Sync"));
  h.settle();
  ASSERT_TRUE(h.exists(test::byLabel("Delete event"))) << h.tree();
  store.failNextWrite("The calendar is read-only.");
  h.tap(test::byLabel("Delete event"));
  h.settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"Couldn't delete that event. It may be in a read-only calendar."});
  EXPECT_TRUE(h.exists(test::byText("Sync"))) << "the row stays";
  EXPECT_EQ(store.stored().size(), 1u);
}

// A list delete that takes nothing, whatever the reason, is logged and said on the toasts;
// a Halvo meeting found by its id goes without a word.
TEST_F(PageOnNotch, AListDeleteThatTakesNothingIsLoggedAndSaid) {
  open(platform::CalendarAuthorization::fullAccess);
  model->holdOn(vm);
  meetings->addManualMeeting("Mine", kNow + 3600, 30, std::nullopt);
  ASSERT_EQ(meetings->manualMeetings.peek().size(), 1u);
  std::vector<std::string> toasts, lines;
  vm->sayToast = [&toasts](const std::string& t) { toasts.push_back(t); };
  auto sink = platform::Log::addSink([&lines](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  const std::string refusal = "Halvo calendar: an event on the list was not deleted (its calendar refused it)";
  auto info = [](std::string id, bool manual) {
    MeetingManager::EventInfo e;
    e.id = std::move(id);
    e.title = "Standup";
    e.start = kNow + 3600;
    e.end = kNow + 5400;
    e.isManual = manual;
    return e;
  };
  const struct {
    const char* name;
    MeetingManager::EventInfo event;
    bool said;
  } cases[] = {
      {"a Halvo meeting", info(meetings->manualMeetings.peek()[0].id.toString(), true), false},
      {"a Halvo meeting whose id reads as no UUID", info("standup-1", true), true},
      {"an event with no calendar identifier", info("standup-2", false), true},
  };
  for (const auto& c : cases) {
    toasts.clear();
    lines.clear();
    model->remove(c.event);
    EXPECT_EQ(toasts, c.said ? std::vector<std::string>{CalendarWords::deleteRefused} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), refusal) != lines.end(), c.said) << c.name;
  }
  EXPECT_TRUE(meetings->manualMeetings.peek().empty()) << "the Halvo meeting went";
}

TEST_F(PageOnNotch, TheRecorderDoorShowsOnlyWithParloAndOpensItsScreen) {
  open(platform::CalendarAuthorization::fullAccess);
  meetings->addManualMeeting("Mine", kNow + 3600, 30, std::nullopt);
  bool installed = false;
  model->recorderInstalled = [&installed] { return installed; };
  {
    auto held = calendartest::harnessAt(kNow, View(CalendarScreen{model}).environmentObject(vm), Size{560, 420});
    auto& h = *held;
    h.settle();
    EXPECT_FALSE(h.exists(test::byText("Record a meeting in Parlo")));
  }
  installed = true;
  auto held = calendartest::harnessAt(kNow, View(CalendarScreen{model}).environmentObject(vm).padding(14).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
                  Size{560, 420});
  auto& h = *held;
  h.settle();
  ASSERT_TRUE(h.exists(test::byText("Record a meeting in Parlo")));
  EXPECT_EQ(h.find(test::byTypeName("ParloDoor")).helpText(), "Open Parlo's recorder");
  EXPECT_LT(h.find(test::byText("Record a meeting in Parlo")).frame().minY(), h.find(test::byText("Mine")).frame().minY())
      << "the door comes before the list";
  h.writePNG(artifact("upcoming-parlo-door"));
  h.tap(test::byText("Record a meeting in Parlo"));
  h.settle();
  EXPECT_EQ(vm->screen(), WidgetKind::parlo);
}

TEST_F(Page, HoverOffersDeleteWhereTheRowCanGo) {
  auto fixed = calendartest::event("holiday", "holidays", "Offsite", kNow + 7200, kNow + 9000);
  store.setCalendars({{"holidays", "Holidays", std::nullopt, false}}, std::nullopt);
  store.setEvents({fixed});
  open(platform::CalendarAuthorization::fullAccess);
  meetings->addManualMeeting("Mine", kNow + 3600, 30, std::nullopt);
  auto h = show();
  EXPECT_FALSE(h->exists(test::byLabel("Remove meeting")));
  h->hover(test::byText("Mine"));
  h->settle();
  ASSERT_TRUE(h->exists(test::byLabel("Remove meeting")));
  h->writePNG(artifact("rows-hover-delete"));
  h->hover(test::byText("Offsite"));
  h->settle();
  EXPECT_FALSE(h->exists(test::byLabel("Remove meeting"))) << "gone when the pointer leaves";
  EXPECT_FALSE(h->exists(test::byLabel("Delete event"))) << "a read-only calendar's event offers no delete";
  h->hover(test::byText("Mine"));
  h->settle();
  h->tap(test::byLabel("Remove meeting"));
  h->settle();
  EXPECT_TRUE(meetings->manualMeetings.peek().empty());
  EXPECT_FALSE(h->exists(test::byText("Mine")));
}

// The page is built 7 s past one of the clock's 30-s boundaries and its model's clock stands
// still: only a firing of the page's own schedule, drawing at its instant, moves the countdown.
TEST_F(Page, TheListCountsDownEveryThirtySecondsFromItsBuildAtTheFiringsInstant) {
  const double built = kNow + 7;
  store.setEvents({calendartest::event("sync", "personal", "Sync", built + 620, built + 1800)});
  open(platform::CalendarAuthorization::fullAccess);
  auto h = calendartest::harnessAt(built, View(CalendarScreen{model}), Size{560, 420});
  EXPECT_TRUE(h->exists(test::byText("in 10m"))) << h->tree();
  h->advance(23.5);
  EXPECT_TRUE(h->exists(test::byText("in 10m"))) << "no redraw on the clock's own boundary";
  h->advance(7);
  EXPECT_TRUE(h->exists(test::byText("in 9m"))) << "the firing 30 s after the build, at its instant";
  h->advance(300);
  EXPECT_TRUE(h->exists(test::byText("in 4m"))) << h->tree();
}

// The header redraws with the page's clock too: past midnight the heading names the new day.
TEST_F(Page, TheDayHeadingFollowsTheClockIntoTheNextDay) {
  open(platform::CalendarAuthorization::fullAccess);
  double now = kNow;
  model = std::make_shared<CalendarScreenModel>(meetings, [&now] { return now; });
  model->view = CalendarMode::day;
  auto weekday = [](double at) {
    static const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::string(names[tm.tm_wday]);
  };
  auto h = show();
  ASSERT_TRUE(h->exists(test::byText(weekday(now)))) << h->tree();
  now += 24 * 3600;
  h->clock().setWall(calendartest::wallAt(now));
  h->advance(31);
  EXPECT_TRUE(h->exists(test::byText(weekday(now)))) << h->tree();
  EXPECT_FALSE(h->exists(test::byText(weekday(now - 24 * 3600))));
}

TEST_F(Page, EachAccessStateHasItsSentence) {
  struct Case {
    const char* name;
    platform::CalendarAuthorization access;
    bool requestFails;
    std::string sentence, action;
  } cases[] = {
      {"access-unknown", platform::CalendarAuthorization::notDetermined, false, "Halvo can't see your calendar yet.",
       "Turn on Calendar access"},
      {"access-denied", platform::CalendarAuthorization::denied, false, "Halvo can't see your calendars.",
       "Open Privacy Settings"},
      {"access-failed", platform::CalendarAuthorization::notDetermined, true,
       "macOS didn't give Halvo your calendars. macOS said: the folder cannot be read", "Open Privacy Settings"},
      {"access-restricted", platform::CalendarAuthorization::restricted, false,
       "This Mac's restrictions keep Halvo from your calendars.", "Open Privacy Settings"},
  };
  for (const auto& c : cases) {
    open(c.access);
    if (c.requestFails) {
      store.answerRequests(false, "the folder cannot be read");
      meetings->requestAccess();
    }
    auto h = show();
    EXPECT_TRUE(h->exists(test::byText(c.sentence))) << c.name << "\n" << h->tree();
    EXPECT_TRUE(h->exists(test::byText(c.action))) << c.name;
    h->writePNG(artifact(c.name));
  }
}

// No pane answers "Open Privacy Settings" on this desktop: the state says so in place of its
// sentence, and asking for access (a button that does something) never says it.
TEST_F(Page, APrivacyButtonThatOpensNothingSaysSoInTheState) {
  open(platform::CalendarAuthorization::denied);
  auto h = show();
  ASSERT_TRUE(h->exists(test::byText("Halvo can't see your calendars.")));
  h->tap(test::byText("Open Privacy Settings"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byText(MeetingManager::privacyUnopenedSentence))) << h->tree();
  EXPECT_FALSE(h->exists(test::byText("Halvo can't see your calendars.")));
  EXPECT_TRUE(h->exists(test::byText("Open Privacy Settings"))) << "the way out stays";
  h->writePNG(artifact("access-denied-unopened"));

  open(platform::CalendarAuthorization::notDetermined);
  meetings->privacySettingsUnopened = true;
  auto asking = show();
  EXPECT_TRUE(asking->exists(test::byText("Halvo can't see your calendar yet.")));
  EXPECT_FALSE(asking->exists(test::byText(MeetingManager::privacyUnopenedSentence)));
}

TEST_F(Page, TheViewChoiceIsReadFromItsKeyOrTheOlderOneAndStored) {
  open(platform::CalendarAuthorization::fullAccess);
  struct Case {
    std::optional<platform::PlistValue> current, older;
    CalendarMode mode;
  } cases[] = {
      {platform::PlistValue("month"), platform::PlistValue("List"), CalendarMode::month},
      {platform::PlistValue("Month"), std::nullopt, CalendarMode::day},
      {platform::PlistValue(3), std::nullopt, CalendarMode::day},
      {std::nullopt, platform::PlistValue("List"), CalendarMode::upcoming},
      {std::nullopt, platform::PlistValue("Month"), CalendarMode::month},
      {std::nullopt, platform::PlistValue("list"), CalendarMode::day},
      {std::nullopt, std::nullopt, CalendarMode::day},
  };
  for (const auto& c : cases) {
    auto defaults = platform::UserDefaults::inMemory();
    if (c.current) defaults->set("calendar.view.v6", *c.current);
    if (c.older) defaults->set("calendarViewMode", *c.older);
    CalendarScreenModel page(meetings, [] { return kNow; }, defaults.get());
    EXPECT_EQ(page.view.peek(), c.mode);
    EXPECT_EQ(defaults->object("calendar.view.v6"), c.current) << "nothing is written before a change";
    page.setView(c.mode);
    EXPECT_EQ(defaults->object("calendar.view.v6"), c.current) << "pressing the view shown changes nothing";
    const auto other = c.mode == CalendarMode::upcoming ? CalendarMode::month : CalendarMode::upcoming;
    page.setView(other);
    EXPECT_EQ(defaults->stringForKey("calendar.view.v6"), toString(other));
  }

  // Pressing Month again while the month shows does not read it again.
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
  auto defaults = platform::UserDefaults::inMemory();
  model = std::make_shared<CalendarScreenModel>(meetings, [] { return kNow; }, defaults.get());
  model->view = CalendarMode::month;
  auto h = show();
  ASSERT_EQ(model->marked.peek(), std::set<int>{4});
  const double sixth = CalendarDay::dayStart(kNow) + 2 * 86400 + 36000;
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600),
                   calendartest::event("plan", "personal", "Plan", sixth, sixth + 1800)});
  h->tap(test::byText("Month"));
  h->settle();
  EXPECT_EQ(model->marked.peek(), std::set<int>{4}) << "the shown month was read again";
  EXPECT_FALSE(defaults->object("calendar.view.v6"));
}

// Stepping the month asks for that month's marks alone: the picked day keeps its list.
TEST_F(Page, AMonthChangeAsksForItsMarksAlone) {
  const auto sync = calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600);
  store.setEvents({sync});
  open(platform::CalendarAuthorization::fullAccess);
  model->view = CalendarMode::month;
  auto h = show();
  ASSERT_EQ(model->dayEvents.peek().size(), 1u);
  // Events the store gained unannounced: a lunch today and a review on 10 April.
  const double tenthOfApril = CalendarDay::dayStart(kNow) + 37 * 86400 + 36000;
  store.setEvents({sync, calendartest::event("lunch", "personal", "Lunch", kNow + 7200, kNow + 9000),
                   calendartest::event("review", "personal", "Review", tenthOfApril, tenthOfApril + 1800)});
  h->tap(test::byLabel("Next month"));
  h->settle();
  EXPECT_EQ(model->marked.peek(), std::set<int>{10}) << "April's marks";
  EXPECT_EQ(model->dayEvents.peek().size(), 1u) << "the picked day's events were asked for again";
  EXPECT_FALSE(h->exists(test::byText("Lunch")));
}

// The month's grid asks only for what changed: a press on the day already picked asks for
// nothing, a press on another day for its events, and "Today" asks for the month's marks
// once, not again when the grid reports the month it moved to.
TEST_F(Page, TheMonthGridAsksOnlyForTheDayOrMonthThatChanged) {
  const auto sync = calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600);
  store.setEvents({sync});
  open(platform::CalendarAuthorization::fullAccess);
  model->view = CalendarMode::month;
  auto h = show();
  ASSERT_EQ(model->dayEvents.peek().size(), 1u);
  const auto calendar = GridCalendar::current();
  auto cell = [&](double at) { return test::byLabel(calendar.fullDate(calendartest::wallAt(at))); };
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& e : model->dayEvents.peek()) out.push_back(e.title);
    return out;
  };
  // Events the store gains unannounced: they show only where the page asks again.
  const double sixth = kNow + 2 * 86400, ninth = kNow + 5 * 86400;
  store.setEvents({sync, calendartest::event("lunch", "personal", "Lunch", kNow + 7200, kNow + 9000),
                   calendartest::event("plan", "personal", "Plan", sixth, sixth + 1800)});
  ASSERT_EQ(model->pickedDay.peek(), kNow) << "a whole minute: a press on its day writes the same instant";
  h->tap(cell(kNow));
  h->settle();
  EXPECT_EQ(titles(), std::vector<std::string>{"Sync"}) << "the day already picked was asked for again";
  h->tap(cell(sixth));
  h->settle();
  EXPECT_EQ(model->pickedDay.peek(), sixth);
  EXPECT_EQ(titles(), std::vector<std::string>{"Plan"}) << "a day newly picked asks for its events";

  const double march = model->shownMonth.peek();
  h->tap(test::byLabel("Next month"));
  h->settle();
  ASSERT_NE(model->shownMonth.peek(), march);
  model->jumpToToday();
  EXPECT_EQ(model->shownMonth.peek(), march);
  EXPECT_EQ(model->marked.peek(), (std::set<int>{4, 6}));
  // "Today" asked for March's marks before this one came; the grid then moves to March.
  store.setEvents({sync, calendartest::event("plan", "personal", "Plan", sixth, sixth + 1800),
                   calendartest::event("review", "personal", "Review", ninth, ninth + 1800)});
  h->settle();
  EXPECT_TRUE(h->exists(test::byText(calendar.monthTitle(calendartest::wallAt(march))))) << "the grid follows";
  EXPECT_EQ(model->marked.peek(), (std::set<int>{4, 6})) << "the grid's report of the month asked for its marks again";

  // With the form open there is no grid to report: "Today" moves the month itself.
  h->tap(test::byLabel("Next month"));
  h->settle();
  model->newMeeting();
  h->settle();
  ASSERT_TRUE(h->exists(test::byId(ViewId("month-today"))));
  h->tap(test::byId(ViewId("month-today")));
  h->settle();
  EXPECT_EQ(model->shownMonth.peek(), march);
  EXPECT_FALSE(h->exists(test::byId(ViewId("month-today"))));
}

TEST_F(Page, TheDayAndMonthViewsShowTheDayAndItsMarks) {
  platform::CalendarEvent allDay;
  allDay.identifier = "trip";
  allDay.calendarID = "personal";
  allDay.title = "Trip";
  allDay.isAllDay = true;
  allDay.start = CalendarDay::dayStart(kNow);
  allDay.end = allDay.start + 86400;
  platform::CalendarEvent sync = allDay;
  sync.identifier = "sync";
  sync.title = "Sync";
  sync.isAllDay = false;
  sync.start = kNow + 1800;
  sync.end = kNow + 3600;
  store.setEvents({sync, allDay});
  open(platform::CalendarAuthorization::fullAccess);
  model->view = CalendarMode::day;
  auto h = show();
  EXPECT_TRUE(h->exists(test::byText("Wednesday"))) << "the day's heading names the weekday\n" << h->tree();
  EXPECT_TRUE(h->exists(test::byText("Sync")));
  EXPECT_FALSE(h->exists(test::byText("Trip"))) << "the day's agenda holds timed events only";
  h->advance(1);
  h->writePNG(artifact("view-day"));
  // A block on the timeline opens its event in the form.
  h->tap(test::byText("Sync"));
  h->settle();
  ASSERT_TRUE(model->formOpen.peek());
  EXPECT_EQ(model->draft.peek().title, "Sync");
  model->closeForm();
  h->settle();
  h->tap(test::byText("Month"));
  h->settle();
  EXPECT_EQ(model->view.peek(), CalendarMode::month);
  h->tap(test::byText("Upcoming"));
  h->advance(1);
  h->writePNG(artifact("view-upcoming"));
  h->tap(test::byText("Month"));
  h->settle();
  EXPECT_EQ(model->marked.peek(), std::set<int>{4});
  ASSERT_TRUE(h->exists(test::byText("All-day")));
  EXPECT_TRUE(h->exists(test::byText("Trip")));
  h->advance(1);
  h->writePNG(artifact("view-month"));
  model->pickDay(kNow + 2 * 86400);
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("No events")));

  // Answers that come late for a day no longer picked are dropped.
  test::ManualExecutor later;
  MeetingManager::Services s;
  s.store = &store;
  s.now = [] { return kNow; };
  s.background = &later;
  auto slow = MeetingManager::make(std::move(s), std::nullopt);
  CalendarScreenModel page(slow, [] { return kNow; });
  page.pickDay(kNow);
  later.runAll();
  ASSERT_EQ(page.dayEvents.peek().size(), 2u);
  page.pickDay(kNow + 2 * 86400);
  page.pickedDay = kNow;  // back on today before that answer came
  later.runAll();
  EXPECT_EQ(page.dayEvents.peek().size(), 2u) << "the answer for another day landed";
}

TEST(CalendarListCeilings, TheListsStayUnderWhatThePanelLeaves) {
  struct Case {
    double modulePanel, upcoming, upcomingWithDoor, month;
  } cases[] = {
      {500, 487, 445, 487},  // the shortest panel, 622 points, binds
      {700, 615, 573, 615},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upcomingCeiling(c.modulePanel, false), c.upcoming) << c.modulePanel;
    EXPECT_EQ(upcomingCeiling(c.modulePanel, true), c.upcomingWithDoor) << c.modulePanel;
    EXPECT_EQ(monthCeiling(c.modulePanel), c.month) << c.modulePanel;
  }
}

TEST_F(Page, FiftyMeetingsScrollUnderTheCeilingAndTheCountSaysFifty) {
  std::vector<platform::CalendarEvent> many;
  for (int i = 0; i < 60; ++i) {
    std::string id = "e", title = "Meeting ";
    id.append(std::to_string(i));
    title.append(std::to_string(i));
    many.push_back(calendartest::event(id, "personal", title, kNow + 3600 + i * 3600, kNow + 5400 + i * 3600));
  }
  store.setEvents(many);
  open(platform::CalendarAuthorization::fullAccess);
  auto held = calendartest::harnessAt(kNow, View(CalendarScreen{model}), Size{560, 1400});
  auto& h = *held;
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("50"))) << "the list holds at most 50";
  const auto list = h.find(test::byId(ViewId("upcoming-list")));
  ASSERT_TRUE(list);
  EXPECT_LE(list.frame().height(), upcomingCeiling(500, false) + 0.5);
  EXPECT_GT(list.frame().height(), 300) << "the list takes the room it has";
}

TEST_F(Page, TodayInTheMonthHeaderBringsTheMonthBack) {
  open(platform::CalendarAuthorization::fullAccess);
  model->view = CalendarMode::month;
  auto h = show();
  const auto pill = test::byId(ViewId("month-today"));
  EXPECT_FALSE(h->exists(pill)) << "the current month shows no Today";
  const double thisMonth = model->shownMonth.peek();
  model->monthChanged(kNow + 40 * 86400);
  model->pickDay(kNow + 40 * 86400);
  h->settle();
  ASSERT_TRUE(h->exists(pill));
  h->tap(pill);
  h->settle();
  EXPECT_FALSE(h->exists(pill));
  EXPECT_EQ(model->shownMonth.peek(), thisMonth) << "back on this month";
  EXPECT_EQ(CalendarDay::dayStart(model->pickedDay.peek()), CalendarDay::dayStart(kNow));
}

TEST(MeetingDraftValues, LengthsLinksAndStarts) {
  MeetingManager::EventInfo e;
  e.start = kNow;
  struct Length {
    double seconds;
    std::int64_t minutes;
    std::vector<std::int64_t> choices;
  } lengths[] = {{29 * 60 + 50, 29, {15, 29, 30, 45, 60}}, {0, 5, {5, 15, 30, 45, 60}}, {150 * 60, 150, {15, 30, 45, 60, 150}}};
  for (const auto& c : lengths) {
    e.end = kNow + c.seconds;
    const auto d = MeetingDraft::editingEvent(e);
    EXPECT_EQ(d.minutes, c.minutes);
    EXPECT_EQ(d.durationChoices(), c.choices);
  }
  EXPECT_EQ(durationLabel(119), "119 min");
  EXPECT_EQ(durationLabel(120), "2h");
  EXPECT_EQ(durationLabel(150), "2h 30m");
  e.isAllDay = true;
  EXPECT_TRUE(MeetingDraft::editingEvent(e).durationChoices().empty());

  MeetingDraft d;
  struct Link {
    const char* typed;
    std::optional<std::string> saved;
  } links[] = {{"doc https://docs.example/a then https://zoom.us/j/2", "https://zoom.us/j/2"},
               {"  room 4  ", "room 4"},
               {"meet.google.com/x", "http://meet.google.com/x"},
               {"http://intranet.example/call", "http://intranet.example/call"},
               {"   ", std::nullopt},
               {"\u00a0room 4\u3000\u2028", "room 4"},
               {"\u00a0\u3000\u2028", std::nullopt}};
  for (const auto& c : links) {
    d.link = c.typed;
    EXPECT_EQ(d.linkToSave(), c.saved) << c.typed;
  }

  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(kNow);
  localtime_r(&t, &tm);
  auto atMinute = [&](int hour, int minute, int second) {
    std::tm x = tm;
    x.tm_hour = hour;
    x.tm_min = minute;
    x.tm_sec = second;
    x.tm_isdst = -1;
    return static_cast<double>(std::mktime(&x));
  };
  EXPECT_EQ(MeetingDraft::defaultStart(atMinute(10, 0, 30), atMinute(10, 0, 30)), atMinute(10, 15, 0));
  EXPECT_EQ(MeetingDraft::defaultStart(atMinute(10, 59, 0), atMinute(10, 59, 0)), atMinute(11, 0, 0));
  EXPECT_EQ(MeetingDraft::defaultStart(atMinute(10, 0, 0) + 3 * 86400, atMinute(10, 0, 0)), atMinute(9, 0, 0) + 3 * 86400);
}

}  // namespace
}  // namespace halvo
