/*
 * Turns a typed English line into a due date, a short label such as "Tomorrow, 3:00 PM", and the
 * title left once the due words are cut out. read drives it: a detector finds written-out dates,
 * patterns find the day word, the said time and the part of day, and resolveClock settles the
 * 24-hour clock. Detections then fill gaps or correct the day, placeDue turns the result into a
 * moment, and titleWithout cuts the used ranges. Ranges are offsets in UTF-16 units of the same
 * text, and moments are seconds since the epoch. The compiled patterns are shared and constant,
 * while ICU calendars are made anew for a call because the helpers move them.
 */
#include "features/notes/DueParser.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/Log.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::DueParser {

namespace {

using icu::UnicodeString;

// ---- the patterns

enum P {
  // These values index both kFixed and Patterns::compiled, so a new pattern must go in at the same
  // place in the enum and the table. dayWordP stays last before patternCount because its text is
  // built at run time and has no row in kFixed.
  meridiemP, meridiemDotsP, colonTimeP, dottedMeridiemP, dottedTimeP, nightBeforeP, nightWordP, noonP, midnightP,
  atHourP, morningWordsP, afternoonWordsP, eveningWordsP, partAfterDayP, partPhraseP, noonSaidP, weekdayWordP,
  partOfDayPhraseP, bareNumberP, dateFormP, numberFormP, timeFormP, bareNumberAfterP, halfTypedMeridiemP,
  leadingMealP, trailingMealP, mealP, danglingAtP, dayWordP, patternCount
};

// The 28 fixed patterns, in the order above.
constexpr std::array<const char*, fixedPatternCount> kFixed{
    R"re(\b(?:at\s+)?([0-9]{1,2})(?::([0-9]{2}))?\s*(am|pm)\b)re",
    R"re(\b(?:at\s+)?([0-9]{1,2})(?::([0-9]{2}))?\s*([ap])\.m\b\.?)re",
    R"re(\b(?:at\s+)?([0-9]{1,2}):([0-9]{2})(?:([ap])(?![a-z0-9])|\b)(?!\s*(?:[ap]m\b|[ap]\.m\b)))re",
    R"re((?<![0-9.,])\b(?:at\s+)?([0-9]{1,2})[.h]([0-9]{2})\s*(?:(am|pm)\b|([ap])\.m\b\.?))re",
    R"re((?<![0-9.,])\b(at\s+)?([0-9]{1,2})[.h]([0-9]{2})\b(?![.,]?[0-9])(?!\s*(?:[ap]m\b|[ap]\.m\b)))re",
    R"re(\b(?:tonight|night)\s+$)re",
    R"re(\b(?:tonight|night)\b)re",
    R"re(\b(?:at\s+)?(?:12(?::00)?\s+)?(?:noon|midday)\b)re",
    R"re(\b(?:at\s+)?(?:12(?::00)?\s+)?midnight\b)re",
    R"re(\bat\s+([0-9]{1,2})(?:([ap])(?![a-z0-9])|(?:\s*o['’]clock)?\b)(?!\s*[:.]\s*[0-9]{2})(?!\s*[/-]\s*[0-9])(?!\s*(?:[ap]m\b|[ap]\.m\b|noon\b|midday\b|midnight\b)))re",
    R"re(\b(?:morning|breakfast)\b)re",
    R"re(\b(?:afternoon|dinner|supper)\b)re",
    R"re(\b(?:evening|night|tonight)\b)re",
    R"re(^\s+(morning|afternoon|evening|night)\b)re",
    R"re(^\s+(?:in\s+the\s+(morning|afternoon|evening)|at\s+(night))\b)re",
    R"re(\b12\s*(?:p\.?m\b\.?|[:.h]\s*00\b|h\b|uhr\b)|\b(?:noon|midday|midi|mittags?)\b|\bat\s+12\b(?!\s*[:./-]?\s*[0-9]))re",
    R"re(\b(?:(sun)(?:day)?|(mon)(?:day)?|(tue)(?:s|sday)?|(wed)(?:nesday)?|(thu)(?:r|rs|rsday)?|(fri)(?:day)?|(sat)(?:urday)?)\b)re",
    R"re(\b(?:(?:in\s+the|this|at)\s+)?(?:morning|afternoon|evening|night|tonight)\b)re",
    R"re(^\s*[0-9]{1,2}\s*[:.]?\s*$)re",
    R"re(\b(?:january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec)\b|\bthe\s+[0-9]{1,2}(?:st|nd|rd|th)\b|\b[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}\b|\b[0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4}\b|\b[0-9]{1,2}\.[0-9]{1,2}\.[0-9]{2,4}\b|\bon\s+[0-9]{1,2}/[0-9]{1,2}\b|\bin\s+[0-9]+\s+(?:days?|weeks?|months?|years?)\b)re",
    R"re(\b[0-9]{1,4}[/-][0-9]{1,4}\b(?![/-][0-9])|\b[0-9]+\.[0-9]+\b(?!\.[0-9])|\b[0-9]{1,2}(?:st|nd|rd|th)\b)re",
    R"re(\b[0-9]{1,2}:[0-9]{2}\b|\b[0-9]{1,2}h[0-9]{2}\b|\b[0-9]{1,2}(?::[0-9]{2})?\s*(?:[ap]m\b|[ap]\.m\b)|\b[0-9]{1,2}\s*(?:o['’]clock|uhr)\b|(?:\b(?:at|around)|@)\s*[0-9]{1,2}\b)re",
    R"re(^\s+[0-9]{1,2}(?![0-9])(?!\s*(?:[:.h][0-9]|[ap]m\b|[ap]\.m\b|o['’]clock\b)))re",
    R"re(^[0-9]{1,2}[ap]$)re",
    R"re(^(?:(?:for|at|over)\s+)?(?:breakfast|brunch|lunch|dinner|supper)\b(?:\s+(?:for|on)\b)?\s*)re",
    R"re(\s*\b(?:(?:for|at|over)\s+)?(?:breakfast|brunch|lunch|dinner|supper)$)re",
    R"re(\b(?:(?:for|at|over)\s+)?(?:breakfast|brunch|lunch|dinner|supper)\b(?:\s+(?:for|on)\b)?)re",
    R"re(\bat\s+$)re",
};

// The full name comes first in a row and the short forms follow it; weekdayAlternation treats the
// first piece differently from the others.
constexpr std::array<const char*, 7> kWeekdayRows{"sunday|sun", "monday|mon", "tuesday|tues|tue", "wednesday|wed",
                                                  "thursday|thurs|thur|thu", "friday|fri", "saturday|sat"};
// Index plus one is the weekday number used throughout, 1 for Sunday to 7 for Saturday, which is
// also ICU's numbering.
constexpr std::array<const char*, 7> kWeekdays{"sunday", "monday", "tuesday", "wednesday",
                                               "thursday", "friday", "saturday"};
// Words that the end of the text may be on its way to becoming; endsInHalfTypedWord compares
// against them.
constexpr std::array<const char*, 10> kDueWords{"today",   "tonight",   "tomorrow", "sunday",   "monday",
                                                "tuesday", "wednesday", "thursday", "friday",   "saturday"};
// A pasted text cannot hold a keystroke up: each match stops after about this many
// matcher steps (ICU's unit, near a millisecond each).
constexpr int32_t kMatchTimeLimit = 40;

// Builds "sunday|(?:sun)(?!\s*$)|monday|(?:mon)(?!\s*$)|..." from the rows. The lookahead makes a
// short form count only when more text follows, so a trailing "next mon" is not yet a day while
// "next mon call Bob" is. The result holds no capturing group, which keeps the group numbers in
// dayWordPatternText fixed.
std::string weekdayAlternation() {
  std::string out;
  for (std::string_view row : kWeekdayRows) {
    std::vector<std::string_view> pieces;
    while (!row.empty()) {
      const auto bar = row.find('|');
      if (auto piece = row.substr(0, bar); !piece.empty()) pieces.push_back(piece);
      if (bar == std::string_view::npos) break;
      row.remove_prefix(bar + 1);
    }
    if (pieces.empty()) continue;
    if (!out.empty()) out += '|';
    out += pieces[0];
    out += "|(?:";
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      if (i > 1) out += '|';
      out += pieces[i];
    }
    out += ")(?!\\s*$)";
  }
  return out;
}

// Groups 1 to 3 hold the weekday of "next friday", "friday next week" and "next week friday";
// group 4 holds a word that stands by itself, where a weekday must be written in full. findDayWord
// reads by these numbers. The "next week friday" form stands before the plain "next week", as the
// first alternative that fits wins and the weekday would otherwise be left over.
std::string dayWordPatternText() {
  const auto w = weekdayAlternation();
  std::string full;
  for (std::string_view name : kWeekdays) {
    full += '|';
    full += name;
  }
  std::string out = "\\b(?:next\\s+(";
  out += w;
  out += ")|(";
  out += w;
  out += ")\\s+next\\s+week|next\\s+week\\s+(";
  out += w;
  out += ")|(today|tonight|tomorrow|next week";
  out += full;
  out += "))\\b";
  return out;
}

// Used for the date detector's patterns too. Because case is ignored here, captured words have to
// be lowered before they are compared.
constexpr platform::TextPattern::Options kPatternOptions{.caseInsensitive = true, .matchTimeLimit = kMatchTimeLimit};

// A pattern that fails to compile is logged and leaves its own slot empty, so the other indices do
// not shift. allMatches then reports no match for that slot, and the remaining forms go on
// working.
struct Patterns {
  std::array<std::optional<platform::TextPattern>, patternCount> compiled;
  Patterns() {
    for (int i = 0; i < patternCount; ++i) {
      const std::string text = i == dayWordP ? dayWordPatternText() : std::string(kFixed[std::size_t(i)]);
      auto p = platform::TextPattern::compile(text, kPatternOptions);
      if (!p) {
        std::string why = p.error().reason;
        why += " at offset ";
        why += std::to_string(p.error().offset);
        platform::Log::line("Halvo plan: a due-words pattern did not compile (" + why + ")");
        continue;
      }
      compiled[std::size_t(i)] = std::move(*p);
    }
  }
};

// Built on first use and constant afterwards; the language makes the initialisation of a local
// static happen once even with several threads.
const Patterns& patterns() {
  static const Patterns made;
  return made;
}

// Slot 0 of groups is unused because the whole match sits in start and end. Slots 1 to 7 are just
// enough for the seven weekday groups of weekdayWordP. Call group(g) only after took(g), since a
// group that took no part holds -1.
struct Match {
  int start = 0, end = 0;
  std::array<std::pair<int, int>, 8> groups{};  // start, end; -1 when the group took no part
  bool took(int g) const { return g < int(groups.size()) && groups[std::size_t(g)].first >= 0; }
  Range group(int g) const { return {groups[std::size_t(g)].first, groups[std::size_t(g)].second - groups[std::size_t(g)].first}; }
  Range whole() const { return {start, end - start}; }
};

// Searches [from, to), where a negative to means the end of the text. The offsets returned count
// from the start of text and not from from, so callers can compare them with other ranges
// directly.
std::vector<Match> allMatches(P which, const UnicodeString& text, int from = 0, int to = -1, bool firstOnly = false) {
  std::vector<Match> out;
  const auto& pattern = patterns().compiled[std::size_t(which)];
  if (!pattern) return out;
  if (to < 0) to = text.length();
  // Bounds outside the text are pulled in, and to can't fall below from, so a bad span becomes an
  // empty search.
  from = std::clamp(from, 0, text.length());
  to = std::clamp(to, from, text.length());
  const std::u16string_view units(text.getBuffer(), std::size_t(text.length()));
  for (const auto& m : pattern->allMatches(units, std::size_t(from), std::size_t(to), firstOnly ? 1 : std::size_t(-1))) {
    Match r;
    r.start = int(m.whole.start);
    r.end = int(m.whole.end);
    const int groups = std::min<int>(int(m.groups.size()) - 1, int(r.groups.size()) - 1);
    // The array starts out as zeros, and a start of 0 would read as a group that matched at the
    // beginning of the text; -1 has to be written before the real spans.
    for (auto& g : r.groups) g = {-1, -1};
    for (int g = 1; g <= groups; ++g)
      if (const auto& span = m.groups[std::size_t(g)]) r.groups[std::size_t(g)] = {int(span->start), int(span->end)};
    out.push_back(r);
  }
  return out;
}

std::optional<Match> firstMatch(P which, const UnicodeString& text, int from = 0, int to = -1) {
  auto all = allMatches(which, text, from, to, true);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool matchesAny(P which, const UnicodeString& text) { return firstMatch(which, text).has_value(); }

// The result is a read-only view into text's buffer, so text must outlive it and stay unchanged
// while it is used.
UnicodeString sub(const UnicodeString& text, Range r) { return text.tempSubString(r.location, r.length); }

// Lowered by the text module's rule, which reads UTF-8.
std::string lowerUtf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return platform::lowercased(out);
}

UnicodeString us(const std::u16string& s) { return UnicodeString(s.data(), int32_t(s.size())); }
std::u16string u16(const UnicodeString& s) { return std::u16string(s.getBuffer(), std::size_t(s.length())); }

// Characters are often walked one UTF-16 unit at a time here, and half of a surrogate pair must
// not be classified as if it were a character.
bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isWhite(char16_t c) { return u_isUWhiteSpace(c); }
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// Steps by code point, so a letter outside the basic plane counts as well.
bool hasAlphanumeric(const UnicodeString& s) {
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
    if (isAlphanumeric(s.char32At(i))) return true;
  return false;
}
bool hasNumberCharacter(const UnicodeString& s) {
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
    if (u_getIntPropertyValue(s.char32At(i), UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
  return false;
}

// Puts one space in place of a match so that the words on both sides do not run together. The
// result has other offsets than text, so ranges found in it don't fit the original.
UnicodeString replaced(P which, const UnicodeString& text) {
  UnicodeString out;
  int at = 0;
  for (const auto& m : allMatches(which, text)) {
    out.append(text, at, m.start - at);
    out.append(u' ');
    at = m.end;
  }
  out.append(text, at, text.length() - at);
  return out;
}

// The result includes whatever lies between the two ranges: [0,6) and [7,14) give [0,14).
Range joined(Range a, Range b) {
  const int start = std::min(a.location, b.location);
  return {start, std::max(a.end(), b.end()) - start};
}

// ---- pieces of the patterns

std::optional<Found<std::string>> partWordAfter(const std::optional<Range>& range, P which, const UnicodeString& text) {
  if (!range) return std::nullopt;
  // Both patterns passed to this helper start with "^" and white space, so the word has to follow
  // the range directly. This counts on "^" matching at the start of the searched span.
  const auto m = firstMatch(which, text, range->end(), text.length());
  if (!m) return std::nullopt;
  // partPhraseP captures "morning" of "in the morning" in group 1 but "night" of "at night" in
  // group 2, so the first group that took part is the word.
  for (int g = 1; g < int(m->groups.size()); ++g) {
    if (!m->took(g)) continue;
    const Range group = m->group(g);
    // The white space before the phrase is left out of the range. In "friday morning" the day ends
    // at 6, the match covers 6 to 14, and the range returned is 7 to 14.
    int start = m->start;
    while (start < group.location && !isSurrogate(text.charAt(start)) && isWhite(text.charAt(start))) ++start;
    return Found<std::string>{{start, m->end - start}, lowerUtf8(sub(text, group))};
  }
  return std::nullopt;
}

std::optional<Half> halfOf(const std::string& word) {
  if (word == "morning") return Half::morning;
  if (word == "afternoon") return Half::afternoon;
  if (word == "evening") return Half::evening;
  if (word == "night") return Half::night;
  return std::nullopt;
}

// Leaves the uncut characters exactly as they stand, spaces included: "friday march 20" without
// "friday" gives " march 20".
UnicodeString textOutside(const UnicodeString& text, Range range, const std::vector<Range>& cut) {
  UnicodeString out;
  const int end = std::min(text.length(), range.end());
  for (int i = range.location; i < end; ++i) {
    const bool inside = std::ranges::any_of(cut, [i](Range c) { return i >= c.location && i < c.end(); });
    if (!inside) out.append(text.charAt(i));
  }
  return out;
}

// When "at" stands right before the range, the range grows to take it in; otherwise cutting "5:30"
// out of "call at 5:30" would leave "call at" as the title.
Range extendOverDanglingAt(Range range, const UnicodeString& text) {
  const auto m = firstMatch(danglingAtP, text, 0, range.location);
  if (!m) return range;
  return {m->start, range.end() - m->start};
}

// Tells whether the range ends the text in a word still being typed, so that a reading does not
// jump about between keystrokes. "tomo" counts as the start of "tomorrow" and "5p" as the start of
// "5pm", while a finished "tomorrow" does not count because the prefix must be shorter than the
// word. A word that overlaps a claimed range is taken as settled.
bool endsInHalfTypedWord(Range range, const UnicodeString& text, const std::vector<Range>& claimed) {
  for (int i = range.end(); i < text.length(); ++i)
    if (!isWhite(text.charAt(i))) return false;
  int start = range.end();
  while (start > range.location) {
    const char16_t c = text.charAt(start - 1);
    if (isSurrogate(c) || !isAlphanumeric(c)) break;
    --start;
  }
  // The length is zero when the range ends in something other than a letter, mark or digit, and
  // then there is no word to judge.
  const Range word{start, range.end() - start};
  if (word.length == 0) return false;
  if (std::ranges::any_of(claimed, [&](Range c) { return overlaps(word, c); })) return false;
  const auto lower = lowerUtf8(sub(text, word));
  for (std::string_view due : kDueWords)
    if (lower.size() < due.size() && due.starts_with(lower)) return true;
  return matchesAny(halfTypedMeridiemP, UnicodeString::fromUTF8(lower));
}

// Decides whether a detection is dropped altogether. rest is the part of its trimmed text that the
// rules have not claimed, and claimed holds the claimed ranges that overlap it.
bool shouldIgnoreDetection(const Detection& d, const UnicodeString& rest, const UnicodeString& text,
                           const std::vector<Range>& claimed) {
  if (d.isBeforeToday) return true;
  // Groups 1 to 7 of weekdayWordP run from Sunday to Saturday, like Detection::weekday. March 20,
  // 2027 is a Saturday, so "Friday March 20, 2027" has group 6 against weekday 7 and is dropped.
  if (const auto m = firstMatch(weekdayWordP, sub(text, d.range)))
    for (int g = 1; g <= 7; ++g)
      if (m->took(g)) {
        if (g != d.weekday) return true;
        break;
      }
  // With weekdays, meals and parts of the day blanked out, a lone one- or two-digit number is too
  // little to be a date. "lunch 12" comes down to "12" and is dropped.
  const auto left = replaced(partOfDayPhraseP, replaced(mealP, replaced(weekdayWordP, rest)));
  if (matchesAny(bareNumberP, left)) return true;
  return endsInHalfTypedWord(d.range, text, claimed);
}

// ---- said times

std::optional<long long> capturedInt(const Match& m, int g, const UnicodeString& text) {
  // Gives nothing for a group that took no part, for a non-digit, or for more than 18 digits; 18
  // digits fit a long long, so the sum below can't overflow.
  if (!m.took(g)) return std::nullopt;
  std::string digits;
  sub(text, m.group(g)).toUTF8String(digits);
  if (digits.empty()) return std::nullopt;
  std::size_t i = digits[0] == '+' || digits[0] == '-' ? 1 : 0;
  if (i == digits.size() || digits.size() - i > 18) return std::nullopt;
  long long v = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    v = v * 10 + (digits[i] - '0');
  }
  return digits[0] == '-' ? -v : v;
}

// Expects h from 1 to 12. 12 am gives 0, 12 pm gives 12, and 5 pm gives 17.
int meridiemHour(int h, bool pm) { return (h == 12 ? 0 : h) + (pm ? 12 : 0); }

// A leading zero, as in "08:30", marks a 24-hour time; resolveClock then leaves the hour as
// written.
bool startsWithZero(const UnicodeString& text, Range r) { return r.length > 0 && text.charAt(r.location) == u'0'; }

// With a glued letter the hour must be 1 to 12, so "5:30p" is 17:30 and "12:30a" is 0:30. Without
// one the hour may be 0 to 23 and is kept as plain, leaving resolveClock to choose the half of the
// day.
std::optional<Found<SaidTime>> readColonTime(const Match& m, const UnicodeString& text) {
  const auto hour = capturedInt(m, 1, text), minutes = capturedInt(m, 2, text);
  if (!hour || !minutes || *minutes >= 60 || *minutes < 0 || *hour < 0) return std::nullopt;
  SaidTime t;
  if (m.took(3)) {
    if (*hour < 1 || *hour > 12) return std::nullopt;
    t.kind = SaidTime::Kind::meridiem;
    t.clock = {meridiemHour(int(*hour), lowerUtf8(sub(text, m.group(3))) == "p"), int(*minutes)};
  } else {
    if (*hour >= 24) return std::nullopt;
    t.kind = SaidTime::Kind::plain;
    t.clock = {int(*hour), int(*minutes)};
    t.leadingZero = startsWithZero(text, m.group(1));
  }
  return Found<SaidTime>{m.whole(), t};
}

// pmWord is what group 3 holds for an afternoon time in the given pattern: "pm" for meridiemP, "p"
// for meridiemDotsP. Hours outside 1 to 12 and minutes above 59 are passed over.
std::vector<Found<SaidTime>> readMeridiemTimes(P which, const std::string& pmWord, const UnicodeString& text) {
  std::vector<Found<SaidTime>> out;
  for (const auto& m : allMatches(which, text)) {
    const auto hour = capturedInt(m, 1, text);
    if (!hour || *hour < 1 || *hour > 12 || !m.took(3)) continue;
    const int at = m.group(1).location;
    // In "5.10pm" the pattern can match just "10pm". A point or h right before the hour, with a
    // digit before that, shows that the number is really the minutes; dottedMeridiemP reads such a
    // time whole as 17:10.
    if (at >= 2) {
      const char16_t nearer = text.charAt(at - 1), farther = text.charAt(at - 2);
      if ((nearer == u'.' || nearer == u'h' || nearer == u'H') && farther >= u'0' && farther <= u'9') continue;
    }
    long long minute = 0;
    if (m.took(2)) {
      const auto mm = capturedInt(m, 2, text);
      if (!mm || *mm < 0 || *mm > 59) continue;
      minute = *mm;
    }
    SaidTime t;
    t.kind = SaidTime::Kind::meridiem;
    t.clock = {meridiemHour(int(*hour), lowerUtf8(sub(text, m.group(3))) == pmWord), int(minute)};
    out.push_back({m.whole(), t});
  }
  return out;
}

// First sorts the "at 5" phrases into taken and refused, then looks for a time. The refused list
// is complete before the first return, because read uses it even when another time wins.
SaidTimeResult findSaidTimeIn(const UnicodeString& text, const std::vector<Detection>& detections,
                              const std::optional<Range>& dayRange) {
  SaidTimeResult result;
  std::vector<Match> taken;
  for (const auto& m : allMatches(atHourP, text)) {
    const auto hour = capturedInt(m, 1, text);
    if (!hour || *hour < 0 || *hour > 23) continue;
    const Range phrase = m.whole();
    bool take = false;
    // An "at 5" is taken when just white space, or nothing, lies between it and the day words, on
    // either side: "tomorrow at 5" and "at 5 tomorrow". In "tomorrow call Bob at 5" the gap holds
    // words, so this test fails.
    if (dayRange) {
      std::optional<Range> between;
      if (dayRange->location >= phrase.end())
        between = Range{phrase.end(), dayRange->location - phrase.end()};
      else if (phrase.location >= dayRange->end())
        between = Range{dayRange->end(), phrase.location - dayRange->end()};
      if (between) {
        const auto gap = sub(text, *between);
        take = true;
        for (int i = 0; i < gap.length(); ++i) take = take && isWhite(gap.charAt(i));
      }
    }
    // Otherwise a detection can vouch for the phrase. It must contain the phrase whole and say
    // something besides it: a detection over "March 20 at 5" vouches, one over "at 5" alone does
    // not. It must also touch the day words or fall on a day other than today.
    if (!take)
      for (const auto& d : detections) {
        const Range t = trimMealPhrases(d.range, u16(text));
        const bool counts = (dayRange && overlaps(t, *dayRange)) || !d.isOnToday;
        if (!counts) continue;
        const int inter = std::min(t.end(), phrase.end()) - std::max(t.location, phrase.location);
        if (inter == phrase.length && hasAlphanumeric(textOutside(text, t, {phrase}))) {
          take = true;
          break;
        }
      }
    if (take)
      taken.push_back(m);
    else
      result.refused.push_back(phrase);
  }
  // A time with a plain am or pm beats the other forms wherever it stands, so the first of these
  // ends the search.
  if (auto am = readMeridiemTimes(meridiemP, "pm", text); !am.empty()) {
    result.time = am.front();
    return result;
  }
  std::vector<Found<SaidTime>> candidates = readMeridiemTimes(meridiemDotsP, "p", text);
  for (const auto& m : allMatches(dottedMeridiemP, text)) {
    const auto hour = capturedInt(m, 1, text), minute = capturedInt(m, 2, text);
    if (!hour || *hour < 1 || *hour > 12 || !minute || *minute < 0 || *minute > 59) continue;
    const int g = m.took(3) ? 3 : m.took(4) ? 4 : 0;
    if (!g) continue;
    SaidTime t;
    t.kind = SaidTime::Kind::meridiem;
    t.clock = {meridiemHour(int(*hour), lowerUtf8(sub(text, m.group(g))).starts_with("p")), int(*minute)};
    candidates.push_back({m.whole(), t});
  }
  for (const auto& m : allMatches(colonTimeP, text))
    if (auto t = readColonTime(m, text)) candidates.push_back(*t);
  // A bare "19.30" could be any number. It is accepted as a time only when "tonight" or "night"
  // stands right before it, or when it has its own "at" and one of those words appears somewhere
  // in the text.
  for (const auto& m : allMatches(dottedTimeP, text)) {
    const auto hour = capturedInt(m, 2, text), minute = capturedInt(m, 3, text);
    if (!hour || *hour < 0 || *hour > 23 || !minute || *minute < 0 || *minute > 59) continue;
    const bool nightBefore = firstMatch(nightBeforeP, text, 0, m.start).has_value();
    const bool atTonight = m.took(1) && matchesAny(nightWordP, text);
    if (!nightBefore && !atTonight) continue;
    SaidTime t;
    t.kind = SaidTime::Kind::plain;
    t.clock = {int(*hour), int(*minute)};
    t.leadingZero = startsWithZero(text, m.group(2));
    candidates.push_back({m.whole(), t});
  }
  // The clock stays unset for noon and midnight; resolveClock supplies the hour from the kind.
  for (const auto& m : allMatches(noonP, text)) candidates.push_back({m.whole(), SaidTime{SaidTime::Kind::noon, {}, false, false}});
  for (const auto& m : allMatches(midnightP, text))
    candidates.push_back({m.whole(), SaidTime{SaidTime::Kind::midnight, {}, false, false}});
  // The hour can be read without a test here because the first loop took just phrases with an hour
  // from 0 to 23. needsADay makes read drop the time again if no day is found.
  for (const auto& m : taken) {
    if (std::ranges::find(result.refused, m.whole()) != result.refused.end()) continue;
    const auto hour = capturedInt(m, 1, text);
    SaidTime t;
    if (m.took(2)) {
      if (*hour < 1 || *hour > 12) continue;
      t.kind = SaidTime::Kind::meridiem;
      t.clock = {meridiemHour(int(*hour), lowerUtf8(sub(text, m.group(2))) == "p"), 0};
    } else {
      t.kind = SaidTime::Kind::plain;
      t.clock = {int(*hour), 0};
      t.leadingZero = startsWithZero(text, m.group(1));
    }
    t.needsADay = true;
    candidates.push_back({m.whole(), t});
  }
  // The candidates were gathered form by form, so their order says nothing about position. The
  // earliest one in the text wins, and from the same start the longer one.
  for (const auto& c : candidates)
    if (!result.time || c.range.location < result.time->range.location ||
        (c.range.location == result.time->range.location && c.range.length > result.time->range.length))
      result.time = c;
  return result;
}

// ---- the calendar

std::unique_ptr<icu::Calendar> makeCalendar(const Calendar& c) {
  // The ICU calendar takes ownership of the time zone. A zone name that ICU does not know yields a
  // zone that behaves like GMT and not a failure, so a null result does not report a bad name.
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(UnicodeString::fromUTF8(c.timeZone)), status);
  if (U_FAILURE(status)) return nullptr;
  cal->setFirstDayOfWeek(UCalendarDaysOfWeek(std::clamp(c.firstWeekday, 1, 7)));
  // These two settings decide the wall times that a clock change upsets. Where 2:00 to 3:00 is
  // skipped, 2:30 becomes 3:00; where 1:30 occurs twice, the earlier one is meant.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return cal;
}

// day may be any moment of the wanted day, as the time fields are overwritten and the date fields
// kept. ICU counts in milliseconds, hence the factor of 1000. The call leaves cal standing at the
// new moment.
std::optional<double> atTime(icu::Calendar& cal, double day, int hour, int minute) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(day * 1000, status);
  cal.set(UCAL_HOUR_OF_DAY, hour);
  cal.set(UCAL_MINUTE, minute);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
  const UDate t = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return t / 1000;
}

std::optional<double> startOfDay(icu::Calendar& cal, double t) { return atTime(cal, t, 0, 0); }

// Adds calendar days and not blocks of 24 hours, so noon stays noon across a clock change even
// though 23 or 25 hours have passed.
std::optional<double> plusDays(icu::Calendar& cal, double t, int days) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(t * 1000, status);
  cal.add(UCAL_DATE, days, status);
  const UDate out = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return out / 1000;
}

// Sets the calendar to t on each call, so two calls within one expression do not disturb each
// other. Values are ICU's own: the month counts from 0, the weekday from 1 for Sunday.
int field(icu::Calendar& cal, double t, UCalendarDateFields f) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(t * 1000, status);
  return cal.get(f, status);
}

// ICU's locale data may put no-break spaces into times and dates, for instance before "PM"; labels
// carry ordinary spaces instead.
std::string plainSpaces(UnicodeString s) {
  s.findAndReplace(UnicodeString(u'\u202F'), UnicodeString(u' '));
  s.findAndReplace(UnicodeString(u'\u00A0'), UnicodeString(u' '));
  std::string out;
  s.toUTF8String(out);
  return out;
}

constexpr std::array<const char*, 7> kShortWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Text for the log line in placeDue; it does not reach the label.
std::string dayText(const Day& day) {
  if (!day.word) {
    std::string out = "date ";
    out += std::to_string(day.date.year);
    out += '-';
    out += std::to_string(day.date.month);
    out += '-';
    out += std::to_string(day.date.day);
    return out;
  }
  using K = DayWord::Kind;
  switch (day.word->kind) {
    case K::weekday: return "weekday " + std::to_string(day.word->weekday);
    case K::weekdayNextWeek: return "weekdayNextWeek " + std::to_string(day.word->weekday);
    case K::today: return "today";
    case K::tonight: return "tonight";
    case K::tomorrow: return "tomorrow";
    case K::nextWeek: return "nextWeek";
  }
  return "a day";
}

}  // namespace

// ---- public pieces

bool overlaps(Range a, Range b) { return std::min(a.end(), b.end()) - std::max(a.location, b.location) >= 1; }

// Bytes that are not valid UTF-8 become replacement characters. Ranges count the units of this
// result, not the bytes of the input.
std::u16string utf16(std::string_view text) { return u16(UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))); }

// Only the first day of the week comes from the locale. If ICU can't supply a calendar for it,
// firstWeekday keeps its default, and the zone name is stored without being checked here.
Calendar Calendar::of(std::string timeZone, const std::string& locale) {
  Calendar c;
  c.timeZone = std::move(timeZone);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::Locale(locale.c_str()), status));
  if (U_SUCCESS(status) && cal) c.firstWeekday = int(cal->getFirstDayOfWeek(status));
  return c;
}

// Reads the first day word in the text and ignores later ones. "next friday", "friday next week"
// and "next week friday" all come out as weekdayNextWeek with 6, whereas "friday" alone is weekday
// with 6.
std::optional<Found<DayWord>> findDayWord(const std::u16string& text16) {
  const auto text = us(text16);
  const auto m = firstMatch(dayWordP, text);
  if (!m) return std::nullopt;
  for (int g = 1; g <= 3; ++g) {
    if (!m->took(g)) continue;
    UnicodeString group = sub(text, m->group(g));
    // Three letters are enough to tell the weekdays apart, and each accepted short form has at
    // least three, so "thurs" and "thu" both find Thursday.
    const auto first3 = lowerUtf8(group.tempSubString(0, 3));
    for (int n = 1; n <= 7; ++n)
      if (std::string_view(kWeekdays[std::size_t(n - 1)]).starts_with(first3))
        return Found<DayWord>{m->whole(), {DayWord::Kind::weekdayNextWeek, n}};
    break;
  }
  if (!m->took(4)) return std::nullopt;
  const auto word = lowerUtf8(sub(text, m->group(4)));
  using K = DayWord::Kind;
  if (word == "today") return Found<DayWord>{m->whole(), {K::today}};
  if (word == "tonight") return Found<DayWord>{m->whole(), {K::tonight}};
  if (word == "tomorrow") return Found<DayWord>{m->whole(), {K::tomorrow}};
  if (word == "next week") return Found<DayWord>{m->whole(), {K::nextWeek}};
  for (int n = 1; n <= 7; ++n)
    if (word == kWeekdays[std::size_t(n - 1)]) return Found<DayWord>{m->whole(), {K::weekday, n}};
  return std::nullopt;
}

// Works out which part of the day is meant, in falling order of weight: a phrase right after the
// time ("5 in the morning"), a word right after the day ("friday morning"), "tonight", and last a
// loose word anywhere in the text. Meals count as loose words, so "dinner" means afternoon and
// turns a 7 into 19:00.
PartOfDay readPartOfDay(const std::u16string& text16, const std::optional<Found<DayWord>>& dayWord,
                        const std::optional<Range>& timeRange) {
  const auto text = us(text16);
  const auto tiedPhrase = partWordAfter(timeRange, partPhraseP, text);
  std::optional<Found<std::string>> bare;
  if (dayWord && dayWord->value.kind != DayWord::Kind::tonight)
    bare = partWordAfter(dayWord->range, partAfterDayP, text);
  std::vector<Range> mornings, afternoons, evenings;
  for (const auto& m : allMatches(morningWordsP, text)) mornings.push_back(m.whole());
  for (const auto& m : allMatches(afternoonWordsP, text)) afternoons.push_back(m.whole());
  for (const auto& m : allMatches(eveningWordsP, text)) evenings.push_back(m.whole());
  PartOfDay part;
  const auto key = tiedPhrase ? std::optional(tiedPhrase->value) : bare ? std::optional(bare->value) : std::nullopt;
  if (auto half = key ? halfOf(*key) : std::nullopt) {
    part.half = half;
  } else if (dayWord && dayWord->value.kind == DayWord::Kind::tonight) {
    part.half = Half::night;
  } else if (!mornings.empty()) {
    // A loose morning word beside an afternoon or evening word settles nothing, so half stays
    // empty. Without a morning word, evening beats afternoon.
    if (afternoons.empty() && evenings.empty()) {
      part.half = Half::morning;
      part.untied = true;
    }
  } else {
    if (!evenings.empty())
      part.half = Half::evening;
    else if (!afternoons.empty())
      part.half = Half::afternoon;
    part.untied = !afternoons.empty() || !evenings.empty();
  }
  // Separates the word "morning" from "breakfast", as resolveClock turns 12 into midnight just for
  // the former.
  part.saysMorning = std::ranges::any_of(mornings, [&](Range r) { return lowerUtf8(sub(text, r)) == "morning"; });
  // tied holds the phrases that hang on the day or the time, and words holds the loose ones as
  // well. read claims words but cuts only tied from the title, which is why "dinner" stays in it.
  if (tiedPhrase) part.tied.push_back(tiedPhrase->range);
  if (bare) part.tied.push_back(bare->range);
  for (const auto* list : {&mornings, &afternoons, &evenings, &part.tied})
    part.words.insert(part.words.end(), list->begin(), list->end());
  if (bare) part.afterDay = bare->range;
  return part;
}

SaidTimeResult findSaidTime(const std::u16string& text, const std::vector<Detection>& detections,
                            const std::optional<Range>& dayRange) {
  return findSaidTimeIn(us(text), detections, dayRange);
}

// Turns the time as said into a 24-hour clock. The result also tells whether it falls on the day
// after the named one, and whether the part of day was used, which decides if read claims the part
// words.
ResolvedClock resolveClock(const SaidTime& said, const PartOfDay& part, bool dayIsTonight) {
  using K = SaidTime::Kind;
  const int h = said.clock.hour, m = said.clock.minute;
  const bool night = part.half == Half::night;
  if (said.kind == K::noon) return {{12, 0}, false, false};
  // Midnight ends the named day, so "friday midnight" is 0:00 on Saturday.
  if (said.kind == K::midnight) {
    const bool late = part.half == Half::evening || part.half == Half::night;
    return {{0, 0}, true, late};
  }
  // These hours need no guess about am or pm. The exception is the day: in "friday night 1am" the
  // hour is below 5 and belongs to Saturday. With "tonight" the step is left to placeDue, or it
  // would be taken twice.
  if (said.kind == K::meridiem || said.leadingZero || h == 0 || h >= 13) {
    const bool next = night && !dayIsTonight && h < 5;
    return {{h, m}, next, next};
  }
  // A loose word such as "dinner" does not pull 12 to midnight; this test must come before the
  // switch, where an evening 12 becomes 0.
  if (h == 12 && part.untied) return {{12, m}, false, false};
  // With no hint, 8 to 12 stay as they are and 1 to 7 move to the afternoon: "at 9" is 9:00, "at
  // 3" is 15:00.
  if (!part.half) return {{h >= 8 ? h : h + 12, m}, false, false};
  // h is 1 to 12 from here on, since 0 and 13 upward returned above. At night 10 becomes 22:00 on
  // the same day, while 12 becomes 0:00 and 2 stays 2:00, both on the next day.
  switch (*part.half) {
    case Half::morning: return {{h == 12 && part.saysMorning ? 0 : h, m}, false, true};
    case Half::afternoon: return {{h == 12 ? 12 : h + 12, m}, false, true};
    case Half::evening: return {{h == 12 ? 0 : h + 12, m}, h == 12, true};
    case Half::night:
      if (h == 12) return {{0, m}, true, true};
      if (h <= 4) return {{h, m}, true, true};
      return {{h + 12, m}, false, true};
  }
  return {{h, m}, false, false};
}

// Takes a meal off the front and then off the back of the range: "lunch on friday" and "friday for
// lunch" both shrink to "friday". A range that is nothing but a meal ends up empty, so callers
// must cope with length 0.
Range trimMealPhrases(Range range, const std::u16string& text16) {
  const auto text = us(text16);
  if (const auto m = firstMatch(leadingMealP, sub(text, range))) {
    const int by = std::min(m->end - m->start, range.length);
    range = {range.location + by, range.length - by};
  }
  if (range.length < 1) return range;
  // The match was made within the trimmed piece, so its start is the new length.
  if (const auto m = firstMatch(trailingMealP, sub(text, range))) range.length = m->start;
  return range;
}

// Marks the units to drop in one table first, so ranges may overlap or come in any order without
// shifting one another. White space before a range goes with it, and ranges are held within the
// text.
std::string titleWithout(const std::u16string& text16, const std::vector<Range>& ranges) {
  const auto text = us(text16);
  std::vector<bool> cut(std::size_t(text.length()), false);
  for (const auto& r : ranges) {
    const int end = std::min(text.length(), r.end());
    int start = std::min(end, r.location);
    while (start > 0 && !isSurrogate(text.charAt(start - 1)) && isWhite(text.charAt(start - 1))) --start;
    for (int i = std::max(start, 0); i < end; ++i) cut[std::size_t(i)] = true;
  }
  UnicodeString kept;
  for (int i = 0; i < text.length(); ++i)
    if (!cut[std::size_t(i)]) kept.append(text.charAt(i));
  std::string out;
  UnicodeString word;
  // Words are collected and joined by one space, which also closes the gaps left by the cuts and
  // trims both ends.
  auto flush = [&] {
    if (word.isEmpty()) return;
    if (!out.empty()) out += ' ';
    word.toUTF8String(out);
    word.remove();
  };
  for (int i = 0; i < kept.length(); ++i) {
    if (isWhite(kept.charAt(i)))
      flush();
    else
      word.append(kept.charAt(i));
  }
  // The last word has no white space after it to push it out.
  flush();
  return out;
}

// The formatter takes ownership of the calendar, hence the release, and shows the time in that
// calendar's zone. If no calendar can be made it keeps its own; if there is no formatter the
// result is empty.
std::string formatShortTime(double date, const Calendar& calendar, const std::string& locale) {
  std::unique_ptr<icu::DateFormat> f(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale(locale.c_str())));
  if (!f) return {};
  if (auto cal = makeCalendar(calendar)) f->adoptCalendar(cal.release());
  UnicodeString out;
  f->format(UDate(date * 1000), out);
  return plainSpaces(out);
}

// Compares day numbers in the calendar's zone and not elapsed hours, so 23:59 to 0:01 the next
// night is 1. The result is negative for an earlier date, and 0 also when no calendar can be made.
int calendarDaysBetween(double date, double reference, const Calendar& calendar) {
  auto cal = makeCalendar(calendar);
  if (!cal) return 0;
  return field(*cal, date, UCAL_JULIAN_DAY) - field(*cal, reference, UCAL_JULIAN_DAY);
}

// Gives the first moment of the day meant, in the calendar's zone.
std::optional<double> placeDay(const Day& day, double now, const Calendar& calendar) {
  auto cal = makeCalendar(calendar);
  if (!cal) return std::nullopt;
  if (!day.word) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar g(icu::TimeZone::createTimeZone(UnicodeString::fromUTF8(calendar.timeZone)), status);
    // clear removes the present time that a new calendar starts with, which would otherwise leak
    // into fields not set below. Noon is set because clock changes fall near midnight; startOfDay
    // then finds where the day really begins.
    g.clear();
    g.set(day.date.year, day.date.month - 1, day.date.day, 12, 0, 0);
    const UDate noonOfDay = g.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return startOfDay(*cal, noonOfDay / 1000);
  }
  const auto today = startOfDay(*cal, now);
  if (!today) return std::nullopt;
  const auto noon = atTime(*cal, *today, 12, 0);
  if (!noon) return std::nullopt;
  // Steps from noon to noon and only then goes back to the start of the day, so a day whose
  // midnight is skipped can't push the count off.
  auto ahead = [&](int days) -> std::optional<double> {
    const auto t = plusDays(*cal, *noon, days);
    return t ? startOfDay(*cal, *t) : std::nullopt;
  };
  using K = DayWord::Kind;
  const int n = day.word->weekday;
  switch (day.word->kind) {
    case K::today:
    case K::tonight: return today;
    case K::tomorrow: return ahead(1);
    case K::nextWeek: return ahead(7);
    // The named weekday lies 1 to 7 days ahead, so saying today's own weekday means a week from
    // now. From Wednesday (4) to Monday (2), 2 - 4 is -2; adding 7 after the first remainder makes
    // it 5.
    case K::weekday: {
      const int w = field(*cal, now, UCAL_DAY_OF_WEEK);
      const int d = ((n - w) % 7 + 7) % 7;
      return ahead(d == 0 ? 7 : d);
    }
    // Goes a week ahead, then to the wanted weekday inside that week, counted from firstWeekday.
    // On a Wednesday with weeks starting on Monday (2), Friday (6) gives 7 + 4 - 2 = 9 days. The
    // start matters: from the same Wednesday, Sunday is 11 days ahead with Monday weeks but 4 with
    // Sunday weeks.
    case K::weekdayNextWeek: {
      const int f = calendar.firstWeekday;
      const auto week = ahead(7);
      if (!week) return std::nullopt;
      const int w7 = field(*cal, *week, UCAL_DAY_OF_WEEK);
      return ahead(7 + ((n - f + 7) % 7) - ((w7 - f + 7) % 7));
    }
  }
  return std::nullopt;
}

// Joins the day and the clock into a moment and a label. With no day given it takes today, and a
// day or time the calendar can't place is logged and gives nothing.
std::optional<Placed> placeDue(const std::optional<Day>& given, const std::optional<Clock>& clock, bool saidNextDay,
                               double now, const Calendar& calendar, const std::string& locale) {
  const Day day = given.value_or(Day::of({DayWord::Kind::today}));
  auto dayStart = placeDay(day, now, calendar);
  auto cal = makeCalendar(calendar);
  if (!dayStart || !cal) {
    platform::Log::line("Halvo plan: due words named a day the calendar could not place (" + dayText(day) + ")");
    return std::nullopt;
  }
  const bool tonight = day.word && day.word->kind == DayWord::Kind::tonight;
  // time is the clock to place, clock the one that was said. "tonight" without a time is set at
  // 20:00 if that is still ahead, and the label then shows just "Tonight", as only a said clock is
  // printed.
  std::optional<Clock> time = clock;
  if (!time && tonight)
    if (const auto evening = atTime(*cal, *dayStart, 20, 0); evening && *evening > now) time = Clock{20, 0};
  // For "tonight" an hour up to 11 must lie past midnight, so "tonight at 1am" lands on tomorrow's
  // date; saidNextDay is not consulted in that case.
  const bool carry = tonight ? time && time->hour <= 11 : saidNextDay;
  if (carry) {
    const auto noon = atTime(*cal, *dayStart, 12, 0);
    const auto next = noon ? plusDays(*cal, *noon, 1) : std::nullopt;
    const auto start = next ? startOfDay(*cal, *next) : std::nullopt;
    if (!start) {
      platform::Log::line("Halvo plan: due words named a night the calendar could not carry past midnight");
      return std::nullopt;
    }
    dayStart = start;
  }
  Placed out;
  out.date = *dayStart;
  if (time) {
    const auto at = atTime(*cal, *dayStart, time->hour, time->minute);
    if (!at) {
      platform::Log::line("Halvo plan: due words named a time the calendar could not place (" +
                          std::to_string(time->hour) + ":" + std::to_string(time->minute) + ")");
      return std::nullopt;
    }
    out.date = *at;
    out.hasTime = true;
  }
  using K = DayWord::Kind;
  std::optional<std::string> word;
  // The said word is kept as the label unless the date was carried, when "Today" would be a day
  // off. "Tonight" still holds after midnight and stays. weekdayNextWeek leaves word empty and
  // falls through to the distance below.
  if (day.word && (!carry || tonight)) switch (day.word->kind) {
      case K::today: word = "Today"; break;
      case K::tonight: word = "Tonight"; break;
      case K::tomorrow: word = "Tomorrow"; break;
      case K::nextWeek: word = "Next week"; break;
      case K::weekday: word = kShortWeekdays[std::size_t(std::clamp(day.word->weekday, 1, 7) - 1)]; break;
      case K::weekdayNextWeek: break;
    }
  if (!word) {
    // Counts from the day start after any carry. 2 to 7 days ahead show a short weekday, while
    // dates further off or in the past show a written date.
    const int k = calendarDaysBetween(*dayStart, now, calendar);
    if (k == 0) {
      word = "Today";
    } else if (k == 1) {
      word = "Tomorrow";
    } else if (k >= 2 && k <= 7) {
      word = kShortWeekdays[std::size_t(std::clamp(field(*cal, *dayStart, UCAL_DAY_OF_WEEK), 1, 7) - 1)];
    } else {
      word = shortDate(*dayStart, now, calendar, locale);
    }
  }
  out.label = *word;
  if (clock) {
    out.label += ", ";
    out.label += formatShortTime(out.date, calendar, locale);
  }
  return out;
}

// Names the year only when it differs from that of now. ICU picks the order of the parts for the
// locale, and a fixed English pattern stands in when there is no pattern generator.
std::string shortDate(double date, double now, const Calendar& calendar, const std::string& locale) {
  auto cal = makeCalendar(calendar);
  if (!cal) return {};
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc(locale.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
  const bool sameYear = field(*cal, date, UCAL_YEAR) == field(*cal, now, UCAL_YEAR);
  UnicodeString pattern = gen ? gen->getBestPattern(UnicodeString(sameYear ? "MMMd" : "yMMMd"), status)
                              : UnicodeString(sameYear ? "MMM d" : "MMM d, y");
  icu::SimpleDateFormat f(pattern, loc, status);
  // release empties cal, so the year comparison has to come before this. The formatter needs the
  // calendar to print the day as it falls in the given zone.
  f.adoptCalendar(cal.release());
  UnicodeString text;
  f.format(UDate(date * 1000), text);
  return plainSpaces(text);
}

// date may be any moment of the day; its own time of day is dropped.
std::optional<double> onDayAt(double date, int hour, int minute, const Calendar& calendar) {
  auto cal = makeCalendar(calendar);
  if (!cal) return std::nullopt;
  const auto day = startOfDay(*cal, date);
  return day ? atTime(*cal, *day, hour, minute) : std::nullopt;
}

// Keeps the time of day of date, also over a clock change.
std::optional<double> daysLater(double date, int days, const Calendar& calendar) {
  auto cal = makeCalendar(calendar);
  return cal ? plusDays(*cal, date, days) : std::nullopt;
}

// Answers 1, the number of Sunday, when no calendar can be made.
int weekdayOf(double date, const Calendar& calendar) {
  auto cal = makeCalendar(calendar);
  return cal ? field(*cal, date, UCAL_DAY_OF_WEEK) : 1;
}

// Counts the fixed patterns that compiled and leaves out the day-word pattern. It equals
// fixedPatternCount when none of them failed.
int compiledPatternCount() {
  int n = 0;
  for (int i = 0; i < fixedPatternCount; ++i) n += patterns().compiled[std::size_t(i)].has_value();
  return n;
}

// ---- the English dates: a small detector of our own for the dates the patterns leave

namespace {

// The first three letters differ for all twelve, which monthOfName relies on.
constexpr std::array<const char*, 12> kMonthNames{"january", "february", "march",     "april",   "may",      "june",
                                                  "july",    "august",   "september", "october", "november", "december"};

// Month names in full or cut to three letters ("sept" too), a point allowed after a cut one.
std::string englishMonthAlternation() {
  std::string out;
  for (std::string_view m : kMonthNames) {
    if (!out.empty()) out += '|';
    out += m;
    if (m.size() > 3) {
      out += '|';
      out += m.substr(0, 3);
      out += "\\.?";
    }
  }
  return out + "|sept\\.?";
}

// Patterns for written dates, tried one by one in englishDates. A form whose pattern did not
// compile stays empty and is skipped there.
struct EnglishDatePatterns {
  // "March 20", "Mar 20th, 2027"; "20 March", "the 20th of March"; "the 14th"; "3/20",
  // "3/20/27"; "2026-03-20"; "in 3 days". A leading "on" or "by" belongs to the date (it goes
  // from the title with it), and so does a weekday said before a written-out date ("Friday
  // March 20"): the date is the day meant.
  std::optional<platform::TextPattern> monthDay, dayMonth, ordinal, slashed, iso, inSome;
  // lead and weekday hold no capturing groups, so the numbering starts at the date itself: month,
  // day, year for monthDay and day, month, year for dayMonth. The readers in englishDates depend
  // on this order.
  EnglishDatePatterns() {
    const std::string months = "(" + englishMonthAlternation() + ")";
    const std::string lead = "\\b(?:(?:on|by)\\s+)?";
    const std::string weekday =
        "(?:(?:sunday|monday|tuesday|wednesday|thursday|friday|saturday|sun|mon|tues?|wed|thu(?:rs?)?|fri|sat)\\.?,?\\s+)?";
    const std::string year = "(?:,?\\s+([0-9]{4})\\b)?";
    // The lookahead after the day keeps "March 5:30" from being read as March 5.
    monthDay = compile(lead + weekday + months + "\\s+([0-9]{1,2})(?:st|nd|rd|th)?\\b(?![:.][0-9])" + year);
    dayMonth = compile(lead + weekday + "(?:the\\s+)?([0-9]{1,2})(?:st|nd|rd|th)?(?:\\s+of)?\\s+" + months + "(?![a-z])" + year);
    ordinal = compile(lead + "the\\s+([0-9]{1,2})(st|nd|rd|th)\\b");
    // Month first, as English (US) writes it; no longer chains of numbers.
    slashed = compile(lead + "(?<![0-9/.-])([0-9]{1,2})/([0-9]{1,2})(?:/([0-9]{4}|[0-9]{2}))?\\b(?![/.-]?[0-9])");
    iso = compile(lead + "(?<![0-9/.-])([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})\\b(?![/.-]?[0-9])");
    inSome = compile("\\bin\\s+([0-9]{1,3})\\s+(day|week|month|year)s?\\b");
  }
  static std::optional<platform::TextPattern> compile(const std::string& text) {
    auto p = platform::TextPattern::compile(text, kPatternOptions);
    if (!p) {
      platform::Log::line(std::string("Halvo plan: the date detector did not start (") + p.error().reason +
                          "); due words read by the rules only");
      return std::nullopt;
    }
    return std::move(*p);
  }
};

const EnglishDatePatterns& englishDatePatterns() {
  static const EnglishDatePatterns made;
  return made;
}

// The calendar's arithmetic is <chrono>'s.
bool isLeapYear(int y) { return std::chrono::year{y}.is_leap(); }
// m must be 1 to 12; place tests the month first for this reason.
int daysInMonth(int y, int m) {
  return int(unsigned((std::chrono::year{y} / std::chrono::month{unsigned(m)} / std::chrono::last).day()));
}
// 1 for Sunday to 7 for Saturday.
int civilWeekday(const YearMonthDay& d) {
  // c_encoding counts from 0 for Sunday, so one is added to match the rest of the code. The date
  // must exist in the calendar.
  const std::chrono::sys_days day{std::chrono::year{d.year} / std::chrono::month{unsigned(d.month)} / std::chrono::day{unsigned(d.day)}};
  return int(std::chrono::weekday{day}.c_encoding()) + 1;
}
// Compares three letters, so "september", "sept." and "sep" all give 9. An unknown word gives 0,
// which place turns down as a month.
int monthOfName(const UnicodeString& word) {
  const std::string w = lowerUtf8(word);
  for (std::size_t i = 0; i < kMonthNames.size(); ++i)
    if (w.size() >= 3 && std::string_view(kMonthNames[i]).starts_with(std::string_view(w).substr(0, 3))) return int(i) + 1;
  return 0;
}
// Expects digits alone, as the patterns capture them. It reads at most four, so the value can't
// overflow, and gives 0 for empty text.
int numberIn(const UnicodeString& digits) {
  int n = 0;
  for (int i = 0; i < digits.length() && i < 4; ++i) n = n * 10 + (digits.charAt(i) - u'0');
  return n;
}

}  // namespace

// The detector returned keeps just the date of now in the calendar's zone, so it goes on counting
// from that day however long it is held. Its detections carry no clock. Without a calendar it
// comes back empty, and detect then finds nothing.
Detector englishDates(double now, const Calendar& calendar) {
  auto cal = makeCalendar(calendar);
  if (!cal) return {};
  const YearMonthDay today{field(*cal, now, UCAL_YEAR), field(*cal, now, UCAL_MONTH) + 1, field(*cal, now, UCAL_DATE)};
  return [today](const std::u16string& text16) {
    const UnicodeString text = us(text16);
    const auto& p = englishDatePatterns();
    std::vector<Detection> out;
    // Turns down dates that don't exist, such as April 31, and ranges that touch an earlier find.
    // The order of the calls below therefore ranks the forms: "the 20th of March" is taken whole
    // by dayMonth before ordinal could claim "the 20th".
    auto place = [&](Range range, YearMonthDay day) {
      if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > daysInMonth(day.year, day.month)) return;
      for (const auto& d : out)
        if (overlaps(d.range, range)) return;
      Detection d;
      d.range = range;
      d.day = day;
      d.weekday = civilWeekday(day);
      const auto at = std::tuple(day.year, day.month, day.day), on = std::tuple(today.year, today.month, today.day);
      d.isOnToday = at == on;
      d.isBeforeToday = at < on;
      out.push_back(d);
    };
    // Without a year, the next such day from today on.
    auto nextOf = [&](int month, int day) {
      // On March 10, 2026, "March 12" stays in 2026 and "March 5" moves to 2027. February 29 moves
      // on to the next leap year, which is 2028 here.
      YearMonthDay d{today.year, month, day};
      if (std::tuple(month, day) < std::tuple(today.month, today.day)) ++d.year;
      if (month == 2 && day == 29)
        while (!isLeapYear(d.year)) ++d.year;
      return d;
    };
    // Runs one pattern and hands over the range and a reader for its groups. A group that took no
    // part reads as empty text, which is how a date without a year is told apart.
    auto each = [&](const std::optional<platform::TextPattern>& pattern, auto&& found) {
      if (!pattern) return;
      for (const auto& m : pattern->allMatches(std::u16string_view(text16), 0, text16.size())) {
        auto group = [&](int g) {
          const auto& span = std::size_t(g) < m.groups.size() ? m.groups[std::size_t(g)] : std::nullopt;
          return !span ? UnicodeString() : text.tempSubString(int(span->start), int(span->end - span->start));
        };
        const int start = int(m.whole.start);
        found(Range{start, int(m.whole.end) - start}, group);
      }
    };
    each(p.monthDay, [&](Range r, auto&& group) {
      const int month = monthOfName(group(1)), day = numberIn(group(2));
      const auto year = group(3);
      place(r, year.isEmpty() ? nextOf(month, day) : YearMonthDay{numberIn(year), month, day});
    });
    each(p.dayMonth, [&](Range r, auto&& group) {
      const int day = numberIn(group(1)), month = monthOfName(group(2));
      const auto year = group(3);
      place(r, year.isEmpty() ? nextOf(month, day) : YearMonthDay{numberIn(year), month, day});
    });
    each(p.slashed, [&](Range r, auto&& group) {
      const int month = numberIn(group(1)), day = numberIn(group(2));
      const auto year = group(3);
      if (year.isEmpty()) return place(r, nextOf(month, day));
      const int y = numberIn(year);
      // A two-digit year is taken as 20xx, so "3/20/27" is in 2027.
      place(r, YearMonthDay{year.length() == 2 ? 2000 + y : y, month, day});
    });
    each(p.iso, [&](Range r, auto&& group) { place(r, YearMonthDay{numberIn(group(1)), numberIn(group(2)), numberIn(group(3))}); });
    // "in 3 days", "in 2 weeks"; a month or a year on keeps the day of the month, or the
    // month's last when it has none.
    each(p.inSome, [&](Range r, auto&& group) {
      const int n = numberIn(group(1));
      const std::string unit = lowerUtf8(group(2));
      using namespace std::chrono;
      const year_month_day from{year{today.year}, month{unsigned(today.month)}, day{unsigned(today.day)}};
      year_month_day to = from;
      if (unit == "day" || unit == "week") {
        to = year_month_day{sys_days{from} + days{unit == "day" ? n : 7 * n}};
      } else {
        // The sum is done on year and month alone, so a long day can't spill into the month after:
        // one month from January 31, 2026 is February 28.
        const auto ym = year_month{from.year(), from.month()} + (unit == "month" ? months{n} : months{12 * n});
        const auto last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
        to = year_month_day{ym.year(), ym.month(), std::min(from.day(), last)};
      }
      place(r, YearMonthDay{int(to.year()), int(unsigned(to.month())), int(unsigned(to.day()))});
    });
    // "the 14th": this month's when it is still to come, else the next month that has one.
    each(p.ordinal, [&](Range r, auto&& group) {
      const int day = numberIn(group(1));
      // A day above 31 fits no month, so it is turned down before the search for a month that has
      // it.
      if (day < 1 || day > 31) return;
      int y = today.year, m = today.month;
      auto nextMonth = [&] {
        if (++m > 12) m = 1, ++y;
      };
      // Today's own number still means today. On January 31, "the 30th" moves to February, which
      // has no 30th, and then on to March 30.
      if (day < today.day) nextMonth();
      for (int guard = 0; guard < 12 && day > daysInMonth(y, m); ++guard) nextMonth();
      const YearMonthDay d{y, m, day};
      place(r, d);
    });
    // The finds are in pattern order until now. read lets the first usable detection set the day,
    // so they must stand in text order.
    std::stable_sort(out.begin(), out.end(), [](const Detection& a, const Detection& b) { return a.range.location < b.range.location; });
    return out;
  };
}

// ---- the reader

namespace {

std::vector<Detection> detect(const Detector& detector, const UnicodeString& text) {
  if (!detector || text.isEmpty()) return {};
  return detector(u16(text));
}

// A detector may give a clock to a meal word alone. The detection's text is read again with the
// meals blanked out, and its clock is kept only if some clock is still found. The original clock
// is returned, as the second reading just proves that a time was said.
std::optional<Clock> detectionClock(const Detection& d, const UnicodeString& text, const Detector& detector) {
  if (!d.clock) return std::nullopt;
  const auto own = sub(text, d.range);
  if (!matchesAny(mealP, own)) return d.clock;
  for (const auto& again : detect(detector, replaced(mealP, own)))
    if (again.clock) return d.clock;
  return std::nullopt;
}

}  // namespace

// Reads one line of text. The day word and said time found by the patterns come first; detections
// then supply what is missing, and one that writes out a date may replace the day word. Gives
// nothing when neither a day nor a time is found.
std::optional<Reading> read(std::string_view text8, double now, const Calendar& calendar, const std::string& locale,
                            const Detector& detector) {
  const std::u16string text16 = utf16(text8);
  const UnicodeString text = us(text16);
  // Without a detector of the caller's, our own English one.
  const Detector ours = detector ? Detector{} : englishDates(now, calendar);
  const Detector& used = detector ? detector : ours;
  const auto detections = detect(used, text);
  const auto dayWord = findDayWord(text16);
  // The part word after the day joins the span, so in "friday morning at 9" the phrase "at 9"
  // stands next to it and is taken.
  std::optional<Range> daySpan;
  if (dayWord) {
    daySpan = dayWord->range;
    if (dayWord->value.kind != DayWord::Kind::tonight)
      if (const auto after = partWordAfter(dayWord->range, partAfterDayP, text)) daySpan = joined(*daySpan, after->range);
  }
  // The order matters: readPartOfDay needs the range of the said time to spot "5 in the morning",
  // and resolveClock needs both results.
  const auto said = findSaidTimeIn(text, detections, daySpan);
  const auto part = readPartOfDay(text16, dayWord, said.time ? std::optional(said.time->range) : std::nullopt);
  const bool tonight = dayWord && dayWord->value.kind == DayWord::Kind::tonight;
  std::optional<Clock> clock;
  std::optional<Clock> rulesClock;
  bool nextDay = false, partApplied = false;
  if (said.time) {
    const auto resolved = resolveClock(said.time->value, part, tonight);
    clock = rulesClock = resolved.clock;
    nextDay = resolved.nextDay;
    partApplied = resolved.partApplied;
  }
  std::optional<Day> day;
  if (dayWord) day = Day::of(dayWord->value);
  // claimed is what the rules have already explained, cuts is what leaves the title. In "dinner
  // friday at 7" the word "dinner" is claimed, since it made the 7 into 19:00, but it isn't cut
  // and becomes the title.
  std::vector<Range> claimed, cuts;
  if (dayWord) {
    claimed.push_back(dayWord->range);
    cuts.push_back(dayWord->range);
  }
  if (said.time) {
    claimed.push_back(said.time->range);
    cuts.push_back(said.time->range);
  }
  if (partApplied) {
    claimed.insert(claimed.end(), part.words.begin(), part.words.end());
    cuts.insert(cuts.end(), part.tied.begin(), part.tied.end());
  }
  bool smallHoursDay = false;
  std::optional<Range> guard;
  // In "friday morning 20 pushups" a number not written as a time follows the part word.
  // Detections that touch that word are passed over, so the 20 can't come in with them as a day or
  // a time.
  if (part.afterDay && firstMatch(bareNumberAfterP, text, part.afterDay->end(), text.length())) guard = part.afterDay;

  for (const auto& d : detections) {
    // A phrase such as "at 5" that the rules refused must not come back through a detection that
    // covers it.
    if (std::ranges::any_of(said.refused, [&](Range r) { return overlaps(d.range, r); })) continue;
    if (guard && overlaps(d.range, *guard)) continue;
    std::vector<Range> overlapping;
    for (const auto& c : claimed)
      if (overlaps(c, d.range)) overlapping.push_back(c);
    const Range trimmed = trimMealPhrases(d.range, text16);
    const auto rest = textOutside(text, trimmed, overlapping);
    if (shouldIgnoreDetection(d, rest, text, overlapping)) continue;
    // The detection stands apart from the rules' words. A bare "3/20" has the shape of a number
    // but not of a date and is passed over, while "on 3/20" is accepted.
    if (overlapping.empty()) {
      if (matchesAny(numberFormP, rest) && !matchesAny(dateFormP, rest)) continue;
      bool dayFromHere = false;
      if (!day && !(d.isOnToday && !d.clock)) {
        day = Day::on(d.day);
        // A clock before 5 means the detected day is already the one past midnight; the flag keeps
        // saidNextDay below from adding another day.
        smallHoursDay = d.clock && d.clock->hour < 5;
        dayFromHere = true;
      }
      if (!clock)
        if (const auto c = detectionClock(d, text, used)) {
          clock = c;
          cuts.push_back(extendOverDanglingAt(trimmed, text));
          continue;
        }
      // A date that did not supply the day is left in the title: in "rent march 20 or march 25"
      // just the first is cut.
      if (dayFromHere) cuts.push_back(trimmed);
      continue;
    }
    // From here the detection overlaps the rules' words, so it counts only for what it adds, and
    // the addition must look like a time or a date.
    if (!hasAlphanumeric(rest)) continue;
    const bool saysTime = hasNumberCharacter(rest) && matchesAny(timeFormP, rest);
    const bool saysDate = matchesAny(dateFormP, rest);
    if (!saysTime && !saysDate) continue;
    // Joins the claimed words in text order and runs the detector on them alone, to learn which
    // day they give without the rest. If it finds nothing there, the comparison is made with
    // today.
    auto ordered = overlapping;
    std::ranges::stable_sort(ordered, {}, &Range::location);
    UnicodeString claimsText;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      if (i) claimsText.append(u' ');
      claimsText.append(sub(text, ordered[i]));
    }
    const auto own = detect(used, claimsText);
    const bool sameDay = own.empty() ? d.isOnToday : own.front().day == d.day;
    const bool coversDayWord = dayWord && overlaps(d.range, dayWord->range);
    bool cut = false;
    // In "friday march 20" the words beyond "friday" write out a date, so that date replaces the
    // weekday and its text is cut. When both give the same day the text is cut but the day is
    // kept. An extra that gives the same day and writes no date leaves the day alone.
    if ((coversDayWord || !day) && !(sameDay && !saysDate)) {
      const auto c = detectionClock(d, text, used);
      if (sameDay) {
        cut = true;
      } else if (c && c->hour < 5 && clock && *clock != *c) {
        continue;
      } else {
        day = Day::on(d.day);
        smallHoursDay = c && c->hour < 5;
        cut = true;
      }
    }
    if (!clock && saysTime)
      if (const auto c = detectionClock(d, text, used)) {
        clock = c;
        cuts.push_back(extendOverDanglingAt(trimmed, text));
        continue;
      }
    if (cut) cuts.push_back(trimmed);
  }

  // "at 5" by itself is too weak to mean today, so its time is dropped when no day turned up.
  // Other forms such as "5pm" may stand alone, and placeDue then uses today.
  if (said.time && said.time->value.needsADay && !day) clock.reset();
  if (!day && !clock) return std::nullopt;
  // The step to the next day was worked out for the rules' clock, so it applies only while that
  // clock is the one in use.
  const bool saidNextDay = nextDay && clock && rulesClock && *clock == *rulesClock && !smallHoursDay;
  const auto placed = placeDue(day, clock, saidNextDay, now, calendar, locale);
  if (!placed) return std::nullopt;
  return Reading{placed->date, placed->hasTime, placed->label, titleWithout(text16, cuts)};
}

}  // namespace halvo::DueParser
