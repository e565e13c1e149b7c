#pragma once
// The English due words of a typed to-do: "call the bank tomorrow at 9" is due tomorrow at
// 09:00, labelled "Tomorrow, 9:00 AM", titled "call the bank". Fixed patterns read the day
// word, the part of the day and the clock; a date detector may fill in what they did not
// find (englishDates, unless the caller brings another). Positions are
// UTF-16 units of the text. Pure functions: the patterns are compiled once and only read.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::DueParser {

struct Range {
  int location = 0, length = 0;
  int end() const { return location + length; }
  bool operator==(const Range&) const = default;
};
// The intersection is at least one unit long.
bool overlaps(Range a, Range b);

struct Clock {
  int hour = 0, minute = 0;
  bool operator==(const Clock&) const = default;
};

struct DayWord {
  enum class Kind { weekday, weekdayNextWeek, today, tonight, tomorrow, nextWeek };
  Kind kind = Kind::today;
  int weekday = 0;  // 1 = Sunday to 7 = Saturday, for the two weekday kinds
  bool operator==(const DayWord&) const = default;
};

struct YearMonthDay {
  int year = 0, month = 0, day = 0;
  bool operator==(const YearMonthDay&) const = default;
};

// A day named by a day word, or a calendar day a detector read.
struct Day {
  std::optional<DayWord> word;
  YearMonthDay date;
  static Day of(DayWord w) { return {w, {}}; }
  static Day on(YearMonthDay d) { return {std::nullopt, d}; }
  bool operator==(const Day&) const = default;
};

template <class Value>
struct Found {
  Range range;
  Value value;
  bool operator==(const Found&) const = default;
};

enum class Half { morning, afternoon, evening, night };

struct PartOfDay {
  std::optional<Half> half;
  bool saysMorning = false;
  std::vector<Range> words;  // every part-of-day and meal word, then `tied`
  std::vector<Range> tied;   // the phrase after the time, the bare word after the day word
  std::optional<Range> afterDay;
  bool untied = false;
  bool operator==(const PartOfDay&) const = default;
};

struct Detection {
  Range range;
  YearMonthDay day;
  int weekday = 1;
  std::optional<Clock> clock;
  bool isOnToday = false, isBeforeToday = false;
  bool operator==(const Detection&) const = default;
};

struct SaidTime {
  enum class Kind { meridiem, plain, noon, midnight };
  Kind kind = Kind::plain;
  Clock clock;  // meridiem: on the 24-hour scale; plain: the hour as written
  bool leadingZero = false;
  bool needsADay = false;
  bool operator==(const SaidTime&) const = default;
};

struct Reading {
  double date = 0;  // seconds since 1970
  bool hasTime = false;
  std::string label, title;
  bool operator==(const Reading&) const = default;
};

// The calendar every day computation goes through.
struct Calendar {
  std::string timeZone = "UTC";
  int firstWeekday = 1;  // 1 = Sunday
  // The locale's own first weekday.
  static Calendar of(std::string timeZone, const std::string& locale);
};

// The date detector's matches over a text, in its order (tests script one).
using Detector = std::function<std::vector<Detection>(const std::u16string& text)>;

// Our own date detector: English dates written out ("March 20", "Mar 3, 2027", "20 March",
// "the 14th", a leading "on" or "by" with them), a date without a year on its next
// coming, "the 14th" in this month or the next that has one; `now` gives today.
Detector englishDates(double now, const Calendar& calendar);

// Without a detector, englishDates reads the dates.
std::optional<Reading> read(std::string_view text, double now, const Calendar& calendar, const std::string& locale,
                            const Detector& detector = {});

// The pieces, for their own tests.
std::u16string utf16(std::string_view text);
std::optional<Found<DayWord>> findDayWord(const std::u16string& text);
PartOfDay readPartOfDay(const std::u16string& text, const std::optional<Found<DayWord>>& dayWord,
                        const std::optional<Range>& timeRange);
struct SaidTimeResult {
  std::optional<Found<SaidTime>> time;
  std::vector<Range> refused;
};
SaidTimeResult findSaidTime(const std::u16string& text, const std::vector<Detection>& detections,
                            const std::optional<Range>& dayRange);
struct ResolvedClock {
  Clock clock;
  bool nextDay = false, partApplied = false;
  bool operator==(const ResolvedClock&) const = default;
};
ResolvedClock resolveClock(const SaidTime& said, const PartOfDay& part, bool dayIsTonight);
Range trimMealPhrases(Range range, const std::u16string& text);
std::string titleWithout(const std::u16string& text, const std::vector<Range>& ranges);

struct Placed {
  double date = 0;
  bool hasTime = false;
  std::string label;
  bool operator==(const Placed&) const = default;
};
std::optional<double> placeDay(const Day& day, double now, const Calendar& calendar);
std::optional<Placed> placeDue(const std::optional<Day>& day, const std::optional<Clock>& clock, bool saidNextDay,
                               double now, const Calendar& calendar, const std::string& locale);

// "9:00 AM" in the locale, plain spaces only.
std::string formatShortTime(double date, const Calendar& calendar, const std::string& locale);
// "Mar 3" in the locale, with the year ("Mar 3, 2027") when it is not the year of `now`.
std::string shortDate(double date, double now, const Calendar& calendar, const std::string& locale);
// The calendar's date at hour:minute:00 on the day of `date` (a skipped time is the next
// that exists, a repeated one its first), and `days` calendar days on.
std::optional<double> onDayAt(double date, int hour, int minute, const Calendar& calendar);
std::optional<double> daysLater(double date, int days, const Calendar& calendar);
// 1 = Sunday to 7 = Saturday, in the calendar's time zone.
int weekdayOf(double date, const Calendar& calendar);
// Whole calendar days from the reference's day to the date's: tomorrow 1, yesterday -1.
int calendarDaysBetween(double date, double reference, const Calendar& calendar);

// How many of the fixed patterns compiled (all 28 should).
int compiledPatternCount();
inline constexpr int fixedPatternCount = 28;

}  // namespace halvo::DueParser
