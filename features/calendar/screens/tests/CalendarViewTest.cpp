// The calendar module: its stored mode, the month with its navigation and day list, the
// list of meetings, and the access nudge's words.
#include "features/calendar/screens/CalendarView.hpp"
#include "features/jot/AddMeetingForm.hpp"

#include "features/calendar/CalendarDay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>

#include "features/jot/MeetingsSegment.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/UserLocale.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include "features/calendar/screens/tests/CalendarPageFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using calendartest::artifact;
using calendartest::kNow;

// The id the grid gives a day's cell.
ViewId dayCell(int day) {
  std::string id = "day-";
  id.append(std::to_string(day));
  return ViewId(id);
}

// Whether a button (not merely a tappable view) carries the label.
bool isButton(const test::Harness& h, const std::string& label) {
  for (const auto& n : h.findAll(test::byTypeName("ButtonImpl")))
    if (n.label() == label) return true;
  return false;
}

Date dateOf(double at) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at))); }



struct Module : ::testing::Test {
  platform::MemoryCalendarStore store;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<MeetingManager> meetings;

  std::shared_ptr<CalendarViewModel> open(platform::CalendarAuthorization access) {
    meetings = calendartest::meetingsOver(store, access);
    return std::make_shared<CalendarViewModel>(meetings, [] { return kNow; }, defaults.get());
  }
  // The month adds and edits with the meetings form, as the app builds it.
  static void useMeetingsForm(const std::shared_ptr<CalendarViewModel>& m) {
    m->meetingForm = [](const std::optional<MeetingManager::EventInfo>& initial, double start, CalendarViewModel::FormAdd add) {
      AddMeetingForm form;
      form.initial = initial;
      form.suggestedStart = start;
      form.now = [] { return kNow; };
      form.onAdd = std::move(add);
      return View(form);
    };
  }
  std::unique_ptr<test::Harness> show(const std::shared_ptr<CalendarViewModel>& m) {
    auto h = std::make_unique<test::Harness>(
        View(CalendarView{[m] { return m; }}).padding(14).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))), Size{620, 330});
    h->settle();
    h->advance(1);
    return h;
  }
};

TEST_F(Module, TheStoredModeChoosesListOrMonthAndTheSwitchStoresIt) {
  struct Case {
    std::optional<std::string> stored;
    std::string mode;
  } cases[] = {{"Month", "Month"}, {"List", "List"}, {"month", "List"}, {std::nullopt, "List"}};
  for (const auto& c : cases) {
    defaults = platform::UserDefaults::inMemory();
    if (c.stored) defaults->set("calendarViewMode", platform::PlistValue(*c.stored));
    auto m = open(platform::CalendarAuthorization::fullAccess);
    auto h = show(m);
    EXPECT_EQ(h->exists(test::byLabel("Previous month")), c.mode == "Month") << c.stored.value_or("none");
  }
  auto m = open(platform::CalendarAuthorization::fullAccess);
  auto h = show(m);
  h->tap(test::byText("Month"));
  h->settle();
  EXPECT_EQ(defaults->stringForKey("calendarViewMode"), "Month");
  EXPECT_FALSE(defaults->object("calendar.view.v6")) << "the page's own key is left alone";
}

TEST_F(Module, TheMonthMovesAndTodayBringsItBack) {
  auto e = calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600);
  store.setEvents({e});
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  auto h = show(m);
  EXPECT_TRUE(h->exists(test::byText("Sync")));
  EXPECT_EQ(m->page()->marked.peek(), std::set<int>{4});
  EXPECT_FALSE(h->exists(test::byLabel("Today")));
  h->writePNG(artifact("module-month"));
  h->tap(test::byLabel("Next month"));
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText("April 2026")));
  EXPECT_TRUE(m->page()->marked.peek().empty());
  ASSERT_TRUE(h->exists(test::byLabel("Today")));
  EXPECT_TRUE(isButton(*h, "Today"));
  h->tap(test::byLabel("Today"));
  h->advance(1);
  EXPECT_FALSE(h->exists(test::byLabel("Today")));
  EXPECT_EQ(m->page()->marked.peek(), std::set<int>{4});

  // The add form starts on the picked day, at 9:00 when that is not today.
  ASSERT_TRUE(h->exists(test::byText("+ Add event"))) << "a text button, not a glyph";
  EXPECT_LT(h->get(test::byText("+ Add event")).frame().height(), 18) << "on one line";
  m->page()->pickDay(kNow + 2 * 86400);
  h->tap(test::byLabel("Add event"));
  // The form slides down from the top edge by its own height, not by a small nudge.
  h->advance(1.0 / 60);
  const double entering = h->get(test::byTypeName("MeetingForm")).frame().minY();
  h->advance(1);
  const auto form = h->get(test::byTypeName("MeetingForm")).frame();
  EXPECT_LT(entering, form.minY() - 24) << "entering at " << entering << ", resting at " << form.minY();
  EXPECT_GT(entering, form.minY() - form.height() - 0.5);
  h->settle();
  EXPECT_TRUE(h->exists(test::byLabel("Cancel")));
  EXPECT_EQ(m->page()->draft.peek().start, MeetingDraft::defaultStart(kNow + 2 * 86400, kNow));
  EXPECT_EQ(CalendarDay::dayStart(m->page()->draft.peek().start), CalendarDay::dayStart(kNow + 2 * 86400));
  h->writePNG(artifact("module-add"));
  // "Cancel" is a button an assistive tool can press, and it closes the form.
  EXPECT_TRUE(isButton(*h, "Cancel"));
  h->tap(test::byLabel("Cancel"));
  h->advance(1);
  EXPECT_FALSE(h->exists(test::byLabel("Cancel")));
  EXPECT_TRUE(h->exists(test::byLabel("Add event")));
}

// Every mount makes its own state: a second view does not open on the first one's month or form.
TEST_F(Module, EachViewKeepsItsOwnMonthAndForm) {
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  meetings = calendartest::meetingsOver(store, platform::CalendarAuthorization::fullAccess);
  int made = 0;
  const CalendarView view{[&] {
    ++made;
    return std::make_shared<CalendarViewModel>(meetings, [] { return kNow; }, defaults.get());
  }};
  test::Harness first(View(view), Size{620, 330});
  first.tap(test::byLabel("Next month"));
  first.advance(1);
  first.tap(test::byLabel("Add event"));
  first.settle();
  ASSERT_TRUE(first.exists(test::byLabel("Cancel")));
  test::Harness second(View(view), Size{620, 330});
  second.advance(1);
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(second.exists(test::byText("March 2026"))) << "a new view starts on the current month";
  EXPECT_FALSE(second.exists(test::byLabel("Cancel"))) << "with no form open";
  first.advance(1);
  EXPECT_TRUE(first.exists(test::byLabel("Cancel"))) << "the first view keeps its form";
  EXPECT_EQ(made, 2) << "a rebuild keeps the view's state";
}

// The month title sits centred in at least 110 points between the chevrons, and a longer
// one (a long month name in the user's language) widens the row on one line instead of
// wrapping inside the 110.
TEST_F(Module, TheMonthTitleTakesAtLeast110PointsAndGrowsForALongName) {
  struct Case {
    const char* locale;
    int months;  // steps from March 2026
    bool longerThanTheMinimum;
  } cases[] = {{"en_US", 0, false}, {"lv_LV", 6, true}, {"es_ES", 6, true}};
  constexpr double kNavSpacing = 2;
  for (const auto& c : cases) {
    platform::testing::ScopedLocale language(c.locale);
    ASSERT_EQ(platform::userLocale(), c.locale);
    defaults->set("calendarViewMode", platform::PlistValue("Month"));
    auto m = open(platform::CalendarAuthorization::fullAccess);
    m->shiftMonth(c.months);
    auto h = show(m);
    const auto cal = GridCalendar::current();
    const std::string title = cal.monthTitle(cal.startOfMonth(dateOf(m->page()->shownMonth.peek())));
    const auto drawn = h->drawn(title);
    ASSERT_TRUE(drawn) << c.locale << ": " << title;
    const Rect before = h->get(test::byLabel("Previous month")).frame();
    const Rect after = h->get(test::byLabel("Next month")).frame();
    const double slot = after.minX() - before.maxX() - 2 * kNavSpacing;
    EXPECT_TRUE(drawn->whole()) << title;
    EXPECT_EQ(drawn->lines.size(), 1u) << title << " wraps";
    EXPECT_NEAR(slot, std::max(110.0, drawn->box.width()), 0.5) << title;
    EXPECT_EQ(drawn->box.width() > 110, c.longerThanTheMinimum) << title;
    EXPECT_NEAR(drawn->box.midX(), (before.maxX() + after.minX()) / 2, 0.5) << title << " is centred";
    h->writePNG(artifact(std::string("module-title-") + c.locale));
  }
}

// A month step selects the month's first day, or now on coming back to the current month;
// the add form starts a quarter hour from now on today and at 9:00 on another day.
TEST_F(Module, AMonthStepSelectsItsFirstDayOrNowAndTheAddFormStartsFromTheSelection) {
  auto m = open(platform::CalendarAuthorization::fullAccess);
  m->setMode("Month");
  const auto cal = GridCalendar::current();
  const double april = std::chrono::duration<double>(cal.addMonths(startOfMonth(dateOf(kNow), cal), 1)->time_since_epoch()).count();
  struct Step {
    int by;
    double picked;
    double addStart;
  } steps[] = {{1, april, MeetingDraft::defaultStart(april, kNow)},
               {-1, kNow, kNow + 900},
               {-1, std::chrono::duration<double>(cal.addMonths(startOfMonth(dateOf(kNow), cal), -1)->time_since_epoch()).count(),
                0}};
  for (const auto& s : steps) {
    m->shiftMonth(s.by);
    EXPECT_EQ(m->page()->pickedDay.peek(), s.picked) << s.by;
    if (s.addStart != 0) {
      EXPECT_EQ(m->newEventStart(), s.addStart) << s.by;
    }
  }
  m->showToday();
  m->openAddForm();
  EXPECT_TRUE(m->page()->formOpen.peek());
  EXPECT_EQ(m->page()->draft.peek().start, kNow + 900);
}

TEST_F(Module, ADayListRowLightsUnderThePointerAndFadesWhenItLeaves) {
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  auto h = show(m);
  const auto row = h->find(test::byText("Sync"));
  ASSERT_TRUE(row);
  // Between the row's text and its end: only the background is drawn there.
  const double x = row.frame().maxX() + 30, y = row.frame().midY();
  const double rest = h->pixel(x, y).r;
  h->hover(test::byText("Sync"));
  h->advance(0.05);
  const double midway = h->pixel(x, y).r;
  h->advance(0.2);
  const double lit = h->pixel(x, y).r;
  EXPECT_GT(lit, rest + 0.03) << "white at 5.5 % over the panel";
  EXPECT_GT(midway, rest) << "fading in";
  EXPECT_LT(midway, lit) << "not at once";
  h->writePNG(artifact("module-row-hover"));
  h->unhover();
  h->advance(0.2);
  EXPECT_NEAR(h->pixel(x, y).r, rest, 0.004) << "gone once the pointer leaves";
  EXPECT_EQ(h->find(test::byTypeName("ModuleDayRow")).helpText(), "Edit this event");
  EXPECT_TRUE(h->exists(test::byText("click an event to edit")));
  m->page()->pickDay(kNow + 2 * 86400);
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText("No events")));
  EXPECT_FALSE(h->exists(test::byText("click an event to edit"))) << "no hint over an empty day";
}

// The month's editor: the meetings form started from the event, the all-day note, one
// failure sentence for a refused change or delete, and a saved move shown in its month.
TEST_F(Module, TheMonthEditsWithTheMeetingsFormAndSaysWhenACalendarRefuses) {
  auto holiday = calendartest::event("bank-holiday", "holidays", "Bank holiday", CalendarDay::dayStart(kNow),
                                     CalendarDay::dayStart(kNow) + 86400);
  holiday.isAllDay = true;
  store.setEvents({holiday, calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  m->meetingForm = [](const std::optional<MeetingManager::EventInfo>& initial, double start, CalendarViewModel::FormAdd add) {
    AddMeetingForm form;
    form.initial = initial;
    form.suggestedStart = start;
    form.now = [] { return kNow; };
    form.onAdd = std::move(add);
    return View(form);
  };
  auto h = show(m);
  const std::string refused = CalendarWords::changeRefused;
  const std::string allDay = "All-day event: the title and day apply, the time is ignored.";

  h->tap(test::byText("Bank holiday"));
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText(allDay)));
  EXPECT_TRUE(h->exists(test::byText("Delete event")));
  EXPECT_FALSE(h->exists(test::byText(refused)));
  store.failNextWrite("read-only calendar");
  h->tap(test::byLabel("Save"));
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText(refused))) << "a refused change keeps the editor";
  ASSERT_TRUE(h->writePNG(artifact("module-edit-refused")));
  h->tap(test::byLabel("Cancel"));
  h->advance(1);
  EXPECT_FALSE(m->page()->formOpen.peek());

  // A refused delete says the same sentence.
  h->tap(test::byText("Bank holiday"));
  h->advance(1);
  EXPECT_FALSE(h->exists(test::byText(refused))) << "the next event opens without it";
  store.failNextWrite("read-only calendar");
  h->tap(test::byText("Delete event"));
  h->advance(0.1);
  h->tap(test::byText("Delete for real?"));
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText(refused)));
  h->tap(test::byLabel("Cancel"));
  h->advance(1);

  // A timed event moved into the next month: the month shows it with its day picked.
  h->tap(test::byText("Sync"));
  h->advance(1);
  EXPECT_FALSE(h->exists(test::byText(allDay)));
  const double moved = kNow + 40 * 86400;
  m->saveFromForm("Sync", moved, 30, std::nullopt);
  h->advance(1);
  EXPECT_FALSE(m->page()->formOpen.peek());
  EXPECT_EQ(CalendarDay::dayStart(m->page()->pickedDay.peek()), CalendarDay::dayStart(moved));
  EXPECT_EQ(m->page()->shownMonth.peek(),
            std::chrono::duration<double>(startOfMonth(dateOf(moved), GridCalendar::current()).time_since_epoch()).count());
}

TEST_F(Module, PickingADayLoadsItsEventsAndLeavesTheMonthsMarks) {
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  auto h = show(m);
  // An event the store gained unannounced: only a reload of the month would mark its day.
  const double sixth = CalendarDay::dayStart(kNow) + 2 * 86400 + 36000;
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600),
                   calendartest::event("plan", "personal", "Plan", sixth, sixth + 1800)});
  h->settle();
  const auto before = m->page()->marked.peek();
  ASSERT_FALSE(before.contains(6));
  h->tap(test::byId(dayCell(6)));
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText("Plan"))) << "the picked day's events load";
  EXPECT_EQ(m->page()->marked.peek(), before) << "the marks are not asked for again";
}

// A day-list row, on the page and in the module, is a button: it says what a click does
// and presses when its event can change (Halvo's own, or a calendar's with its identifier);
// otherwise it is a disabled button with nothing to say.
TEST(CalendarDayRows, EveryRowIsAButtonThatPressesOnlyWhenItsEventCanChange) {
  struct Case {
    const char* title;
    bool manual;
    std::optional<std::string> ekID;
    bool changes;
  } events[] = {
      {"Halvo's own", true, std::nullopt, true},
      {"From a calendar", false, "ek-1", true},
      {"Read from elsewhere", false, std::nullopt, false},
  };
  struct Row {
    const char* name;
    std::string help;
    std::function<View(const MeetingManager::EventInfo&, std::function<void()>)> make;
  } rows[] = {
      {"AgendaRow", "Change this event", [](const auto& e, auto edit) { return View(AgendaRow{e, std::move(edit)}); }},
      {"ModuleDayRow", "Edit this event", [](const auto& e, auto edit) { return View(ModuleDayRow{e, std::move(edit)}); }},
  };
  for (const auto& row : rows) {
    std::vector<View> list;
    int edits = 0;
    for (const auto& c : events) {
      MeetingManager::EventInfo e;
      e.id = c.title;
      e.title = c.title;
      e.start = kNow;
      e.end = kNow + 1800;
      e.isManual = c.manual;
      e.ekID = c.ekID;
      list.push_back(row.make(e, [&edits] { ++edits; }));
    }
    test::Harness h(VStack(HAlign::leading, 4, std::move(list)).padding(10).frame(320, std::nullopt).background(
                        Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
                    Size{320, 130});
    h.settle();
    h.writePNG(artifact(std::string("day-rows-") + row.name));
    const auto shown = h.findAll(test::byTypeName(row.name));
    const auto buttons = h.findAll(test::byTypeName("ButtonImpl"));
    ASSERT_EQ(shown.size(), std::size(events)) << row.name;
    for (std::size_t i = 0; i < std::size(events); ++i) {
      const auto& c = events[i];
      const Rect title = h.get(test::byText(c.title)).frame();
      EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [&](const NodeRef& b) { return b.frame().contains(title); }))
          << row.name << ": " << c.title << " is no button";
      EXPECT_EQ(shown[i].helpText(), c.changes ? row.help : "") << row.name << ": " << c.title;
      const int before = edits;
      h.tap(test::byText(c.title));
      h.settle();
      EXPECT_EQ(edits - before, c.changes ? 1 : 0) << row.name << ": " << c.title;
    }
  }
}

// The mode is the stored value itself: a switch in one notch's module shows in the other's
// at once, which reads its month as it comes.
TEST_F(Module, TheModeIsTheStoredValueEveryModuleShares) {
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
  auto first = open(platform::CalendarAuthorization::fullAccess);
  auto second = std::make_shared<CalendarViewModel>(meetings, [] { return kNow; }, defaults.get());
  auto a = show(first);
  auto b = show(second);
  ASSERT_FALSE(b->exists(test::byLabel("Previous month")));
  a->tap(test::byText("Month"));
  a->settle();
  b->advance(1);
  EXPECT_TRUE(b->exists(test::byLabel("Previous month"))) << "the other module stays on the list";
  EXPECT_EQ(second->page()->marked.peek(), std::set<int>{4}) << "and has not read its month";
  EXPECT_TRUE(b->exists(test::byText("Sync")));
  b->tap(test::byText("List"));
  b->settle();
  a->advance(1);
  EXPECT_FALSE(a->exists(test::byLabel("Previous month")));
  EXPECT_EQ(defaults->stringForKey("calendarViewMode"), "List");
}

// The meetings form trims a title of spaces and tabs, line breaks kept: what it takes (a
// line separator) is added, or saved over the meeting changed, as handed, not dropped by a
// second, wider trim with the form's words cleared.
TEST_F(Module, WhatTheMeetingsFormTakesIsAddedOrSavedAsHanded) {
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  meetings->addManualMeeting("Mine", kNow + 3600, 30, std::nullopt);
  m->meetingForm = [](const std::optional<MeetingManager::EventInfo>& initial, double start, CalendarViewModel::FormAdd add) {
    AddMeetingForm form;
    form.initial = initial;
    form.suggestedStart = start;
    form.now = [] { return kNow; };
    form.onAdd = std::move(add);
    return View(form);
  };
  auto h = show(m);
  m->openAddForm();
  h->advance(1);
  h->tap(test::byText("Title"));
  h->type("\u2028");
  h->settle();
  ASSERT_TRUE(AddMeetingForm::canSave("\u2028"));
  h->tap(test::byLabel("Add"));
  h->advance(1);
  const auto stored = store.stored();
  ASSERT_EQ(stored.size(), 1u) << "the form's Add did nothing";
  EXPECT_EQ(stored[0].title, "\u2028");
  EXPECT_FALSE(m->page()->formOpen.peek());

  const auto mine = meetings->manualMeetings.peek()[0];
  MeetingManager::EventInfo info;
  info.id = mine.id.toString();
  info.title = mine.title;
  info.start = mine.start;
  info.end = mine.start + 1800;
  info.isManual = true;
  m->page()->edit(info);
  m->saveFromForm("\n", mine.start, 45, std::nullopt);
  EXPECT_FALSE(m->page()->formOpen.peek()) << "the form's Save did nothing";
  EXPECT_EQ(meetings->manualMeetings.peek()[0].title, "\n");
}

// A Halvo meeting that cannot be found by its id (one that reads as no UUID) is neither
// changed nor deleted: the editor stays with the failure sentence, as after a refusal.
TEST_F(Module, AnEventWithNothingToFindItByKeepsTheEditorWithTheSentence) {
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  useMeetingsForm(m);
  auto h = show(m);
  MeetingManager::EventInfo lost;
  lost.id = "standup-1";
  lost.title = "Standup";
  lost.start = kNow + 3600;
  lost.end = kNow + 5400;
  lost.isManual = true;
  const struct {
    const char* name;
    std::function<void()> press;
  } cases[] = {
      {"save", [&] { m->saveFromForm("Standup", kNow + 7200, 30, std::nullopt); }},
      {"delete", [&] { m->page()->deleteDraftEvent(); }},
  };
  for (const auto& c : cases) {
    m->page()->edit(lost);
    h->advance(1);
    ASSERT_TRUE(m->page()->formOpen.peek()) << c.name;
    c.press();
    h->advance(1);
    EXPECT_TRUE(m->page()->formOpen.peek()) << c.name << " closed the editor as if it worked";
    EXPECT_TRUE(h->exists(test::byText(CalendarWords::changeRefused))) << c.name;
    EXPECT_EQ(m->page()->pickedDay.peek(), kNow) << c.name;
    m->page()->closeForm();
    h->advance(1);
  }
  EXPECT_TRUE(meetings->manualMeetings.peek().empty()) << "nothing was added in its place";
}

// A saved meeting shows the month and day of its start: that month's marks land first, then
// the day's events, and the month shown before is not asked for again.
TEST_F(Module, ASaveShowsItsMonthsMarksThenItsDay) {
  // Runs the model's reads one at a time, so what each answer brings shows apart.
  struct OneByOne : platform::Executor {
    std::deque<std::function<void()>> jobs;
    void post(std::function<void()> work) override { jobs.push_back(std::move(work)); }
    void runNext() {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  };
  const double tenthOfApril = CalendarDay::dayStart(kNow) + 37 * 86400 + 36000;
  const struct {
    const char* name;
    bool moves;  // an app-only meeting of today moved, else a new one added
    std::vector<std::string> today;
  } cases[] = {{"added", false, {"Sync"}}, {"moved", true, {"Sync", "Mine"}}};
  for (const auto& c : cases) {
    platform::MemoryCalendarStore calendars;
    calendars.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
    OneByOne reads;
    MeetingManager::Services services;
    services.store = &calendars;
    services.now = [] { return kNow; };
    services.background = &reads;
    auto manager = MeetingManager::make(std::move(services), std::nullopt);
    manager->refreshAccess();
    auto m = std::make_shared<CalendarViewModel>(manager, [] { return kNow; });
    auto page = m->page();
    using Shown = std::pair<std::set<int>, std::vector<std::string>>;
    auto shown = [&] {
      Shown s{page->marked.peek(), {}};
      for (const auto& e : page->dayEvents.peek()) s.second.push_back(e.title);
      return s;
    };
    if (c.moves) {
      manager->addManualMeeting("Mine", kNow + 3600, 30, std::nullopt);
      while (!reads.jobs.empty()) reads.runNext();
      const auto mine = manager->manualMeetings.peek().at(0);
      MeetingManager::EventInfo info;
      info.id = mine.id.toString();
      info.title = mine.title;
      info.start = mine.start;
      info.end = mine.start + 1800;
      info.isManual = true;
      page->edit(info);
    } else {
      m->openAddForm();
    }
    page->reloadMonthAndDay();
    while (!reads.jobs.empty()) reads.runNext();
    ASSERT_EQ(shown(), (Shown{{4}, c.today})) << c.name;

    m->saveFromForm(c.moves ? "Mine" : "Review", tenthOfApril, 30, std::nullopt);
    EXPECT_FALSE(page->formOpen.peek()) << c.name;
    std::vector<Shown> landed;
    for (Shown last = shown(); !reads.jobs.empty();) {
      reads.runNext();
      if (shown() != last) landed.push_back(last = shown());
    }
    const std::string title = c.moves ? "Mine" : "Review";
    EXPECT_EQ(landed, (std::vector<Shown>{{{10}, c.today}, {{10}, {title}}})) << c.name;
    EXPECT_EQ(page->pickedDay.peek(), tenthOfApril) << c.name;
  }
}

// At the far end of the dates the platform holds (April 2262) the calendar steps no
// further: the month and the picked day stay and nothing is read.
TEST_F(Module, AMonthStepPastTheLastDateChangesNothing) {
  const double lastApril = 9222811200;  // 2262-04-05 12:00 UTC, six days before the end
  meetings = calendartest::meetingsOver(store, platform::CalendarAuthorization::fullAccess);
  auto m = std::make_shared<CalendarViewModel>(meetings, [lastApril] { return lastApril; }, defaults.get());
  m->setMode("Month");
  const double shown = m->page()->shownMonth.peek(), picked = m->page()->pickedDay.peek();
  // Gained unannounced: a read of April would mark the 6th.
  store.setEvents({calendartest::event("late", "personal", "Late", lastApril + 86400, lastApril + 88200)});
  m->shiftMonth(1);
  EXPECT_EQ(m->page()->shownMonth.peek(), shown);
  EXPECT_EQ(m->page()->pickedDay.peek(), picked);
  EXPECT_TRUE(m->page()->marked.peek().empty()) << "the month was read again";
  m->shiftMonth(-1);
  EXPECT_LT(m->page()->shownMonth.peek(), shown) << "a month the calendar reaches still steps";
}

// The edit form's month closes when a pressed day changes the start; the day the event
// already starts on leaves it open.
TEST_F(Module, TheEditFormsMonthClosesOnlyOnADayThatChangesTheStart) {
  store.setEvents({calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600)});
  defaults->set("calendarViewMode", platform::PlistValue("Month"));
  auto m = open(platform::CalendarAuthorization::fullAccess);
  useMeetingsForm(m);
  auto h = show(m);
  h->tap(test::byText("Sync"));
  h->advance(1);
  h->tap(test::byLabel("Day"));
  h->advance(1);
  const test::Query month = test::byId(ViewId("meeting-month"));
  ASSERT_TRUE(h->exists(month)) << h->tree();
  const auto cal = GridCalendar::current();
  const struct {
    const char* name;
    double day;
    bool closes;
  } cases[] = {{"the day it starts on", kNow + 1800, false}, {"two days on", kNow + 1800 + 2 * 86400, true}};
  for (const auto& c : cases) {
    h->tap(test::byLabel(cal.fullDate(dateOf(c.day))));
    h->advance(1);
    EXPECT_EQ(!h->exists(month), c.closes) << c.name;
  }
  h->tap(test::byLabel("Save"));
  h->advance(1);
  ASSERT_EQ(store.stored().size(), 1u);
  EXPECT_EQ(store.stored()[0].start, kNow + 1800 + 2 * 86400) << "the day moved, its time kept";
}

// Another program changes the calendars: the module reads its month and day again only in
// Month mode and while it is on screen; the List mode keeps what it had.
TEST_F(Module, ACalendarChangeReloadsTheMonthOnlyInMonthModeAndOnScreen) {
  const struct {
    const char* name;
    const char* mode;
    bool offScreen, reloads;
  } cases[] = {
      {"month on screen", "Month", false, true},
      {"list on screen", "List", false, false},
      {"month off screen", "Month", true, false},
  };
  const double sixth = CalendarDay::dayStart(kNow) + 2 * 86400 + 36000;
  for (const auto& c : cases) {
    const auto sync = calendartest::event("sync", "personal", "Sync", kNow + 1800, kNow + 3600);
    store.setEvents({sync});
    defaults->set("calendarViewMode", platform::PlistValue(c.mode));
    auto m = open(platform::CalendarAuthorization::fullAccess);
    auto shown = std::make_shared<calendartest::Shown>();
    auto h = calendartest::harnessAt(kNow, View(CalendarView{[m] { return m; }}), Size{620, 330}, shown);
    h->advance(1);
    if (c.offScreen) {
      shown->on.set(false);
      h->settle();
    }
    store.setEvents({sync, calendartest::event("plan", "personal", "Plan", sixth, sixth + 1800),
                     calendartest::event("lunch", "personal", "Lunch", kNow + 7200, kNow + 9000)});
    meetings->calendarsChanged.emit();
    h->settle();
    const auto& day = m->page()->dayEvents.peek();
    const bool lunch = std::any_of(day.begin(), day.end(), [](const auto& e) { return e.title == "Lunch"; });
    EXPECT_EQ(m->page()->marked.peek().contains(6), c.reloads) << c.name;
    EXPECT_EQ(lunch, c.reloads) << c.name;
  }
}

// The module's month grid alone, on the panel's dark ground.
struct Grid : ::testing::Test {
  std::vector<double> picks;
  std::unique_ptr<test::Harness> show(double month, double picked, std::set<int> marked = {}) {
    auto h = std::make_unique<test::Harness>(
        View(CalendarMonthGrid{month, picked, kNow, std::move(marked), [this](double d) { picks.push_back(d); }})
            .frame(300, std::nullopt)
            .padding(10)
            .background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
        Size{320, 240});
    h->settle();
    return h;
  }
  static double calendarViewMonthOf(double at) {
    return std::chrono::duration<double>(startOfMonth(dateOf(at), GridCalendar::current()).time_since_epoch()).count();
  }
  static double monthOf(int year, int month) {
    const auto cal = GridCalendar::current();
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::chrono::duration<double>(
               startOfMonth(Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(std::mktime(&tm)))), cal)
                   .time_since_epoch())
        .count();
  }
};

TEST_F(Grid, BlanksRowsAndColumnsFollowTheFirstWeekday) {
  const auto cal = GridCalendar::current();
  struct Case {
    int year, month;
    int firstColumn;  // where day 1 sits, 0 = the first weekday
    int rows;
  } cases[] = {
      {2026, 3, 0, 5},  // starts on a Sunday
      {2026, 2, 0, 4},  // a 28-day February from a Sunday fills four rows
      {2026, 8, 6, 6},  // starts on a Saturday, the day before
  };
  ASSERT_EQ(cal.firstWeekday(), 1) << "the test's locale starts weeks on Sunday";
  for (const auto& c : cases) {
    auto h = show(monthOf(c.year, c.month), kNow);
    auto cell = [&](int day) { return h->find(test::byId(dayCell(day))); };
    const auto one = cell(1);
    ASSERT_TRUE(one) << c.year << "-" << c.month;
    // The first day in the first column and its neighbour give the columns' places.
    const int firstInColumnZero = c.firstColumn == 0 ? 1 : 8 - c.firstColumn;
    const double x0 = cell(firstInColumnZero).frame().midX();
    const double width = cell(firstInColumnZero + 1).frame().midX() - x0;
    EXPECT_NEAR(one.frame().midX(), x0 + c.firstColumn * width, 0.5) << c.year << "-" << c.month << ": blanks before day 1";
    const int days = cal.daysInMonth(dateOf(monthOf(c.year, c.month)));
    const auto last = h->find(test::byId(dayCell(days)));
    const double rowStep = cell(8).frame().minY() - one.frame().minY();
    EXPECT_NEAR((last.frame().minY() - one.frame().minY()) / rowStep + 1, c.rows, 0.01) << c.year << "-" << c.month;
    // The last, short row keeps the columns of the others.
    EXPECT_NEAR(last.frame().midX(), cell(days - 7).frame().midX(), 0.5) << c.year << "-" << c.month;
  }
}

// The day numbers are written in the user's locale's digits, as the month title is.
TEST_F(Grid, DayNumbersTakeTheLocalesDigits) {
  const struct {
    const char* locale;
    const char* twenty;
  } cases[] = {{"en_US", "20"}, {"ar_EG", "\u0662\u0660"}, {"en_US", "20"}};
  for (const auto& c : cases) {
    platform::testing::ScopedLocale language(c.locale);
    auto h = show(monthOf(2026, 3), kNow);
    ASSERT_TRUE(h->exists(test::byText(c.twenty))) << c.locale << "\n" << h->tree();
    h->tap(test::byText(c.twenty));
    ASSERT_FALSE(picks.empty());
    EXPECT_EQ(GridCalendar::current().dayOfMonth(dateOf(picks.back())), 20) << c.locale;
    if (std::string(c.locale) == "ar_EG") h->writePNG(artifact("module-grid-arabic-digits"));
  }
}

// A day the calendar cannot build (past the last date the platform holds, in April 2262)
// picks nothing; the days before it pick as ever.
TEST_F(Grid, ADayTheCalendarCannotBuildPicksNothing) {
  const double lastApril = 9222811200;  // 2262-04-05 12:00 UTC, six days before the end
  auto h = show(calendarViewMonthOf(lastApril), lastApril);
  const struct {
    int day;
    bool picks;
  } cases[] = {{5, true}, {20, false}};
  for (const auto& c : cases) {
    picks.clear();
    h->tap(test::byId(dayCell(c.day)));
    ASSERT_EQ(!picks.empty(), c.picks) << c.day;
    if (c.picks) {
      EXPECT_EQ(GridCalendar::current().dayOfMonth(dateOf(picks[0])), c.day);
    }
  }
}

TEST_F(Grid, TodayPickedAndMarkedDaysAreDrawnApart) {
  // Today (the 4th) has events too; the 6th is picked and marked; the 9th only marked.
  auto h = show(monthOf(2026, 3), kNow + 2 * 86400, {4, 6, 9});
  h->writePNG(artifact("module-grid-marks"));
  auto square = [&](int day) { return h->find(test::byId(dayCell(day))).frame(); };
  auto near = [](Color c, double r, double g, double b) {
    return std::abs(c.r - r / 255) < 0.03 && std::abs(c.g - g / 255) < 0.03 && std::abs(c.b - b / 255) < 0.03;
  };
  // A corner of the 24-point square, clear of the number.
  auto corner = [&](int day) { const auto f = square(day); return h->pixel(f.midX() - 9, f.minY() + 4); };
  // The marker's place: the square's bottom centre, one point down.
  auto dot = [&](int day) { const auto f = square(day); return h->pixel(f.midX(), f.maxY() - 1.5); };
  const Color ground = corner(10);
  EXPECT_TRUE(near(corner(4), 245, 176, 65)) << "today on the accent";
  EXPECT_GT(corner(6).r, ground.r + 0.05) << "the picked day on white at 10 %";
  EXPECT_LT(corner(6).r, 0.3);
  EXPECT_GT(dot(6).r, ground.r + 0.15) << "the picked day keeps its marker";
  EXPECT_GT(dot(9).r, ground.r + 0.15) << "a marked day has its dot";
  EXPECT_NEAR(dot(10).r, ground.r, 0.02) << "an unmarked day has none";
  {
    // Today's events leave it as it is without them.
    auto unmarked = show(monthOf(2026, 3), kNow + 2 * 86400, {6, 9});
    const auto f = unmarked->find(test::byId(ViewId("day-4"))).frame();
    const Color without = unmarked->pixel(f.midX(), f.maxY() - 1.5), with = dot(4);
    EXPECT_NEAR(with.r, without.r, 0.01) << "today shows no dot";
    EXPECT_NEAR(with.b, without.b, 0.01) << "today shows no dot";
  }

  // Another month: neither today's nor the picked day's look.
  auto april = show(monthOf(2026, 4), kNow + 2 * 86400, {});
  const auto f4 = april->find(test::byId(ViewId("day-4"))).frame();
  const auto f6 = april->find(test::byId(ViewId("day-6"))).frame();
  const auto f10 = april->find(test::byId(ViewId("day-10"))).frame();
  EXPECT_NEAR(april->pixel(f4.midX() - 9, f4.minY() + 4).r, april->pixel(f10.midX() - 9, f10.minY() + 4).r, 0.01);
  EXPECT_NEAR(april->pixel(f6.midX() - 9, f6.minY() + 4).r, april->pixel(f10.midX() - 9, f10.minY() + 4).r, 0.01);

  // A click picks the day of the shown month.
  april->tap(test::byId(ViewId("day-17")));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(GridCalendar::current().dayOfMonth(dateOf(picks[0])), 17);
  EXPECT_EQ(startOfMonth(dateOf(picks[0]), GridCalendar::current()), dateOf(monthOf(2026, 4)));
}

TEST_F(Module, TheListShowsTheMeetings) {
  auto m = open(platform::CalendarAuthorization::denied);
  m->upcoming = [this](const std::shared_ptr<NotchViewModel>&) {
    MeetingsSegmentModel::Services s;
    s.meetings = meetings;
    s.now = [] { return kNow; };
    return View(MeetingsSegment{s});
  };
  meetings->addManualMeeting("Standup", kNow + 600, 15, "zoom.us/j/1");
  auto h = show(m);
  EXPECT_TRUE(h->exists(test::byText("Standup")));
  EXPECT_TRUE(h->exists(test::byText("Halvo only")));
  h->writePNG(artifact("module-list"));
}

TEST_F(Module, TheNudgeSaysWhyTheMonthIsEmpty) {
  struct Case {
    const char* name;
    platform::CalendarAuthorization access;
    bool fails;
    std::string heading, explanation, button;
    double buttonGreen;  // the accent (245, 176, 65) or the warning colour (255, 159, 63)
  } cases[] = {
      {"module-nudge-unknown", platform::CalendarAuthorization::notDetermined, false, "See your calendar here",
       "Halvo shows your month and meetings from Apple Calendar. Everything stays on this Mac.", "Turn on Calendar access",
       176 / 255.0},
      {"module-nudge-denied", platform::CalendarAuthorization::denied, false, "Calendar access needed",
       "Grant Calendar access to fill this view with your events. You can still add meetings manually with +.",
       "Open Privacy Settings →", 159 / 255.0},
      {"module-nudge-failed", platform::CalendarAuthorization::notDetermined, true, "See your calendar here",
       "macOS didn't grant access (sometimes the prompt never appears). Flip Halvo on under Privacy & Security → "
       "Calendars; a Mac restart clears a stuck prompt. macOS said: \"no folder\"",
       "Open Privacy Settings →", 159 / 255.0},
  };
  for (const auto& c : cases) {
    defaults->set("calendarViewMode", platform::PlistValue("Month"));
    auto m = open(c.access);
    if (c.fails) {
      store.answerRequests(false, "no folder");
      meetings->requestAccess();
      store.setAuthorization(platform::CalendarAuthorization::notDetermined);
      meetings->refreshAccess();
    }
    const auto w = calendarNudgeWords(*meetings);
    EXPECT_EQ(w.heading, c.heading) << c.name;
    EXPECT_EQ(w.explanation, c.explanation) << c.name;
    EXPECT_EQ(w.button, c.button) << c.name;
    auto h = show(m);
    EXPECT_TRUE(h->exists(test::byText(c.heading))) << c.name;
    EXPECT_FALSE(h->exists(test::byLabel("Add event"))) << "no adding from the month without access";
    // The button is its title alone, in the amber or the warning colour: the reddest pixel shows which.
    const auto title = h->get(test::byText(c.button)).frame();
    ui::Color inkAt{0, 0, 0, 0};
    for (double x = title.minX(); x < title.maxX(); x += 1)
      for (double y = title.minY(); y < title.maxY(); y += 1)
        if (const auto p = h->pixel(x, y); p.r * p.a > inkAt.r * inkAt.a) inkAt = p;
    EXPECT_NEAR(inkAt.g, c.buttonGreen, 0.03) << c.name;
    EXPECT_NEAR(inkAt.b, 64 / 255.0, 0.05) << c.name;
    // The panel sits in the middle of the height it is given.
    const auto heading = h->get(test::byText(c.heading)).frame();
    EXPECT_GT(heading.minY(), 60) << c.name;
    h->writePNG(artifact(c.name));
  }
}

// The settings button opens no pane on this desktop: the panel says so under the button,
// whole and clear of it, and the button that asks for access never says it.
TEST_F(Module, TheNudgeSaysUnderItsButtonThatNothingOpened) {
  struct Case {
    const char* name;
    platform::CalendarAuthorization access;
    bool fails;
  } cases[] = {
      {"module-nudge-denied-unopened", platform::CalendarAuthorization::denied, false},
      {"module-nudge-failed-unopened", platform::CalendarAuthorization::notDetermined, true},
  };
  for (const auto& c : cases) {
    defaults->set("calendarViewMode", platform::PlistValue("Month"));
    auto m = open(c.access);
    if (c.fails) {
      store.answerRequests(false, "no folder");
      meetings->requestAccess();
      store.setAuthorization(platform::CalendarAuthorization::notDetermined);
      meetings->refreshAccess();
    }
    auto h = show(m);
    const test::Query said = test::byText(MeetingManager::privacyUnopenedSentence);
    EXPECT_FALSE(h->exists(said)) << c.name;
    h->tap(test::byText("Open Privacy Settings →"));
    h->settle();
    ASSERT_TRUE(h->exists(said)) << c.name << "\n" << h->tree();
    const auto line = h->get(said).frame();
    const auto button = h->get(test::byText("Open Privacy Settings →")).frame();
    EXPECT_GT(line.minY(), button.maxY()) << c.name << ": drawn over the button";
    EXPECT_LE(line.maxY(), 330) << c.name << ": cut at the bottom";
    EXPECT_LE(line.width(), 280.5) << c.name;
    EXPECT_TRUE(h->exists(test::byText("Open Privacy Settings →"))) << c.name << ": the way out stays";
    h->writePNG(artifact(c.name));
  }
  auto m = open(platform::CalendarAuthorization::notDetermined);
  auto h = show(m);
  h->tap(test::byText("Turn on Calendar access"));
  h->settle();
  EXPECT_FALSE(meetings->privacySettingsUnopened.peek()) << "asking for access is no settings pane";
}

}  // namespace
}  // namespace halvo
