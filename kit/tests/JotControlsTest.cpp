#include <gtest/gtest.h>

#include "kit/controls/HalvoTimeField.hpp"
#include "kit/controls/MiniMonthGrid.hpp"
#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;

const GridCalendar utc{"en_US", "UTC"};

Date at(int month, int day, int h, int m, int s = 0) {
  return sys_days{year{2026} / std::chrono::month(unsigned(month)) / std::chrono::day(unsigned(day))} + hours{h} +
         minutes{m} + seconds{s};
}

Binding<Date> bindTo(const std::shared_ptr<platform::Published<Date>>& p) {
  return Binding<Date>([p] { return p->get(); }, [p](Date v) { p->set(v); }, p.get());
}

bool near(Color a, Color b, double tol = 0.05) {
  return std::abs(a.r - b.r) < tol && std::abs(a.g - b.g) < tol && std::abs(a.b - b.b) < tol;
}

// ---- Time field ---------------------------------------------------------------------------

TEST(HalvoTimeField, ReadsOnlyTheAcceptedClockForms) {
  const struct {
    const char* typed;
    std::optional<std::pair<int, int>> time;
  } cases[] = {
      {"9:05 pm", {{21, 5}}},   {"12:30 am", {{0, 30}}}, {"9:05pm", {{21, 5}}},      {"12:10PM", {{12, 10}}},
      {"21:05", {{21, 5}}},     {"9:05", {{9, 5}}},      {"0:15", {{0, 15}}},        {"9 pm", {{21, 0}}},
      {"12 am", {{0, 0}}},      {"9pm", {{21, 0}}},      {"12pm", {{12, 0}}},        {"  7:45 PM\t", {{19, 45}}},
      {"7:45PM", {{19, 45}}},   {"19:45", {{19, 45}}},   {"9:05\u202FPM", {{21, 5}}}, {"9:05\u00A0pm", {{21, 5}}},
      {"9", std::nullopt},      {"930", std::nullopt},   {"9.30", std::nullopt},     {"", std::nullopt},
      {"25:00", std::nullopt},  {"9:60", std::nullopt},  {"13 pm", std::nullopt},    {"9:05 pm and more", std::nullopt},
      {"\u0669:05", std::nullopt},  // other digits
      {"9:05:00 PM:05:00 PM:05:00 PM:05:00 PM:05:00 PM:05:00 PM:05:00 PM:05:00 PM", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = HalvoTimeField::read(c.typed);
    EXPECT_EQ(got, c.time) << c.typed;
  }
}

TEST(HalvoTimeField, CommitsKeepTheDayAndDropSecondsNudgesCrossMidnight) {
  const Date d = at(3, 3, 14, 37, 20);
  EXPECT_EQ(HalvoTimeField::committed("7:45 pm", d, utc), at(3, 3, 19, 45));
  EXPECT_EQ(HalvoTimeField::committed("12 am", d, utc), at(3, 3, 0, 0));
  EXPECT_EQ(HalvoTimeField::committed("14:37", d, utc), at(3, 3, 14, 37));  // the seconds go
  EXPECT_EQ(HalvoTimeField::committed("9.30", d, utc), std::nullopt);
  EXPECT_EQ(HalvoTimeField::nudged(at(3, 3, 0, 10), -15, utc), at(3, 2, 23, 55));
  EXPECT_EQ(HalvoTimeField::nudged(at(3, 3, 23, 50, 9), 15, utc), at(3, 4, 0, 5, 9));
  EXPECT_EQ(HalvoTimeField::nudged(at(3, 3, 9, 7), 15, utc), at(3, 3, 9, 22));
}

struct TimeRig {
  std::shared_ptr<platform::Published<Date>> date;
  View body(Ctx&) const {
    return View(HalvoTimeField{bindTo(date), utc, "en_US"}).padding(10).background(View(Palette::surfaceRaised));
  }
};

TEST(HalvoTimeField, TypingReturnAndOutsideChanges) {
  auto date = std::make_shared<platform::Published<Date>>(at(3, 3, 21, 5, 30));
  test::Harness h(TimeRig{date}, {140, 52});
  h.settle();
  h.writePNG(kittest::artifact("time-field.png", "faces"));
  EXPECT_TRUE(h.exists(test::byText("9:05 PM")));
  EXPECT_NEAR(h.get(test::byTypeName("HalvoTimeField")).frame().width(), 120, 0.5);
  EXPECT_NEAR(h.get(test::byTypeName("HalvoTimeField")).frame().height(), 32, 0.01);
  // The digits of the shown form edited: read back (the narrow space is a plain one).
  h.tap(test::byLabel("Time"));
  h.key(Key::end);
  h.key(Key::left, 0);
  h.key(Key::left, 0);
  h.key(Key::left, 0);
  h.key(Key::backspace);
  h.type("7");
  h.key(Key::returnKey);
  h.settle();
  EXPECT_EQ(date->peek(), at(3, 3, 21, 7));
  EXPECT_TRUE(h.exists(test::byText("9:07 PM")));
  // Typing, the date changes elsewhere: the typed text stays.
  h.type("x");
  date->set(at(3, 3, 8, 0));
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("9:07x PM")));  // the caret stayed after the edited digit
  h.key(Key::returnKey);  // unreadable: the time in force again
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("8:00 AM")));
  EXPECT_EQ(date->peek(), at(3, 3, 8, 0));
  h.tap(test::byLabel("15 minutes later"));
  h.settle();
  EXPECT_EQ(date->peek(), at(3, 3, 8, 15));
}

// ---- Mini month grid ----------------------------------------------------------------------

struct GridRig {
  std::shared_ptr<platform::Published<Date>> sel;
  std::optional<Date> lower;
  std::function<void()> close;
  GridCalendar cal;
  // Read by the body so a test can rebuild it after moving the wall clock.
  std::shared_ptr<platform::Published<int>> generation = std::make_shared<platform::Published<int>>(0);
  View body(Ctx&) const {
    (void)generation->get();
    return View(MiniMonthGrid{bindTo(sel), lower, Palette::amber, close, cal}).frame(260, std::nullopt).padding(6)
        .background(View(Palette::surfaceRaised));
  }
};

// Today is 5 March 2026.
std::unique_ptr<test::Harness> jotControlsGrid(GridRig rig) {
  auto h = std::make_unique<test::Harness>(rig, Size{272, 230});
  h->clock().setWall(at(3, 5, 12, 0));
  rig.generation->set(1);
  h->advance(0.1);
  return h;
}

TEST(MiniMonthGrid, PicksKeepTheTimePagingIsFreeAndBoundsAreFaint) {
  auto sel = std::make_shared<platform::Published<Date>>(at(3, 3, 14, 37, 20));
  int closes = 0;
  auto h = jotControlsGrid({sel, at(3, 2, 23, 59), [&] { ++closes; }, utc});
  h->writePNG(kittest::artifact("mini-month-grid.png", "faces"));
  EXPECT_TRUE(h->exists(test::byText("March 2026")));
  EXPECT_TRUE(h->exists(test::byLabel("Close")));
  // Today (the 5th) carries the amber dot; the selected 3rd the ring.
  const Rect today = h->get(test::byText("5")).frame();
  bool dot = false;
  for (double y = today.maxY(); y < today.maxY() + 6; y += 0.5)
    dot = dot || near(h->pixel(today.midX(), y), Palette::amber, 0.12);
  EXPECT_TRUE(dot);
  const Rect third = h->get(test::byText("3")).frame();
  bool ring = false;
  for (double x = third.midX() - 11; x < third.midX() - 7; x += 0.5)
    ring = ring || near(h->pixel(x, third.midY()), Palette::amber, 0.15);
  EXPECT_TRUE(ring);
  // The day before the bound is faint ink faded to 40 %: its brightest stroke against the
  // enabled 11th's (normal ink, 0.60) is 0.168 / 0.60.
  auto brightest = [&](const std::string& day) {
    const Rect box = h->get(test::byText(day)).frame();
    double most = 0;
    for (double y = box.minY(); y < box.maxY(); y += 0.5)
      for (double x = box.minX(); x < box.maxX(); x += 0.5) most = std::max(most, h->pixel(x, y).r);
    return most;
  };
  const double ground = h->pixel(h->get(test::byText("1")).frame().minX() - 4, h->get(test::byText("1")).frame().midY()).r;
  const double faded = (brightest("1") - ground) / (brightest("11") - ground);
  EXPECT_NEAR(faded, 0.168 / 0.60, 0.07);
  // The bound's day is clickable whatever its time; the day before is not.
  h->tap(test::byText("1"));
  EXPECT_EQ(sel->peek(), at(3, 3, 14, 37, 20));
  h->tap(test::byText("20"));
  EXPECT_EQ(sel->peek(), at(3, 20, 14, 37));
  h->tap(test::byText("2"));
  EXPECT_EQ(sel->peek(), at(3, 2, 14, 37));
  // Two months ahead, then a day: the selection moves there with its hour and minute.
  h->tap(test::byLabel("Next month"));
  h->tap(test::byLabel("Next month"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("May 2026")));
  h->tap(test::byText("9"));
  EXPECT_EQ(sel->peek(), at(5, 9, 14, 37));
  EXPECT_TRUE(h->exists(test::byText("May 2026")));  // the pick does not move the month
  h->tap(test::byLabel("Close"));
  EXPECT_EQ(closes, 1);
}

// The day numbers are written as the user's locale writes numbers, like the month title
// above them, and a click on one still picks that day.
TEST(MiniMonthGrid, DayNumbersTakeTheLocalesDigits) {
  const struct {
    const char* locale;
    const char* twenty;
  } cases[] = {{"en_US", "20"},
               {"fa_IR", "\u06F2\u06F0"},
               {"ar_EG", "\u0662\u0660"},
               {"hi_IN@numbers=deva", "\u0968\u0966"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const GridCalendar cal{c.locale, "UTC"};
    EXPECT_EQ(cal.dayNumber(20), c.twenty);
    auto sel = std::make_shared<platform::Published<Date>>(at(3, 3, 14, 37, 20));
    auto h = jotControlsGrid({sel, std::nullopt, nullptr, cal});
    EXPECT_TRUE(h->exists(test::byText(cal.monthTitle(cal.startOfMonth(at(3, 3, 0, 0))))));
    ASSERT_TRUE(h->exists(test::byText(c.twenty))) << h->tree();
    h->tap(test::byText(c.twenty));
    // The 20th of the month shown, in the locale's own calendar (Persian in fa_IR).
    EXPECT_EQ(std::optional(sel->peek()), cal.dayInMonth(cal.startOfMonth(at(3, 3, 14, 37)), 20, 14, 37));
    if (std::string(c.locale) == "fa_IR") h->writePNG(kittest::artifact("mini-month-grid-fa.png", "faces"));
  }
}

TEST(MiniMonthGrid, BlanksFollowTheFirstWeekday) {
  // February 2026 starts on a Sunday: no blanks with Sunday first, four full rows; six with Monday first.
  const struct {
    const char* locale;
    std::size_t blanks, rows;
    const char* initials;
  } cases[] = {{"en_US", 0, 4, "SMTWTFS"}, {"en_GB", 6, 5, "MTWTFSS"}};
  for (const auto& c : cases) {
    const GridCalendar cal{c.locale, "UTC"};
    const auto rows = monthRows(cal.startOfMonth(at(2, 10, 9, 0)), cal);
    EXPECT_EQ(rows.size(), c.rows) << c.locale;
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), 0), long(c.blanks)) << c.locale;
    std::string initials;
    for (const auto& s : cal.weekdaySymbols()) initials += s;
    EXPECT_EQ(initials, c.initials) << c.locale;
  }
  // No close cross without onClose; paging from 31 January reaches February then March.
  auto sel = std::make_shared<platform::Published<Date>>(at(1, 31, 10, 0));
  auto h = jotControlsGrid({sel, std::nullopt, nullptr, utc});
  EXPECT_FALSE(h->exists(test::byLabel("Close")));
  h->tap(test::byLabel("Next month"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("February 2026")));
  h->tap(test::byLabel("Next month"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("March 2026")));
  EXPECT_EQ(sel->peek(), at(1, 31, 10, 0));
}

}  // namespace
}  // namespace halvo
