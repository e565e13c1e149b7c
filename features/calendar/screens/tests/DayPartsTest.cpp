// The day's timeline: events as blocks in their hours, each the whole width, a
// tapped block handed back; and the day's heading.
#include "features/calendar/screens/DayParts.hpp"

#include <gtest/gtest.h>

#include "features/calendar/CalendarDay.hpp"
#include "features/calendar/screens/tests/CalendarPageFixture.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using calendartest::artifact;
using calendartest::kNow;

MeetingManager::EventInfo timed(std::string id, double start, double minutes) {
  MeetingManager::EventInfo e;
  e.id = id;
  e.title = id;
  e.start = start;
  e.end = start + minutes * 60;
  return e;
}

TEST(DayTimelineBlocks, EveryBlockTakesTheWholeWidthAndTheLaterInTheListDrawsOver) {
  const double day = CalendarDay::dayStart(kNow);
  const double ten = day + 10 * 3600;
  struct Case {
    const char* name;
    std::vector<MeetingManager::EventInfo> events;
    const char* onTopAtPlanning;  // the block a click on planning's title reaches
  } cases[] = {
      {"overlapping", {timed("review", ten, 30), timed("planning", ten + 600, 30)}, "planning"},
      {"back to back", {timed("review", ten, 60), timed("planning", ten + 3600, 60)}, "planning"},
      // Drawn at least 18 points tall, a half hour reaches into the next one's block.
      {"half hours back to back", {timed("review", ten, 30), timed("planning", ten + 1800, 30)}, "planning"},
      {"one inside the other", {timed("review", ten, 120), timed("planning", ten + 1800, 30)}, "planning"},
      {"the longer one listed last", {timed("planning", ten + 1800, 30), timed("review", ten, 120)}, "review"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tapped;
    test::Harness h(View(DayTimeline{day, c.events, 19, [&tapped](const MeetingManager::EventInfo& e) { tapped.push_back(e.id); }})
                        .padding(12)
                        .background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
                    Size{420, 230});
    h.settle();
    const auto a = h.find(test::byId(ViewId("review"))), b = h.find(test::byId(ViewId("planning")));
    ASSERT_TRUE(a && b) << c.name << "\n" << h.tree();
    const Rect fa = a.frame(), fb = b.frame();
    for (const Rect& f : {fa, fb}) {
      EXPECT_NEAR(f.minX(), 12 + 28, 0.5) << c.name << ": past the hour labels";
      EXPECT_NEAR(f.width(), 420 - 24 - 28, 0.5) << c.name << ": the whole width";
    }
    EXPECT_LT(fa.minY(), fb.minY()) << c.name << ": the later start lies lower";
    h.writePNG(artifact(std::string("timeline-overlap-") + std::to_string(&c - cases)));
    const auto title = h.get(test::byText("planning")).frame();
    h.tapAt({title.midX(), title.midY()});
    EXPECT_EQ(tapped, std::vector<std::string>{c.onTopAtPlanning}) << c.name;
  }
}

// A tappable block is a pressable button: its help offers to edit what can be edited, and
// the press shrinks it a little.
TEST(DayTimelineBlocks, ATappableBlockSaysWhatAClickDoesAndGivesUnderThePress) {
  const double day = CalendarDay::dayStart(kNow);
  const double ten = day + 10 * 3600;
  auto manual = timed("standup", ten, 30), synced = timed("review", ten + 3600, 30), other = timed("holiday", ten + 7200, 30);
  manual.isManual = true;
  synced.ekID = "ek-1";
  test::Harness h(View(DayTimeline{day, {manual, synced, other}, 19, [](const MeetingManager::EventInfo&) {}}), Size{420, 230});
  h.settle();
  EXPECT_EQ(h.get(test::byId(ViewId("standup"))).helpText(), "Edit standup");
  EXPECT_EQ(h.get(test::byId(ViewId("review"))).helpText(), "Edit review");
  EXPECT_EQ(h.get(test::byId(ViewId("holiday"))).helpText(), "holiday");
  h.press(test::byText("review"));
  h.advance(0.5);
  EXPECT_NEAR(h.get(test::byText("review")).scale(), 0.97, 1e-3);
  h.release();
  h.advance(0.5);
  EXPECT_NEAR(h.get(test::byText("review")).scale(), 1, 1e-3);
}

// An event's detail is the longest of time · place · length, time · place and time that
// fits the line; the last one truncates without a reach and runs past the edge with one.
TEST(EventLineDetail, TheLongestDetailThatFitsTheWidth) {
  const double ten = CalendarDay::dayStart(kNow) + 10 * 3600;
  auto meeting = timed("review", ten, 90);
  meeting.location = "  Room 4\n";
  auto blank = timed("call", ten, 90);
  blank.location = " \t ";
  const auto brief = timed("ping", ten, 0.5);
  const auto full = CalendarDay::detailVariants(meeting);
  ASSERT_EQ(full.size(), 3u);
  const std::string time = full[2];
  EXPECT_EQ(full[0], time + " \u00B7 Room 4 \u00B7 1h 30m");
  EXPECT_EQ(full[1], time + " \u00B7 Room 4");
  EXPECT_EQ(CalendarDay::detailVariants(blank), (std::vector<std::string>{time + " \u00B7 1h 30m", time})) << "blanks are no place";
  EXPECT_EQ(CalendarDay::detailVariants(brief), (std::vector<std::string>{time}));
  struct Case {
    const char* name;
    MeetingManager::EventInfo event;
    double width;
    std::optional<double> reach;
    std::string shown;
    bool cut;  // drawn narrower than its text
  } cases[] = {
      {"room for all three", meeting, 400, std::nullopt, full[0], false},
      {"room for time and place", meeting, 120, std::nullopt, full[1], false},
      {"no room: the short form truncates", meeting, 60, std::nullopt, full[1], true},
      {"no room with a reach: the short form runs on", meeting, 60, 12.0, full[1], false},
      {"a blank place is left out", blank, 400, std::nullopt, time + " \u00B7 1h 30m", false},
      {"under a minute without a place", brief, 400, std::nullopt, time, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Harness h(View(EventLine{c.event, c.reach}).frame(c.width, 40, Alignment::topLeading()), Size{c.width + 40, 40});
    h.settle();
    ASSERT_TRUE(h.exists(test::byText(c.shown))) << h.tree();
    for (const auto& other : CalendarDay::detailVariants(c.event)) {
      if (other != c.shown) {
        EXPECT_FALSE(h.exists(test::byText(other))) << other;
      }
    }
    const Rect line = h.get(test::byText(c.shown)).frame(), edge = h.get(test::byType<EventLine>()).frame();
    if (c.cut) {
      EXPECT_LE(line.maxX(), edge.maxX() + 0.5) << "the short form ran past the line";
    } else if (c.reach) {
      EXPECT_GT(line.maxX(), edge.maxX()) << "the short form did not run past the edge";
    }
    EXPECT_TRUE(h.exists(test::byText(c.event.title)));
  }
}

TEST(DayHeadingWords, TheWeekdayAndTheDayNumber) {
  test::Harness h(View(DayHeading{kNow, true}), Size{200, 50});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("Wednesday")));
  EXPECT_TRUE(h.exists(test::byText("4")));
  // The heading is read as the whole date; the number is not read on its own.
  const std::string date = CalendarDay::completeDate(kNow);
  for (const char* part : {"Wednesday", "4", "2026"}) EXPECT_NE(date.find(part), std::string::npos) << date;
  EXPECT_TRUE(h.exists(test::byLabel(date))) << h.tree();
  EXPECT_GT(h.get(test::byText("4")).frame().height(), 28) << "the day number is not drawn at 30 points";
}

// The day number is written in the digits of the user's locale, beside its weekday.
TEST(DayHeadingWords, TheDayNumberInTheLocalesDigits) {
  const struct {
    const char* locale;
    const char* four;
  } cases[] = {{"en_US", "4"}, {"ar_EG", "\u0664"}, {"fa_IR", "\u06F4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    platform::testing::ScopedLocale locale(c.locale);
    test::Harness h(View(DayHeading{kNow, true}).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))), Size{200, 50});
    h.settle();
    EXPECT_TRUE(h.exists(test::byText(c.four))) << h.tree();
    if (std::string(c.locale) == "ar_EG") h.writePNG(artifact("day-heading-arabic-digits"));
  }
}

// An event's title from another program is cut before layout on whole characters: an
// accent or a joined emoji astride the cut stays whole and the text stays well formed.
TEST(EventLineTitle, ALongTitleIsCutOnWholeCharacters) {
  const double ten = CalendarDay::dayStart(kNow) + 10 * 3600;
  const struct {
    const char* name;
    std::string unit;  // repeated past the cut
  } cases[] = {{"letters with accents", "e\u0301\u0301\u0301"},  // 7 bytes
               {"joined families", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},  // 18 bytes
               {"flags and letters", "\U0001F1EB\U0001F1F7a"}};  // 9 bytes
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = timed("review", ten, 30);
    e.title.clear();
    while (e.title.size() < 2000) e.title += c.unit;
    test::Harness h(View(EventLine{e, std::nullopt}).frame(300, 40, Alignment::topLeading()), Size{340, 40});
    h.settle();
    std::optional<DrawnText> title;
    for (const auto& t : h.drawnTexts())
      if (t.text.starts_with(c.unit)) title = t;
    ASSERT_TRUE(title);
    EXPECT_LT(title->text.size(), e.title.size()) << "the title is cut before layout";
    EXPECT_EQ(title->text.size() % c.unit.size(), 0u) << "the cut fell inside a character";
  }
}

// The weekday is the user's language's own name for it.
TEST(DayHeadingWords, TheWeekdayInTheUsersLanguage) {
  platform::testing::ScopedLocale french("fr_FR");
  test::Harness h(View(DayHeading{kNow, true}), Size{200, 50});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("mercredi"))) << h.tree();
}

}  // namespace
}  // namespace halvo
