// English due words on a fixed clock (Wednesday 4 March 2026, 10:00 UTC) in en_US and en_GB:
// whole readings, the day words, the said times and their clocks, the placing of days and
// the merging of a scripted date detector's matches.
#include "features/notes/DueParser.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace halvo {
namespace {

using namespace DueParser;

// Gives a date and time, taken as UTC, as seconds since 1970. Left out, the hour and minute mean
// midnight, which is the moment a reading without a time carries, so dueParserAt(2026, 3, 13) is
// the expected value for that whole day.
double dueParserAt(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return double(timegm(&t));
}

const double kNow = dueParserAt(2026, 3, 4, 10, 0);  // a Wednesday
// Both calendars keep UTC, so a case that differs between them does so through the locale: how the
// label is written, and whether a week starts on Sunday (en_US) or Monday (en_GB).
const Calendar kUS = Calendar::of("UTC", "en_US");
const Calendar kGB = Calendar::of("UTC", "en_GB");

// Ranges count UTF-16 units, not bytes, so both strings are converted before the search. It takes
// the first occurrence: "at 5" in "call at 5" is {5, 4}. A part that is not in the text gives a
// location no real range has, so a mistyped case fails its comparison.
Range rangeOf(const std::string& text, const std::string& part) {
  const auto t = utf16(text), p = utf16(part);
  return {int(t.find(p)), int(p.size())};
}

TEST(DueWords, ReadWholeLinesInBothEnglishes) {
  struct Case {
    std::string text;
    double date;
    bool hasTime;
    std::string us, gb, title;
  };
  // A bare hour is settled by the line: 9 stays in the morning, 5 becomes 17:00, and 7.30 with
  // "tonight" is 19:30. "tonight" alone stands for 20:00 and counts as having a time, yet its
  // label shows no clock. "next friday" is the 13th in both locales, because next week starts on
  // the 8th or the 9th. "friday at 2 at night" means the night that begins on Friday, so it lands
  // on Saturday the 7th.
  const Case cases[] = {
      {"call the bank tomorrow at 9", dueParserAt(2026, 3, 5, 9), true, "Tomorrow, 9:00 AM", "Tomorrow, 09:00", "call the bank"},
      {"dinner at 7.30 tonight", dueParserAt(2026, 3, 4, 19, 30), true, "Tonight, 7:30 PM", "Tonight, 19:30", "dinner"},
      {"call mom tomorrow at 5", dueParserAt(2026, 3, 5, 17), true, "Tomorrow, 5:00 PM", "Tomorrow, 17:00", "call mom"},
      {"tomorrow at 9", dueParserAt(2026, 3, 5, 9), true, "Tomorrow, 9:00 AM", "Tomorrow, 09:00", ""},
      // A time without a day is today's, even when it has passed.
      {"standup 9:30", dueParserAt(2026, 3, 4, 9, 30), true, "Today, 9:30 AM", "Today, 09:30", "standup"},
      {"pay rent next friday", dueParserAt(2026, 3, 13), false, "Mar 13", "13 Mar", "pay rent"},
      {"water plants friday", dueParserAt(2026, 3, 6), false, "Fri", "Fri", "water plants"},
      // Today's own weekday said alone is a week ahead.
      {"review wednesday", dueParserAt(2026, 3, 11), false, "Wed", "Wed", "review"},
      {"tonight", dueParserAt(2026, 3, 4, 20), true, "Tonight", "Tonight", ""},
      // Small hours carry past midnight: "tonight" keeps its word, a weekday is worded by distance.
      {"tonight at 1am", dueParserAt(2026, 3, 5, 1), true, "Tonight, 1:00 AM", "Tonight, 01:00", ""},
      {"golf friday at 2 at night", dueParserAt(2026, 3, 7, 2), true, "Sat, 2:00 AM", "Sat, 02:00", "golf"},
      {"lunch with Ana tomorrow at noon", dueParserAt(2026, 3, 5, 12), true, "Tomorrow, 12:00 PM", "Tomorrow, 12:00",
       "lunch with Ana"},
  };
  for (const auto& c : cases) {
    // Names the line being read in every failure below, since neither the date nor the label says
    // which case it came from.
    SCOPED_TRACE(c.text);
    const auto us = read(c.text, kNow, kUS, "en_US");
    const auto gb = read(c.text, kNow, kGB, "en_GB");
    // Stops the test before the optionals are dereferenced.
    ASSERT_TRUE(us && gb);
    // The locales must agree on the date, the time flag and the title; the label alone has a value
    // for each.
    EXPECT_EQ(*us, (Reading{c.date, c.hasTime, c.us, c.title}));
    EXPECT_EQ(*gb, (Reading{c.date, c.hasTime, c.gb, c.title}));
  }
  // Near misses that must stay plain text. "call mom at 5" has an hour but no day and is refused,
  // while "standup 9:30" above is accepted without a day because its minutes make it a clock.
  for (const char* none : {"3/4 cup flour", "call mom at 5", "buy milk", "1.5 hours of piano", "3rd floor"})
    EXPECT_EQ(read(none, kNow, kUS, "en_US"), std::nullopt) << none;
}

// Checks the patterns as a set, so one that does not compile shows up here directly and not just
// as a phrase that goes unread in another test.
TEST(DueWords, AllTheFixedPatternsCompile) { EXPECT_EQ(compiledPatternCount(), fixedPatternCount); }

TEST(DueWords, DayWords) {
  using K = DayWord::Kind;
  // An empty word means nothing may be found, and then the range is not looked at.
  struct Case {
    std::string text;
    std::optional<DayWord> word;
    std::string range;
  };
  // Weekdays are numbered from Sunday as 1, so Thursday is 5 and Friday 6; words that name no
  // weekday carry 0. "next fri" counts once something follows it, as in "next fri 5pm", but not at
  // the end of the text. Case is ignored, a word must stand whole, and two spaces inside "next
  // week" break the match.
  const Case cases[] = {
      {"call mom friday", DayWord{K::weekday, 6}, "friday"},
      {"call mom fri 5pm", std::nullopt, ""},  // a short form counts only with "next"
      {"next fri 5pm", DayWord{K::weekdayNextWeek, 6}, "next fri"},
      {"call next fri", std::nullopt, ""},  // still being typed
      {"next thurs 9am", DayWord{K::weekdayNextWeek, 5}, "next thurs"},
      {"Friday next week", DayWord{K::weekdayNextWeek, 6}, "Friday next week"},
      {"next week friday", DayWord{K::weekdayNextWeek, 6}, "next week friday"},
      {"next week", DayWord{K::nextWeek, 0}, "next week"},
      {"next  week", std::nullopt, ""},
      {"TOMORROW", DayWord{K::tomorrow, 0}, "TOMORROW"},
      {"tomorrowland", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto found = findDayWord(utf16(c.text));
    // Presence is compared first and stops the test on a mismatch, so the dereference of the
    // expected word below cannot meet an empty one.
    ASSERT_EQ(found.has_value(), c.word.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->value, *c.word) << c.text;
    // The range matters as much as the word: it is what gets cut from the title, as
    // TitlesAndMealPhrases shows.
    EXPECT_EQ(found->range, rangeOf(c.text, c.range)) << c.text;
  }
}

TEST(DueWords, PartsOfTheDay) {
  struct Case {
    std::string text;
    std::optional<Half> half;
    bool untied, saysMorning;
  };
  // A part of the day is untied when it comes from a meal or from "this evening", and tied when it
  // belongs to a day word, as in "tomorrow evening". Breakfast gives a morning without the word
  // being said, so saysMorning stays false. Two parts that disagree cancel out to no half, though
  // saysMorning still records that the word was there. Lunch gives no half at all.
  const Case cases[] = {
      {"lunch with Ana", std::nullopt, false, false},
      {"breakfast with Ana", Half::morning, true, false},
      {"dinner with Ana", Half::afternoon, true, false},
      {"supper this evening", Half::evening, true, false},
      {"this morning or this afternoon", std::nullopt, false, true},
      {"tomorrow evening", Half::evening, false, false},
      {"tonight", Half::night, false, false},
  };
  for (const auto& c : cases) {
    const auto text = utf16(c.text);
    const auto part = readPartOfDay(text, findDayWord(text), std::nullopt);
    EXPECT_EQ(part.half, c.half) << c.text;
    EXPECT_EQ(part.untied, c.untied) << c.text;
    EXPECT_EQ(part.saysMorning, c.saysMorning) << c.text;
  }
  // Three spaces and a capital letter still leave "Morning" attached to the day: its range, {11,
  // 7}, is reported both as the part after the day and as a tied one.
  const std::string t = "tomorrow   Morning meeting";
  const auto part = readPartOfDay(utf16(t), findDayWord(utf16(t)), std::nullopt);
  EXPECT_EQ(part.afterDay, rangeOf(t, "Morning"));
  EXPECT_EQ(part.tied, std::vector<Range>{rangeOf(t, "Morning")});
}

TEST(DueWords, SaidTimes) {
  using K = SaidTime::Kind;
  struct Case {
    std::string text;
    std::optional<SaidTime> time;
    std::string range;
  };
  // The first flag marks a leading zero, so "09:30" sets it and "9:30" does not. The second marks
  // a lone hour said beside the day, as in "tomorrow at 5" or "at 5p tomorrow", but not "tonight
  // 7.30". A time with am or pm wins over a plain one that comes earlier, so "9:30 standup, then
  // 5pm review" gives 17:00. Noon and midnight leave the clock at its default because the kind
  // says it all.
  const Case cases[] = {
      {"call Sam at 5pm", SaidTime{K::meridiem, {17, 0}, false, false}, "at 5pm"},
      {"call Sam 5 PM", SaidTime{K::meridiem, {17, 0}, false, false}, "5 PM"},
      {"13pm", std::nullopt, ""},
      {"1.5pm", std::nullopt, ""},
      {"at 7.30pm", SaidTime{K::meridiem, {19, 30}, false, false}, "at 7.30pm"},
      {"9:30 standup, then 5pm review", SaidTime{K::meridiem, {17, 0}, false, false}, "5pm"},
      {"standup 09:30", SaidTime{K::plain, {9, 30}, true, false}, "09:30"},
      {"standup 9:30", SaidTime{K::plain, {9, 30}, false, false}, "9:30"},
      {"9:75", std::nullopt, ""},
      {"7:30p", SaidTime{K::meridiem, {19, 30}, false, false}, "7:30p"},
      {"12:15a", SaidTime{K::meridiem, {0, 15}, false, false}, "12:15a"},
      {"tonight 7.30", SaidTime{K::plain, {7, 30}, false, false}, "7.30"},
      {"7.30", std::nullopt, ""},
      {"at 19h30 tonight", SaidTime{K::plain, {19, 30}, false, false}, "at 19h30"},
      {"lunch at noon", SaidTime{K::noon, {}, false, false}, "at noon"},
      {"at 12 midnight", SaidTime{K::midnight, {}, false, false}, "at 12 midnight"},
      {"call tomorrow at 5", SaidTime{K::plain, {5, 0}, false, true}, "at 5"},
      {"at 5p tomorrow", SaidTime{K::meridiem, {17, 0}, false, true}, "at 5p"},
  };
  for (const auto& c : cases) {
    const auto text = utf16(c.text);
    const auto day = findDayWord(text);
    // The day's range is passed along because it changes the answer: "7.30" is a time in "tonight
    // 7.30" and nothing by itself.
    const auto found = findSaidTime(text, {}, day ? std::optional(day->range) : std::nullopt);
    ASSERT_EQ(found.time.has_value(), c.time.has_value()) << c.text;
    if (!found.time) continue;
    EXPECT_EQ(found.time->value, *c.time) << c.text;
    EXPECT_EQ(found.time->range, rangeOf(c.text, c.range)) << c.text;
  }
  // A refused time is still reported with its range, {5, 4} here. The detector test below relies
  // on the refusal: a detector that reads 17:00 over the same words must not bring the time back.
  const auto refused = findSaidTime(utf16("call at 5"), {}, std::nullopt);
  EXPECT_EQ(refused.time, std::nullopt);
  EXPECT_EQ(refused.refused, std::vector<Range>{rangeOf("call at 5", "at 5")});
}

TEST(DueWords, ClocksFromThePartOfTheDay) {
  using K = SaidTime::Kind;
  auto plain = [](int h) { return SaidTime{K::plain, {h, 0}, false, false}; };
  // Builds just the fields that decide the clock; the ranges of the part keep their defaults.
  auto part = [](std::optional<Half> half, bool untied = false, bool morning = false) {
    PartOfDay p;
    p.half = half;
    p.untied = untied;
    p.saysMorning = morning;
    return p;
  };
  struct Case {
    const char* what;
    SaidTime said;
    PartOfDay part;
    bool tonight;
    ResolvedClock clock;
  };
  // In the expected clock the first flag carries the time into the following day and the second
  // says the part of the day accounts for it. With no part, 7 becomes 19:00 while 8 stays 08:00.
  // At night 9 is 21:00 the same day, but 2 is 02:00 the day after. For "tonight" 2am comes back
  // without the carry, although the whole reading of "tonight at 1am" above does land on the next
  // day, so that step is taken outside this function.
  const Case cases[] = {
      {"morning at 12, the word said", plain(12), part(Half::morning, false, true), false, {{0, 0}, false, true}},
      {"breakfast at 12", plain(12), part(Half::morning), false, {{12, 0}, false, true}},
      {"12, loosely in the morning", plain(12), part(Half::morning, true, true), false, {{12, 0}, false, false}},
      {"7 with no part", plain(7), part(std::nullopt), false, {{19, 0}, false, false}},
      {"8 with no part", plain(8), part(std::nullopt), false, {{8, 0}, false, false}},
      {"3 in the afternoon", plain(3), part(Half::afternoon), false, {{15, 0}, false, true}},
      {"12 in the evening", plain(12), part(Half::evening), false, {{0, 0}, true, true}},
      {"9 at night", plain(9), part(Half::night), false, {{21, 0}, false, true}},
      {"2 at night", plain(2), part(Half::night), false, {{2, 0}, true, true}},
      {"2am on a night", SaidTime{K::meridiem, {2, 0}, false, false}, part(Half::night), false, {{2, 0}, true, true}},
      {"2am tonight", SaidTime{K::meridiem, {2, 0}, false, false}, part(Half::night), true, {{2, 0}, false, false}},
      {"midnight in the evening", SaidTime{K::midnight, {}, false, false}, part(Half::evening), false,
       {{0, 0}, true, true}},
      {"midnight", SaidTime{K::midnight, {}, false, false}, part(std::nullopt), false, {{0, 0}, true, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveClock(c.said, c.part, c.tonight), c.clock) << c.what;
}

TEST(DueWords, PlacingDaysOnTheWeeksOfEachLocale) {
  using K = DayWord::Kind;
  struct Case {
    const char* what;
    DayWord word;
    double now;
    Calendar calendar;
    double day;
  };
  const double saturday = dueParserAt(2026, 3, 7, 10);
  // A "next" weekday is looked up in the following week as the locale counts weeks. On Wednesday
  // the 4th a US week ends on Saturday the 7th, so next Monday is the 9th; on that Saturday next
  // Sunday is simply the day after. With weeks from Monday the current one ends on Sunday the 8th,
  // which makes next Sunday the 15th. "next week" by itself is seven days on.
  const Case cases[] = {
      {"next friday on a Wednesday", {K::weekdayNextWeek, 6}, kNow, kUS, dueParserAt(2026, 3, 13)},
      {"next monday on a Wednesday", {K::weekdayNextWeek, 2}, kNow, kUS, dueParserAt(2026, 3, 9)},
      {"next sunday on a Saturday", {K::weekdayNextWeek, 1}, saturday, kUS, dueParserAt(2026, 3, 8)},
      {"next sunday, weeks from Monday", {K::weekdayNextWeek, 1}, kNow, kGB, dueParserAt(2026, 3, 15)},
      {"thursday", {K::weekday, 5}, kNow, kUS, dueParserAt(2026, 3, 5)},
      {"next week", {K::nextWeek, 0}, kNow, kUS, dueParserAt(2026, 3, 11)},
  };
  for (const auto& c : cases) EXPECT_EQ(placeDay(Day::of(c.word), c.now, c.calendar), c.day) << c.what;

  // Tonight said with no time after 20:00 has no time; a day more than a week ahead, or in
  // another year, is written as a date.
  const auto late = placeDue(Day::of({K::tonight, 0}), std::nullopt, false, dueParserAt(2026, 3, 4, 20), kUS, "en_US");
  // At 10:00 the same word gives 20:00. Once that hour has come the word falls back to the day
  // itself, so the date is midnight and the time flag is off, but the label stays.
  EXPECT_EQ(late, (Placed{dueParserAt(2026, 3, 4), false, "Tonight"}));
  EXPECT_EQ(placeDue(Day::on({2027, 1, 2}), std::nullopt, false, kNow, kUS, "en_US")->label, "Jan 2, 2027");
  EXPECT_EQ(placeDue(Day::on({2026, 3, 6}), std::nullopt, false, kNow, kUS, "en_US")->label, "Fri");
  // "next" weekdays are worded by distance.
  EXPECT_EQ(placeDue(Day::of({K::weekdayNextWeek, 1}), std::nullopt, false, saturday, kUS, "en_US")->label, "Tomorrow");
  // Monday the 9th is five days off and gets its weekday; Thursday the 12th below is eight days
  // off and gets a date. Exactly seven days still takes the weekday, as "review wednesday" shows
  // above.
  EXPECT_EQ(placeDue(Day::of({K::weekdayNextWeek, 2}), std::nullopt, false, kNow, kUS, "en_US")->label, "Mon");
  EXPECT_EQ(placeDue(Day::of({K::weekdayNextWeek, 5}), std::nullopt, false, kNow, kUS, "en_US")->label, "Mar 12");
}

TEST(DueWords, ShortTimesAndDayDistances) {
  const auto t = formatShortTime(dueParserAt(2026, 3, 4, 9), kUS, "en_US");
  EXPECT_EQ(t, "9:00 AM");
  // Some locale data puts a narrow no-break space before AM and PM. It looks like a plain space
  // but breaks comparisons, so this check names the culprit where the equality above would only
  // show two texts that look alike.
  EXPECT_EQ(t.find("\u202F"), std::string::npos);
  // The later day comes first and midnights are what count, not hours: these two moments are 40
  // minutes apart and give 1, while the next pair is almost 24 hours apart and gives 0.
  EXPECT_EQ(calendarDaysBetween(dueParserAt(2026, 3, 5, 0, 10), dueParserAt(2026, 3, 4, 23, 30), kUS), 1);
  EXPECT_EQ(calendarDaysBetween(dueParserAt(2026, 3, 4, 23, 59), dueParserAt(2026, 3, 4, 0, 0), kUS), 0);
  EXPECT_EQ(calendarDaysBetween(dueParserAt(2026, 3, 3, 0, 0), dueParserAt(2026, 3, 4, 23, 0), kUS), -1);
  // Days are the calendar's: 23:30 UTC is already tomorrow in Berlin.
  EXPECT_EQ(calendarDaysBetween(dueParserAt(2026, 3, 4, 23, 30), kNow, Calendar::of("Europe/Berlin", "de_DE")), 1);
}

TEST(DueWords, TitlesAndMealPhrases) {
  const std::string t = "call the bank tomorrow at 9";
  // Cutting both ranges leaves spaces behind at the end, and the title must come back without
  // them.
  EXPECT_EQ(titleWithout(utf16(t), {rangeOf(t, "tomorrow"), rangeOf(t, "at 9")}), "call the bank");
  struct Case {
    std::string text, kept;
  };
  // The range starts as the whole text and shrinks past the meal and its joining word: "lunch on
  // friday" ends as {9, 6}. A meal alone leaves a range of no length, and as only the text it
  // covers is compared, its position is not pinned down.
  for (const Case& c : {Case{"lunch on friday", "friday"}, Case{"friday lunch", "friday"}, Case{"lunch", ""}}) {
    const auto text = utf16(c.text);
    const auto r = trimMealPhrases({0, int(text.size())}, text);
    EXPECT_EQ(text.substr(std::size_t(r.location), std::size_t(r.length)), utf16(c.kept)) << c.text;
  }
}

// A detector scripted per text: what it would find in each.
Detector scripted(std::vector<std::pair<std::string, std::vector<Detection>>> answers) {
  // The answers are captured by value because the detector is called after the argument of
  // scripted is gone. A text must match a scripted one in full, otherwise the detector finds
  // nothing.
  return [answers](const std::u16string& text) {
    for (const auto& [t, found] : answers)
      if (utf16(t) == text) return found;
    return std::vector<Detection>{};
  };
}

TEST(DueWords, ADetectorFillsInOnlyWhatTheRulesLeft) {
  // A date of its own sets the day and leaves the title.
  const std::string dentist = "dentist March 20";
  // The number after the date is its weekday, again with Sunday as 1: 20 March 2026 is a Friday,
  // hence 6.
  auto reading = read(dentist, kNow, kUS, "en_US",
                      scripted({{dentist, {Detection{rangeOf(dentist, "March 20"), {2026, 3, 20}, 6, std::nullopt}}}}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, (Reading{dueParserAt(2026, 3, 20), false, "Mar 20", "dentist"}));

  // Its clock comes in with a dangling "at" when the rules found none.
  const std::string sam = "meet Sam at the 14th 3 o'clock";
  // The detector's range begins at "the 14th", so the "at" before it would be left hanging in the
  // title; the expected "meet Sam" shows it goes as well.
  reading = read(sam, kNow, kUS, "en_US",
                 scripted({{sam, {Detection{rangeOf(sam, "the 14th 3 o'clock"), {2026, 3, 14}, 7, Clock{15, 0}}}}}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, (Reading{dueParserAt(2026, 3, 14, 15), true, "Mar 14, 3:00 PM", "meet Sam"}));

  // The rules' clock stands whatever the detector read over it.
  const std::string bank = "call the bank tomorrow at 9";
  // Detector and rules agree on the day but not on the hour, 21:00 against 9:00, so the expected
  // date shows whose clock was kept.
  reading = read(bank, kNow, kUS, "en_US",
                 scripted({{bank, {Detection{rangeOf(bank, "tomorrow at 9"), {2026, 3, 5}, 5, Clock{21, 0}}}}}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->date, dueParserAt(2026, 3, 5, 9));

  // Over a refused "at 5", a number form, or a day before today: nothing.
  const std::string mom = "call mom at 5";
  EXPECT_EQ(read(mom, kNow, kUS, "en_US",
                 scripted({{mom, {Detection{rangeOf(mom, "at 5"), {2026, 3, 4}, 4, Clock{17, 0}, true}}}})),
            std::nullopt);
  const std::string flour = "3/4 cup flour";
  EXPECT_EQ(read(flour, kNow, kUS, "en_US",
                 scripted({{flour, {Detection{rangeOf(flour, "3/4"), {2026, 3, 4}, 4, std::nullopt, false}}}})),
            std::nullopt);
  const std::string past = "report March 2";
  // Without a detector the same words are read as 2 March 2027, as the next test shows. Nothing
  // comes back here, so a detector given by the caller replaces the built-in dates and does not
  // add to them.
  EXPECT_EQ(read(past, kNow, kUS, "en_US",
                 scripted({{past, {Detection{rangeOf(past, "March 2"), {2026, 3, 2}, 2, std::nullopt, false, true}}}})),
            std::nullopt);
  // A weekday the detector dated on another weekday is passed over.
  const std::string tue = "gym tue";
  // 11 March 2026 is a Wednesday, which contradicts "tue". The short form is no day word for the
  // rules either, so nothing is left to set a day.
  EXPECT_EQ(read(tue, kNow, kUS, "en_US",
                 scripted({{tue, {Detection{rangeOf(tue, "tue"), {2026, 3, 11}, 4, std::nullopt}}}})),
            std::nullopt);
}


// Our own English dates, with no detector given: written-out dates set the day and leave
// the title, a past one without a year is the next to come, a real clock still joins in.
TEST(DueWords, EnglishDatesAreReadWithoutADetectorOfTheCallers) {
  // With no date the case expects no reading at all, and its remaining fields are not compared.
  struct Case {
    std::string text;
    std::optional<double> date;
    bool hasTime;
    std::string label, title;
  };
  // The words that lead into a date, such as "on", "by", "in" and "the", leave the title along
  // with it. A date without a year moves forward to its next occurrence, so "March 2" becomes 2027
  // and its label then shows the year. A year that is given is kept, so "March 2, 2025" is past
  // and dropped. "3/10" needs a word like "on" before it, while "3/20/27" and "2026-03-20" stand
  // by themselves.
  const Case cases[] = {
      {"dentist March 20", dueParserAt(2026, 3, 20), false, "Mar 20", "dentist"},
      {"dentist on mar. 20th", dueParserAt(2026, 3, 20), false, "Mar 20", "dentist"},
      {"send the invoice by 20 March", dueParserAt(2026, 3, 20), false, "Mar 20", "send the invoice"},
      {"pay the 14th of April", dueParserAt(2026, 4, 14), false, "Apr 14", "pay"},
      {"rent the 14th", dueParserAt(2026, 3, 14), false, "Mar 14", "rent"},
      // The 2nd has passed this month: next month's.
      {"rent the 2nd", dueParserAt(2026, 4, 2), false, "Apr 2", "rent"},
      {"report the 31st", dueParserAt(2026, 3, 31), false, "Mar 31", "report"},
      {"report March 2", dueParserAt(2027, 3, 2), false, "Mar 2, 2027", "report"},
      {"visa December 1, 2027", dueParserAt(2027, 12, 1), false, "Dec 1, 2027", "visa"},
      {"call Sam March 20 at 5pm", dueParserAt(2026, 3, 20, 17), true, "Mar 20, 5:00 PM", "call Sam"},
      // A weekday said before the date belongs to it: the date is the day meant.
      {"dentist Friday March 20", dueParserAt(2026, 3, 20), false, "Mar 20", "dentist"},
      {"dentist on Fri, 20 March", dueParserAt(2026, 3, 20), false, "Mar 20", "dentist"},
      // Dates in figures, month first; a bare pair of numbers is no date ("3/4 cup").
      {"rent on 3/10", dueParserAt(2026, 3, 10), false, "Tue", "rent"},
      {"renew 3/20/27", dueParserAt(2027, 3, 20), false, "Mar 20, 2027", "renew"},
      {"visa 2026-03-20", dueParserAt(2026, 3, 20), false, "Mar 20", "visa"},
      {"call back in 3 days", dueParserAt(2026, 3, 7), false, "Sat", "call back"},
      {"review in 2 weeks", dueParserAt(2026, 3, 18), false, "Mar 18", "review"},
      {"3/10", std::nullopt, false, "", ""},
      {"3/4 cup sugar", std::nullopt, false, "", ""},
      // Today's date with no clock sets no day.
      {"pay on 3/4", std::nullopt, false, "", ""},
      // Not dates: a year passed, no such day, numbers of other things.
      {"tax March 2, 2025", std::nullopt, false, "", ""},
      {"party February 30", std::nullopt, false, "", ""},
      {"3rd floor", std::nullopt, false, "", ""},
      {"march on", std::nullopt, false, "", ""},
  };
  for (const auto& c : cases) {
    const auto r = read(c.text, kNow, kUS, "en_US");
    if (!c.date) {
      EXPECT_EQ(r, std::nullopt) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, (Reading{*c.date, c.hasTime, c.label, c.title})) << c.text;
  }
  // Each match keeps its weekday, and the leap day waits for a leap year.
  const auto leap = englishDates(kNow, kUS)(utf16("Feb 29 and the 14th"));
  // englishDates returns a detector, called directly here to see all its matches and not just the
  // reading made from them. The size is asserted first because the lines below index into the
  // result.
  ASSERT_EQ(leap.size(), 2u);
  // In 2026 the day is behind the clock and 2027 has no 29 February, so the search runs on to
  // 2028.
  EXPECT_EQ(leap[0].day, (YearMonthDay{2028, 2, 29}));
  EXPECT_EQ(leap[0].weekday, 3);  // a Tuesday
  EXPECT_EQ(leap[1].day, (YearMonthDay{2026, 3, 14}));
  EXPECT_EQ(leap[1].weekday, 7);  // a Saturday
  // Figures: on 1 March "on 3/4" is in three days; a month on keeps the day, or the
  // month's last.
  const auto soon = read("pay on 3/4", dueParserAt(2026, 3, 1, 10), kUS, "en_US");
  // The same words give nothing in the table above, where the clock stands on 4 March itself.
  ASSERT_TRUE(soon);
  EXPECT_EQ(soon->date, dueParserAt(2026, 3, 4));
  EXPECT_EQ(soon->title, "pay");
  const auto monthOn = englishDates(dueParserAt(2026, 1, 31, 10), kUS)(utf16("in 1 month and 2026-13-01"));
  ASSERT_EQ(monthOn.size(), 1u) << "no thirteenth month";
  // Counting a month from 31 January would reach 31 February, so the day is held to the last one
  // that month has.
  EXPECT_EQ(monthOn[0].day, (YearMonthDay{2026, 2, 28}));
  // On 5 April the 31st is May's: April has none.
  const auto may = englishDates(dueParserAt(2026, 4, 5, 10), kUS)(utf16("the 31st"));
  ASSERT_EQ(may.size(), 1u);
  // A bare day skips a month that lacks it, unlike "February 30" above, which names its month and
  // is dropped.
  EXPECT_EQ(may[0].day, (YearMonthDay{2026, 5, 31}));
}

}  // namespace
}  // namespace halvo
