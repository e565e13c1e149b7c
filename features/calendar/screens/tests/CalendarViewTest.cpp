// The calendar module: its stored mode, the month with its navigation and day list, the
// list of meetings, and the access nudge's words.
#include "features/calendar/screens/CalendarView.hpp"

#include "features/calendar/CalendarDay.hpp"

#include <gtest/gtest.h>


#include "platform/UserDefaults.hpp"
#include "features/calendar/screens/tests/CalendarPageFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using calendartest::artifact;
using calendartest::kNow;



struct Module : ::testing::Test {
  platform::MemoryCalendarStore store;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<MeetingManager> meetings;

  std::shared_ptr<CalendarViewModel> open(platform::CalendarAuthorization access) {
    meetings = calendartest::meetingsOver(store, access);
    return std::make_shared<CalendarViewModel>(meetings, [] { return kNow; }, defaults.get());
  }
  std::unique_ptr<test::Harness> show(const std::shared_ptr<CalendarViewModel>& m) {
    auto h = std::make_unique<test::Harness>(
        View(CalendarView{m}).padding(14).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))), Size{620, 330});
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
  h->tap(test::byLabel("Today"));
  h->advance(1);
  EXPECT_FALSE(h->exists(test::byLabel("Today")));
  EXPECT_EQ(m->page()->marked.peek(), std::set<int>{4});

  // The add form starts on the picked day, at 9:00 when that is not today.
  m->page()->pickDay(kNow + 2 * 86400);
  h->tap(test::byLabel("Add event"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byLabel("Cancel")));
  EXPECT_EQ(m->page()->draft.peek().start, MeetingDraft::defaultStart(kNow + 2 * 86400, kNow));
  EXPECT_EQ(CalendarDay::dayStart(m->page()->draft.peek().start), CalendarDay::dayStart(kNow + 2 * 86400));
  h->writePNG(artifact("module-add"));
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
  EXPECT_EQ(h->find(test::byTypeName("AgendaRow")).helpText(), "Edit this event");
}

TEST_F(Module, TheListShowsTheMeetings) {
  auto m = open(platform::CalendarAuthorization::denied);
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
  } cases[] = {
      {"module-nudge-unknown", platform::CalendarAuthorization::notDetermined, false, "See your calendar here",
       "Halvo shows your month and meetings from Apple Calendar. Everything stays on this Mac.", "Turn on Calendar access"},
      {"module-nudge-denied", platform::CalendarAuthorization::denied, false, "Calendar access needed",
       "Grant Calendar access to fill this view with your events. You can still add meetings manually with +.",
       "Open Privacy Settings →"},
      {"module-nudge-failed", platform::CalendarAuthorization::notDetermined, true, "See your calendar here",
       "macOS didn't grant access (sometimes the prompt never appears). Flip Halvo on under Privacy & Security → "
       "Calendars; a Mac restart clears a stuck prompt. macOS said: \"no folder\"",
       "Open Privacy Settings →"},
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
    h->writePNG(artifact(c.name));
  }
}

}  // namespace
}  // namespace halvo
