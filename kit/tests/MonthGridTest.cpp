#include "kit/controls/MonthGrid.hpp"
#include "kit/controls/Buttons.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;

const GridCalendar us{"en_US", "UTC"};
const GridCalendar gb{"en_GB", "UTC"};

Date at(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  return Date(sys_days(year_month_day(year(y), month(m), day(d))) + hours(h) + minutes(min));
}

TEST(MonthGrid, RowsStartOnTheCalendarsFirstWeekday) {
  struct Case {
    GridCalendar cal;
    Date month;
    std::size_t rows;
    int blanks;
    std::size_t lastRow;
  };
  const Case cases[] = {
      {us, at(2026, 1, 14), 5, 4, 7},   // Thursday the 1st: 4 + 31 cells
      {gb, at(2026, 1, 14), 5, 3, 6},   // Monday first: 3 + 31 cells
      {us, at(2026, 2, 3), 4, 0, 7},    // February 2026 starts on a Sunday: four full rows
      {gb, at(2026, 3, 9), 6, 6, 2},    // March 2026 starts on a Sunday: six blanks, 30 and 31 alone
  };
  for (const auto& c : cases) {
    auto rows = monthRows(c.month, c.cal);
    ASSERT_EQ(rows.size(), c.rows);
    int blanks = 0;
    for (int v : rows[0]) blanks += v == 0;
    EXPECT_EQ(blanks, c.blanks);
    EXPECT_EQ(rows.back().size(), c.lastRow);
  }
  EXPECT_EQ(gb.weekdaySymbols(), (std::vector<std::string>{"M", "T", "W", "T", "F", "S", "S"}));
  // The very short symbols as a date writes them, not as they stand alone: Polish writes
  // them in lower case.
  EXPECT_EQ((GridCalendar{"pl_PL", "UTC"}.weekdaySymbols()),
            (std::vector<std::string>{"p", "w", "\u015B", "c", "p", "s", "n"}));
  EXPECT_EQ(us.monthTitle(at(2026, 1, 1)), "January 2026");
  EXPECT_EQ(startOfMonth(at(2026, 1, 14, 9, 30), us), at(2026, 1, 1));
}

struct Grid {
  std::shared_ptr<platform::Published<Date>> date;
  std::shared_ptr<std::vector<Date>> months;
  View body(Ctx&) const {
    auto d = date;
    auto m = months;
    Binding<Date> sel([d] { return d->get(); }, [d](Date v) { d->set(v); }, d.get());
    return View(MonthGrid{sel, std::nullopt, {20}, [] {}, [m](Date x) { m->push_back(x); }, us})
        .padding(12)
        .background(View(Palette::surfaceRaised));
  }
};

TEST(MonthGrid, TodaySelectionMarksAndMonthSteps) {
  auto date = std::make_shared<platform::Published<Date>>(at(2026, 1, 14, 9, 30));
  auto months = std::make_shared<std::vector<Date>>();
  test::Harness h(Grid{date, months}, {234, 240});  // the manual clock's today: 1 January 2026
  h.advance(1);
  h.writePNG(kittest::artifact("month-grid-en_US.png"));
  EXPECT_TRUE(h.exists(test::byText("January 2026")));
  EXPECT_TRUE(h.exists(test::byLabel("Close")));
  // Today's number is red; the chosen day is black on a white circle.
  auto todayCell = h.get(test::byLabel("Thursday, January 1, 2026")).frame();
  bool red = false;
  for (double x = todayCell.minX(); x < todayCell.maxX(); x += 0.5)
    for (double y = todayCell.minY(); y < todayCell.maxY(); y += 0.5) {
      auto p = h.pixel(x, y);
      red = red || (p.r > 0.9 && p.g > 0.2 && p.g < 0.35 && p.b > 0.15 && p.b < 0.3);
    }
  EXPECT_TRUE(red) << "no pixel of today's number reads 255, 69, 58";
  auto chosen = h.get(test::byLabel("Wednesday, January 14, 2026"));
  EXPECT_TRUE(chosen.traits() & AccessibilityTrait::selected);
  const Rect c = chosen.frame();
  auto ring = h.pixel(c.midX() - 9, c.minY() + 15);  // inside the circle, beside the digits
  EXPECT_GT(ring.r, 0.95);
  EXPECT_GT(ring.b, 0.95);

  h.tap(test::byLabel("Tuesday, January 20, 2026"));
  EXPECT_EQ(date->peek(), at(2026, 1, 20, 9, 30));
  EXPECT_TRUE(months->empty());  // same month: nothing told
  h.tap(test::byLabel("Next month"));
  h.advance(1);
  EXPECT_TRUE(h.exists(test::byText("February 2026")));
  EXPECT_EQ(months->back(), at(2026, 2, 1));
  months->clear();
  // A date set from outside brings its month in.
  date->set(at(2026, 3, 2, 8, 0));
  h.advance(1);
  EXPECT_TRUE(h.exists(test::byText("March 2026")));
  ASSERT_EQ(months->size(), 1u);
  EXPECT_EQ(months->back(), at(2026, 3, 1));
}

}  // namespace
}  // namespace halvo
namespace halvo {
namespace {
// Two icon buttons side by side each take their own clicks.
TEST(IconButton, NeighboursTakeTheirOwnClicks) {
  int a = 0, b = 0;
  test::Harness h(HStack(0, {View(IconButton{Glyph::chevronLeft, "A", IconButton::Size::regular, 13, 600, Palette::ink,
                                             [&] { ++a; }}),
                             View(IconButton{Glyph::chevronRight, "B", IconButton::Size::regular, 13, 600,
                                             Palette::ink, [&] { ++b; }})}),
                  {80, 40});
  h.settle();
  h.tap(test::byLabel("A"));
  h.tap(test::byLabel("B"));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  using S = IconButton::Size;
  for (auto [raw, size] : std::vector<std::pair<double, std::optional<S>>>{
           {30, S::regular}, {38, S::large}, {50, S::extraLarge}, {31, std::nullopt}, {0, std::nullopt}})
    EXPECT_EQ(IconButton::sizeFrom(raw), size) << raw;
  EXPECT_EQ(IconButton::allSizes, (std::array{S::regular, S::large, S::extraLarge}));
}

// A screen's own diameter wins over the named size, and the whole circle still clicks.
TEST(IconButton, AGivenDiameterIsItsSide) {
  int taps = 0;
  IconButton small{Glyph::xmark, "Small", IconButton::Size::large, 11, 600, Palette::ink, [&] { ++taps; }};
  small.diameter = 24;
  test::Harness h(View(small).fixedSize(), {80, 40});
  h.settle();
  const ui::Rect frame = h.get(test::byLabel("Small")).frame();
  EXPECT_NEAR(frame.width(), 24, 0.01);
  EXPECT_NEAR(frame.height(), 24, 0.01);
  h.tapAt({frame.minX() + 4, frame.midY()});
  EXPECT_EQ(taps, 1);
}

// The wash shows wherever the pointer is on the circle, the glyph taking no hits of its
// own, and not in the frame's corners outside the circle.
TEST(IconButton, TheWashFollowsThePointerOverTheWholeCircle) {
  struct Case {
    const char* where;
    double x, y;  // fractions of the side from the frame's top left
    bool washed;
  };
  for (const std::optional<double> diameter : {std::optional<double>{}, std::optional<double>{24}}) {
    for (const Case& c : {Case{"on the glyph", 0.5, 0.5, true}, Case{"beside the glyph", 0.9, 0.5, true},
                          Case{"in a corner", 0.05, 0.05, false}}) {
      SCOPED_TRACE(std::string(c.where) + " at " + std::to_string(diameter.value_or(30)));
      IconButton button{Glyph::copy, "Copy", IconButton::Size::regular, 15, 500, Palette::ink, [] {}};
      button.diameter = diameter;
      test::Harness h(View(button).padding(10).background(View(Palette::black)), {60, 60});
      h.settle();
      const ui::Rect f = h.get(test::byLabel("Copy")).frame();
      const double before = h.pixel(f.minX() + 3, f.midY()).r;
      h.moveTo({f.minX() + c.x * f.width(), f.minY() + c.y * f.height()});
      h.advance(1);
      EXPECT_EQ(h.pixel(f.minX() + 3, f.midY()).r > before + 0.03, c.washed) << before;
    }
  }
}

// A disc that shows a state lies over the wash: a half-clear red disc over a green wash
// reads as both, and the wash is the given ink, not the hairline.
TEST(IconButton, TheRestFillLiesOverTheWashOfItsOwnInk) {
  IconButton button{Glyph::copy, "Copy", IconButton::Size::regular, 15, 500, Palette::ink, [] {}};
  button.restFill = PaletteColor(1, 0, 0, 0.5);
  button.washInk = PaletteColor(0, 1, 0, 1);
  test::Harness h(View(button).padding(10).background(View(Palette::black)), {60, 60});
  h.settle();
  const ui::Rect f = h.get(test::byLabel("Copy")).frame();
  const auto edge = [&] { return h.pixel(f.minX() + 3, f.midY()); };
  EXPECT_NEAR(edge().r, 0.5, 0.05);
  EXPECT_NEAR(edge().g, 0, 0.05);
  h.moveTo({f.midX(), f.midY()});
  h.advance(1);
  EXPECT_NEAR(edge().r, 0.5, 0.05) << "the disc stays on top";
  EXPECT_NEAR(edge().g, 0.5, 0.05) << "the green wash shows through it";
}

// A bare glyph: its ink turns to the hover ink under the pointer, or stays when it has
// none; its whole square clicks and its label is its tooltip.
TEST(GlyphButton, InkFollowsThePointerOnlyWithAHoverInk) {
  for (const bool hovers : {true, false}) {
    SCOPED_TRACE(hovers ? "with a hover ink" : "without");
    int taps = 0;
    GlyphButton button{Glyph::xmark, "Remove", 13, 500, PaletteColor(0.4, 0.4, 0.4, 1)};
    if (hovers) button.hoverInk = Palette::ink;
    button.side = 26;
    button.action = [&] { ++taps; };
    test::Harness h(View(button).padding(10).background(View(Palette::black)), {46, 46});
    h.settle();
    const auto node = h.get(test::byLabel("Remove"));
    EXPECT_EQ(node.helpText(), "Remove");
    const ui::Rect f = node.frame();
    EXPECT_NEAR(f.width(), 26, 0.01);
    const auto brightest = [&] {
      double most = 0;
      for (double y = f.minY(); y < f.maxY(); y += 1)
        for (double x = f.minX(); x < f.maxX(); x += 1) most = std::max(most, h.pixel(x, y).r);
      return most;
    };
    const double rest = brightest();
    EXPECT_GT(rest, 0.1);
    EXPECT_LT(rest, 0.41);
    h.moveTo({f.midX(), f.midY()});
    h.advance(1);
    // The glyph's strokes cover their pixels alike in both inks: white lifts them 2.5 times.
    if (hovers) EXPECT_NEAR(brightest(), rest * 2.5, 0.05);
    else EXPECT_NEAR(brightest(), rest, 0.01);
    h.tapAt({f.minX() + 2, f.minY() + 2});
    EXPECT_EQ(taps, 1) << "the corner of the square clicks too";
  }
}

// A height makes the frame taller than wide: the glyph stays in its middle and the frame's
// far corner, below where the square would end, still clicks.
TEST(GlyphButton, AHeightGivesAFrameThatIsNotSquareAndClicksAllOver) {
  int taps = 0;
  GlyphButton button{Glyph::xmark, "Unpin", 10, 600, Palette::ink};
  button.side = 22;
  button.height = 40;
  button.action = [&] { ++taps; };
  test::Harness h(View(button).padding(10).background(View(Palette::black)), {42, 60});
  h.settle();
  const ui::Rect f = h.get(test::byLabel("Unpin")).frame();
  EXPECT_NEAR(f.width(), 22, 0.01);
  EXPECT_NEAR(f.height(), 40, 0.01);
  double top = f.maxY(), bottom = f.minY();
  for (double y = f.minY(); y < f.maxY(); y += 1)
    for (double x = f.minX(); x < f.maxX(); x += 1)
      if (h.pixel(x, y).r > 0.2) {
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
  ASSERT_LT(top, bottom) << "the glyph is drawn";
  EXPECT_NEAR((top + bottom) / 2, f.midY(), 1);
  h.tapAt({f.maxX() - 2, f.maxY() - 2});
  EXPECT_EQ(taps, 1);
}

// The tooltip is the spoken label unless the button has a help of its own; an empty help
// shows none. The spoken label stays the label either way.
TEST(GlyphButton, AHelpOfItsOwnIsTheTooltipInPlaceOfTheLabel) {
  struct Case {
    std::optional<std::string> help;
    std::string tooltip;
  };
  for (const Case& c : {Case{std::nullopt, "Forget Old Speaker"}, Case{"Forget this device", "Forget this device"},
                        Case{"", ""}}) {
    SCOPED_TRACE(c.help ? "help \"" + *c.help + "\"" : "no help");
    GlyphButton button{Glyph::xmark, "Forget Old Speaker"};
    button.help = c.help;
    test::Harness h(View(button), {26, 26});
    h.settle();
    ASSERT_TRUE(h.exists(test::byLabel("Forget Old Speaker")));
    EXPECT_EQ(h.get(test::byLabel("Forget Old Speaker")).helpText(), c.tooltip);
  }
}

// A face of its own is drawn in place of the glyph, in the middle of the frame and the size
// of the glyph's box; the button takes its clicks, label and tooltip as with a glyph.
TEST(GlyphButton, AFaceIsDrawnInPlaceOfTheGlyphInItsBox) {
  int taps = 0;
  GlyphButton button{Glyph::xmark, "Clear", 10, 600, Palette::ink};
  button.side = 30;
  button.pressScale = std::nullopt;
  button.action = [&] { ++taps; };
  button.face = View(PaletteColor(1, 0, 0, 1));
  test::Harness h(View(button).padding(10).background(View(Palette::black)), {50, 50});
  h.settle();
  const auto node = h.get(test::byLabel("Clear"));
  EXPECT_EQ(node.helpText(), "Clear");
  const ui::Rect f = node.frame();
  EXPECT_NEAR(f.width(), 30, 0.01);
  double left = f.maxX(), right = f.minX(), top = f.maxY(), bottom = f.minY();
  bool white = false;
  for (double y = f.minY(); y < f.maxY(); y += 1)
    for (double x = f.minX(); x < f.maxX(); x += 1) {
      const auto p = h.pixel(x + 0.5, y + 0.5);
      if (p.g > 0.5) white = true;
      if (p.r > 0.5 && p.g < 0.2) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
  EXPECT_FALSE(white) << "the glyph is not drawn under the face";
  EXPECT_NEAR(right - left, 10, 1);
  EXPECT_NEAR(bottom - top, 10, 1);
  EXPECT_NEAR((left + right) / 2, f.midX(), 0.5);
  EXPECT_NEAR((top + bottom) / 2, f.midY(), 0.5);
  h.tapAt({f.minX() + 2, f.maxY() - 2});
  EXPECT_EQ(taps, 1) << "the frame around the face clicks too";
}
}  // namespace
}  // namespace halvo
namespace halvo {
namespace {
TEST(MonthGrid, PreviousFromJanuaryIsDecemberOfTheYearBefore) {
  Date d = at(2026, 1, 14, 9, 30);
  std::vector<Date> told;
  Binding<Date> sel([&] { return d; }, [&](Date v) { d = v; });
  test::Harness h(View(MonthGrid{sel, std::nullopt, {}, nullptr, [&](Date m) { told.push_back(m); }, us}), {234, 240});
  h.settle();
  EXPECT_FALSE(h.exists(test::byLabel("Close")));  // no close action: two buttons
  h.tap(test::byLabel("Previous month"));
  h.advance(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.back(), at(2025, 12, 1));
  EXPECT_TRUE(h.exists(test::byText("December 2025")));
  h.writePNG(kittest::artifact("month-grid-december.png"));
}

// The day numbers are written as the locale writes numbers, like the title above them.
TEST(MonthGrid, DayNumbersTakeTheLocalesDigits) {
  const struct {
    const char* locale;
    const char* twenty;
  } cases[] = {{"en_US", "20"}, {"fa_IR", "\u06F2\u06F0"}, {"ar_EG", "\u0662\u0660"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const GridCalendar cal{c.locale, "UTC"};
    Date d = at(2026, 1, 14, 9, 30);
    Binding<Date> sel([&] { return d; }, [&](Date v) { d = v; });
    test::Harness h(View(MonthGrid{sel, std::nullopt, {}, nullptr, [](Date) {}, cal}), {234, 240});
    h.settle();
    ASSERT_TRUE(h.exists(test::byText(c.twenty))) << h.tree();
    h.tap(test::byText(c.twenty));
    EXPECT_EQ(std::optional(d), cal.dayInMonth(cal.startOfMonth(at(2026, 1, 14)), 20, 9, 30));
  }
}
}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

struct NewYorkGrid {
  std::shared_ptr<platform::Published<Date>> date;
  View body(Ctx&) const {
    auto d = date;
    Binding<Date> sel([d] { return d->get(); }, [d](Date v) { d->set(v); }, d.get());
    return View(MonthGrid{sel, std::nullopt, {}, nullptr, nullptr, GridCalendar{"en_US", "America/New_York"}});
  }
};

// A chosen day keeps the time of day; where the clock repeats it, the first one is taken.
TEST(MonthGrid, ChoosingADayOnAClockChangeTakesTheFirstRepeatedTime) {
  using namespace std::chrono;
  // 1:30 on 14 November 2026 in New York (EST) is 6:30 UTC.
  auto date = std::make_shared<platform::Published<Date>>(Date(sys_days(2026y / 11 / 14) + hours(6) + minutes(30)));
  test::Harness h(NewYorkGrid{date}, {234, 240});
  h.advance(1);
  h.tap(test::byLabel("Sunday, November 1, 2026"));
  // Clocks fall back at 2:00 that night: the first 1:30 is still daylight time, 5:30 UTC.
  EXPECT_EQ(date->peek(), Date(sys_days(2026y / 11 / 1) + hours(5) + minutes(30)));
}

}  // namespace
}  // namespace halvo
