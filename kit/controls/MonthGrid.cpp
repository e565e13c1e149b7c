/*
 * Answers calendar questions through ICU and draws the larger month grid from the answers. A
 * GridCalendar query builds a fresh ICU calendar from the locale and time zone names, so calls
 * share no calendar state; dayNumber alone keeps formatters between calls. monthRows lays a month
 * out in weeks, and MonthGrid::body turns those rows into buttons. The month shown is view state
 * held as a start of month, and chevrons and outside selection changes both move it through
 * moveTo.
 */
#include "kit/controls/MonthGrid.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "platform/CalendarDays.hpp"

namespace halvo {

using namespace ui;

namespace {
// ICU counts milliseconds since 1970 in a double; anything finer than a millisecond is cut off.
UDate toUDate(Date d) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}
Date fromUDate(UDate u) {
  // Makes no range check; results that may lie far away go through dateIfHeld.
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<long long>(u))));
}
// A calendar's answer as a Date; none past the range a Date holds (about the years 1678 to
// 2262), where the conversion would wrap around to another date.
std::optional<Date> dateIfHeld(UDate u) {
  // With nanosecond ticks this is 1000 / 1e9, or 0.000001 ms a tick.
  constexpr double kMsPerTick = 1000.0 * Date::period::num / Date::period::den;
  const double ticks = u / kMsPerTick;
  // The limits themselves are refused: the largest 64-bit count rounds up as a double to 2^63,
  // which no longer fits.
  if (!std::isfinite(ticks) || ticks >= static_cast<double>(Date::duration::max().count()) ||
      ticks <= static_cast<double>(Date::duration::min().count()))
    return std::nullopt;
  return fromUDate(u);
}
icu::Locale localeOf(const GridCalendar& c) {
  return c.locale.empty() ? icu::Locale::getDefault() : icu::Locale(c.locale.c_str());
}
// Gives a calendar set to `at`, or null when ICU cannot make one, so callers test it before use.
std::unique_ptr<icu::Calendar> make(const GridCalendar& c, Date at) {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance adopts the zone, so it must not be deleted here. ICU answers an unknown zone
  // name with one that behaves as GMT.
  icu::TimeZone* zone = c.timeZone.empty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(c.timeZone));
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(zone, localeOf(c), status));
  if (U_FAILURE(status) || !cal) return nullptr;
  cal->setTime(toUDate(at), status);
  return cal;
}
std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}
}  // namespace

Date GridCalendar::startOfMonth(Date d) const {
  auto cal = make(*this, d);
  if (!cal) return d;
  // ICU calls do nothing once the status holds a failure, so a single check after the last call
  // covers the whole chain.
  UErrorCode status = U_ZERO_ERROR;
  const int y = cal->get(UCAL_YEAR, status), m = cal->get(UCAL_MONTH, status);
  const int era = cal->get(UCAL_ERA, status);
  // clear() wipes the time of day along with the date, so the fields are read before it. The era
  // is put back because in some calendars, such as the Japanese one, years count within their era.
  cal->clear();
  cal->set(UCAL_ERA, era);
  cal->set(y, m, 1, 0, 0, 0);
  UDate u = cal->getTime(status);
  return U_FAILURE(status) ? startOfDay(d) : fromUDate(u);
}

// Midnight in this calendar's zone, or the first moment the platform call gives for the day; `d`
// itself comes back if that call has no answer.
Date GridCalendar::startOfDay(Date d) const {
  const auto start = platform::startOfDay(toUDate(d), timeZone);
  return start ? fromUDate(*start) : d;
}

std::optional<Date> GridCalendar::addMonths(Date d, int months) const {
  auto cal = make(*this, d);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // ICU carries the year and pulls the day back to fit: 31 January plus one month is 28 or 29
  // February.
  cal->add(UCAL_MONTH, months, status);
  UDate u = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return dateIfHeld(u);
}

int GridCalendar::daysInMonth(Date monthStart) const {
  auto cal = make(*this, monthStart);
  if (!cal) return 30;
  UErrorCode status = U_ZERO_ERROR;
  const int n = cal->getActualMaximum(UCAL_DATE, status);
  return U_FAILURE(status) ? 30 : n;
}

// Numbered as in ICU, 1 for Sunday to 7 for Saturday, the same scale as firstWeekday; monthRows
// subtracts one from the other.
int GridCalendar::weekday(Date d) const {
  auto cal = make(*this, d);
  UErrorCode status = U_ZERO_ERROR;
  return cal ? cal->get(UCAL_DAY_OF_WEEK, status) : 1;
}

int GridCalendar::firstWeekday() const {
  // The locale decides the answer, 1 in the United States and 2 in Germany, so any date will do.
  auto cal = make(*this, Date{});
  return cal ? static_cast<int>(cal->getFirstDayOfWeek()) : 1;
}

int GridCalendar::dayOfMonth(Date d) const {
  auto cal = make(*this, d);
  UErrorCode status = U_ZERO_ERROR;
  return cal ? cal->get(UCAL_DATE, status) : 1;
}

// Compares starts of day in this calendar's zone, so 00:10 and 23:50 match while moments either
// side of midnight do not.
bool GridCalendar::sameDay(Date a, Date b) const { return startOfDay(a) == startOfDay(b); }

std::optional<Date> GridCalendar::dayInMonth(Date monthStart, int day, int hour, int minute) const {
  auto cal = make(*this, monthStart);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Year and month are taken from `monthStart`. ICU is lenient by default, so day 31 in April
  // would come out as 1 May; callers keep to the days monthRows hands out.
  cal->set(UCAL_DATE, day);
  cal->set(UCAL_HOUR_OF_DAY, hour);
  cal->set(UCAL_MINUTE, minute);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  UDate u = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return dateIfHeld(u);
}

std::pair<int, int> GridCalendar::hourMinute(Date d) const {
  auto cal = make(*this, d);
  if (!cal) return {0, 0};
  UErrorCode status = U_ZERO_ERROR;
  return {cal->get(UCAL_HOUR_OF_DAY, status), cal->get(UCAL_MINUTE, status)};
}

std::optional<Date> GridCalendar::addMinutes(Date d, int minutes) const {
  auto cal = make(*this, d);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Adds elapsed time, not clock time: where the clock skips from 2:00 to 3:00, 1:30 plus 60
  // minutes is 3:30.
  cal->add(UCAL_MINUTE, minutes, status);
  UDate u = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return dateIfHeld(u);
}

std::optional<Date> GridCalendar::timeOnDay(Date base, int hour, int minute) const {
  auto cal = make(*this, base);
  if (!cal) return std::nullopt;
  // Set before getTime, which is where ICU resolves the fields. Where 2:00 to 3:00 is skipped,
  // 2:30 becomes 3:00; where an hour repeats, the earlier of the two is taken.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  UErrorCode status = U_ZERO_ERROR;
  cal->set(UCAL_HOUR_OF_DAY, hour);
  cal->set(UCAL_MINUTE, minute);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  UDate u = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return dateIfHeld(u);
}

std::string GridCalendar::monthTitle(Date monthStart) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc = localeOf(*this);
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_FAILURE(status)) return "";
  // The letters only name the wanted fields, full month and year; the locale supplies their order
  // and the words or marks between them.
  icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString("MMMMy"), status);
  icu::SimpleDateFormat fmt(pattern, loc, status);
  if (U_FAILURE(status)) return "";
  auto cal = make(*this, monthStart);
  // The formatter would otherwise use the default zone, where midnight on the 1st can still be the
  // last day of the month before.
  if (cal) fmt.setCalendar(*cal);
  icu::UnicodeString out;
  fmt.format(toUDate(monthStart), out);
  return utf8(out);
}

std::vector<std::string> GridCalendar::weekdaySymbols() const {
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(localeOf(*this), status);
  std::vector<std::string> all;
  if (U_SUCCESS(status)) {
    int32_t count = 0;
    const icu::UnicodeString* days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::NARROW);
    for (int32_t i = 1; i < count; ++i) all.push_back(utf8(days[i]));  // index 0 is empty
  }
  if (all.empty()) return all;
  // Turns ICU's Sunday-first list to start at the locale's first day: with Monday (2), k is 1 and
  // Sunday moves to the end. The bounds keep k a valid index.
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(firstWeekday() - 1, 0)), all.size() - 1);
  std::vector<std::string> out(all.begin() + static_cast<long>(k), all.end());
  out.insert(out.end(), all.begin(), all.begin() + static_cast<long>(k));
  return out;
}

std::string GridCalendar::fullDate(Date d) const {
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, localeOf(*this)));
  if (!fmt) return "";
  // Gives the formatter this calendar's zone, so the date read out is the one the cell stands for.
  if (auto cal = make(*this, d)) fmt->setCalendar(*cal);
  icu::UnicodeString out;
  fmt->format(toUDate(d), out);
  return utf8(out);
}

std::string GridCalendar::dayNumber(int day) const {
  // One formatter per locale, made on first use: a month's cells share it. The user's
  // locale is keyed by its name, so a change of language brings its own digits.
  thread_local std::map<std::string, std::unique_ptr<icu::NumberFormat>> formatters;
  const icu::Locale at = localeOf(*this);
  // A new key starts with a null formatter. If making one fails it stays null, so this call falls
  // back to plain digits and the next tries again.
  auto& f = formatters[at.getName()];
  if (!f) {
    UErrorCode status = U_ZERO_ERROR;
    f.reset(icu::NumberFormat::createInstance(at, status));
    if (U_FAILURE(status)) f.reset();
    if (!f) return std::to_string(day);
    f->setGroupingUsed(false);
  }
  icu::UnicodeString out;
  f->format(static_cast<int32_t>(day), out);
  return out.isEmpty() ? std::to_string(day) : utf8(out);
}

Date startOfMonth(Date d, const GridCalendar& calendar) { return calendar.startOfMonth(d); }

std::vector<std::vector<int>> monthRows(Date monthStart, const GridCalendar& cal) {
  const Date start = cal.startOfMonth(monthStart);
  const int n = cal.daysInMonth(start);
  // The blanks before the 1st. A month starting on Sunday (1) in a Monday-first week (2) gives -1,
  // which the second +7 and % turn into 6.
  const int blanks = ((cal.weekday(start) - cal.firstWeekday()) % 7 + 7) % 7;
  std::vector<int> cells(static_cast<std::size_t>(blanks), 0);
  for (int d = 1; d <= n; ++d) cells.push_back(d);
  std::vector<std::vector<int>> rows;
  // The last row is left short: 2 blanks and 30 days make 32 cells, four full rows and one of 4.
  for (std::size_t i = 0; i < cells.size(); i += 7)
    rows.emplace_back(cells.begin() + static_cast<long>(i), cells.begin() + static_cast<long>(std::min(i + 7, cells.size())));
  return rows;
}

View MonthGrid::body(Ctx& ctx) const {
  const GridCalendar cal = calendar;
  const Date selected = selection.get();
  auto month = ctx.state("month", cal.startOfMonth(selected));
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation spring = controlSpring(reduce);
  auto onMonth = onMonthChange;
  auto moveTo = [month, spring, onMonth](Date target) {
    // Plain equality works because targets are passed as starts of month. Staying in the same
    // month runs neither the animation nor onMonthChange.
    if (target == month.get()) return;
    withAnimation(spring, [&] { month.set(target); });
    if (onMonth) onMonth(target);
  };
  // Steps from the 1st, so a short month cannot pull the day back on the way.
  auto step = [cal, month, moveTo](int by) {
    // A month the calendar cannot reach leaves the grid where it is.
    if (const auto next = cal.addMonths(cal.startOfMonth(month.get()), by)) moveTo(cal.startOfMonth(*next));
  };
  const Date shown = month.get();
  const Date today = ctx.clock().wallNow();

  std::vector<View> header{
      halvoType(Text(cal.monthTitle(shown)), HalvoType::rowTitle).foregroundColor(Palette::ink).lineLimit(1).padding(Edge::leading, 6).layoutPriority(1),
      Spacer(4),
      View(IconButton{Glyph::chevronLeft, "Previous month", IconButton::Size::regular, 13, Font::semibold, Palette::ink,
                      [step] { step(-1); }}),
      View(IconButton{Glyph::chevronRight, "Next month", IconButton::Size::regular, 13, Font::semibold, Palette::ink,
                      [step] { step(1); }})};
  if (onClose)
    header.push_back(View(IconButton{Glyph::xmark, "Close", IconButton::Size::regular, 12, Font::semibold, Palette::ink, onClose}));

  std::vector<View> weekdays;
  HalvoType weekdayStyle = HalvoType::sectionLabel;
  weekdayStyle.ink = Palette::inkTertiary;
  for (const auto& s : cal.weekdaySymbols()) weekdays.push_back(halvoType(Text(s), weekdayStyle).frame(30, std::nullopt));

  std::vector<View> rows;
  for (const auto& row : monthRows(shown, cal)) {
    std::vector<View> cells;
    for (int day : row) {
      if (day == 0) {
        cells.push_back(View(Palette::clear).frame(30, 28));
        continue;
      }
      // A day the calendar cannot build shows its number and takes no press.
      const std::optional<Date> built = cal.dayInMonth(shown, day);
      // The shown month's start only fills in for a day that was not built; isBefore is then true
      // and disables the button.
      const Date date = built.value_or(shown);
      const bool isSelected = built && cal.sameDay(date, selected), isToday = built && cal.sameDay(date, today);
      const bool isBefore = !built || (lowerBound && cal.startOfDay(date) < cal.startOfDay(*lowerBound));
      HalvoType number;
      number.size = 12.5;
      number.weight = isSelected || isToday ? HalvoType::Weight::semibold : HalvoType::Weight::medium;
      // The first match wins: a selected day stays black on its filled circle even before the
      // bound, and a today before the bound is faint, not red.
      const PaletteColor ink = isSelected ? Palette::black
                               : isBefore ? Palette::inkQuaternary
                               : isToday  ? Palette::red
                                          : Palette::ink;
      View face = halvoType(Text(cal.dayNumber(day)), number).foregroundColor(ink).frame(26, 26);
      if (isSelected) face = face.background(Shape::circle().fill(Palette::ink));
      face = face.modifier(HoverFill{Shape::circle(), std::nullopt,
                                     isSelected || isBefore ? Palette::hairline.opacity(0) : Palette::hairline})
                 .frame(FrameSpec().maxHeight(28));
      std::vector<View> layers{face};
      // `marked` is looked up by day number alone, so the same numbers are dotted in whichever
      // month is shown.
      if (marked.contains(day) && !isSelected)
        layers.push_back(View(Shape::circle().fill(Palette::inkTertiary)).frame(3.5, 3.5).offset(0, -1));
      View label = ZStack(Alignment::bottom(), layers).frame(30, 28).contentShape(Shape::rect());
      auto sel = selection;
      View button = Button(label, [sel, cal, date] {
                      // The next valid time when the clock skips it, the first when it repeats.
                      auto [h, m] = cal.hourMinute(sel.get());
                      // If the hour and minute cannot be placed on that day, the date built for
                      // the cell is used as it is.
                      sel.set(cal.timeOnDay(date, h, m).value_or(date));
                    })
                        .buttonStyle(PressStyle{0.85})
                        .disabled(isBefore)
                        .accessibilityLabel(built ? cal.fullDate(date) : cal.dayNumber(day));
      if (isSelected) button = button.accessibilityAddTraits(AccessibilityTrait::selected);
      cells.push_back(button);
    }
    // One spacer takes up what a short last row leaves, keeping its days at the left under their
    // weekdays.
    if (cells.size() < 7) cells.push_back(Spacer(0));
    rows.push_back(HStack(VAlign::center, 0, cells).frame(FrameSpec().minWidth(210).maxWidth(210).alignment(Alignment::leading())));
  }
  // The month's start serves as the block's identity, so paging replaces all the weeks together
  // and the fade applies to the block.
  const std::int64_t monthKey = shown.time_since_epoch().count();
  View days = VStack(HAlign::center, 0, rows).id(monthKey).transition(Transition::opacity().animation(spring));

  // The onChange below brings the grid to the month of a selection made elsewhere; a click within
  // the shown month ends in moveTo's early return.
  return VStack(HAlign::center, 4,
                {HStack(VAlign::center, 0, header), HStack(VAlign::center, 0, weekdays).accessibilityHidden(), days})
      .frame(210, std::nullopt)
      .onChange<Date>(selected, false, [cal, moveTo](const Date&, const Date& now) { moveTo(cal.startOfMonth(now)); });
}

}  // namespace halvo
